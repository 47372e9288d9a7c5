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

}  // namespace qm
