#include "server/participant_tick.h"

namespace qm {

// Bots and remote players do not take turns yet: they stand where they
// spawned, though they still block, and sticks still reach them.
void tick_participants([[maybe_unused]] LocalServer& server, [[maybe_unused]] ActorTable& actors,
                       [[maybe_unused]] const TickSettings& settings, [[maybe_unused]] ServerTickResult& result) {}

}  // namespace qm
