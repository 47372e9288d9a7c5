// The HUD's feeds over real rings: hit effects from the item world's hit
// marks, the kill feed from the death notices, the chat feed from chat lines.
#include "session/hud_feeds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qm::hud_feeds_test {
namespace {

// Marks n hits, one per unit along x from 100, each with its own seed first_seed + i; every other
// argument is the same for all.
void mark_hits(ItemWorld& items, int n, uint32_t first_seed) {
  for (int i = 0; i < n; ++i) {
    item_world_mark_hit(items, Vec3{100.0f + static_cast<float>(i), 0.0f, 36.0f}, Vec3{16.0f, 16.0f, 36.0f},
                        Vec3{1.0f, 0.0f, 0.0f}, 10, first_seed + static_cast<uint32_t>(i));
  }
}

// Compares count and, per particle, only x position, vertical speed, shade and burst, enough to
// tell differently seeded spawns apart.
void expect_same_particles(const HitEffects& a, const HitEffects& b) {
  ASSERT_EQ(a.count, b.count);
  for (uint32_t i = 0; i < a.count; ++i) {
    EXPECT_EQ(a.particles[i].position.x, b.particles[i].position.x) << i;
    EXPECT_EQ(a.particles[i].velocity.z, b.particles[i].velocity.z) << i;
    EXPECT_EQ(a.particles[i].shade, b.particles[i].shade) << i;
    EXPECT_EQ(a.particles[i].burst, b.particles[i].burst) << i;
  }
}

TEST(HitEffects, TakeSpawnsOnlyWhatTheRingStillHolds) {
  // 40 hits at once: the first 8 are overwritten, the last 32 spawn in order.
  ItemWorld items;
  mark_hits(items, 40, 1000);
  HitEffects taken;
  hit_effects_take(taken, items);
  // taken counts every hit ever marked, 40, not only the 32 the ring still holds.
  EXPECT_EQ(taken.taken, 40u);
  HitEffects want;
  // The expectation spawns entries 8 to 39 directly from slots h % 32 of the 32-entry ring, so the
  // take must spawn exactly those, oldest first.
  for (uint32_t h = 8; h < 40; ++h) hit_effects_spawn(want, items.hits[h % 32]);
  expect_same_particles(taken, want);
  EXPECT_EQ(taken.next_flash, want.next_flash);

  // Nothing new: nothing spawns.
  const uint32_t count = taken.count;
  const uint8_t flash = taken.next_flash;
  hit_effects_take(taken, items);
  EXPECT_EQ(taken.count, count);
  EXPECT_EQ(taken.next_flash, flash);

  // An entry overwritten meanwhile (its sequence number moved on) is skipped.
  HitEffects fx;
  ItemWorld ring;
  mark_hits(ring, 5, 1);
  hit_effects_take(fx, ring);
  // Each spawned hit uses one flash slot, so five hits move next_flash from 0 to 5.
  EXPECT_EQ(fx.next_flash, 5);
  mark_hits(ring, 4, 50);
  // Raising a slot's serial by a full ring length of 32 makes entry 6 look written one lap later,
  // so the take treats it as overwritten.
  ring.hits[6].serial += 32;
  hit_effects_take(fx, ring);
  EXPECT_EQ(fx.next_flash, 8);  // three of the four

  // A ring that restarted (a lower running count) is read again from 0.
  ring = ItemWorld{};
  mark_hits(ring, 2, 7);
  // The new ring's running count, 2, is below fx.taken, 9, so the take starts over at entry 0;
  // next_flash goes from 8 to 10.
  hit_effects_take(fx, ring);
  EXPECT_EQ(fx.taken, 2u);
  EXPECT_EQ(fx.next_flash, 10);
}

// The xorshift step with shifts 13, 17 and 5, used below to replay the draws a spawn is expected
// to make from a mark's seed.
uint32_t xorshift(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

TEST(HitEffects, ASpawnsDustThenChipsFromItsSeed) {
  for (uint32_t seed : {1u, 2u, 0xDEADBEEFu, 12345u, 0u}) {
    HitMark mark;
    mark.point = {10.0f, 20.0f, 50.0f};
    mark.dir = {0.0f, 3.0f, -1.0f};  // along +y once made horizontal
    mark.feet_z = 4.0f;
    mark.seed = seed;
    HitEffects fx;
    // The flash goes into slot 15 and next_flash wraps to 0, so the flash ring holds 16 slots.
    fx.next_flash = 15;
    hit_effects_spawn(fx, mark);
    EXPECT_TRUE(fx.flashes[15].active);
    EXPECT_EQ(fx.flashes[15].position.z, 50.0f);
    EXPECT_EQ(fx.next_flash, 0);

    // OR-ing in 1 keeps the state nonzero; xorshift from 0 returns 0 forever, which matters for
    // the seed 0 case.
    uint32_t s = seed | 1u;
    const uint32_t dust = xorshift(s) % 5 + 10;
    // The first draw gave the dust count, 10 to 14; this second draw's top 24 bits over 2^24 give
    // a value in [0, 1), mapped to [-1, 1) for the first particle's x offset of up to 7 units.
    const float s1 = 2.0f * static_cast<float>(xorshift(s) >> 8) / 16777216.0f - 1.0f;
    // Each dust particle is expected to use 8 draws with its shade last: one of particle 0's is
    // already used, so skipping 8*dust - 2 makes the next draw the last particle's shade; for dust
    // = 12 that is 96 draws in all. The draw after sets the chip count, 5 to 8.
    for (uint32_t i = 0; i < 8 * dust - 2; ++i) xorshift(s);
    const uint8_t last_dust_shade = static_cast<uint8_t>(xorshift(s) & 0xFF);
    const uint32_t chips = xorshift(s) % 4 + 5;
    ASSERT_EQ(fx.count, dust + chips) << seed;
    EXPECT_GE(dust, 10u);
    EXPECT_LE(dust, 14u);
    EXPECT_GE(chips, 5u);
    EXPECT_LE(chips, 8u);
    EXPECT_FLOAT_EQ(fx.particles[0].position.x, 10.0f + 7.0f * s1) << seed;
    EXPECT_EQ(fx.particles[dust - 1].shade, last_dust_shade) << seed;

    for (uint32_t i = 0; i < fx.count; ++i) {
      const HitParticle& p = fx.particles[i];
      const float speed = std::sqrt(p.velocity.x * p.velocity.x + p.velocity.y * p.velocity.y +
                                    p.velocity.z * p.velocity.z);
      EXPECT_EQ(p.burst, 15);
      EXPECT_EQ(p.floor, 4.0f);
      // With the blow along +y, no particle may keep a positive y speed.
      EXPECT_LE(p.velocity.y, 1e-3f) << "nothing flies on along the blow";
      if (i < dust) {
        EXPECT_EQ(p.kind, HIT_DUST);
        EXPECT_EQ(p.lifetime, 1.4f);
        EXPECT_GE(p.size, 0.6f);
        EXPECT_LT(p.size, 1.3f);
        EXPECT_GE(speed, 60.0f - 1e-3f);
        EXPECT_LT(speed, 150.0f + 1e-3f);
        EXPECT_LE(std::fabs(p.position.z - 50.0f), 7.0f);
      } else {
        EXPECT_EQ(p.kind, HIT_CHIP);
        EXPECT_EQ(p.lifetime, 0.8f);
        EXPECT_GE(p.size, 1.5f);
        EXPECT_LT(p.size, 3.2f);
        EXPECT_GE(p.spin, -25.0f);
        EXPECT_LT(p.spin, 25.0f);
        EXPECT_GE(speed, 110.0f - 1e-3f);
        EXPECT_LT(speed, 220.0f + 1e-3f);
        EXPECT_LE(p.position.y, 20.0f - 8.0f + 2.0f + 1e-4f) << "chips start behind the hit";
      }
    }
  }
}

TEST(HitEffects, AFullStoreReplacesTheOldestParticles) {
  HitEffects fx;
  // Every slot counts as live; ages are 1.0 at 5 and 9, 0.5 at 200 and 0 elsewhere, and replaced
  // slots are stamped with burst 7.
  fx.count = HIT_PARTICLES_MAX;
  fx.particles[5].age = 1.0f;
  fx.particles[9].age = 1.0f;
  fx.particles[200].age = 0.5f;
  HitMark mark;
  mark.seed = 3;
  fx.next_flash = 7;
  hit_effects_spawn(fx, mark);
  EXPECT_EQ(fx.count, HIT_PARTICLES_MAX);
  // The oldest go first (the lower index among equals), then the next oldest,
  // then, all of age 0, slot 0 over and over.
  EXPECT_EQ(fx.particles[5].burst, 7);
  EXPECT_EQ(fx.particles[5].age, 0.0f);
  EXPECT_EQ(fx.particles[9].burst, 7);
  EXPECT_EQ(fx.particles[200].burst, 7);
  // Once the aged slots are used all ages are 0 and the lowest index wins, so slot 0 takes each
  // remaining particle and slot 1 is never touched.
  EXPECT_EQ(fx.particles[0].burst, 7);
  EXPECT_EQ(fx.particles[1].burst, 0);
}

// A live particle moving 10 units/s along x with spin 5, its lifetime matching its kind as at
// spawning.
HitParticle particle(HitParticleKind kind, float z, float vz) {
  HitParticle p;
  p.kind = kind;
  p.position = {0.0f, 0.0f, z};
  p.velocity = {10.0f, 0.0f, vz};
  p.lifetime = kind == HIT_DUST ? 1.4f : 0.8f;
  p.spin = 5.0f;
  return p;
}

TEST(HitEffects, UpdateFallsLandsAndDrops) {
  HitEffects fx;
  fx.particles[0] = particle(HIT_DUST, 100.0f, 0.0f);   // falls freely
  fx.particles[1] = particle(HIT_DUST, 1.0f, -50.0f);   // lands this step
  fx.particles[2] = particle(HIT_CHIP, 1.0f, -50.0f);   // comes to rest
  fx.particles[3] = particle(HIT_CHIP, 100.0f, 0.0f);
  fx.particles[3].age = 0.75f;                          // ends this step
  fx.particles[4] = particle(HIT_CHIP, 100.0f, 0.0f);  // moves into slot 3
  fx.count = 5;
  fx.flashes[2] = HitFlash{{}, 2.55f, true};
  fx.flashes[3] = HitFlash{{}, 1.0f, true};

  hit_effects_update(fx, 0.5f);  // a hitch counts as 0.1 s
  // Particle 3 passes its 0.8 s lifetime at 0.85 and is removed, the last particle moving into its
  // slot, so the count falls from 5 to 4.
  ASSERT_EQ(fx.count, 4u);
  // In the 0.1 s step gravity takes 52 from the vertical speed (520 per second squared), and the
  // position moves by the new speed: 100 - 52 * 0.1 = 94.8, while x moves 10 * 0.1 = 1.
  EXPECT_FLOAT_EQ(fx.particles[0].velocity.z, -52.0f);
  EXPECT_FLOAT_EQ(fx.particles[0].position.z, 100.0f - 5.2f);
  EXPECT_FLOAT_EQ(fx.particles[0].position.x, 1.0f);
  EXPECT_FLOAT_EQ(fx.particles[0].age, 0.1f);

  const HitParticle& dust = fx.particles[1];
  EXPECT_TRUE(dust.landed);
  // Dust that lands ends at z 0.2, restarts its age under a 1.2 s lifetime and stops sliding.
  EXPECT_FLOAT_EQ(dust.position.z, 0.2f);
  EXPECT_EQ(dust.age, 0.0f);
  EXPECT_EQ(dust.lifetime, 1.2f);
  EXPECT_EQ(dust.velocity.x, 0.0f);

  const HitParticle& chip = fx.particles[2];
  EXPECT_FLOAT_EQ(chip.position.z, 0.2f);
  EXPECT_EQ(chip.velocity.z, 0.0f);
  EXPECT_EQ(chip.spin, 0.0f);
  // The angle 0.5 is the spin of 5 over the 0.1 s step, applied before the chip came to rest and
  // lost its spin.
  EXPECT_FLOAT_EQ(chip.angle, 0.5f);
  EXPECT_FLOAT_EQ(chip.age, 0.1f);

  EXPECT_FLOAT_EQ(fx.particles[3].age, 0.1f);  // the last one, moved in and handled
  EXPECT_FLOAT_EQ(fx.particles[3].position.x, 1.0f);
  EXPECT_FALSE(fx.flashes[2].active);
  // Flash 2 ends in this step while flash 3 stays active.
  EXPECT_TRUE(fx.flashes[3].active);

  // Landed dust and resting chips only age; bad steps change nothing.
  const HitEffects before = fx;
  // A negative, NaN or infinite step is ignored outright, not clamped like the large step above.
  for (float bad : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    hit_effects_update(fx, bad);
    expect_same_particles(fx, before);
    EXPECT_EQ(fx.particles[0].age, before.particles[0].age);
  }
  hit_effects_update(fx, 0.05f);
  EXPECT_FLOAT_EQ(fx.particles[1].position.z, 0.2f);
  // The landed dust's age restarted at 0 on landing, so one 0.05 s step brings it to exactly 0.05.
  EXPECT_FLOAT_EQ(fx.particles[1].age, 0.05f);
  EXPECT_FLOAT_EQ(fx.particles[2].position.z, 0.2f);
}

void add_deaths(DeathNotices& notices, int n, uint32_t first_victim) {
  for (int i = 0; i < n; ++i) {
    // Each notice is Ada of the hunters killing Bo of the trolls, victim ids counting up from
    // first_victim; the leading arguments are the same for all.
    death_notice_add(notices, 1, 0, 1, TEAM_HUNTERS, "Ada", first_victim + static_cast<uint32_t>(i), TEAM_TROLLS,
                     "Bo");
  }
}

std::vector<uint32_t> victims(const KillFeed& feed) {
  std::vector<uint32_t> v;
  // Victim ids from the oldest line to the newest.
  for (uint32_t i = 0; i < feed.count; ++i) v.push_back(feed.lines[i].notice.victim);
  return v;
}

TEST(KillFeed, TakeKeepsTheNewestLinesUpToTheMost) {
  DeathNotices notices;
  KillFeed feed;
  add_deaths(notices, 3, 10);
  kill_feed_take(feed, notices, 4);
  EXPECT_EQ(victims(feed), (std::vector<uint32_t>{10, 11, 12}));
  add_deaths(notices, 2, 20);
  kill_feed_take(feed, notices, 4);
  // Five lines against a most of 4: the oldest, victim 10, is dropped.
  EXPECT_EQ(victims(feed), (std::vector<uint32_t>{11, 12, 20, 21}));
  // Lowered from 4 to 2: the two oldest go at the next take, new lines or not.
  kill_feed_take(feed, notices, 2);
  EXPECT_EQ(victims(feed), (std::vector<uint32_t>{20, 21}));
  // Out-of-range values clamp to 1..8.
  add_deaths(notices, 40, 100);
  kill_feed_take(feed, notices, 50);
  // 40 new notices with the most clamped to 8 leave only the newest eight of victims 100 to 139.
  EXPECT_EQ(victims(feed), (std::vector<uint32_t>{132, 133, 134, 135, 136, 137, 138, 139}));
  kill_feed_take(feed, notices, 0);
  EXPECT_EQ(victims(feed), (std::vector<uint32_t>{139}));
  // A restarted ring is read from its start.
  DeathNotices fresh;
  add_deaths(fresh, 1, 7);
  kill_feed_take(feed, fresh, 4);
  // fresh holds one notice, fewer than the feed has taken, so its line is appended after the kept
  // one and taken restarts at 1.
  EXPECT_EQ(victims(feed), (std::vector<uint32_t>{139, 7}));
  EXPECT_EQ(feed.taken, 1u);
}

// NaN and negative steps add no age, so the first line reaches 6 only with the second 3 s step;
// the second line, taken after the first step, is then at 3.
TEST(KillFeed, LinesGoInTheUpdateThatReachesTheLifetime) {
  DeathNotices notices;
  KillFeed feed;
  add_deaths(notices, 1, 1);
  kill_feed_take(feed, notices, 4);
  add_deaths(notices, 1, 2);
  kill_feed_update(feed, 3.0f, 6.0f);
  kill_feed_take(feed, notices, 4);
  kill_feed_update(feed, std::numeric_limits<float>::quiet_NaN(), 6.0f);
  kill_feed_update(feed, -2.0f, 6.0f);
  EXPECT_EQ(victims(feed), (std::vector<uint32_t>{1, 2}));
  kill_feed_update(feed, 3.0f, 6.0f);  // the first reaches exactly 6
  EXPECT_EQ(victims(feed), (std::vector<uint32_t>{2}));
  EXPECT_FLOAT_EQ(feed.lines[0].age, 3.0f);
}

ChatMessage message(uint32_t seq, const char* text) {
  ChatMessage m;
  m.seq = seq;
  m.sender = seq;
  // Copies at most sizeof text - 1 characters; sender simply mirrors seq.
  std::strncpy(m.text, text, sizeof m.text - 1);
  return m;
}

std::vector<std::string> texts(const ChatFeed& feed) {
  std::vector<std::string> v;
  for (uint32_t i = 0; i < feed.count; ++i) v.emplace_back(feed.lines[i].message.text);
  return v;
}

TEST(ChatFeed, TakesNewerLinesAndAnnouncements) {
  ChatFeed feed;
  const ChatMessage first[] = {message(1, "a"), message(2, "b")};
  // Lines are taken only above last_seq, so the repeat and the empty span add nothing.
  chat_feed_take(feed, first, 6);
  chat_feed_take(feed, first, 6);  // already taken
  chat_feed_take(feed, {}, 6);
  EXPECT_EQ(texts(feed), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(feed.last_seq, 2u);

  chat_feed_announce(feed, "jump", 0, 6);
  chat_feed_announce(feed, "tier", 0xFF5050FFu, 6);
  EXPECT_EQ(feed.lines[2].colour, 0xFFFFFFFFu);  // colour 0 reads white
  EXPECT_EQ(feed.lines[2].message.seq, 0u);
  EXPECT_EQ(feed.lines[3].colour, 0xFF5050FFu);
  // Lines taken from chat keep colour 0; only announcements turn 0 into white.
  EXPECT_EQ(feed.lines[0].colour, 0u);

  const ChatMessage next[] = {message(2, "b"), message(3, "c"), message(4, "d")};
  chat_feed_take(feed, next, 4);
  // seq 2 is skipped as already taken; with c and d there are six lines, trimmed to the newest
  // four under a most of 4.
  EXPECT_EQ(texts(feed), (std::vector<std::string>{"jump", "tier", "c", "d"}));
  chat_feed_announce(feed, std::string(300, 'x'), 0, 99);  // clamped to 12: nothing dropped
  ASSERT_EQ(feed.count, 5u);
  // The 300-character announcement is cut to 127 characters.
  EXPECT_EQ(std::strlen(feed.lines[4].message.text), 127u);

  chat_feed_update(feed, 5.0f, 10.0f);
  chat_feed_take(feed, std::span<const ChatMessage>(&next[2], 1), 12);  // seq 4 again: nothing
  chat_feed_update(feed, 5.0f, 10.0f);
  // Two 5 s updates bring every line to the 10 s lifetime, so all go.
  EXPECT_EQ(feed.count, 0u);
  const ChatMessage late[] = {message(5, "e")};
  chat_feed_take(feed, late, 6);
  chat_feed_announce(feed, "f", 0x112233FFu, 6);
  chat_feed_update(feed, 9.0f, 10.0f);
  // Nine seconds stays under the 10 s lifetime, so both lines remain.
  EXPECT_EQ(texts(feed), (std::vector<std::string>{"e", "f"}));
  EXPECT_EQ(feed.lines[1].colour, 0x112233FFu);  // colours stay with their lines
}

TEST(ChatFeed, OnlyLinesWithMoreThanBlanksAreSent) {
  struct Case {
    const char* text;
    bool send;
  };
  // Only spaces and tabs count as blanks: a lone newline is still sent.
  const Case cases[] = {{"", false}, {" ", false}, {" \t \t", false}, {".", true}, {"  hi ", true}, {"\n", true}};
  for (const Case& c : cases) EXPECT_EQ(chat_should_send(c.text), c.send) << '"' << c.text << '"';
}

}  // namespace
}  // namespace qm::hud_feeds_test
