/*
 * Keeps the HUD's three stores filled from the game's data: hit effects and the kill feed from
 * fixed 32-entry rings, and the chat feed from a span of fetched messages. ring_take follows each
 * ring by a running count. Kill and chat lines sit oldest first in fixed arrays: drop_oldest
 * shifts them to make room and age_lines removes the expired ones. Each hit mark becomes a flash
 * in a 16-slot round robin plus a spray of dust and chips drawn from a generator seeded by the
 * mark, so the same mark always gives the same spray. Each frame the caller takes what is new,
 * then updates ages and motion.
 */
#include "session/hud_feeds.h"
#include "core/draw_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qm {
namespace {

// ring_take's parameter is std::array<Entry, RING>, so a ring of any other size does not compile
// with it.
constexpr uint32_t RING = 32;
constexpr float FLASH_SECONDS = 2.6f;
constexpr float DUST_GRAVITY = 520.0f;
constexpr float CHIP_GRAVITY = 800.0f;
constexpr float REST_LIFT = 0.2f;
constexpr float DUST_REST_SECONDS = 1.2f;

// Holds one long frame to at most 0.1 s of motion for the particles; NaN, infinity and negative
// steps move nothing.
float frame_dt(float dt, float cap) {
  if (!std::isfinite(dt) || dt < 0.0f) return 0.0f;
  return std::min(dt, cap);
}

// The walk over a ring of 32 with a running count: entries the ring has
// overwritten since the last take are skipped, and a count that went down
// (the ring restarted, as after a demo seek) starts again from 0.
template <typename Entry, typename Use>
void ring_take(const std::array<Entry, RING>& ring, uint32_t count, uint32_t& taken, Use use) {
  // Example: taken 10 and count 50 give 50 - 32 = 18 > 10, so h starts at 18 and entries 10..17,
  // already overwritten, are skipped. A slot counts only if its serial equals h + 1; a slot not
  // yet written, or one holding another entry, is passed over.
  if (count < taken) taken = 0;
  uint32_t h = taken;
  if (count > RING && count - RING > taken) h = count - RING;
  for (; h < count; ++h) {
    const Entry& e = ring[h % RING];
    if (e.serial == h + 1) use(e);
  }
  taken = count;
}

template <typename Line, size_t N>
void drop_oldest(std::array<Line, N>& lines, uint32_t& count) {
  if (count == 0) return;
  std::move(lines.begin() + 1, lines.begin() + count, lines.begin());
  --count;
}

// Compacts in place and keeps the order. A line stays only while its age is below the lifetime, so
// it goes in the very update that brings it to the lifetime.
template <typename Line, size_t N>
void age_lines(std::array<Line, N>& lines, uint32_t& count, float dt, float lifetime) {
  const float step = std::isfinite(dt) && dt >= 0.0f ? dt : 0.0f;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    Line line = lines[i];
    line.age += step;
    if (line.age < lifetime) lines[kept++] = line;
  }
  count = kept;
}

// A xorshift32 generator. A state of 0 would stay 0 forever, which is why the spawner ORs the seed
// with 1. uniform takes the top 24 bits over 2^24, giving [0, 1).
struct HitRandom {
  uint32_t state;
  uint32_t step() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  float uniform() { return static_cast<float>(step() >> 8) / 16777216.0f; }
  float signed_draw() { return 2.0f * uniform() - 1.0f; }
};

// Pushes the spray away from the blow's forward side, lifts it a little and
// makes it a unit vector.
Vec3 spray_direction(float hx, float hy, float vz, float dx, float dy) {
  // Only a horizontal part that points along d loses its component along d; a part pointing
  // backward or sideways is kept. Example: h (1, 0) with d (1, 0) gives along 1 and h (0, 0),
  // which leaves a straight upward vector after the lift.
  const float along = hx * dx + hy * dy;
  if (along > 0.0f) {
    hx -= along * dx;
    hy -= along * dy;
  }
  vz += 0.1f;
  const float length = std::sqrt(hx * hx + hy * hy + vz * vz);
  if (length != 0.0f) return {hx / length, hy / length, vz / length};
  return {hx, hy, vz};
}

// When all 256 particles are live, the one with the greatest age is reused. Landed dust has its
// age reset to 0, so it counts as young here.
HitParticle& particle_slot(HitEffects& fx) {
  if (fx.count < HIT_PARTICLES_MAX) return fx.particles[fx.count++];
  uint32_t oldest = 0;
  for (uint32_t i = 1; i < HIT_PARTICLES_MAX; ++i) {
    if (fx.particles[i].age > fx.particles[oldest].age) oldest = i;
  }
  return fx.particles[oldest];
}

}  // namespace

