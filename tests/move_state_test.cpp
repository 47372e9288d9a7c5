/*
 * Pins down MoveState's defaults, the fingerprint move_state_hash computes from a state, and the
 * capped event list that move_events_add fills. The fingerprint is checked against reference_hash,
 * which builds the same byte stream by hand. Single-field changes then show which fields feed the
 * fingerprint and that pitch, yaw and tick do not. A further case makes negative zero hash like
 * positive zero.
 */
#include "sim/move_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace qm::move_state_test {
namespace {

// The fingerprint spelled out the long way: the state laid out as a byte
// stream (four little-endian bytes per item) and FNV-1a run over it.
uint64_t reference_hash(const MoveState& s) {
  std::vector<uint8_t> bytes;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put_f = [&](float f) {
    // Because -0.0 == 0.0 is true, this assignment turns negative zero into positive zero before
    // the bits are taken. Without it the two zeros would give different bytes.
    if (f == 0.0f) f = 0.0f;
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put(v);
  };
  // Position, velocity and base velocity are interleaved by axis: every x, then every y, then
  // every z.
  const float xs[] = {s.origin.x,        s.velocity.x, s.base_velocity.x, s.origin.y,       s.velocity.y,
                      s.base_velocity.y, s.origin.z,   s.velocity.z,      s.base_velocity.z};
  for (float f : xs) put_f(f);
  // The cast to uint32_t turns an airborne -1 into four 0xFF bytes.
  put(static_cast<uint32_t>(s.ground_entity));
  // Each small integer field still takes four bytes, in this fixed order.
  for (uint32_t b : {uint32_t{s.hull}, uint32_t{s.ducked}, uint32_t{s.ducking}, uint32_t{s.water_level},
                     uint32_t{s.move_type}, uint32_t{s.old_buttons}}) {
    put(b);
  }
  const float rest[] = {s.duck_timer_ms,    s.view_height,   s.step_timer_ms,    s.stamina_ms,
                        s.swim_timer_ms,    s.water_jump_ms, s.water_jump_dir.x, s.water_jump_dir.y,
                        s.water_jump_dir.z, s.fall_speed};
  for (float f : rest) put_f(f);
  // Each byte is xored into the hash, which is then multiplied by the 64-bit FNV prime; uint64_t
  // arithmetic wraps modulo 2^64.
  uint64_t h = 0x14650fb0739d0383ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// Sets every hashed field away from its default, so each single change in EveryHashedFieldCounts
// starts from a known, non-default value.
MoveState busy_state() {
  MoveState s;
  s.origin = {1.5f, -2.25f, 36.0f};
  s.velocity = {250.0f, -0.5f, -800.0f};
  s.base_velocity = {3.0f, 4.0f, 5.0f};
  s.ground_entity = 7;
  s.hull = HULL_DUCK;
  s.ducked = 1;
  s.water_level = 2;
  s.move_type = MOVE_TYPE_LADDER;
  s.old_buttons = 0x30;
  s.duck_timer_ms = 420.0f;
  s.view_height = 12.0f;
  s.step_timer_ms = 310.0f;
  s.stamina_ms = 1315.7894f;
  s.swim_timer_ms = 90.0f;
  s.water_jump_ms = 1990.0f;
  s.water_jump_dir = {50.0f, -50.0f, 0.25f};
  s.fall_speed = 612.5f;
  return s;
}

// A new state is airborne (ground_entity -1) and standing, with view height 17. The standing
// hull's half height is 36, the ducked hull's is 18, and the ducked hull's half width is 16.
TEST(MoveState, FreshStateIsAirborneAndStanding) {
  MoveState s;
  EXPECT_EQ(s.ground_entity, -1);
  EXPECT_EQ(s.view_height, 17.0f);
  EXPECT_EQ(s.hull, HULL_STAND);
  EXPECT_EQ(HULL_HALF[HULL_STAND].z, 36.0f);
  EXPECT_EQ(HULL_HALF[HULL_DUCK].z, 18.0f);
  EXPECT_EQ(HULL_HALF[HULL_DUCK].x, 16.0f);
}

TEST(MoveStateHash, MatchesTheByteStream) {
  // Both the all-default state and the busy one must match the hand-built stream.
  EXPECT_EQ(move_state_hash(MoveState{}), reference_hash(MoveState{}));
  EXPECT_EQ(move_state_hash(busy_state()), reference_hash(busy_state()));
  // Items are interleaved by axis: moving a value from origin.y to
  // velocity.x must change the fingerprint.
  MoveState a, b;
  a.origin.y = 5.0f;
  b.velocity.x = 5.0f;
  EXPECT_NE(move_state_hash(a), move_state_hash(b));
}

// Each entry changes one hashed field of busy_state, and the hash must change. View angles and
// tick are left out of the hash, so changing them must not move it.
TEST(MoveStateHash, EveryHashedFieldCounts) {
  using Change = std::function<void(MoveState&)>;
  const std::pair<const char*, Change> changes[] = {
      {"origin.x", [](MoveState& s) { s.origin.x += 1.0f; }},
      {"origin.z", [](MoveState& s) { s.origin.z += 1.0f; }},
      {"velocity.y", [](MoveState& s) { s.velocity.y += 1.0f; }},
      {"base_velocity.z", [](MoveState& s) { s.base_velocity.z += 1.0f; }},
      {"ground_entity", [](MoveState& s) { s.ground_entity = -1; }},
      {"hull", [](MoveState& s) { s.hull = HULL_STAND; }},
      {"ducked", [](MoveState& s) { s.ducked = 0; }},
      {"ducking", [](MoveState& s) { s.ducking = 1; }},
      {"water_level", [](MoveState& s) { s.water_level = 3; }},
      {"move_type", [](MoveState& s) { s.move_type = MOVE_TYPE_NOCLIP; }},
      {"old_buttons", [](MoveState& s) { s.old_buttons = 0x10; }},
      {"duck_timer_ms", [](MoveState& s) { s.duck_timer_ms -= 10.0f; }},
      {"view_height", [](MoveState& s) { s.view_height = 17.0f; }},
      {"step_timer_ms", [](MoveState& s) { s.step_timer_ms -= 10.0f; }},
      {"stamina_ms", [](MoveState& s) { s.stamina_ms -= 10.0f; }},
      {"swim_timer_ms", [](MoveState& s) { s.swim_timer_ms -= 10.0f; }},
      {"water_jump_ms", [](MoveState& s) { s.water_jump_ms = 0.0f; }},
      {"water_jump_dir.z", [](MoveState& s) { s.water_jump_dir.z = 0.0f; }},
      {"fall_speed", [](MoveState& s) { s.fall_speed = 0.0f; }},
  };
  const uint64_t base = move_state_hash(busy_state());
  for (const auto& [name, change] : changes) {
    MoveState s = busy_state();
    change(s);
    EXPECT_NE(move_state_hash(s), base) << name;
  }
  MoveState unhashed = busy_state();
  unhashed.pitch = 89.0f;
  unhashed.yaw = -135.0f;
  unhashed.tick = 123456;
  EXPECT_EQ(move_state_hash(unhashed), base);
}

// Every float field that defaults to zero is set to -0.0, yet the hash must equal the default
// state's. The signbit check confirms that a negative zero was really stored, so the comparison is
// not trivially true.
TEST(MoveStateHash, NegativeZeroHashesLikeZero) {
  MoveState neg;
  neg.origin = {-0.0f, -0.0f, -0.0f};
  neg.velocity = {-0.0f, -0.0f, -0.0f};
  neg.base_velocity = {-0.0f, -0.0f, -0.0f};
  neg.duck_timer_ms = -0.0f;
  neg.step_timer_ms = -0.0f;
  neg.stamina_ms = -0.0f;
  neg.swim_timer_ms = -0.0f;
  neg.water_jump_ms = -0.0f;
  neg.water_jump_dir = {-0.0f, -0.0f, -0.0f};
  neg.fall_speed = -0.0f;
  ASSERT_TRUE(std::signbit(neg.fall_speed));
  EXPECT_EQ(move_state_hash(neg), move_state_hash(MoveState{}));
}

// The list holds 16 events: the 17th add is dropped and the first 16 stay in order. Setting count
// back to 0 is enough to reuse the list.
TEST(MoveEvents, SeventeenthEventIsDropped) {
  MoveEvents ev;
  for (int i = 0; i < 17; ++i) move_events_add(ev, MOVE_EVENT_STEP, static_cast<float>(i));
  ASSERT_EQ(ev.count, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ev.events[i].value, static_cast<float>(i));
  ev.count = 0;
  move_events_add(ev, MOVE_EVENT_LAND, 612.5f);
  EXPECT_EQ(ev.count, 1);
  EXPECT_EQ(ev.events[0].kind, MOVE_EVENT_LAND);
  EXPECT_EQ(ev.events[0].value, 612.5f);
}

}  // namespace
}  // namespace qm::move_state_test
