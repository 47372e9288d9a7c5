// Reader of the catalogue source (core/catalog.txt): twelve quoted lines per
// entry, English key first. The format is described at the top of that file.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

inline constexpr int CATALOG_SOURCE_LANGUAGES = 12;

// Language codes in column order; column 0 is English, the key.
inline constexpr std::array<std::string_view, CATALOG_SOURCE_LANGUAGES> CATALOG_SOURCE_CODES = {
    "en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};

struct CatalogSourceEntry {
  // texts[0] is the key; an empty translation is not translated yet.
  std::array<std::string, CATALOG_SOURCE_LANGUAGES> texts;
  int line = 0;  // line of the entry's "en" line, for messages
};

// Reads the whole source. On success *out holds the entries sorted by key in
// byte order (the order of strcmp). On the first fault returns false and one
// line "line N: ..." in *err; *out is untouched then.
bool catalog_source_parse(std::string_view text, std::vector<CatalogSourceEntry>* out, std::string* err);

// Whether a translation may stand for its key: the printf conversions of a
// format key come in the same order and no stray "%" is added; every
// placeholder {0} {1} {2} of the key appears once, in any order, and no other;
// in a template no "{" begins anything but a placeholder. On a mismatch
// returns false with the reason in *why.
bool catalog_translation_fits(std::string_view key, std::string_view translation, std::string* why);

}  // namespace qm