void hit_effects_take(HitEffects& effects, const ItemWorld& items) {
  ring_take(items.hits, items.hit_count, effects.taken, [&](const HitMark& m) { hit_effects_spawn(effects, m); });
}

// The flash takes the next of 16 slots, overwriting the oldest one started. d is reduced to a unit
// horizontal vector; a zero direction gives no push. Each draw from rng shifts every later value,
// so reordering the calls changes the whole spray.
void hit_effects_spawn(HitEffects& fx, const HitMark& mark) {
  const uint8_t burst = fx.next_flash;
  fx.flashes[burst] = HitFlash{mark.point, 0.0f, true};
  fx.next_flash = static_cast<uint8_t>((burst + 1) % HIT_FLASHES);

  float dx = mark.dir.x;
  float dy = mark.dir.y;
  const float d_length = std::sqrt(dx * dx + dy * dy);
  if (d_length > 0.0f) {
    dx /= d_length;
    dy /= d_length;
  } else {
    dx = 0.0f;
    dy = 0.0f;
  }

  HitRandom rng{mark.seed | 1u};
  // Gives 10..14 dust particles.
  const uint32_t dust = rng.step() % 5 + 10;
  for (uint32_t i = 0; i < dust; ++i) {
    const float s1 = rng.signed_draw();
    const float s2 = rng.signed_draw();
    const float s3 = rng.signed_draw();
    const float m = rng.signed_draw();
    const float a = kTwoPi * rng.uniform();
    const float u6 = rng.uniform();
    const float u7 = rng.uniform();
    const uint8_t shade = static_cast<uint8_t>(rng.step() & 0xFF);
    // The horizontal radius sqrt(1 - m²) shrinks as m nears ±1, so the directions spread roughly
    // over a sphere. The -0.5 d term pulls them back against the blow, and +0.45 biases them
    // upward.
    const float spread = std::sqrt(std::max(1.0f - m * m, 0.0f)) * 0.8f;
    const Vec3 dir = spray_direction(std::cos(a) * spread - 0.5f * dx, std::sin(a) * spread - 0.5f * dy,
                                     m * 0.8f + 0.45f, dx, dy);
    const float speed = 60.0f + 90.0f * u6;
    HitParticle& p = particle_slot(fx);
    p = HitParticle{};
    // Each axis is jittered by up to ±7 units around the hit point.
    p.position = {mark.point.x + 7.0f * s1, mark.point.y + 7.0f * s2, mark.point.z + 7.0f * s3};
    p.velocity = {dir.x * speed, dir.y * speed, dir.z * speed};
    p.lifetime = 1.4f;
    p.floor = mark.feet_z;
    p.size = 0.6f + 0.7f * u7;
    p.kind = HIT_DUST;
    p.shade = shade;
    p.burst = burst;
  }

  // Gives 5..8 chips. They start 8 units back along -d, in a ring of radius up to 2, at 110..220
  // units per second.
  const uint32_t chips = rng.step() % 4 + 5;
  for (uint32_t i = 0; i < chips; ++i) {
    const float r = rng.signed_draw();
    const float a1 = kTwoPi * rng.uniform();
    const float m = rng.signed_draw();
    const float a2 = kTwoPi * rng.uniform();
    const float u5 = rng.uniform();
    const float u6 = rng.uniform();
    const float u7 = rng.uniform();
    const float u8 = rng.uniform();
    const uint8_t shade = static_cast<uint8_t>(rng.step() & 0xFF);
    const float spread = std::sqrt(std::max(1.0f - m * m, 0.0f)) * 0.7f;
    const Vec3 dir = spray_direction(std::cos(a2) * spread - 0.6f * dx, std::sin(a2) * spread - 0.6f * dy,
                                     m * 0.7f + 0.6f, dx, dy);
    const float ring = std::sqrt(std::max(1.0f - r * r, 0.0f)) * 2.0f;
    const float speed = 110.0f + 110.0f * u5;
    HitParticle& p = particle_slot(fx);
    p = HitParticle{};
    p.position = {mark.point.x - 8.0f * dx + std::cos(a1) * ring, mark.point.y - 8.0f * dy + std::sin(a1) * ring,
                  mark.point.z + 2.0f * r};
    p.velocity = {dir.x * speed, dir.y * speed, dir.z * speed};
    p.lifetime = 0.8f;
    p.floor = mark.feet_z;
    p.size = 1.5f + 1.7f * u6;
    p.angle = kTwoPi * u7;
    // Spin ranges from -25 to 25 radians per second.
    p.spin = 50.0f * u8 - 25.0f;
    p.kind = HIT_CHIP;
    p.shade = shade;
    p.burst = burst;
  }
}

