/*
 * Builds the header, the view byte and each tick's frame of a local-game recording, and moves the
 * world record between a LocalServer and a DemoWorld. Each tick, new_game_demo_tick refreshes the
 * reused FrameWorld, fills the reused Snapshot as a movie frame, puts at most one bot chat line
 * into it, and hands snapshot and world record to demo_record_tick. demo_world_of and
 * demo_world_apply mirror each other field by field: Hex circle 0 is the bounds and circles 1
 * onward are the stages.
 */
#include "net/new_game_demo.h"

#include <algorithm>

#include "core/weather.h"
#include "net/demo_recorder.h"
#include "net/movie_snapshot.h"
#include "server/local_server.h"
#include "server/match_flow.h"
#include "server/server_tick.h"
#include "sim/game_world.h"

namespace qm {

namespace {

constexpr uint8_t NEW_GAME_FLAGS = DEMO_FOLLOW_ANY | DEMO_RECORDER_MOVIE;
constexpr uint8_t JUMP_TIER_ANNOUNCED = 2;
constexpr uint8_t VIEW_FIRST_PERSON = 1;
constexpr uint8_t VIEW_THIRD_PERSON = 2;
constexpr int SPEC_MODE_MAX = 3;

}  // namespace

DemoHeader new_game_demo_header(const LocalServer& server, std::string_view map, int64_t time) {
  DemoHeader h;
  h.format = DEMO_FORMAT;
  h.protocol = PROTOCOL_VERSION;
  h.movement = MOVEMENT_VERSION;
  h.time = time;
  h.map = std::string(map.substr(0, DEMO_TEXT_MAX));
  h.title = "New Game";
  h.player = server.player_name.substr(0, DEMO_TEXT_MAX);
  h.flags = NEW_GAME_FLAGS;
  return h;
}

uint8_t new_game_demo_camera(bool playing, bool third_person, int spec_mode) {
  if (playing) return third_person ? VIEW_THIRD_PERSON : VIEW_FIRST_PERSON;
  // Out-of-range modes are pulled to the nearest end: -1 records 0 and 7 records 3.
  return static_cast<uint8_t>(std::clamp(spec_mode, 0, SPEC_MODE_MAX));
}

bool new_game_demo_tick(NewGameDemo& demo, DemoRecorder& recorder, const LocalServer& server,
                        const ServerTickResult& result, uint32_t tick, uint8_t view) {
  FrameWorld& world = *demo.world;
  Snapshot& snap = *demo.snapshot;
  frame_world_tick(world, server, &result.events);
  const JumpTickOutput& jump = result.jump_output;
  // Bots' jumps are not announced in a recording of a local game.
  if (jump.has_result && (jump.tier >= JUMP_TIER_ANNOUNCED || jump.heard_by_all) &&
      server.player_team != TEAM_NONE) {
    // A jump below the announced tier is still recorded when it was heard by all.
    frame_world_jump(world, MOVIE_KEY, jump, server.tick);
  }
  build_movie_frame(server, demo.score_cursor, world, snap, true);
  // The snapshot is reused every tick, so the count is reset here; otherwise the previous tick's
  // line would go out again.
  snap.chat_count = 0;
  BotLine line;
  if (local_server_bot_line(server, &line)) {
    NetChat& chat = snap.chat[0];
    // The slot is cleared first so that no field of an earlier tick's line carries over.
    chat = NetChat{};
    chat.id = line.chat_id;
    chat.sender = static_cast<uint16_t>(line.sender);
    chat.team = static_cast<uint8_t>(line.team);
    chat.team_only = false;
    copy_name(chat.name, sizeof chat.name, line.name);
    copy_name(chat.text, sizeof chat.text, line.text);
    snap.chat_count = 1;
  }
  const DemoWorld record = demo_world_of(server);
  MoveInput input;
  input.tick = tick;
  // The result is demo_record_tick's own.
  return demo_record_tick(recorder, tick, input, view, &snap, 0, 0, &record);
}

DemoWorld demo_world_of(const LocalServer& server) {
  DemoWorld w;
  w.weather = server.weather;
  w.night = server.night != 0;
  w.hex_level = server.hex.level;
  w.hex_armed = server.hex.armed != 0;
  w.hex_start_tick = server.hex.start_tick;
  w.hex_bounds = server.hex.circles[0];
  // Stage i comes from circle i + 1, so circles must have one more entry than hex_stages.
  for (size_t i = 0; i < w.hex_stages.size(); ++i) w.hex_stages[i] = server.hex.circles[i + 1];
  return w;
}

void demo_world_apply(LocalServer& server, const DemoWorld& world) {
  // Both fields must be in range; either one out of range resets the whole record.
  const bool valid = world.weather < WEATHER_COUNT && world.hex_level < HEX_STAGES + 1;
  const uint8_t weather = valid ? world.weather : static_cast<uint8_t>(WEATHER_SUMMER);
  // Switching rebuilds the walls and water; the mirror gets the same record
  // every frame of a playback.
  if (server.weather != weather) {
    server.weather = weather;
    set_world_weather(server.world, static_cast<Weather>(weather));
  }
  if (!valid) {
    // An invalid record keeps the map's own night and clears the Hex completely.
    server.night = server.world.night;
    server.hex = Hex{};
    return;
  }
  server.night = world.night ? 1 : 0;
  server.hex.level = world.hex_level;
  server.hex.armed = world.hex_armed ? 1 : 0;
  server.hex.start_tick = world.hex_start_tick;
  server.hex.circles[0] = world.hex_bounds;
  for (size_t i = 0; i < world.hex_stages.size(); ++i) server.hex.circles[i + 1] = world.hex_stages[i];
}

}  // namespace qm
