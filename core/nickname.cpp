#include "core/nickname.h"

#include <utility>

namespace qm {

namespace {

constexpr const char* REFUSE_CHARS = "may only have English letters (A-Z), digits and spaces";
constexpr const char* REFUSE_EMPTY = "is empty";
constexpr const char* REFUSE_LONG_NAME = "has more than 25 characters";
constexpr const char* REFUSE_LONG_PREFIX = "has more than 10 characters";

bool is_name_letter(uint32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Byte by byte on purpose: a multi-byte UTF-8 letter is refused through its
// first byte, so no decoding is needed and no byte sequence can slip through.
const char* clean(std::string_view text, std::string* out, size_t limit, bool allow_empty) {
  std::string result;
  bool blank_pending = false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      if (!result.empty()) blank_pending = true;
      continue;
    }
    if (!is_name_letter(c)) return REFUSE_CHARS;
    // One character past the limit already decides the length refusal, so the
    // result stops growing there; the scan goes on because a bad byte anywhere
    // refuses first.
    if (result.size() <= limit) {
      if (blank_pending) result += ' ';
      result += static_cast<char>(c);
    }
    blank_pending = false;
  }
  if (result.empty() && !allow_empty) return REFUSE_EMPTY;
  if (result.size() > limit) return limit == NICKNAME_MAX ? REFUSE_LONG_NAME : REFUSE_LONG_PREFIX;
  *out = std::move(result);
  return nullptr;
}

}  // namespace

bool nickname_char_allowed(uint32_t code) { return code == ' ' || is_name_letter(code); }

const char* nickname_clean(std::string_view text, std::string* out) { return clean(text, out, NICKNAME_MAX, false); }

const char* nickname_prefix_clean(std::string_view text, std::string* out) {
  return clean(text, out, NICKNAME_PREFIX_MAX, true);
}

const char* name_filter(std::string_view text, std::string* out) { return nickname_clean(text, out); }

Cvar* nickname_register_cvar(CvarRegistry& registry) {
  const CvarDef def = {"name", "New Morvandel Player", 1.0f, 0.0f, 0x41,
                       "your nickname: English letters, digits and spaces, up to 25", name_filter};
  return cvar_register(registry, def);
}

}  // namespace qm
