/*
 * Turns world sources into stereo mixer calls. world_sounds_play takes each emitter's events for
 * the frame and sets one gain pair per emitter: flat for the listener's own player, otherwise from
 * spatial_gain. It fires the one-shots on that player's channel keys, then holds its loops, but
 * only while the emitter can be heard. world_sounds_place does the same for session-placed sounds
 * on their own keys. Loops must be held again every frame before ui_sounds_end_frame, or they
 * fade.
 */
#include "audio/world_sounds.h"

#include <algorithm>
#include <cmath>

#include "audio/movement_sounds.h"
#include "audio/sound_ids.h"

namespace qm {

namespace {

// Constant-power pan: a centred source has theta = pi/4, where cos and sin are both 0.707, so
// scaling by SQRT2 gives exactly 1 in each ear.
constexpr float QUARTER_PI = 0.785398163f;
constexpr float SQRT2 = 1.41421356f;
constexpr float PLACED_FADE_SECONDS = 0.3f;
constexpr float HEARTBEAT_FADE_SECONDS = 0.3f;
// A placed loop quieter than this in both ears together is let go.
constexpr float PLACED_HOLD_FLOOR = 0.002f;

StereoGain scaled(StereoGain g, float factor) { return StereoGain{g.left * factor, g.right * factor}; }

void emit(UiSounds& sounds, int id, uint32_t player, uint32_t channel, StereoGain g) {
  ui_sound_emit(sounds, id, player_sound_key(player, channel), g);
}

// Voice characters index the per-character clip rows; anything else has no lines.
bool has_voice(int32_t voice) { return voice >= 0 && voice <= 3; }

}  // namespace

StereoGain spatial_gain(Vec3 listener, Vec3 forward, Vec3 right, Vec3 source, float gain, const SpatialVars& vars) {
  const Vec3 d{source.x - listener.x, source.y - listener.y, source.z - listener.z};
  const float dist = vec3_distance(listener, source);
  // The max with 1 keeps the division finite when far is not above near.
  const float t = (dist - vars.near) / std::max(vars.far - vars.near, 1.0f);
  // With near 64 and far 1250, a source 657 units away gives t = 0.5, f = 0.5, and the squared
  // fall-off gives 0.25 of the gain.
  const float f = t < 0.0f ? 1.0f : 1.0f - std::min(t, 1.0f);
  const float g = f * f * gain;
  // The negated test also catches NaN gains.
  if (!(g > 0.0f)) return StereoGain{};
  // Under one unit the direction below would divide by a near-zero distance, so the source is
  // centred.
  if (dist < 1.0f) return StereoGain{g, g};

  // Direction uses only x and y, but dist includes height, so a source far above or below pans
  // less and is never counted as behind.
  const float p = (right.x * d.x + right.y * d.y) / dist;
  const float q = (forward.x * d.x + forward.y * d.y) / dist;
  // With q = -1 and behind 0.75 this gives 1 - (-1)(-0.25) = 0.75; sideways sources get 1.
  const float behind = q < 0.0f ? 1.0f - q * (vars.behind - 1.0f) : 1.0f;
  // p = 1 gives theta = 0.45 pi: the far ear gets cos(81°) x 1.414 ≈ 0.22 and the near ear ≈ 1.40.
  const float theta = (std::clamp(p, -1.0f, 1.0f) * 0.8f + 1.0f) * QUARTER_PI;
  return StereoGain{std::cos(theta) * g * behind * SQRT2, std::sin(theta) * g * behind * SQRT2};
}

void world_sounds_play(UiSounds& sounds, const SoundListener& listener, const SoundEmitter* emitters, int count,
                       float gain, const SpatialVars& vars, uint32_t seed, const MovementVolumes& volumes) {
  for (int i = 0; i < count; ++i) {
    const SoundEmitter& em = emitters[i];
    const SoundEvents& ev = em.events;
    const uint32_t id = em.id;
    const bool own = sound_is_own(id, listener.id);
    const StereoGain lr = own ? StereoGain{gain, gain}
                              : spatial_gain(listener.position, listener.forward, listener.right, em.position,
                                             gain, vars);
    // Separate bit ranges of h pick each kind's variant, so the different kinds don't roll the
    // same choice for the same emitter.
    const uint32_t h = id * 0x9E3779B1u + seed;
    const bool voiced = has_voice(em.voice);

    if (ev.jump) emit(sounds, 74 + static_cast<int>((h >> 4) & 3u), id, SOUND_CHANNEL_JUMP, scaled(lr, volumes.jump));
    if (ev.soft_land) emit(sounds, 296, id, SOUND_CHANNEL_STEP, scaled(lr, volumes.soft_land));
    if (ev.tornado_jump) emit(sounds, 298, id, SOUND_CHANNEL_TORNADO_JUMP, scaled(lr, volumes.tornado_jump));
    if (ev.splash) emit(sounds, 244, id, SOUND_CHANNEL_SPLASH, scaled(lr, volumes.splash));
    if (ev.bush) emit(sounds, 78 + static_cast<int>((h >> 8) & 3u), id, SOUND_CHANNEL_BUSH, scaled(lr, volumes.bush));
    if (ev.step_gain > 0.0f) {
      // Played after the soft-landing rustle, so on the shared channel the step wins.
      const int variant = static_cast<int>((h >> 12) % 11u);
      const float factor = ev.step_water ? ev.step_gain * volumes.step_water : ev.step_gain;
      emit(sounds, (ev.step_water ? 95 : 84) + variant, id, SOUND_CHANNEL_STEP, scaled(lr, factor));
    }
    if (ev.ladder) {
      emit(sounds, 114 + static_cast<int>((h >> 16) & 3u), id, SOUND_CHANNEL_LADDER, scaled(lr, volumes.ladder));
    }
    if (ev.hurt == HURT_FALL) emit(sounds, 123, id, SOUND_CHANNEL_HURT, scaled(lr, volumes.fall_hurt));
    if (ev.hurt == HURT_FALL_DEATH) emit(sounds, 124, id, SOUND_CHANNEL_HURT, scaled(lr, volumes.fall_death));
    if (ev.hurt == HURT_BODY_HIT) emit(sounds, 125 + static_cast<int>((h >> 20) & 3u), id, SOUND_CHANNEL_HURT, lr);
    if (ev.hurt != HURT_NONE && voiced) {
      const bool fall = ev.hurt == HURT_FALL || ev.hurt == HURT_FALL_DEATH;
      const float factor = fall ? volumes.pain * volumes.fall_hurt : volumes.pain;
      // Six pain lines per voice character, so voice 2 uses ids 141..146.
      emit(sounds, 129 + em.voice * 6 + static_cast<int>((h >> 24) % 6u), id, SOUND_CHANNEL_PAIN, scaled(lr, factor));
    }
    if (ev.after_kill >= 1) {
      // after_kill 2 draws from ids 47..73, any other value of 1 or more from 20..46.
      const int first = ev.after_kill == 2 ? 47 : 20;
      emit(sounds, first + static_cast<int>((h >> 6) % 27u), id, SOUND_CHANNEL_AFTER_KILL,
           scaled(lr, volumes.after_kill));
    }
    if (ev.yahoo && voiced) {
      emit(sounds, 267 + em.voice * 7 + static_cast<int>((h >> 14) % 7u), id, SOUND_CHANNEL_YAHOO,
           scaled(lr, volumes.yahoo));
    }
    if (ev.jump_voice && voiced) {
      const float factor = own ? volumes.jump_voice * volumes.jump_voice_own : volumes.jump_voice;
      emit(sounds, 313 + em.voice * 9 + static_cast<int>((h >> 18) % 9u), id, SOUND_CHANNEL_JUMP_VOICE,
           scaled(lr, factor));
    }
    if (ev.hex_hit) emit(sounds, 355, id, SOUND_CHANNEL_HEX_HIT, scaled(lr, volumes.hex_hit));
    if (ev.hex_death) emit(sounds, 356, id, SOUND_CHANNEL_HEX_DEATH, scaled(lr, volumes.hex_death));
    // Held before the audibility check below, since it only plays for the listener's own player.
    if (own && ev.fall_wind) ui_sound_hold(sounds, 82, 1, player_sound_key(id, SOUND_CHANNEL_FALL_WIND), lr);
    if (own && ev.heartbeat) emit(sounds, 245, id, SOUND_CHANNEL_HEARTBEAT, scaled(lr, volumes.heartbeat));
    // Faded for any emitter, own or not, so a heartbeat started earlier stops.
    if (ev.heartbeat_stop) {
      ui_sound_fade(sounds, player_sound_key(id, SOUND_CHANNEL_HEARTBEAT), HEARTBEAT_FADE_SECONDS);
    }
    if (ev.drown) emit(sounds, 247 + static_cast<int>((h >> 10) % 6u), id, SOUND_CHANNEL_DROWN, scaled(lr, volumes.drown));
    // The victim hears the ringing in its own head, wherever its view went.
    if (ev.ringing && ear_ringing_heard(listener.id, listener.previous_id, id)) {
      // Not positioned: it is centred at the master gain times its own factor.
      const float g = volumes.ringing * gain;
      emit(sounds, 246, id, SOUND_CHANNEL_RINGING, StereoGain{g, g});
    }

    // From here on only loops: skipping an inaudible emitter leaves them unheld, so they fade at
    // the frame's end.
    if (!(lr.left + lr.right > 0.0f)) continue;
    if (ev.surf) ui_sound_hold(sounds, 83, 1, player_sound_key(id, SOUND_CHANNEL_SURF), lr);
    if (ev.air_surf) {
      ui_sound_hold(sounds, 295, 1, player_sound_key(id, SOUND_CHANNEL_AIR_SURF), scaled(lr, volumes.air_surf));
    }
    if (ev.tornado) {
      ui_sound_hold(sounds, 297, 1, player_sound_key(id, SOUND_CHANNEL_TORNADO), scaled(lr, volumes.tornado));
    }
    // Surface swimming replaces the underwater swim loop, which cycles ids 106..112.
    if (ev.surface_swim) {
      ui_sound_hold(sounds, 113, 1, player_sound_key(id, SOUND_CHANNEL_SURFACE_SWIM), lr);
    } else if (ev.swim) {
      ui_sound_hold(sounds, 106, 7, player_sound_key(id, SOUND_CHANNEL_SWIM), lr);
    }
  }
}

void world_sounds_place(UiSounds& sounds, const SoundListener& listener, const PlacedSound* placed, int count,
                        float gain, const SpatialVars& vars) {
  for (int i = 0; i < count; ++i) {
    const PlacedSound& ps = placed[i];
    if (ps.fade) {
      ui_sound_fade(sounds, ps.key, PLACED_FADE_SECONDS);
      continue;
    }
    // A flat sound is measured at the listener's height, so only horizontal distance counts.
    const Vec3 source{ps.position.x, ps.position.y, ps.flat ? listener.position.z : ps.position.z};
    const float g = ps.gain * gain;
    SpatialVars sv = vars;
    if (ps.far > 0.0f) sv.far = ps.far;
    const StereoGain lr = sound_is_own(ps.owner, listener.id)
                              ? StereoGain{g, g}
                              : spatial_gain(listener.position, listener.forward, listener.right, source, g, sv);
    // A loop quieter than the floor is not held this frame, so it fades out at the frame's end.
    if (ps.hold) {
      if (lr.left + lr.right > PLACED_HOLD_FLOOR) ui_sound_hold(sounds, ps.sound, 1, ps.key, lr);
    } else if (ps.sound >= 0) {
      ui_sound_emit(sounds, ps.sound, ps.key, lr);
    } else if (ps.sound == -1) {
      ui_sound_move(sounds, ps.key, lr);
    }
  }
}

}  // namespace qm
