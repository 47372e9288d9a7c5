#include "server/round_driver.h"

namespace qm {

// Rounds are not driven yet: a local game stays in free play, where the tick
// itself respawns the dead and nobody spectates.
void run_rounds([[maybe_unused]] LocalServer& server, [[maybe_unused]] const ItemVars& vars,
                [[maybe_unused]] ServerTickResult& result) {}

void update_spectate([[maybe_unused]] LocalServer& server, [[maybe_unused]] uint16_t buttons) {}

}  // namespace qm
