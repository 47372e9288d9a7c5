// The two sides of a round: Trolls hide, Hunters seek. Players on neither side
// (spectators, players not yet joined) are TEAM_NONE; any other value counts
// for neither side either.
#pragma once

#include <cstdint>

namespace qm {

enum Team : uint8_t {
  TEAM_NONE = 0,
  TEAM_TROLLS = 1,   // the hiders
  TEAM_HUNTERS = 2,  // the seekers
};

inline bool team_on_a_side(Team team) { return team == TEAM_TROLLS || team == TEAM_HUNTERS; }

// The side as players read it in messages.
inline const char* team_words(Team team) {
  if (team == TEAM_TROLLS) return "Trolls";
  if (team == TEAM_HUNTERS) return "Hunters";
  return "no team";
}

}  // namespace qm
