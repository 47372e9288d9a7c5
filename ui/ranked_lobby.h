// The lobby of the Ranked & PvP screen: what the shell's connect flow reads
// and writes of it so far (its join status line and whether the server
// directory has been loaded).
#pragma once

#include <cstdint>
#include <string>

namespace qm {

// The states of each of the lobby's calls.
enum LobbyLoad : uint8_t {
  LOBBY_NOT_ASKED = 0,
  LOBBY_LOADING = 1,
  LOBBY_LOADED = 2,
  LOBBY_FAILED = 3,
};

struct RankedLobby {
  uint8_t directory_state = LOBBY_NOT_ASKED;
  std::string status;          // the join status line: the joining line and the connect flow's lines
  bool status_failed = false;  // that line reports a failure
};

}  // namespace qm
