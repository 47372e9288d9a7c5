#include "sim/vitals.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/cvar.h"
#include "core/game_rule_cvars.h"

namespace qm::vitals_test {
namespace {

Vitals full(const HealthVars& hv) {
  Vitals v;
  health_reset(v, hv);
  return v;
}

TEST(Vitals, HealthVarsFallBackToRegisteredDefaults) {
  const HealthVars missing = health_vars_from_cvars(CvarRegistry{}, 580.0f);
  CvarRegistry reg;
  register_game_rule_cvars(reg);
  const HealthVars registered = health_vars_from_cvars(reg, 580.0f);
  for (const HealthVars* hv : {&missing, &registered}) {
    EXPECT_EQ(hv->max_hp, 100.0f);
    EXPECT_EQ(hv->fall_damage, 1);
    EXPECT_EQ(hv->fall_safe_speed, 580.0f);
    EXPECT_EQ(hv->fall_fatal_speed, 1024.0f);
    EXPECT_EQ(hv->fall_damage_scale, 1.25f);
    EXPECT_EQ(hv->respawn_time, 4.0f);
    EXPECT_EQ(hv->drown, 1);
    EXPECT_EQ(hv->drown_air, 12.0f);
    EXPECT_EQ(hv->drown_interval, 5.0f);
    EXPECT_EQ(hv->drown_damage, 5.0f);
    EXPECT_EQ(hv->drown_recover, 5.0f);
    EXPECT_EQ(hv->drown_recover_interval, 2.0f);
    EXPECT_EQ(hv->fall_current_cut, 0.3f);
    EXPECT_EQ(hv->fall_current_min, 0.2f);
  }

  // A flag is on unless it reads as the number 0; a text that is not a number
  // keeps the fallback.
  cvar_set(reg, "mp_falldamage", "0", {});
  cvar_set(reg, "mp_drown", "off", {});
  cvar_set(reg, "mp_hp", "lots", {});
  cvar_set(reg, "mp_drown_air", "3.5", {});
  const HealthVars changed = health_vars_from_cvars(reg, 300.0f);
  EXPECT_EQ(changed.fall_damage, 0);
  EXPECT_EQ(changed.drown, 1);
  EXPECT_EQ(changed.max_hp, 100.0f);
  EXPECT_EQ(changed.drown_air, 3.5f);
  EXPECT_EQ(changed.fall_safe_speed, 300.0f);
}

TEST(Vitals, TicksAfter) {
  struct Case { float seconds; uint32_t ticks; };
  const Case cases[] = {{0.0f, 0},      {-3.0f, 0},          {0.004f, 0},        {0.006f, 1},     {0.2f, 20},
                        {1.35f, 135},   {12.0f, 1200},       {37.5f, 3750},      {1e9f, 4294967295u},
                        {-0.0f, 0},     {std::numeric_limits<float>::quiet_NaN(), 0},
                        {std::numeric_limits<float>::infinity(), 4294967295u}};
  for (const Case& c : cases) EXPECT_EQ(ticks_after(c.seconds), c.ticks) << c.seconds;
}

TEST(Vitals, ResetDamageAndHeal) {
  HealthVars hv;
  hv.max_hp = 0.0f;
  EXPECT_EQ(full(hv).max_hp, 1.0f);
  EXPECT_EQ(full(hv).hp, 1.0f);

  hv = HealthVars{};
  Vitals v = full(hv);
  EXPECT_EQ(health_damage(v, 30.0f, DAMAGE_STICK, 5, 0), 30.0f);
  EXPECT_EQ(v.hp, 70.0f);
  EXPECT_EQ(v.cause, DAMAGE_STICK);  // recorded though the player lives
  EXPECT_EQ(v.dead, 0);
  EXPECT_EQ(health_damage(v, 0.0f, DAMAGE_HEX, 6, 0), 0.0f);
  EXPECT_EQ(health_damage(v, -5.0f, DAMAGE_HEX, 6, 0), 0.0f);
  EXPECT_EQ(v.cause, DAMAGE_STICK);

  EXPECT_EQ(health_heal(v, 20.0f), 20.0f);
  EXPECT_EQ(health_heal(v, 50.0f), 10.0f);  // never past max_hp
  EXPECT_EQ(v.hp, 100.0f);
  EXPECT_EQ(health_heal(v, 5.0f), 0.0f);

  // Damage past the hit points takes exactly what is left.
  const uint32_t tick = 1234, seed = 0xDEADBEEF;
  EXPECT_EQ(health_damage(v, 250.0f, DAMAGE_FALL, tick, seed), 100.0f);
  EXPECT_EQ(v.hp, 0.0f);
  EXPECT_EQ(v.dead, 1);
  EXPECT_EQ(v.death_tick, tick);
  EXPECT_EQ(v.death_variant, (tick ^ (seed >> 7) ^ seed) % 3);

  // The dead take nothing more and keep their cause; healing does not raise them.
  EXPECT_EQ(health_damage(v, 10.0f, DAMAGE_HEX, tick + 1, seed), 0.0f);
  EXPECT_EQ(v.cause, DAMAGE_FALL);
  EXPECT_EQ(v.death_tick, tick);
  EXPECT_EQ(health_heal(v, 10.0f), 0.0f);
  EXPECT_EQ(v.hp, 0.0f);

  health_reset(v, hv);
  EXPECT_EQ(v.dead, 0);
  EXPECT_EQ(v.hp, 100.0f);
  EXPECT_EQ(v.death_tick, 0u);
}

TEST(Vitals, DeathVariantCoversAllThree) {
  bool seen[3] = {};
  for (uint32_t tick = 0; tick < 30; ++tick) {
    Vitals v = full(HealthVars{});
    health_damage(v, 1000.0f, DAMAGE_RULE, tick, 0x9E3779B1u * tick);
    ASSERT_LT(v.death_variant, 3);
    seen[v.death_variant] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST(Vitals, DrowningWithDefaults) {
  const HealthVars hv;
  Vitals v = full(hv);
  Breath b;
  float taken = 0.0f;
  uint32_t tick = 0;
  // Nothing for 1199 ticks; the air runs out on tick 1200 and hurts at once.
  for (; tick < 1199; ++tick) taken += drown_tick(b, v, true, hv, tick, 0).taken;
  EXPECT_EQ(taken, 0.0f);
  EXPECT_FALSE(breath_drowning(b, hv));
  EXPECT_EQ(drown_tick(b, v, true, hv, tick++, 0).taken, 5.0f);
  EXPECT_TRUE(breath_drowning(b, hv));
  EXPECT_EQ(v.cause, DAMAGE_DROWN);
  // Then every 500 ticks.
  for (int i = 0; i < 499; ++i) EXPECT_EQ(drown_tick(b, v, true, hv, tick++, 0).taken, 0.0f);
  EXPECT_EQ(drown_tick(b, v, true, hv, tick++, 0).taken, 5.0f);
  EXPECT_EQ(v.hp, 90.0f);
  EXPECT_EQ(b.lost_hp, 10.0f);

  // Back in air: 5 every 200 ticks until both hits are back, then nothing.
  float given = 0.0f;
  for (int i = 0; i < 199; ++i) given += drown_tick(b, v, false, hv, tick++, 0).given;
  EXPECT_FALSE(breath_drowning(b, hv));
  EXPECT_EQ(given, 0.0f);
  EXPECT_EQ(drown_tick(b, v, false, hv, tick++, 0).given, 5.0f);
  for (int i = 0; i < 199; ++i) given += drown_tick(b, v, false, hv, tick++, 0).given;
  EXPECT_EQ(drown_tick(b, v, false, hv, tick++, 0).given, 5.0f);
  EXPECT_EQ(v.hp, 100.0f);
  EXPECT_EQ(b.lost_hp, 0.0f);
  for (int i = 0; i < 1000; ++i) given += drown_tick(b, v, false, hv, tick++, 0).given;
  EXPECT_EQ(given, 0.0f);
}

TEST(Vitals, DrowningEdges) {
  HealthVars hv;
  hv.drown_interval = 0.0f;  // every tick once the air is gone
  hv.drown_air = 0.05f;      // 5 ticks
  Vitals v = full(hv);
  Breath b;
  float taken[8] = {};
  for (int i = 0; i < 8; ++i) taken[i] = drown_tick(b, v, true, hv, static_cast<uint32_t>(i), 0).taken;
  EXPECT_EQ(taken[3], 0.0f);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(taken[i], 5.0f) << i;

  // Healed to full some other way: what drowning took is forfeited.
  health_heal(v, 1000.0f);
  hv.drown_recover_interval = 0.01f;
  EXPECT_EQ(drown_tick(b, v, false, hv, 9, 0).given, 0.0f);
  EXPECT_EQ(b.lost_hp, 0.0f);

  // Drowning off: the eyes under water count as air.
  hv.drown = 0;
  b = Breath{};
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(drown_tick(b, v, true, hv, 10, 0).taken, 0.0f);
  EXPECT_EQ(b.under_ticks, 0u);
  EXPECT_FALSE(breath_drowning(b, hv));

  // Drowning to death clears the breath and records the death.
  hv = HealthVars{};
  hv.max_hp = 5.0f;
  v = full(hv);
  b = Breath{};
  for (uint32_t t = 0; t < 1200; ++t) drown_tick(b, v, true, hv, t, 7);
  EXPECT_EQ(v.dead, 1);
  EXPECT_EQ(v.death_tick, 1199u);
  EXPECT_EQ(v.cause, DAMAGE_DROWN);
  EXPECT_EQ(b.under_ticks, 0u);
  EXPECT_EQ(b.lost_hp, 0.0f);

  // A dead player's breath is cleared whatever it was.
  b.under_ticks = 40;
  b.lost_hp = 3.0f;
  EXPECT_EQ(drown_tick(b, v, true, hv, 1300, 0).taken, 0.0f);
  EXPECT_EQ(b.under_ticks, 0u);
  EXPECT_EQ(b.lost_hp, 0.0f);
}

TEST(Vitals, RecoverIntervalShortenedMidCount) {
  HealthVars hv;
  Vitals v = full(hv);
  health_damage(v, 20.0f, DAMAGE_DROWN, 0, 0);
  Breath b;
  b.lost_hp = 20.0f;
  for (uint32_t t = 0; t < 150; ++t) drown_tick(b, v, false, hv, t, 0);
  hv.drown_recover_interval = 1.0f;  // 100 ticks, already passed
  EXPECT_EQ(drown_tick(b, v, false, hv, 150, 0).given, 5.0f);
}

TEST(Vitals, FallDamage) {
  const HealthVars hv;
  struct Case { float speed; int water; float damage; };
  const Case cases[] = {
      {500.0f, 0, 0.0f}, {580.0f, 0, 0.0f},    {1024.0f, 0, 125.0f}, {802.0f, 0, 62.5f},
      {802.0f, 1, 62.5f}, {2000.0f, 2, 0.0f},  {2000.0f, 3, 0.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(fall_damage(c.speed, c.water, hv), c.damage) << c.speed << " " << c.water;

  HealthVars off = hv;
  off.fall_damage = 0;
  EXPECT_EQ(fall_damage(2000.0f, 0, off), 0.0f);
  HealthVars degenerate = hv;
  degenerate.fall_fatal_speed = 580.0f;  // would divide by zero
  EXPECT_EQ(fall_damage(2000.0f, 0, degenerate), 0.0f);
}

TEST(Vitals, AirCurrentRideCutsTheFall) {
  const HealthVars hv;
  FallRide ride;
  ride.lives_seen = 9;
  MoveEvents riding;
  riding.riding = 1;
  MoveState air;
  air.ground_entity = -1;

  for (int i = 0; i < 19; ++i) EXPECT_EQ(fall_ride_tick(ride, riding, air, hv), 0.0f) << i;
  EXPECT_EQ(fall_ride_tick(ride, riding, air, hv), 0.3f);  // the 20th tick earns it
  // The landing tick: riding has ended, the player stands, and the cut still
  // applies to this tick's landing before the count resets.
  MoveState landed = air;
  landed.ground_entity = 0;
  const float cut = fall_ride_tick(ride, MoveEvents{}, landed, hv);
  EXPECT_EQ(cut, 0.3f);
  EXPECT_EQ(ride.ride_ticks, 0);
  EXPECT_EQ(ride.lives_seen, 9);
  EXPECT_EQ(fall_damage(1024.0f, 0, hv) * (1.0f - cut), 125.0f * 0.7f);
  EXPECT_EQ(fall_ride_tick(ride, MoveEvents{}, air, hv), 0.0f);

  // Ladders, noclip and swimming end a ride as standing does.
  for (int which = 0; which < 3; ++which) {
    FallRide r;
    r.ride_ticks = 100;
    MoveState s = air;
    if (which == 0) s.move_type = MOVE_TYPE_LADDER;
    if (which == 1) s.move_type = MOVE_TYPE_NOCLIP;
    if (which == 2) s.water_level = 2;
    fall_ride_tick(r, MoveEvents{}, s, hv);
    EXPECT_EQ(r.ride_ticks, 0) << which;
  }

  FallRide long_ride;
  long_ride.ride_ticks = 65535;
  fall_ride_tick(long_ride, riding, air, hv);
  EXPECT_EQ(long_ride.ride_ticks, 65535);

  HealthVars no_cut = hv;
  no_cut.fall_current_cut = 0.0f;
  EXPECT_EQ(fall_ride_tick(long_ride, riding, air, no_cut), 0.0f);
  HealthVars big_cut = hv;
  big_cut.fall_current_cut = 3.0f;
  EXPECT_EQ(fall_ride_tick(long_ride, riding, air, big_cut), 1.0f);
}

}  // namespace
}  // namespace qm::vitals_test
