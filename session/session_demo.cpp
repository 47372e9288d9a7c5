// The session's side of demos: when a recording may start and with which
// header, what its stop reports, and how a playing demo is put on the stage,
// seeked and viewed. The files, the writer thread and the reader are the
// netcode's (net/demo_recorder.h, net/demo.h).
#include <cstdio>
#include <ctime>

#include "net/demo_library.h"
#include "net/new_game_demo.h"
#include "server/match_flow.h"
#include "server/participants.h"
#include "server/spectate.h"
#include "session/game_session.h"
#include "net/demo_format.h"

namespace qm {

namespace {

constexpr size_t DEMO_TEXT_MAX = 64;
constexpr uint8_t DEMO_FLAG_RECORDER = 2;     // the recording player is DEMO_RECORDER_KEY

// Header texts are printable ASCII of at most 64 bytes; a name the player
// typed with other bytes must not cost them the recording.
std::string demo_text(const std::string& text) {
  std::string out = text.substr(0, DEMO_TEXT_MAX);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126) c = '?';
  }
  return out;
}

int spec_mode_number(const GameSession& s, int fallback) {
  const Cvar* c = s.commands ? cvar_find(s.commands->cvars, "cl_spec_mode") : nullptr;
  return c && c->has_number ? static_cast<int>(c->value) : fallback;
}

// The present participant with the smallest id; -1 when none.
int32_t smallest_bot(const LocalServer& sv) {
  int32_t pick = -1;
  for (const ServerBot& bot : sv.bots) {
    const int32_t id = static_cast<int32_t>(bot.id);
    if (!server_bot_absent(bot) && (pick < 0 || id < pick)) pick = id;
  }
  return pick;
}

// The mirror starts over under a fresh demo-mode connection: no bots of the
// old one, no side, the connection's chat.
void stage_demo_net(GameSession& s) {
  auto net = std::make_unique<NetPlay>();
  demo_playback_net(*net);
  local_server_kick_bots(s.server, "all");
  s.server.player_team = TEAM_NONE;
  net_play_attach(*net, s.server);
  s.chat_link = net_play_chat_link(*net);
  s.net = std::move(net);
}

// Every HUD memory that runs on the game clock began at a demo time the
// seek has left: a round's toast or centre line, a flash, a marker, a gain,
// a jump's panel would stand over play from another time. Each ends here, and
// what the HUD compares from frame to frame (money, the selected item, the
// round's state and its survival calls) is taken as found at the new time.
void forget_timed_hud(GameSession& s) {
  s.toast.clear();
  s.toast_until_ns = 0;
  s.hurt_flash = 0.0f;
  s.hurt_flash_until_ns = 0;
  s.hit_confirm_ns = 0;
  s.lightning_ns = 0;
  s.lines.survival = {};
  s.lines.streak = {};
  s.lines.countdown = {};
  s.lines.chase_left = 0.0f;
  s.survive_call = -1;
  s.survive_due = 0;
  s.survive_shown = 0;
  s.survive_hud_until = 0;
  s.winner_pending = -1;
  s.handoff.hunt_due = 0;
  s.handoff.swap_due = 0;
  s.handoff.seeked = true;
  s.shown_health_from = -1.0f;
  s.jumpstats = JumpstatsHud{};
  // The hit ring is the mirror's and keeps its count; only what it showed goes.
  const uint32_t hits_taken = s.hit_effects.taken;
  s.hit_effects = HitEffects{};
  s.hit_effects.taken = hits_taken;
  HudMemory& m = s.hud;
  m.last_money = -1;
  m.money_gain = 0;
  m.money_gain_end_ns = 0;
  m.last_item = HUD_ITEM_UNSEEN;
  m.item_name_end_ns = 0;
  m.drown_level = 0.0f;
  m.hex_level = 0.0f;
}

}  // namespace

bool session_record_start(GameSession& s, const std::string& path, const std::string& title, std::string* err) {
  if (s.recorder) {
    if (err) *err = "QM-DEMO-03 record: already recording " + s.recorder->path + " (stop first)";
    return false;
  }
  if (s.demo) {
    if (err) *err = "QM-DEMO-03 record: a demo is playing (a demo isn't recorded again)";
    return false;
  }
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (!s.net) {
    auto recorder = std::make_unique<DemoRecorder>();
    auto ngd = std::make_unique<NewGameDemo>();
    const DemoHeader header = new_game_demo_header(s.server, s.entry.name, now);
    if (!demo_record_start(*recorder, path, header, err)) return false;
    s.recorder = std::move(recorder);
    s.new_game_demo = std::move(ngd);
    return true;
  }
  const NetClient& client = s.net->client;
  if (client.state != NET_CLIENT_CONNECTED) {
    if (err) *err = "QM-DEMO-03 record: only a game you're in is recorded (wait for the connection)";
    return false;
  }
  DemoHeader header = session_online_demo_header(client.accept.map, title, s.server.player_name, now);
  auto recorder = std::make_unique<DemoRecorder>();
  if (!demo_record_start(*recorder, path, header, err)) return false;
  // The commands the connection still keeps lead the demo in: played from
  // its start, the first snapshot's prediction replays them as the game did.
  if (client.has_command) {
    const uint32_t latest = client.last_command_tick_sent;
    const uint32_t first = latest > NET_CLIENT_COMMANDS - 1 ? latest - (NET_CLIENT_COMMANDS - 1) : 1;
    const uint8_t view = static_cast<uint8_t>(spec_mode_number(s, 0));
    for (uint32_t tick = first; tick <= latest; ++tick) {
      const MoveInput* command = net_client_command(client, tick);
      if (command) demo_record_lead_in(*recorder, tick, *command, view);
    }
  }
  s.recorded_message_sequence = client.last_message_seq;
  s.recorded_chat_id = client.last_chat_id;
  s.recorder = std::move(recorder);
  s.new_game_demo.reset();
  return true;
}

