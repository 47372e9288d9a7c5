// The session's fixed-step driver: the frame's game-clock time becomes whole
// 10 ms ticks, each one server step (the demo's, the connection's or the
// local server's) and its presentation; after the ticks a playing demo's
// camera is steered.
#include <algorithm>
#include <cmath>

#include "core/angles.h"
#include "net/net_mirror.h"
#include "server/match_flow.h"
#include "server/spectate.h"
#include "server/server_tick.h"
#include "session/game_session.h"
#include "session/session_sounds.h"
#include "session/tick_presentation.h"
#include "sim/move_input.h"
#include "net/demo_format.h"

namespace qm {

namespace {

constexpr float DEMO_CAMERA_STEP_MAX = 0.25f;  // seconds
constexpr float DEMO_CAMERA_BACK = 180.0f;     // a placed free camera starts this far behind its player
constexpr float DEMO_CAMERA_PITCH = 20.0f;
constexpr const char* DEMO_BEHIND_LINE =
    "QM-DEMO-01 the demo's writing fell behind: frames are being dropped (the demo plays on past the gap)";

const CvarRegistry& cvars_of(const GameSession& s) {
  static const CvarRegistry none;
  return s.commands ? s.commands->cvars : none;
}

int spec_mode_or(const GameSession& s, int fallback) {
  const Cvar* c = s.lines.cl_spec_mode;
  return c && c->has_number ? static_cast<int>(c->value) : fallback;
}

// The demo's time this frame: its speed times the clock's, in whole ns. A
// speed that is negative or not a number stops the demo rather than turning
// into an unsigned count; the product is capped before the conversion, as
// the accumulator drops anything past its cap anyway.
uint64_t demo_elapsed(const DemoPlayback& demo, uint64_t elapsed) {
  if (demo.done != 0 || demo.paused != 0) return 0;
  const double scaled = static_cast<double>(elapsed) * static_cast<double>(demo.speed);
  if (!(scaled > 0.0)) return 0;
  return static_cast<uint64_t>(std::min(scaled, static_cast<double>(SESSION_CATCH_UP_NS)));
}

bool playing_demo_running(const GameSession& s) { return session_countdown_running(s); }

// Exactly one server step; false when a demo ended (its tick is dropped).
bool server_step(GameSession& s, const MoveInput& input, ServerTickResult* result) {
  if (s.demo) {
    if (!demo_playback_tick(*s.demo, *s.net, s.server, result)) return false;
    s.session_tick = s.demo->tick;
    return true;
  }
  if (s.net) {
    const bool fresh = s.net->client.fresh_snapshot;
    *result = net_play_tick(*s.net, s.server, input);
    if (s.recorder) {
      const uint8_t view = static_cast<uint8_t>(spec_mode_or(s, 0));
      const Snapshot* snapshot = fresh ? &s.net->client.latest : nullptr;
      if (demo_record_tick(*s.recorder, input.tick, input, view, snapshot, s.recorded_message_sequence,
                           s.recorded_chat_id, nullptr) &&
          s.commands) {
        console_print(*s.commands, DEMO_BEHIND_LINE);
      }
      s.recorded_message_sequence = s.net->client.last_message_seq;
      s.recorded_chat_id = s.net->client.last_chat_id;
    }
    return true;
  }
  *result = local_server_tick(s.server, input);
  BotLine line;
  if (local_server_bot_line(s.server, &line)) session_bot_line(s, line);
  if (s.recorder && s.new_game_demo) {
    const LocalServer& sv = s.server;
    const bool playing = sv.player_vitals.dead == 0 && sv.player_team != TEAM_NONE;
    const uint8_t view = new_game_demo_camera(playing, s.third_person, spec_mode_or(s, 3));
    if (new_game_demo_tick(*s.new_game_demo, *s.recorder, sv, *result, input.tick, view) && s.commands) {
      console_print(*s.commands, DEMO_BEHIND_LINE);
    }
  }
  return true;
}

// The present bot with the smallest id above `from` (wrapping round to the
// smallest), or the largest below it (wrapping to the largest); -1 without bots.
int32_t next_bot(const LocalServer& sv, int32_t from, bool up) {
  int32_t pick = -1;
  int32_t wrap = -1;
  for (const ServerBot& bot : sv.bots) {
    if (server_bot_absent(bot)) continue;
    const int32_t id = static_cast<int32_t>(bot.id);
    if (up) {
      if (id > from && (pick < 0 || id < pick)) pick = id;
      if (wrap < 0 || id < wrap) wrap = id;
    } else {
      if ((from < 0 || id < from) && (pick < 0 || id > pick)) pick = id;
      if (wrap < 0 || id > wrap) wrap = id;
    }
  }
  return pick >= 0 ? pick : wrap;
}

// An angle in (-180, 180].
float half_turn(float degrees) { return degrees > 180.0f ? degrees - 360.0f : degrees; }

void demo_camera(GameSession& s, const InputButtons& buttons, ViewAngles& view, bool input_allowed, uint64_t now) {
  DemoPlayback& demo = *s.demo;
  DemoCamera& cam = s.demo_camera;
  const LocalServer& sv = s.server;
  float dt = 0.0f;
  if (cam.last_ns != 0 && cam.last_ns < now) {
    dt = std::min(static_cast<float>(static_cast<double>(now - cam.last_ns) * 1e-9), DEMO_CAMERA_STEP_MAX);
  }
  cam.last_ns = now;
  auto held = [&](int b) { return input_allowed && buttons.buttons[static_cast<size_t>(b)].down != 0; };
  const bool attack = held(BUTTON_ATTACK);
  const bool attack2 = held(BUTTON_ATTACK2);
  if (sv.player_vitals.dead != 0 || local_server_player_spectator(sv)) {
    int32_t current = cam.follow_id;
    if (current < 0) {
      const ServerBot* watched = local_server_spectated(sv);
      current = watched ? static_cast<int32_t>(watched->id) : -1;
    }
    int32_t chosen = -1;
    if (attack2 && cam.attack2_latch == 0) {
      chosen = next_bot(sv, current, true);
    } else if (attack && cam.attack_latch == 0) {
      chosen = next_bot(sv, current, false);
    }
    if (chosen >= 0) {
      cam.follow_id = chosen;
      cam.free = false;
    }
  }
  cam.attack_latch = attack ? 1 : 0;
  cam.attack2_latch = attack2 ? 1 : 0;

  if (cam.follow_id != -1 && demo.tick != 0 && local_server_present(sv, cam.follow_id) == nullptr) {
    const int32_t next = next_bot(sv, cam.follow_id, true);
    if (next >= 0) {
      if (next != cam.follow_id) cam.free = false;
      cam.follow_id = next;
    } else {
      cam.follow_id = -1;
      if (!cam.free) cam.free = (demo.header.flags & DEMO_FOLLOW_ANY) != 0;
    }
  }

  if (cam.free) {
    if (!cam.placed && (demo.header.flags & DEMO_FOLLOW_ANY) != 0) {
      const int32_t first = next_bot(sv, -1, true);
      if (const ServerBot* bot = local_server_present(sv, first)) {
        view = ViewAngles{DEMO_CAMERA_PITCH, bot->move.yaw};
        Vec3 forward;
        angle_vectors(view, &forward, nullptr, nullptr);
        const Vec3 eye{bot->move.origin.x, bot->move.origin.y, bot->move.origin.z + bot->move.view_height};
        cam.cam.position = Vec3{eye.x - DEMO_CAMERA_BACK * forward.x, eye.y - DEMO_CAMERA_BACK * forward.y,
                                eye.z - DEMO_CAMERA_BACK * forward.z};
        cam.cam.velocity = Vec3{};
        cam.placed = true;
      }
    }
    if (cam.take_last_view) {
      view = s.camera_view;
      cam.take_last_view = false;
    }
    FreeCamSettings settings;
    if (s.cl_freecam_speed && s.cl_freecam_speed->has_number) settings.speed = s.cl_freecam_speed->value;
    if (s.cl_freecam_fast && s.cl_freecam_fast->has_number) settings.fast_factor = s.cl_freecam_fast->value;
    if (s.cl_freecam_smooth && s.cl_freecam_smooth->has_number) settings.smooth = s.cl_freecam_smooth->value;
    FreeCamKeys keys;
    if (input_allowed) {
      keys.forward = held(BUTTON_FORWARD);
      keys.back = held(BUTTON_BACK);
      keys.left = held(BUTTON_MOVELEFT);
      keys.right = held(BUTTON_MOVERIGHT);
      keys.up = demo.camera_up;
      keys.down = demo.camera_down;
      keys.fast = held(BUTTON_WALK);
    }
    free_cam_step(cam.cam, keys, view, settings, dt);
  }

  if (demo.tick != 0 && !cam.free && (demo.header.flags & DEMO_FOLLOW_ANY) == 0) {
    // Between the last two recorded inputs, by how far the next tick is.
    const float t = static_cast<float>(static_cast<double>(std::min(s.accumulator_ns, SESSION_TICK_NS)) /
                                       static_cast<double>(SESSION_TICK_NS));
    const MoveInput& from = demo.previous_input;
    const MoveInput& to = demo.input;
    const float p0 = half_turn(dequantize_angle(from.pitch));
    const float p1 = half_turn(dequantize_angle(to.pitch));
    const float y0 = half_turn(dequantize_angle(from.yaw));
    float turn = half_turn(dequantize_angle(to.yaw)) - y0;
    if (turn < -180.0f) turn += 360.0f;
    if (turn > 180.0f) turn -= 360.0f;
    view = ViewAngles{p0 + t * (p1 - p0), y0 + t * turn};
  }
}

}  // namespace

void session_bot_line(GameSession& s, const BotLine& line) {
  // Any refusal, an empty line's too: the bot's line is lost either way.
  if (chat_send(s.chat, chat_vars_from_cvars(cvars_of(s)), s.chat_clock_ms, line.sender, line.team, line.name,
                line.text, false) != CHAT_SENT &&
      s.commands) {
    console_print(*s.commands, "QM-CHAT-01 chat: " + line.name + "'s line refused (sv_chat_burst, sv_chat_interval)");
  }
}

void session_update(GameSession& s, InputButtons& buttons, ViewAngles& view, bool input_allowed, uint64_t now_ns) {
  const Localizer loc(s.cl_language ? std::string_view(s.cl_language->text) : std::string_view("en"));
  s.chat_clock_ms = now_ns / 1'000'000;
  chat_prune(s.chat, chat_vars_from_cvars(cvars_of(s)), s.chat_clock_ms);
  if (s.net && !s.demo) net_play_pump(*s.net, static_cast<uint32_t>(now_ns / 1'000'000));

  // A session made without a start, or a clock that went back, only starts
  // the count: there is no elapsed time to run.
  uint64_t elapsed = 0;
  if (s.last_ns != 0 && now_ns > s.last_ns) elapsed = now_ns - s.last_ns;
  if (s.demo) elapsed = demo_elapsed(*s.demo, elapsed);
  s.last_ns = now_ns;
  s.accumulator_ns = std::min(s.accumulator_ns + std::min(elapsed, SESSION_CATCH_UP_NS), SESSION_CATCH_UP_NS);
  // A seek while paused lands at once: the frame it reached is played, so
  // the picture and the time show where the demo stands, still paused.
  if (s.demo && s.demo->paused && s.demo->tick == 0 && !s.demo->done) {
    s.accumulator_ns = std::max(s.accumulator_ns, SESSION_TICK_NS);
  }

  while (s.accumulator_ns >= SESSION_TICK_NS) {
    s.accumulator_ns -= SESSION_TICK_NS;
    s.session_tick += 1;
    MoveInput input = build_move_input(buttons, view, s.session_tick);
    if (!input_allowed) {
      input.buttons = 0;
      move_input_clear_moves(input);
    }
    ServerTickResult result;
    if (!server_step(s, input, &result)) {
      s.accumulator_ns = 0;
      break;
    }
    tick_present(s, result, view, loc, now_ns);
  }

  if (countdown_halt(s.countdown, playing_demo_running(s))) {
    s.round_sounds.countdown_stop = true;
    s.round_sounds.countdown_voice = false;
    s.round_sounds.countdown_ticks = false;
  }
  if (s.demo) demo_camera(s, buttons, view, input_allowed, now_ns);
}

}  // namespace qm
