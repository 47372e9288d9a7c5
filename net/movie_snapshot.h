// The movie snapshot: one Snapshot of a whole running local server, in the
// shape a dedicated server sends, for recording a local game. It belongs to
// no receiving player: the own-player fields are neutral, every body that
// plays is sent (sorted by id, the local player last as MOVIE_KEY), four
// scoreboard rows turn over the participants, and the item world is chosen
// by distance to the map origin.
//
//   uint16_t cursor = 0;                      // kept across a recording
//   Snapshot snap;                            // reused
//   frame_world_tick(world, server, &result.events);          // net/frame_world.h
//   build_movie_frame(server, cursor, world, snap, true);
//
// The pieces add_round and add_jump_calls also serve a per-player server
// snapshot. Nothing here allocates; main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "core/vec3.h"
#include "net/frame_world.h"
#include "net/snapshot.h"

namespace qm {

struct LocalServer;

constexpr uint32_t MOVIE_RECENT_TICKS = 50;  // kill feed, hit marks, survivors and jumps older than this are not sent
constexpr int NEAREST_CANDIDATES = 192;

// How nearest reads a position off one item.
using ItemPosition = Vec3 (*)(const void* item);

void build_movie_frame(const LocalServer& server, uint16_t& score_cursor, const FrameWorld& world,
                       Snapshot& snapshot, bool include_local);
void add_round(const LocalServer& server, Snapshot& snapshot);
// The next four participants after the cursor (fewer when there are fewer),
// the local player counted last when include_local; the caller has checked
// that the local player is on a side.
void add_scores(const LocalServer& server, uint16_t& score_cursor, Snapshot& snapshot, bool include_local);
void add_item_world(const LocalServer& server, const Vec3& point, Snapshot& snapshot);
// The `limit` items (of count, each `stride` bytes apart) nearest to point,
// nearest first; among equal distances the earlier one wins. With no more
// than limit items, all of them in order. Returns how many indices it wrote.
int nearest(const void* items, uint32_t count, size_t stride, int limit, const Vec3& point, ItemPosition position_of,
            std::array<uint16_t, NEAREST_CANDIDATES>& indices);
void add_deaths(const LocalServer& server, Snapshot& snapshot, uint16_t key);
void add_survive(const LocalServer& server, const FrameWorld& world, Snapshot& snapshot, uint16_t key);
// skip_id: a player whose jumps are left out, 0 for none.
void add_jump_calls(const FrameWorld& world, uint32_t now, uint16_t skip_id, Snapshot& snapshot);

}  // namespace qm
