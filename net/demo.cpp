/*
 * Plays demos back through the online client. demo_playback_net makes a NetPlay look connected
 * with a sink that discards packets. demo_playback_tick then feeds each recorded frame's world,
 * snapshot and command through net_play_tick. Seeking, elapsed time and length count the demo's
 * ticks at 100 per second; the rest maps keys, HUD modes and view modes, and tracks lost health.
 */
#include "net/demo.h"

#include <algorithm>
#include <cmath>

#include "net/net_mirror.h"
#include "net/new_game_demo.h"
#include "sim/round_pay.h"

namespace qm {

namespace {

constexpr int64_t TICKS_PER_SECOND = 100;
constexpr uint32_t VIEW_MAX = 3;

int drop_packet(void*, const uint8_t*, size_t) { return 0; }

}  // namespace

void demo_playback_net(NetPlay& net) {
  net.client.state = NET_CLIENT_CONNECTED;
  net.sink = NetClientSink{nullptr, drop_packet};
}

bool demo_playback_tick(DemoPlayback& demo, NetPlay& net, LocalServer& mirror, ServerTickResult* out) {
  DemoFrame frame;
  // done is sticky: once it is set, every call returns false without reading until a seek clears
  // it.
  if (demo.done || !demo_next(demo.reader, &frame)) {
    demo.done = true;
    return false;
  }
  if (frame.world != nullptr) demo_world_apply(mirror, *frame.world);
  if (frame.snapshot != nullptr) {
    // As at recording time, so exactly the messages and chat lines that were
    // new then are new now.
    net.client.last_message_seq = frame.message_seq;
    net.client.last_chat_id = frame.chat_id;
    net_client_take_snapshot(net.client, *frame.snapshot);
  }
  // A view byte above 3, such as 7, is held to 3.
  demo.recorded_view = std::min<uint32_t>(frame.view, VIEW_MAX);
  // The recording player's notes, death lines and, once dead, the teammate
  // it watched (its view byte holds the spectator mode) come from its body.
  net.player_body = (demo.header.flags & DEMO_RECORDER_MOVIE) != 0 ? DEMO_RECORDER_KEY : 0;
  *out = net_play_tick(net, mirror, frame.input);
  // On the first frame after the start or a seek, previous_input equals the current input, so
  // nothing is compared against a command from before the jump.
  demo.previous_input = demo.tick != 0 ? demo.input : frame.input;
  demo.input = frame.input;
  demo.tick = frame.tick;
  return true;
}

bool demo_playback_seek(DemoPlayback& demo, int seconds) {
  const DemoReader& r = demo.reader;
  // Right after a seek nothing has played yet: counting from tick 0 would
  // send a second press back to the demo's start.
  uint32_t from = demo.tick;
  // With nothing played yet and no frame to peek at, the seek counts from the last tick.
  if (from == 0 && !demo_peek_tick(r, &from)) from = r.last_tick;
  // From tick 5000, -10 seconds gives 4000, which is then clamped into first_tick..last_tick.
  // int64_t keeps a large negative offset from wrapping.
  int64_t target = static_cast<int64_t>(from) + static_cast<int64_t>(seconds) * TICKS_PER_SECOND;
  target = std::clamp<int64_t>(target, r.first_tick, r.last_tick);
  const bool ok = demo_seek(demo.reader, static_cast<uint32_t>(target));
  demo.done = false;
  demo.seeks += 1;
  demo.tick = 0;
  return ok;
}

void demo_playback_forget(LocalServer& mirror) { mirror.death_notices = DeathNotices{}; }

int demo_spec_mode(const DemoPlayback& demo, int mode) {
  if (demo.own_camera) return mode;
  if (demo.view_override >= 0 && demo.view_override <= 3) return demo.view_override;
  return static_cast<int>(demo.recorded_view);
}

bool demo_their_third_person(const DemoPlayback& demo, uint32_t player_id) {
  return player_id == DEMO_RECORDER_KEY && (demo.header.flags & DEMO_RECORDER_MOVIE) != 0 && demo.recorded_view == 2;
}

float demo_playback_time(const DemoPlayback& demo) {
  const uint32_t first = demo.reader.first_tick;
  // Tick 1250 with first tick 250 gives 10.0 seconds; ticks at or before the first give 0.
  return demo.tick > first ? static_cast<float>(demo.tick - first) / 100.0f : 0.0f;
}

float demo_playback_length(const DemoPlayback& demo) {
  return static_cast<float>(demo.reader.last_tick - demo.reader.first_tick) / 100.0f;
}

DemoControl demo_control_of(int scancode) {
  switch (scancode) {
    case 44: return DEMO_CONTROL_PAUSE;
    case 80: return DEMO_CONTROL_BACK;
    case 79: return DEMO_CONTROL_FORWARD;
    case 82: return DEMO_CONTROL_FASTER;
    case 81: return DEMO_CONTROL_SLOWER;
    case 9: return DEMO_CONTROL_FREE_CAMERA;
    case 11: return DEMO_CONTROL_HUD;
    case 8: return DEMO_CONTROL_CAMERA_UP;
    case 20: return DEMO_CONTROL_CAMERA_DOWN;
    default: return DEMO_CONTROL_NONE;
  }
}

uint8_t demo_hud_next(uint8_t hud) { return hud == 0 ? 1 : (hud == 1 ? 2 : 0); }

uint8_t demo_hud_of(float value) {
  if (!std::isfinite(value)) return 0;
  const float r = std::round(value);
  // 1.5 rounds to 2 and 0.5 to 1; NaN, infinities and values such as 3 give 0.
  return r == 1.0f ? 1 : (r == 2.0f ? 2 : 0);
}

float body_health_lost(BodyHealthWatch& watch, uint32_t id, float hp, bool dead) {
  const float h = dead ? 0.0f : hp;
  // With the watch on body 7 at 80, body 7 at 60 gives 20. Body 9 then gives 0 and the watch moves
  // to it. A dead body counts as 0, so all of its remaining health counts as lost.
  const float lost = watch.id == id && h < watch.health ? watch.health - h : 0.0f;
  watch.id = id;
  watch.health = h;
  return lost;
}

}  // namespace qm
