/*
 * Translates finished English server and connection lines into the Localizer's language. A system
 * message is cut at "; ", and each part is unfolded as round pay, matched by capture against
 * PATTERNS in order, or looked up whole. A match yields up to three values, which render writes
 * into the template's translation; values whose bit is set in the pattern's mask go through
 * translate_items first. A connection line is tried against the four status templates, then an
 * error code at its start, then a few fixed phrasings, and otherwise gets a generic failure text.
 */
#include "core/loc_messages.h"

#include "core/catalog.h"

namespace qm {

// Order matters because capture lets a trailing value swallow the rest of the line: "New match:
// {0}" would also match "New match: A, B first. First to 5 wins", so the longer wording must be
// tried first.
const std::array<NoticePattern, 21> PATTERNS = {{
    {"You died: {0}'s stick", 0},
    {"QM-NAME-01 the name \"{0}\" {1}: you stay {2}", 1u << 1},
    {"QM-NAME-02 you can change your name once every {0} s: you stay {1}", 0},
    {"You are {0} from the next round", 1u << 0},
    {"You were moved to the {0} to even the sides", 1u << 0},
    {"New match: {0}, {1} first. First to {2} wins", 1u << 1},
    {"New match: {0}", 1u << 0},
    {"Round {0}: you are {1} ({2})", 1u << 1},
    {"Round {0}: {1}", 1u << 1},
    {"You bought {0} (${1}): ${2} left", 1u << 0},
    {"QM-ITEM-02 {0} is for the {1} only", (1u << 0) | (1u << 1)},
    {"QM-ITEM-03 You can't carry more: {0} {1}/{2}", 1u << 0},
    {"QM-ITEM-04 Not enough money: {0} costs ${1}, you have ${2}", 1u << 0},
    {"QM-ITEM-08 you have no {0} (B: the buy menu)", 1u << 0},
    {"QM-ITEM-09 Buy time is over: you can buy for the first {0} s after you spawn", 0},
    {"QM-ITEM-04 Not enough money for anything more: you have ${0}", 0},
    {"QM-EMOTE-01 can't dance now: {0} (stand still on the ground)", 1u << 0},
    {"You are the last Troll: you got {0}", 1u << 0},
    {"+${0} for staying alive", 0},
    {"+${0} while the Trolls hold ({1} wins in a row)", 0},
    {"+${0} while the Trolls hold (1 win)", 0},
}};

// STATUS_TEMPLATES and the code loop in localise_connection_message depend on this split: rows
// below 4 are templates, and the rest are codes exactly CODE_LENGTH bytes long.
const std::array<ConnectionWording, 10> CONNECTION_WORDINGS = {{
    {"connecting to {0}...", "Connecting to {0}..."},
    {"Joining {0}...", "Joining {0}..."},
    {"asking for a connect token for {0}...", "Requesting a connection token for {0}..."},
    {"on {0}, map {1}", "Connected to {0}, map {1}"},
    {"QM-NET-03", "The server requires a newer game version. Update Quellmar."},
    {"QM-NET-04", "The connection timed out. Check your connection and try again."},
    {"QM-NET-08", "The server address is invalid."},
    {"QM-NET-09", "The server is full. Try another server."},
    {"QM-NET-10", "This map is not installed. Update Quellmar."},
    {"QM-NET-14", "Could not authorise the connection. Sign in and try again."},
}};

namespace {

constexpr NoticePattern ROUND_PAY = {"Round pay: {0}", 0};
constexpr std::string_view ROUND_PAY_PREFIX = "Round pay: ";
constexpr int STATUS_TEMPLATES = 4;
constexpr std::size_t CODE_LENGTH = 9;  // "QM-NET-09"

constexpr const char* COULD_NOT_CONNECT = "Could not connect. Check your connection and try again.";
constexpr const char* SERVER_ENDED = "The server ended the game.";
constexpr const char* LOCAL_TEST_SERVER = "Connecting to a local test server...";

// Round pay lines nest ("Round pay: " inside one of its own parts) only as deep
// as a hostile line makes them; real lines never go past one level.
constexpr int MAX_ROUND_PAY_DEPTH = 8;

using Values = std::array<std::string_view, 3>;

// Uses the same range test as the Localizer's own column choice, so any language that reads as
// English skips the template work entirely.
bool is_english(Localizer loc) { return loc.language <= 0 || loc.language >= CATALOG_LANGUAGES; }

// The translation of a text that is not NUL-terminated; a copy of it when no key.
std::string translate(Localizer loc, std::string_view text) {
  std::string key(text);
  // The returned pointer may be key.c_str() itself when nothing matches. It is copied into the
  // result before key is destroyed.
  return loc(key.c_str());
}

// Whether `text` has the form of `pattern`; fills the placeholders' values.
// A value runs to the last occurrence of the literal after it, and is never
// empty.
bool capture(std::string_view pattern, std::string_view text, Values* values) {
  while (!pattern.empty()) {
    std::size_t brace = pattern.find('{');
    std::string_view literal = pattern.substr(0, brace);
    if (!text.starts_with(literal)) return false;
    text.remove_prefix(literal.size());
    pattern.remove_prefix(literal.size());
    // With no placeholder left, the line matches only if nothing of it remains unmatched.
    if (brace == std::string_view::npos) return text.empty();

    // Only {0} to {2} are understood; any other brace makes the pattern fail instead of reading it
    // as literal text.
    if (pattern.size() < 3 || pattern[1] < '0' || pattern[1] > '2' || pattern[2] != '}') return false;
    std::size_t digit = std::size_t(pattern[1] - '0');
    pattern.remove_prefix(3);

    std::size_t next = pattern.find('{');
    std::string_view follow = pattern.substr(0, next);
    std::string_view value;
    if (follow.empty()) {
      value = text;
    } else if (next == std::string_view::npos) {
      if (!text.ends_with(follow)) return false;
      value = text.substr(0, text.size() - follow.size());
    } else {
      // rfind means a value may contain the following literal. For "Round {0}: {1}" and "Round 3:
      // Trolls win", follow is ": ", so {0} is "3" and {1} is "Trolls win".
      std::size_t at = text.rfind(follow);
      if (at == std::string_view::npos) return false;
      value = text.substr(0, at);
    }
    // An empty value is a mismatch, so "Round : x" does not match "Round {0}: {1}".
    if (value.empty()) return false;
    (*values)[digit] = value;
    text.remove_prefix(value.size());
  }
  return text.empty();
}

// Items joined by ", ", each translated; "2 Smoke bomb" is a count and a word,
// and most languages put the count after the word.
std::string translate_items(Localizer loc, std::string_view list) {
  // Language 1 is "tr" in the Localizer's code table. Only it and English keep the count in front.
  bool count_first = is_english(loc) || loc.language == 1;
  std::string out;
  while (true) {
    std::size_t comma = list.find(", ");
    std::string_view item = list.substr(0, comma);
    std::size_t digits = 0;
    while (digits < item.size() && item[digits] >= '0' && item[digits] <= '9') ++digits;
    // An item counts only when a run of digits is followed by a space and a word. "2 Smoke bomb"
    // becomes "<Smoke bomb> × 2", while "25" or "2x" are translated whole.
    if (digits > 0 && digits < item.size() && item[digits] == ' ') {
      std::string_view count = item.substr(0, digits);
      std::string word = translate(loc, item.substr(digits + 1));
      if (count_first) {
        out.append(count).append(" ").append(word);
      } else {
        out.append(word).append(" \xC3\x97 ").append(count);  // U+00D7 multiplication sign
      }
    } else {
      out += translate(loc, item);
    }
    if (comma == std::string_view::npos) break;
    out += ", ";
    list.remove_prefix(comma + 2);
  }
  return out;
}

std::string render(Localizer loc, const NoticePattern& pattern, const Values& values) {
  std::string out;
  // The template is looked up in the catalogue, but the placeholders keep their English digits. A
  // translation may therefore reorder {0}..{2} freely.
  for (const char* p = loc(pattern.text); *p != '\0'; ++p) {
    if (p[0] == '{' && p[1] >= '0' && p[1] <= '2' && p[2] == '}') {
      std::size_t k = std::size_t(p[1] - '0');
      if (pattern.translated & (1u << k)) {
        out += translate_items(loc, values[k]);
      } else {
        out += values[k];
      }
      // Adding 2 here, plus the loop's ++p, steps past all three characters of "{k}".
      p += 2;
      continue;
    }
    out += *p;
  }
  return out;
}

// One message, with no "; " in it.
std::string localise_one(Localizer loc, std::string_view text, int depth) {
  if (text.empty()) return std::string();
  // For example, "Round pay: +$300 for staying alive, +$100 while the Trolls hold (1 win)" is
  // split at its first ", ". Each half is localised on its own and then put into the "Round pay:
  // {0}" template. Past the depth cap, the line falls through to the pattern search.
  if (text.starts_with(ROUND_PAY_PREFIX) && depth < MAX_ROUND_PAY_DEPTH) {
    std::string_view rest = text.substr(ROUND_PAY_PREFIX.size());
    std::string pay;
    std::size_t comma = rest.find(", ");
    if (comma == std::string_view::npos) {
      pay = localise_one(loc, rest, depth + 1);
    } else {
      pay = localise_one(loc, rest.substr(0, comma), depth + 1) + ", " +
            localise_one(loc, rest.substr(comma + 2), depth + 1);
    }
    return render(loc, ROUND_PAY, Values{pay, {}, {}});
  }
  for (const NoticePattern& pattern : PATTERNS) {
    Values values{};
    if (capture(pattern.text, text, &values)) return render(loc, pattern, values);
  }
  return translate(loc, text);
}

}  // namespace

std::string localise_system_message(Localizer loc, std::string_view text) {
  // English text is returned as is, without being split at "; ".
  if (is_english(loc)) return std::string(text);
  std::string out;
  while (true) {
    std::size_t separator = text.find("; ");
    out += localise_one(loc, text.substr(0, separator), 0);
    if (separator == std::string_view::npos) break;
    out += "; ";
    text.remove_prefix(separator + 2);
  }
  return out;
}

std::string localise_connection_message(Localizer loc, std::string_view text) {
  // The prefix is removed before the English check, so English callers also get the line without
  // "connect: ".
  if (text.size() > 8 && text.starts_with("connect: ")) text.remove_prefix(9);
  if (is_english(loc) || text.empty()) return std::string(text);

  for (int i = 0; i < STATUS_TEMPLATES; ++i) {
    Values values{};
    if (capture(CONNECTION_WORDINGS[std::size_t(i)].status, text, &values)) {
      // Status values such as a server address are put back untranslated, because the mask here is
      // 0.
      return render(loc, NoticePattern{CONNECTION_WORDINGS[std::size_t(i)].menu_text, 0}, values);
    }
  }
  if (text.size() >= CODE_LENGTH) {
    for (std::size_t i = STATUS_TEMPLATES; i < CONNECTION_WORDINGS.size(); ++i) {
      // The code itself stays at the front of the line, followed by the translated menu text. For
      // example, "QM-NET-09 ..." becomes "QM-NET-09 <translated full-server text>".
      if (text.substr(0, CODE_LENGTH) == CONNECTION_WORDINGS[i].status) {
        return std::string(CONNECTION_WORDINGS[i].status) + " " + loc(CONNECTION_WORDINGS[i].menu_text);
      }
    }
  }
  // A short line that is unknown is shown as the generic failure, not passed through in English.
  if (text.size() < 25) return loc(COULD_NOT_CONNECT);
  if (text.starts_with("the server ended the game")) return loc(SERVER_ENDED);
  if (text.find("connecting with the game's own token") != std::string_view::npos) return loc(LOCAL_TEST_SERVER);
  return loc(COULD_NOT_CONNECT);
}

}  // namespace qm