// Flashes go out 2.6 s after they start. Falling dust that reaches its floor lies 0.2 above it
// with its age reset and a new 1.2 s life. A chip stops and loses its spin at the floor but keeps
// its first 0.8 s lifetime.
void hit_effects_update(HitEffects& fx, float dt_in) {
  const float dt = frame_dt(dt_in, 0.1f);
  for (HitFlash& f : fx.flashes) {
    if (!f.active) continue;
    f.age += dt;
    f.active = f.age < FLASH_SECONDS;
  }
  uint32_t i = 0;
  while (i < fx.count) {
    HitParticle& p = fx.particles[i];
    p.age += dt;
    if (p.kind == HIT_DUST && !p.landed) {
      p.velocity.z -= DUST_GRAVITY * dt;
      p.position = {p.position.x + p.velocity.x * dt, p.position.y + p.velocity.y * dt,
                    p.position.z + p.velocity.z * dt};
      if (p.position.z <= p.floor) {
        // Settled dust lies a while longer before it goes.
        p.position.z = p.floor + REST_LIFT;
        p.landed = true;
        p.age = 0.0f;
        p.lifetime = DUST_REST_SECONDS;
        p.velocity = {};
      }
    } else if (p.kind == HIT_CHIP) {
      p.velocity.z -= CHIP_GRAVITY * dt;
      p.position = {p.position.x + p.velocity.x * dt, p.position.y + p.velocity.y * dt,
                    p.position.z + p.velocity.z * dt};
      p.angle += p.spin * dt;
      if (p.position.z <= p.floor) {
        p.position.z = p.floor + REST_LIFT;
        p.velocity = {};
        p.spin = 0.0f;
      }
    }
    if (p.age >= p.lifetime) {
      // Swap-remove: the last particle fills slot i and is handled on the next pass, since i is
      // not advanced. The order of particles is not kept.
      fx.particles[i] = fx.particles[--fx.count];
      continue;
    }
    ++i;
  }
}

// Each new notice first drops the oldest lines until there is room. The trim after the loop
// handles a lowered limit on a frame with no new notices.
void kill_feed_take(KillFeed& feed, const DeathNotices& notices, int most_lines) {
  const uint32_t most = static_cast<uint32_t>(std::clamp(most_lines, 1, static_cast<int>(KILL_FEED_LINES)));
  ring_take(notices.entries, notices.count, feed.taken, [&](const DeathNotice& n) {
    while (feed.count >= most) drop_oldest(feed.lines, feed.count);
    feed.lines[feed.count++] = KillLine{n, 0.0f};
  });
  while (feed.count > most) drop_oldest(feed.lines, feed.count);
}

void kill_feed_update(KillFeed& feed, float dt, float lifetime) { age_lines(feed.lines, feed.count, dt, lifetime); }

// Skips any message with a seq at or below last_seq, so repeats and older messages are ignored.
// This relies on the messages arriving in sequence order.
void chat_feed_take(ChatFeed& feed, std::span<const ChatMessage> messages, int most_lines) {
  const uint32_t most = static_cast<uint32_t>(std::clamp(most_lines, 1, static_cast<int>(CHAT_FEED_LINES)));
  for (const ChatMessage& m : messages) {
    if (m.seq <= feed.last_seq) continue;
    while (feed.count >= most) drop_oldest(feed.lines, feed.count);
    feed.lines[feed.count++] = ChatLine{m, 0.0f, 0};
    feed.last_seq = m.seq;
  }
}

// Announcements leave last_seq alone. Colour 0 becomes 0xFFFFFFFF, so a stored announcement colour
// is never 0, the value the drawing reserves for a player's line.
void chat_feed_announce(ChatFeed& feed, std::string_view text, uint32_t colour, int most_lines) {
  const uint32_t most = static_cast<uint32_t>(std::clamp(most_lines, 1, static_cast<int>(CHAT_FEED_LINES)));
  while (feed.count >= most) drop_oldest(feed.lines, feed.count);
  ChatLine line{};
  const size_t n = std::min(text.size(), static_cast<size_t>(CHAT_TEXT_SIZE - 1));
  // Copies at most CHAT_TEXT_SIZE - 1 bytes, so the terminator always fits.
  if (n > 0) std::memcpy(line.message.text, text.data(), n);
  line.message.text[n] = '\0';
  line.colour = colour != 0 ? colour : 0xFFFFFFFFu;
  feed.lines[feed.count++] = line;
}

void chat_feed_update(ChatFeed& feed, float dt, float lifetime) { age_lines(feed.lines, feed.count, dt, lifetime); }

// An empty text or one of only spaces and tabs gives false.
bool chat_should_send(std::string_view text) {
  return text.find_first_not_of(" \t") != std::string_view::npos;
}

}  // namespace qm
