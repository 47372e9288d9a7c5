// The interface language and text lookups in the translation catalogue.
//
//   Localizer loc(language_code);          // e.g. the cl_language cvar's text
//   draw_text(loc("Buy menu"));            // the text in that language
//   ImGui::Button(loc.label("Buy menu"));  // same widget id in every language
//
// A Localizer is one int: pass it by value. Lookups never allocate.
#pragma once

#include <cstdint>
#include <string_view>

namespace qm {

struct Localizer {
  // Catalogue column: 0 English, 1 to 11 the translations. A value outside
  // 0..11 reads as English.
  int32_t language = 0;

  Localizer() = default;
  // From a language code: "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT",
  // "es-MX", "pl", "ro", "pt-BR"; matched exactly, so any other text
  // (upper case, a region added, empty) gives English.
  explicit Localizer(std::string_view code);

  // The text in this language: a catalogue translation, or `text` itself when
  // it is no key (always in English). Null gives "".
  const char* operator()(const char* text) const;

  // The text with "###loc_" and the key's id appended, for a widget whose
  // identity must not change with the language. Takes an English key or the
  // very pointer operator() returned for one (an equal copy of a translation
  // is not recognised); any other text comes back unchanged. Null gives "".
  const char* label(const char* text) const;
};

// Whether `code` is "en" or one of the translations' codes, exactly as the
// constructor matches them.
bool localizer_code_known(std::string_view code);

}  // namespace qm
