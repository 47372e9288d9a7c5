// Recording a local game as a demo that plays back like a recorded online
// game: each tick the frame world is brought up to date, a movie snapshot of
// the whole game is built (the local player in it as MOVIE_KEY) and handed
// with the world record (weather, night, Hex) to the demo recorder. The
// stored MoveInput holds only the tick: playback shows the local player from
// the snapshots. Playback puts the world record back with demo_world_apply.
//
//   auto demo = std::make_unique<NewGameDemo>();
//   demo_record_start(*rec, path, new_game_demo_header(server, map, now), &err);
//   after every local_server_tick:
//     uint8_t view = new_game_demo_camera(playing, third_person, spec_mode);
//     if (new_game_demo_tick(*demo, *rec, server, result, tick, view)) console_print("QM-DEMO-01 ...");
//
// Main thread only; nothing here allocates after the NewGameDemo is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "net/demo_format.h"
#include "net/frame_world.h"
#include "net/snapshot.h"

namespace qm {

struct DemoRecorder;
struct LocalServer;
struct ServerTickResult;

// The state of one recording of a local game; the two large parts live on
// the heap and are reused every tick.
struct NewGameDemo {
  std::unique_ptr<FrameWorld> world = std::make_unique<FrameWorld>();
  std::unique_ptr<Snapshot> snapshot = std::make_unique<Snapshot>();
  uint16_t score_cursor = 0;  // the scoreboard rows' rotation
};

// Format 4, title "New Game", the first 64 bytes of the map and of the local
// player's name, flags 3 (follow anyone, free camera at the start; the
// recording player is in the snapshots as MOVIE_KEY).
DemoHeader new_game_demo_header(const LocalServer& server, std::string_view map, int64_t time);

// A frame's view byte: 1 first person or 2 third person while playing, else
// the spectator mode clamped to 0..3.
uint8_t new_game_demo_camera(bool playing, bool third_person, int spec_mode);

// Records the tick that just ran (result is its result, tick the session's).
// True only for the first frame of the recording that was dropped.
bool new_game_demo_tick(NewGameDemo& demo, DemoRecorder& recorder, const LocalServer& server,
                        const ServerTickResult& result, uint32_t tick, uint8_t view);

DemoWorld demo_world_of(const LocalServer& server);

// Puts a world record into the mirror during playback. A record with a
// weather or Hex level of 4 or more plays as summer, no Hex and the map's own
// night. The weather-bound walls change only when the weather does.
void demo_world_apply(LocalServer& server, const DemoWorld& world);

}  // namespace qm
