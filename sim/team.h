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

}  // namespace qm
