#include "server/server_tick.h"

#include <utility>

namespace qm {

// So far the tick hands over what the server reports and takes the player's
// name; nobody moves yet.
ServerTickResult local_server_tick(LocalServer& server, [[maybe_unused]] const MoveInput& input) {
  ServerTickResult result;
  for (ServerBot& bot : server.bots) {
    bot.events.count = 0;
    bot.jump_output.has_result = 0;
    bot.jump_output.has_takeoff = 0;
  }

  if (server.player_spawned != 0) {
    server.player_spawned = 0;
    result.view_reset = 1;
    result.view_yaw = server.player_move.yaw;
    result.center_text = std::move(server.note_text);
    server.note_text.clear();
    result.note_shown = server.note_shown;
  }
  result.buy_feedback = std::exchange(server.buy_feedback, 0);
  result.spawn_note = std::exchange(server.spawn_note, 0);
  result.round_note = std::exchange(server.round_note, 0);

  take_player_name(server, false);

  server.tick += 1;
  return result;
}

}  // namespace qm
