/*
 * Collects each tick's movement events in a bounded list and reduces a MoveState to one 64-bit
 * value for golden comparisons. Each field is folded in byte by byte, low byte first, in a fixed
 * field order.
 */
#include "sim/move_state.h"

#include <bit>

namespace qm {

namespace {

constexpr uint64_t HASH_START = 0x14650fb0739d0383ull;
constexpr uint64_t HASH_PRIME = 0x100000001b3ull;

// Each byte is XORed in and then multiplied, low byte first, so the result does not depend on the
// host's byte order.
void hash_u32(uint64_t* h, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    *h = (*h ^ ((v >> (8 * i)) & 0xffu)) * HASH_PRIME;
  }
}

// Adding +0 turns -0 into +0, so states that only differ in a zero's sign
// hash alike.
void hash_float(uint64_t* h, float v) { hash_u32(h, std::bit_cast<uint32_t>(v + 0.0f)); }

void hash_int(uint64_t* h, int32_t v) { hash_u32(h, static_cast<uint32_t>(v)); }

}  // namespace

void move_events_add(MoveEvents& events, MoveEventKind kind, float value) {
  // A full list drops further events without error, and a negative count adds nothing.
  if (events.count < 0 || events.count >= MoveEvents::CAPACITY) return;
  events.events[events.count] = MoveEvent{kind, value};
  ++events.count;
}

// The field order, which interleaves the x, y and z of the origin and both velocities, is part of
// the hash; reordering or adding a field changes every stored golden.
uint64_t move_state_hash(const MoveState& s) {
  uint64_t h = HASH_START;
  hash_float(&h, s.origin.x);
  hash_float(&h, s.velocity.x);
  hash_float(&h, s.base_velocity.x);
  hash_float(&h, s.origin.y);
  hash_float(&h, s.velocity.y);
  hash_float(&h, s.base_velocity.y);
  hash_float(&h, s.origin.z);
  hash_float(&h, s.velocity.z);
  hash_float(&h, s.base_velocity.z);
  hash_int(&h, s.ground_entity);
  hash_int(&h, s.hull);
  hash_int(&h, s.ducked);
  hash_int(&h, s.ducking);
  hash_int(&h, s.water_level);
  hash_int(&h, s.move_type);
  hash_int(&h, s.old_buttons);
  hash_float(&h, s.duck_timer_ms);
  hash_float(&h, s.view_height);
  hash_float(&h, s.step_timer_ms);
  hash_float(&h, s.stamina_ms);
  hash_float(&h, s.swim_timer_ms);
  hash_float(&h, s.water_jump_ms);
  hash_float(&h, s.water_jump_dir.x);
  hash_float(&h, s.water_jump_dir.y);
  hash_float(&h, s.water_jump_dir.z);
  hash_float(&h, s.fall_speed);
  return h;
}

}  // namespace qm
