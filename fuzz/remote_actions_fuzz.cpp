// Remote players send names, actions and chat lines of any bytes; the server
// console takes the test commands with any words. Whatever arrives, every
// call must answer in a defined way: names stay clean and unique, answers
// stay on one bounded line, nobody is lost or doubled, and nothing crashes.
//
// Input: one settings byte, then operations, each a byte that picks one:
// join (name, looks, key), leave, an action (player, code, argument, text),
// a chat line (player, team-only, text), a console command with words, a few
// server ticks, or a new command for a player's movement.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "core/command.h"
#include "fuzz/fuzz_input.h"
#include "core/nickname.h"
#include "server/chat_store.h"
#include "server/local_server.h"
#include "server/remote_players.h"
#include "server/server_tick.h"
#include "sim/move_input.h"

namespace {

using qm::FuzzReader;

const char* MAP =
    "{\n\"classname\" \"worldspawn\"\n{\n"
    "( -512 -512 -16 ) ( -512 -511 -16 ) ( -512 -512 -15 ) rock 0 0 0 1 1\n"
    "( 512 512 0 ) ( 512 512 1 ) ( 512 513 0 ) rock 0 0 0 1 1\n"
    "( -512 -512 -16 ) ( -512 -512 -15 ) ( -511 -512 -16 ) rock 0 0 0 1 1\n"
    "( 512 512 0 ) ( 513 512 0 ) ( 512 512 1 ) rock 0 0 0 1 1\n"
    "( -512 -512 -16 ) ( -511 -512 -16 ) ( -512 -511 -16 ) rock 0 0 0 1 1\n"
    "( 512 512 0 ) ( 512 513 0 ) ( 513 512 0 ) rock 0 0 0 1 1\n"
    "}\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 36\"\n}\n"
    "{\n\"classname\" \"info_player_hider\"\n\"origin\" \"-200 0 36\"\n}\n"
    "{\n\"classname\" \"info_player_seeker\"\n\"origin\" \"200 0 36\"\n\"angle\" \"180\"\n}\n";

// The console commands whose words come from the input; none of them starts
// a navigation build, which would make each run slow.
const char* const COMMANDS[] = {"endround", "weather", "night", "next_round", "hex", "endmatch",
                                "spec_next", "spec_prev", "kill", "noclip", "pos", "jointeam",
                                "buy", "buyall", "use", "dance"};

bool one_clean_line(std::string_view s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

void check(const qm::LocalServer& server) {
  if (server.bots.size() + 1 > static_cast<size_t>(qm::SERVER_PLAYERS_MAX)) std::abort();
  std::set<std::string> names{server.player_name};
  std::set<uint32_t> ids;
  for (const qm::ServerBot& p : server.bots) {
    std::string again;
    if (qm::nickname_clean(p.name, &again) != nullptr || again != p.name) std::abort();
    if (!names.insert(p.name).second || !ids.insert(p.id).second) std::abort();
    if (p.camera_distance > 512 || p.looks > 7 || p.character > 3 || p.buy_feedback > 2) std::abort();
    if (!one_clean_line(p.message)) std::abort();
    if (p.message.rfind("QM-NAME-", 0) == 0 && p.message.size() > qm::NAME_REPLY_MAX) std::abort();
  }
}

qm::ServerBot* pick(qm::LocalServer& server, uint8_t which) {
  if (server.bots.empty()) return nullptr;
  return &server.bots[which % server.bots.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in{data, size};
  qm::CommandSystem commands;
  qm::command_system_init(commands);
  auto server = std::make_unique<qm::LocalServer>();
  server->seed_override = 0x9E3779B9u;
  std::string err;
  if (!qm::local_server_start(*server, commands, MAP, &err)) std::abort();
  const uint8_t settings = in.byte();
  qm::command_execute(commands, (settings & 1) ? "mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 0.2"
                                               : "mp_mode movement_lab");
  qm::command_execute(commands, (settings & 2) ? "sv_cheats 1; mp_buytime 0" : "sv_maxplayers 4");
  if (settings & 4) qm::command_execute(commands, "jointeam auto");

  qm::ChatServer chat{};
  uint64_t now_ms = 0;
  uint32_t ticks = 0;
  int ops = 0;
  while (!in.empty() && ops++ < 400) {
    const uint8_t op = in.byte();
    switch (op % 7) {
      case 0: {
        const uint8_t looks = in.byte();
        const uint64_t key = in.byte() % 4;  // few keys, so leavers come back
        // Ids the caller gives come from a range the server's own never
        // reach, and the caller keeps them unique, as it promises to.
        const uint32_t id = (op & 0x80) ? 0x80000000u | in.byte() : 0;
        const std::string_view name = in.bytes(in.byte() % 48);
        const uint64_t second = in.u64();
        bool taken = false;
        for (const qm::ServerBot& p : server->bots) taken = taken || p.id == id;
        if (taken) break;
        std::string error;
        const size_t before = server->bots.size();
        const uint32_t got = qm::local_server_add_remote(*server, name, looks, &error, id, key, second);
        if ((got == 0) == (server->bots.size() == before + 1)) std::abort();
        if (got == 0 && error.rfind("QM-NET-09 ", 0) != 0) std::abort();
        if (got != 0 && id != 0 && got != id) std::abort();
        break;
      }
      case 1: {
        qm::ServerBot* p = pick(*server, in.byte());
        const uint32_t id = p != nullptr && (op & 0x80) == 0 ? p->id : in.byte();
        qm::local_server_remove_remote(*server, id);
        break;
      }
      case 2: {
        qm::ServerBot* p = pick(*server, in.byte());
        const uint8_t code = in.byte() % 12;
        const uint8_t arg = in.byte();
        const std::string_view text = in.bytes(in.byte());
        if (p != nullptr) qm::local_server_remote_action(*server, *p, code, arg, text);
        break;
      }
      case 3: {
        qm::ServerBot* p = pick(*server, in.byte());
        const bool team_only = (op & 0x80) != 0;
        now_ms += in.byte() * 50u;
        const std::string_view text = in.bytes(in.byte());
        if (p == nullptr) break;
        const qm::ChatVars vars = qm::chat_vars_from_cvars(commands.cvars);
        const int sent = qm::chat_send(chat, vars, now_ms, p->id, p->team, p->name, text, team_only);
        if (sent < qm::CHAT_SENT || sent > qm::CHAT_TOO_FAST) std::abort();
        qm::chat_prune(chat, vars, now_ms);
        break;
      }
      case 4: {
        const char* name = COMMANDS[in.byte() % (sizeof COMMANDS / sizeof COMMANDS[0])];
        const std::string_view words = in.bytes(in.byte() % 24);
        qm::command_execute(commands, std::string(name) + " " + std::string(words));
        break;
      }
      case 5: {
        const uint32_t n = 1 + in.byte() % 64;
        for (uint32_t i = 0; i < n && ticks < 3000; ++i, ++ticks) {
          qm::MoveInput input;
          input.tick = server->tick;
          qm::local_server_tick(*server, input);
        }
        break;
      }
      default: {
        qm::ServerBot* p = pick(*server, in.byte());
        qm::MoveInput input;
        input.buttons = static_cast<uint16_t>(in.byte() | (in.byte() << 8));
        for (uint8_t& q : input.key_quarters) q = in.byte() % 5;
        input.pitch = static_cast<uint16_t>(in.byte() << 8);
        input.yaw = static_cast<uint16_t>(in.byte() << 8);
        if (p != nullptr && p->remote != 0) p->input = input;
        break;
      }
    }
    check(*server);
  }
  qm::local_server_stop(*server);
  return 0;
}
