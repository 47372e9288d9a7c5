// The local game's chat: a ring of the last 64 lines that readers poll for
// what they have not seen yet, each sender held back by a token bucket, and
// nothing kept longer than sv_chat_keep seconds.
//
//   ChatServer chat{};                       // zero-filled: empty and ready
//   chat_register_cvars(registry);           // at every map start
//   const ChatVars vars = chat_vars_from_cvars(registry);
//   if (chat_send(chat, vars, now_ms, id, TEAM_TROLLS, "Ada", text, false) == CHAT_TOO_FAST) { ... }
//   ChatMessage lines[CHAT_LINES];
//   int n = chat_fetch(chat, last_seen, TEAM_TROLLS, lines);   // oldest first
//   if (n > 0) last_seen = lines[n - 1].seq;
//   chat_prune(chat, vars, now_ms);          // every update
//
// Times are the caller's milliseconds; only their differences matter. Every
// call is from the main thread, and nothing here allocates.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/cvar.h"
#include "sim/team.h"

namespace qm {

constexpr int CHAT_LINES = 64;    // ring of lines; the 65th overwrites the oldest
constexpr int CHAT_BUCKETS = 64;  // rate limits; a 65th sender takes the longest-idle one
constexpr int CHAT_NAME_SIZE = 32;
constexpr int CHAT_TEXT_SIZE = 128;  // at most 127 bytes of text and a closing zero

// What chat_send answers.
enum : int {
  CHAT_SENT = 0,
  CHAT_EMPTY = 1,     // nothing left after cleaning
  CHAT_TOO_FAST = 2,  // refused by the sender's rate limit
};

// The console lines that callers print for CHAT_EMPTY and CHAT_TOO_FAST; the
// store itself only reports.
constexpr const char* CHAT_EMPTY_LINE = "QM-CHAT-02 chat: nothing left to send after cleaning the line";
constexpr const char* CHAT_TOO_FAST_LINE =
    "QM-CHAT-01 chat: too many lines too fast (sv_chat_burst, sv_chat_interval): not sent";

struct ChatMessage {
  uint32_t seq = 0;  // from 1; 0 marks an empty slot
  uint64_t time_ms = 0;
  uint32_t sender = 0;  // player id
  Team team = TEAM_NONE;
  uint8_t team_only = 0;  // 1: only readers on `team` get it
  char name[CHAT_NAME_SIZE] = {};
  char text[CHAT_TEXT_SIZE] = {};
};

struct ChatBucket {
  uint32_t sender = 0;
  float tokens = 0.0f;  // lines the sender may still send now
  uint64_t last_ms = 0;  // time of the last refill
  uint8_t used = 0;      // 1 once the bucket belongs to a sender; never released
};

struct ChatServer {
  ChatMessage messages[CHAT_LINES] = {};  // line s lives in slot (s - 1) % CHAT_LINES
  uint32_t sent = 0;                      // lines stored so far, the latest seq
  ChatBucket buckets[CHAT_BUCKETS] = {};
};

struct ChatVars {
  float keep_seconds = 10.0f;
  int32_t burst = 4;
  float interval = 1.0f;  // seconds per line after the burst
};

// Registers sv_chat_keep, sv_chat_burst and sv_chat_interval; a second call
// keeps the cvars (and their values) already there.
void chat_register_cvars(CvarRegistry& registry);

// Reads the chat cvars; a missing one, or one that is not a number, gives the
// ChatVars default.
ChatVars chat_vars_from_cvars(const CvarRegistry& registry);

// Cleans a line of any bytes: well-formed UTF-8 only, control characters
// dropped, no blanks at either end, at most 127 bytes without splitting a
// character. Writes the text zero-filled into *out; false when nothing is left.
bool chat_clean(std::string_view text, char (*out)[CHAT_TEXT_SIZE]);

// Cleans and stores a line; CHAT_SENT, CHAT_EMPTY or CHAT_TOO_FAST. A line
// that is not stored changes no stored line. The name is the server's own
// participant name, stored as its first 31 bytes.
int chat_send(ChatServer& chat, const ChatVars& vars, uint64_t now_ms, uint32_t sender, Team team,
              std::string_view name, std::string_view text, bool team_only);

// Copies into out, oldest first, the lines after seq `after` that a reader on
// `team` may read; returns how many. Callers pass the last seq they got.
int chat_fetch(const ChatServer& chat, uint32_t after, Team team, std::span<ChatMessage> out);

// Empties the slots of lines sent more than keep_seconds before now_ms.
void chat_prune(ChatServer& chat, const ChatVars& vars, uint64_t now_ms);

}  // namespace qm