DemoHeader session_online_demo_header(const std::string& map, const std::string& title, const std::string& player,
                                      int64_t time) {
  DemoHeader header;
  header.format = DEMO_FORMAT;
  header.protocol = PROTOCOL_VERSION;
  header.movement = MOVEMENT_VERSION;
  header.time = time;
  header.map = map;
  header.title = demo_text(title);
  header.player = demo_text(player);
  header.flags = 0;
  return header;
}

std::string session_record_stop(GameSession& s) {
  if (!s.recorder) return std::string();
  DemoRecorder& rec = *s.recorder;
  demo_record_stop(rec);
  const std::string line = session_demo_saved_line(rec.path, rec.first_tick, rec.last_tick, rec.written,
                                                   rec.dropped != 0, rec.error);
  s.recorder.reset();
  s.new_game_demo.reset();
  return line;
}

std::string session_demo_saved_line(const std::string& path, uint32_t first_tick, uint32_t last_tick, uint64_t bytes,
                                    bool dropped, const std::string& error) {
  char line[512];
  std::snprintf(line, sizeof line, "demo saved: %s (%.0f s, %.1f MB%s)", path.c_str(),
                static_cast<double>(last_tick - first_tick) / 100.0, static_cast<double>(bytes) / 1'000'000.0,
                dropped ? ", some frames dropped: QM-DEMO-01" : "");
  std::string out = line;
  // The name to type, not a path to pick it out of.
  const std::string name = demo_name_of(path);
  if (!name.empty()) out += "; `playdemo " + name + "` plays it";
  if (!error.empty()) out += "\n" + error;
  return out;
}

void session_attach_demo(GameSession& s, std::unique_ptr<DemoPlayback> demo) {
  if (!demo) return;
  stage_demo_net(s);
  s.demo = std::move(demo);
  DemoCamera& cam = s.demo_camera;
  const uint8_t flags = s.demo->header.flags;
  cam.free = (flags & 3) == DEMO_FOLLOW_ANY;
  cam.placed = false;
  cam.take_last_view = false;
  cam.cam.position = Vec3{};
  cam.cam.velocity = Vec3{};
  cam.last_ns = 0;
  cam.follow_id = (flags & DEMO_FLAG_RECORDER) != 0 ? static_cast<int32_t>(DEMO_RECORDER_KEY) : -1;
  cam.left_id = -1;
  cam.attack_latch = 0;
  cam.attack2_latch = 0;
  s.countdown = CountdownWatch{};
  if (s.commands) {
    s.cl_freecam_speed = cvar_find(s.commands->cvars, "cl_freecam_speed");
    s.cl_freecam_fast = cvar_find(s.commands->cvars, "cl_freecam_fast");
    s.cl_freecam_smooth = cvar_find(s.commands->cvars, "cl_freecam_smooth");
  }
}

void session_demo_free_toggle(GameSession& s) {
  if (!s.demo) return;
  DemoCamera& cam = s.demo_camera;
  cam.free = !cam.free;
  if (cam.free) {
    cam.cam.position = s.camera_eye;
    cam.cam.velocity = Vec3{};
    cam.placed = true;
    cam.take_last_view = true;
    cam.left_id = cam.follow_id;
    cam.follow_id = -1;
    return;
  }
  // A demo that carries its recording player goes back to the player the
  // free camera left, the recording player unless the viewer chose another.
  if ((s.demo->header.flags & DEMO_FLAG_RECORDER) != 0 && local_server_present(s.server, cam.left_id) != nullptr) {
    cam.follow_id = cam.left_id;
    return;
  }
  if ((s.demo->header.flags & DEMO_FOLLOW_ANY) != 0) {
    cam.follow_id = smallest_bot(s.server);
    if (cam.follow_id < 0) cam.free = true;
  }
}

void session_demo_seek(GameSession& s, int seconds) {
  if (!s.demo) return;
  demo_playback_seek(*s.demo, seconds);
  stage_demo_net(s);
  demo_playback_forget(s.server);
  // The mirror's kill numbers start again with the next snapshot: one of its
  // kills may carry the very number announced last before the seek.
  s.handoff.notices_seen = 0;
  s.accumulator_ns = 0;
  // The feed's last taken number goes back too: after a seek backwards the
  // demo's chat comes again with numbers below it, and would be skipped.
  s.chat_feed = ChatFeed{};
  s.kill_feed = KillFeed{};
  s.body_health = BodyHealthWatch{};
  forget_timed_hud(s);
}

bool session_demo_follows_present(const GameSession& s) {
  return s.demo && local_server_present(s.server, s.demo_camera.follow_id) != nullptr;
}

const ServerBot* session_demo_recorder_watched(const GameSession& s) {
  if (!s.demo || (s.demo->header.flags & DEMO_RECORDER_MOVIE) == 0) return nullptr;
  if (s.demo_camera.follow_id != static_cast<int32_t>(DEMO_RECORDER_KEY)) return nullptr;
  const ServerBot* recorder = local_server_present(s.server, DEMO_RECORDER_KEY);
  if (recorder == nullptr || recorder->vitals.dead == 0) return nullptr;
  return local_server_spectated(s.server);
}

}  // namespace qm
