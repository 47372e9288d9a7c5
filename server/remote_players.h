// Remote players: humans whose commands come over the network to a dedicated
// server. The server's network side takes them in and out and hands on what
// their clients ask for; each answer waits in the player's `message` (and a
// purchase's in `buy_feedback`) for the network side to deliver.
//
//   std::string err;
//   uint32_t id = local_server_add_remote(server, name, looks, &err, 0, rejoin_key, second_key);
//   if (id == 0) refuse(err);
//   local_server_remote_action(server, *local_server_find(server, id), REMOTE_ACTION_BUY, ITEM_SMOKE, "");
//   local_server_remove_remote(server, id);
//
// A player who leaves during a match leaves a rejoin entry under its rejoin
// key: coming back into the same match restores its money, stats and side,
// and one who left dead comes back dead within the same round. Chat lines do
// not pass through here: they go to the chat store (server/chat_store.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/local_server.h"
#include "server/participant_names.h"  // NAME_REPLY_MAX

namespace qm {

// What a remote player's client may ask for. 1 to 5 are the OnlineActionCode
// values that the player's own console commands send; any code not listed
// here, 7 included, is ignored.
enum RemoteActionCode : uint8_t {
  REMOTE_ACTION_BUY = 1,      // argument: ItemType; 5 and above read as hands, never for sale
  REMOTE_ACTION_BUY_ALL = 2,
  REMOTE_ACTION_SELECT = 3,   // argument: ItemType; ignored above 4 and while dead
  REMOTE_ACTION_DANCE = 4,
  REMOTE_ACTION_KILL = 5,     // in free play: back to the spawn
  REMOTE_ACTION_LOOKS = 6,    // argument: character bits 0 and 1 (next spawn), left hand bit 2 (now)
  REMOTE_ACTION_RENAME = 8,   // the new name comes as the text
  REMOTE_ACTION_CAMERA = 9,   // argument: camera distance / 4, at most 128
};


// Takes a remote player in and returns its id, or 0 with the QM-NET-09 line
// in *error (which must not be null) when the server is full. `id` 0 draws a
// new id; any other is used as given, and the caller keeps ids unique.
// `first` is the rejoin key (0: none) and with `second` the player's
// identity. A name that cleaning refuses becomes "New Morvandel Player".
uint32_t local_server_add_remote(LocalServer& server, std::string_view name, uint8_t looks, std::string* error,
                                 uint32_t id, uint64_t first, uint64_t second);

// Lets the remote player with this id go, leaving a rejoin entry when it has
// a rejoin key and a match runs. Bots are never removed here; an id nobody
// has is silently ignored.
void local_server_remove_remote(LocalServer& server, uint32_t id);

// Carries out one action of a remote player; `text` is read only by the
// rename. Any code, argument and text bytes give a defined answer.
void local_server_remote_action(LocalServer& server, ServerBot& player, uint8_t code, uint8_t arg,
                                std::string_view text);

}  // namespace qm
