#include "server/participant_names.h"

#include <algorithm>

#include "core/nickname.h"

namespace qm {
namespace {

bool name_taken(const LocalServer& server, std::string_view name, bool ignore_local, const ServerBot* self) {
  if (!ignore_local && name == server.player_name) return true;
  for (const ServerBot& bot : server.bots) {
    if (&bot != self && bot.name == name) return true;
  }
  return false;
}

// The received name as the refusal shows it: control bytes become '?', so
// the console and the log get one line, and it is cut to `room` bytes
// without splitting a character.
std::string echoed_name(std::string_view text, size_t room) {
  if (text.size() > room) {
    size_t cut = room;
    // Back off to the start of the character the cut would split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }
  std::string out(text);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) ch = '?';
  }
  return out;
}

}  // namespace

std::string unique_name(const LocalServer& server, std::string_view name, bool ignore_local, const ServerBot* self) {
  if (!name_taken(server, name, ignore_local, self)) return std::string(name);
  // Each participant holds at most one candidate, so a free number turns up
  // within the list's length plus two.
  for (uint32_t n = 2;; ++n) {
    const std::string suffix = " " + std::to_string(n);
    std::string_view base = name.substr(0, std::min(name.size(), NICKNAME_MAX - suffix.size()));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    std::string candidate = std::string(base) + suffix;
    if (!name_taken(server, candidate, ignore_local, self)) return candidate;
  }
}

std::string name_refusal(std::string_view text, const char* why, const std::string& current) {
  const std::string head = "QM-NAME-01 the name \"";
  const std::string tail = std::string("\" ") + why + ": you stay " + current;
  const size_t fixed = head.size() + tail.size();
  const size_t room = fixed < NAME_REPLY_MAX ? NAME_REPLY_MAX - fixed : 0;
  return head + echoed_name(text, room) + tail;
}

}  // namespace qm
