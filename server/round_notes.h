// What the server writes for players about the rounds: the note that tells
// the local player its side, the side and result words, the announcement of
// Trolls who keep surviving, and `say`, which joins the messages meant for
// one player into one line.
//
//   say(result.player_text, round_pay_words(s, g, streak));   // "a; b" after two calls
//   server.note_text = round_note_text(server, TEAM_TROLLS, ++server.note_number, true, win_limit);
//   announce_survivor(server);                                 // at every round start, after the respawn
#pragma once

#include <cstdint>
#include <string>

#include "server/local_server.h"
#include "sim/rounds.h"
#include "sim/team.h"

namespace qm {

// "a Troll" for the Trolls, "a Hunter" for anyone else.
const char* side_word(Team team);

// "Troll" for the Trolls, "Hunter" for anyone else.
const char* side_name(Team team);

// "Trolls win", "Hunters win", or "Round draw" for anything else.
const char* result_words(RoundResult result);

// The note for the local player on `team`. The first two notes of a server's
// life (numbers up to 2) explain; later ones are short. `first_to` is the win
// limit, used only by a new match's long form.
std::string round_note_text(const LocalServer& server, Team team, uint16_t number, bool new_match, int32_t first_to);

// The same note, under the name the network client rebuilds notes with.
std::string local_server_round_note(const LocalServer& server, Team team, uint16_t number, bool new_match,
                                    int32_t first_to);

// Names the survivors of the last Trolls' win who have now survived at least
// twice, at most three, the most survivals first; then forgets the list. A
// call with nobody to name leaves the announcement members as they were.
void announce_survivor(LocalServer& server);

// Appends a message to a player's line, "; " between two messages. An empty
// message changes nothing.
void say(std::string& out, const std::string& text);

}  // namespace qm
