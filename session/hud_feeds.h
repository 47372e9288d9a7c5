// The HUD's own stores between the game's event rings and what it draws: the
// hit effects (a flash and a spray of dust and chips where a stick hit), the
// kill feed and the chat feed. Each frame the HUD takes what is new, updates
// the ages and draws what is left. Fixed arrays: nothing is allocated per
// hit, notice or line.
//
//   hit_effects_take(session.hits, server.items);
//   hit_effects_update(session.hits, dt);
//   kill_feed_take(session.kills, server.deaths, max_lines);
//   kill_feed_update(session.kills, dt, lifetime);
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/vec3.h"
#include "server/chat_store.h"
#include "sim/item_world.h"
#include "sim/round_pay.h"

namespace qm {

constexpr uint32_t HIT_PARTICLES_MAX = 256;
constexpr uint32_t HIT_FLASHES = 16;
constexpr uint32_t KILL_FEED_LINES = 8;
constexpr uint32_t CHAT_FEED_LINES = 12;

enum HitParticleKind : uint8_t { HIT_DUST = 0, HIT_CHIP = 1 };

struct HitParticle {
  Vec3 position;
  Vec3 velocity;  // units per second
  float age = 0.0f;
  float lifetime = 0.0f;
  float floor = 0.0f;  // comes to rest here
  float size = 0.0f;
  float angle = 0.0f;  // radians
  float spin = 0.0f;   // radians per second
  uint8_t kind = HIT_DUST;
  uint8_t shade = 0;  // a random byte for the drawing
  uint8_t burst = 0;  // the flash slot of its hit
  bool landed = false;
};

struct HitFlash {
  Vec3 position;
  float age = 0.0f;
  bool active = false;
};

struct HitEffects {
  std::array<HitParticle, HIT_PARTICLES_MAX> particles{};
  uint32_t count = 0;  // particles 0..count-1 live
  std::array<HitFlash, HIT_FLASHES> flashes{};
  uint8_t next_flash = 0;
  uint32_t taken = 0;  // the hit ring's count at the last take
};

struct KillLine {
  DeathNotice notice;
  float age = 0.0f;
};

struct KillFeed {
  std::array<KillLine, KILL_FEED_LINES> lines{};  // oldest first
  uint32_t count = 0;
  uint32_t taken = 0;
};

struct ChatLine {
  ChatMessage message;
  float age = 0.0f;
  uint32_t colour = 0;  // 0: a player's line, coloured by the sender; else an announcement's colour
};

struct ChatFeed {
  std::array<ChatLine, CHAT_FEED_LINES> lines{};  // oldest first
  uint32_t count = 0;
  uint32_t last_seq = 0;
};

// Spawns the effects of every hit mark added since the last take; a ring
// count below the last one (a restart) starts again from 0.
void hit_effects_take(HitEffects& effects, const ItemWorld& items);
void hit_effects_spawn(HitEffects& effects, const HitMark& mark);
// dt is capped at 0.1 s; negative, infinite or NaN counts as 0.
void hit_effects_update(HitEffects& effects, float dt);

// most_lines is clamped to 1..8; a lowered value drops the oldest lines.
void kill_feed_take(KillFeed& feed, const DeathNotices& notices, int most_lines);
// A line is gone in the update that brings its age to the lifetime.
void kill_feed_update(KillFeed& feed, float dt, float lifetime);

// The messages in sequence order; only those newer than the last taken.
// most_lines is clamped to 1..12.
void chat_feed_take(ChatFeed& feed, std::span<const ChatMessage> messages, int most_lines);
// An announcement line: colour 0 shows white; the text is cut to 127 bytes.
void chat_feed_announce(ChatFeed& feed, std::string_view text, uint32_t colour, int most_lines);
void chat_feed_update(ChatFeed& feed, float dt, float lifetime);

// The chat input sends a line only when it holds more than blanks and tabs.
bool chat_should_send(std::string_view text);

}  // namespace qm
