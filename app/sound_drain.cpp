// The category volumes and the frame's sound drain: right after
// session_update everything the session decided should be heard is taken, in
// a fixed order, and played with the gains the settings give. The order
// matters where two sounds share a mixer group (the later replaces the
// earlier) and where an announcement first silences the time warning.
#include <cmath>

#include "app/app.h"
#include "audio/hex_sounds.h"
#include "audio/sound_ids.h"
#include "session/session_sounds.h"

namespace qm {

namespace {

// Gain floor shared by the hex edge, the cursed ambience and the ambience layers: each is held
// only while its gain is above it, so a zero or negative gain is never held.
constexpr float AUDIBLE = 0.001f;  // a looping layer is held only above this gain
constexpr uint32_t NOT_A_PLAYER = 0xFFFFFFFFu;

// The shell's ambience layers: their factor cvars, in layer order (null: 1).
float layer_factor(const ClientCvars& c, int layer) {
  // Indexed by layer, so layer must lie in [0, AMBIENCE_LAYER_COUNT); layers 0 and 2 have no
  // factor cvar and get 1, and the rain and winter cvars each scale two neighbouring layers.
  const Cvar* factors[AMBIENCE_LAYER_COUNT] = {nullptr,
                                               c.snd_amb_water_volume,
                                               nullptr,
                                               c.snd_amb_wind_volume,
                                               c.snd_amb_rain_volume,
                                               c.snd_amb_rain_volume,
                                               c.snd_amb_winter_volume,
                                               c.snd_amb_winter_volume,
                                               c.snd_amb_crickets_volume};
  const Cvar* f = factors[layer];
  return f ? f->value : 1.0f;
}

// Unlike named, a cvar found here is used without checking has_number.
float value_of(const Cvar* c, float fallback) { return c ? c->value : fallback; }

// A cvar found by name that must hold a number, else the fallback.
float named(const App& app, const char* name, float fallback) {
  const Cvar* c = cvar_find(app.commands.cvars, name);
  return c && c->has_number ? c->value : fallback;
}

// Constant power across the pan; a centred sound keeps its gain on both
// sides (1.414 is the rounded square root of 2 the levels were set with).
StereoGain panned(float pan, float gain) {
  // Maps pan -1..1 onto 0..pi/2. Pan 0 gives a = pi/4 and cos = sin ≈ 0.7071, which times 1.414 is
  // about 1, so each side keeps the gain; pan -1 gives left 1.414 * gain and right 0.
  const float a = (pan + 1.0f) * 0.785398f;
  return StereoGain{std::cos(a) * gain * 1.414f, std::sin(a) * gain * 1.414f};
}

// An announcer line whose switch cvar says 0 stays silent; a switch that
// doesn't exist lets it through.
bool announcer_on(const App& app, int id, bool own) {
  // A line with no switch name, or a switch cvar not registered, plays; only a found cvar holding
  // exactly 0 blocks it.
  const char* gate = announcer_switch(id, own);
  if (!gate) return true;
  const Cvar* c = cvar_find(app.commands.cvars, gate);
  return !c || c->value != 0.0f;
}

// A call that cuts the time warning short.
void call(App& app, int id, float gain) {
  ui_sound_stop(app.sounds, 242, 0.2f);
  ui_sound_play(app.sounds, id, gain);
}

// Starts from MovementVolumes' own defaults and overrides only the fields whose cvar exists, so a
// missing cvar keeps its default.
MovementVolumes movement_volumes(const ClientCvars& c) {
  MovementVolumes v;
  v.jump = value_of(c.snd_jump_volume, v.jump);
  v.bush = value_of(c.snd_bush_volume, v.bush);
  v.ladder = value_of(c.snd_ladder_volume, v.ladder);
  v.pain = value_of(c.snd_pain_volume, v.pain);
  v.after_kill = value_of(c.snd_voice_volume, v.after_kill);
  v.fall_hurt = value_of(c.snd_fall_damage_volume, v.fall_hurt);
  v.fall_death = value_of(c.snd_fall_death_volume, v.fall_death);
  v.splash = value_of(c.snd_splash_volume, v.splash);
  v.heartbeat = value_of(c.snd_heartbeat_volume, v.heartbeat);
  v.ringing = value_of(c.snd_ear_ringing_volume, v.ringing);
  v.drown = value_of(c.snd_drown_volume, v.drown);
  v.yahoo = value_of(c.snd_yahoo_volume, v.yahoo);
  v.air_surf = value_of(c.snd_air_surf_volume, v.air_surf);
  v.soft_land = value_of(c.snd_soft_land_volume, v.soft_land);
  v.tornado = value_of(c.snd_tornado_volume, v.tornado);
  v.tornado_jump = value_of(c.snd_tornado_jump_volume, v.tornado_jump);
  v.jump_voice = value_of(c.snd_jump_voice_volume, v.jump_voice);
  v.jump_voice_own = value_of(c.snd_jump_voice_own, v.jump_voice_own);
  v.hex_hit = value_of(c.snd_hex_hit_volume, v.hex_hit);
  v.hex_death = value_of(c.snd_hex_death_volume, v.hex_death);
  v.step_water = value_of(c.snd_water_step_volume, v.step_water);
  return v;
}

// Same pattern as movement_volumes, except that the four values set below are fixed whatever the
// cvars say.
AmbienceVars ambience_vars(const ClientCvars& c) {
  AmbienceVars v;
  v.blend = value_of(c.snd_amb_blend, v.blend);
  v.pool_near = value_of(c.snd_amb_pool_near, v.pool_near);
  v.pool_far = value_of(c.snd_amb_pool_far, v.pool_far);
  v.water_near = value_of(c.snd_amb_water_near, v.water_near);
  v.water_far = value_of(c.snd_amb_water_far, v.water_far);
  v.forest_near_pool = 0.5f;
  v.forest_near_water = 0.85f;
  v.water_share = 0.2f;
  v.underwater_level = 0.1f;
  v.bird_min = value_of(c.snd_amb_bird_min, v.bird_min);
  v.bird_max = value_of(c.snd_amb_bird_max, v.bird_max);
  v.wind_low = value_of(c.snd_amb_wind_low, v.wind_low);
  v.wind_high = value_of(c.snd_amb_wind_high, v.wind_high);
  v.rain_cover = value_of(c.snd_amb_rain_cover, v.rain_cover);
  v.thunder_min = value_of(c.snd_amb_thunder_min, v.thunder_min);
  v.thunder_max = value_of(c.snd_amb_thunder_max, v.thunder_max);
  v.thunder_variation = value_of(c.snd_amb_thunder_variation, v.thunder_variation);
  v.winter_call_min = value_of(c.snd_amb_winter_call_min, v.winter_call_min);
  v.winter_call_max = value_of(c.snd_amb_winter_call_max, v.winter_call_max);
  v.winter_birds_night = value_of(c.snd_amb_winter_birds_night, v.winter_birds_night);
  return v;
}

}  // namespace

// Stops come before plays, so a countdown stopped and restarted in one frame begins again at the
// session's offset.
void sound_drain_round(App& app, const RoundSounds& rs, float volume) {
  const ClientCvars& c = app.cvars;
  UiSounds& sounds = app.sounds;
  const float announce = volume * value_of(c.snd_announcer_volume, 1.0f);
  if (rs.countdown_stop) {
    ui_sound_stop(sounds, 193, 0.3f);
    ui_sound_stop(sounds, 194, 0.3f);
  }
  if (rs.countdown_voice) ui_sound_play_from(sounds, 193, announce, rs.voice_offset);
  if (rs.countdown_ticks) ui_sound_play_from(sounds, 194, announce, rs.ticks_offset);
  // Hunt and survive are exclusive; when both are set, only 195 plays.
  if (rs.hunt) {
    ui_sound_play(sounds, 195, announce);
  } else if (rs.survive) {
    ui_sound_play(sounds, 199, announce);
  }
  if (rs.swap) ui_sound_play(sounds, 198, announce);
  // winner is itself a sound id; -1 means none.
  if (rs.winner >= 0) ui_sound_play(sounds, rs.winner, announce);
  // A time_left of exactly 30 picks 242, any other value from 1 up picks 243; nothing plays while
  // 180 or 195 is still busy.
  if (rs.time_left >= 1 && !ui_sound_busy(sounds, 180) && !ui_sound_busy(sounds, 195)) {
    ui_sound_play(sounds, rs.time_left == 30 ? 242 : 243, announce * named(app, "snd_time_left_volume", 0.5f));
  }
  // Comes after the time-left play, so a warning started this frame is cut again if a winner,
  // hunt, survive or swap arrives in the same frame.
  if (rs.winner >= 0 || rs.hunt || rs.survive || rs.swap) ui_sound_stop(sounds, 242, 0.2f);
  const float music = volume * value_of(c.snd_music_volume, 1.0f);
  if (rs.game_over) {
    ui_sound_play(sounds, 200, announce);
    ui_sound_play(sounds, 201, music);
  }
  if (rs.music_stop) ui_sound_stop(sounds, 201, 1.0f);
  if (rs.new_match) ui_sound_play(sounds, 202, music);
}

// Returns the gain the map ambience should use; the result already includes volume times
// snd_amb_volume, so sound_drain_ambience applies it without scaling by volume again.
float sound_drain_hex(App& app, const HexSoundCues& hex, const SoundListener& listener, const SpatialVars& spatial,
                      float volume) {
  const ClientCvars& c = app.cvars;
  UiSounds& sounds = app.sounds;
  const float announce = volume * value_of(c.snd_announcer_volume, 1.0f);
  const float amb = volume * value_of(c.snd_amb_volume, 1.0f);
  // The round sting wins over the spread sting when both are cued in one frame.
  if (hex.round_sting) {
    ui_sound_play(sounds, HEX_ROUND_STING, announce * value_of(c.snd_hex_sting_volume, 1.0f));
  } else if (hex.spread_sting) {
    ui_sound_play(sounds, HEX_SPREAD_STING, announce * value_of(c.snd_hex_sting_volume, 1.0f));
  }
  // -1 means no line; otherwise the line indexes ids counted from HEX_LINE_SOUND, and playing it
  // also stops the time warning.
  if (hex.line != -1) call(app, HEX_LINE_SOUND + hex.line, announce);
  if (hex.edge_gain > AUDIBLE) {
    const StereoGain g = spatial_gain(listener.position, listener.forward, listener.right, hex.edge,
                                      hex.edge_gain * volume * value_of(c.snd_hex_line_volume, 1.0f), spatial);
    ui_sound_hold(sounds, HEX_EDGE_SOUND, 1, HEX_EDGE_KEY, g);
  }
  const float cursed = amb * hex.level * value_of(c.snd_hex_amb_volume, 1.0f);
  if (cursed > AUDIBLE) ui_sound_hold(sounds, HEX_AMBIENCE_SOUND, 1, HEX_AMBIENCE_KEY, StereoGain{cursed, cursed});
  if (hex.detail >= 0) {
    ui_sound_emit(sounds, HEX_DETAIL_SOUND + hex.detail, HEX_DETAIL_KEY,
                  panned(hex.detail_pan, amb * hex.level * value_of(c.snd_hex_detail_volume, 1.0f)));
  }
  // The cursed ambience pushes the map's own down.
  return amb * (1.0f - hex.level * value_of(c.snd_hex_amb_duck, 1.0f));
}

// Every gain here is scaled by duck, the ambience gain returned by sound_drain_hex, so a rising
// hex level lowers the whole map ambience at once.
void sound_drain_ambience(App& app, GameSession& s, const AmbienceCues& cues, float duck, uint64_t now) {
  const ClientCvars& c = app.cvars;
  UiSounds& sounds = app.sounds;
  for (int layer = 0; layer < AMBIENCE_LAYER_COUNT; ++layer) {
    const float g = duck * cues.levels[static_cast<size_t>(layer)] * layer_factor(c, layer);
    if (g > AUDIBLE) {
      const AmbienceLayerSound& l = AMBIENCE_LAYERS[static_cast<size_t>(layer)];
      ui_sound_hold(sounds, l.sound, 1, l.key, StereoGain{g, g});
    }
  }
  // Negative index fields mean no cue; the ids are counted from 309 for winter calls, 301 for
  // thunder and 121 for birds.
  if (cues.winter_call >= 0) {
    ui_sound_emit(sounds, 309 + cues.winter_call, AMBIENCE_WINTER_CALL_KEY,
                  panned(cues.winter_call_pan, duck * value_of(c.snd_amb_winter_call_volume, 1.0f)));
  }
  if (cues.thunder >= 0) {
    // The sky flashes with the thunder.
    session_lightning(s, now, static_cast<uint32_t>(now >> 10));
    ui_sound_play(sounds, 301 + cues.thunder, duck * value_of(c.snd_amb_thunder_volume, 1.0f) * cues.thunder_gain);
  }
  if (cues.bird >= 0) ui_sound_emit(sounds, 121 + cues.bird, AMBIENCE_BIRD_KEY, panned(cues.bird_pan, duck));
}

void apply_sound_levels(App& app) {
  for (int i = 0; i < SOUND_CATEGORY_COUNT; ++i) {
    const Cvar* c = app.cvars.snd_vol[static_cast<size_t>(i)];
    // A null cvar is skipped. The gain is pushed only when the cvar's change count differs from
    // the one last seen for its category, so an unchanged volume costs nothing per frame.
    if (!c || c->changes == app.snd_vol_seen[static_cast<size_t>(i)]) continue;
    app.snd_vol_seen[static_cast<size_t>(i)] = c->changes;
    ui_sounds_category_gain(app.sounds, i, c->value);
  }
}

void sound_drain(App& app, float frame_seconds, uint64_t now) {
  // Without a session nothing is taken, so queued cues wait in the session.
  if (!app.session) return;
  GameSession& s = *app.session;
  const ClientCvars& c = app.cvars;
  UiSounds& sounds = app.sounds;
  const float volume = named(app, "volume", 0.7f);

  const uint8_t buy = session_take_buy_sound(s);
  const float ui = value_of(c.snd_ui_volume, 0.8f);
  // 1 plays 154; any other nonzero value plays 155, scaled by the buy-error factor.
  if (buy == 1) {
    ui_sound_play(sounds, 154, ui);
  } else if (buy != 0) {
    ui_sound_play(sounds, 155, ui * value_of(c.snd_buy_error_volume, 1.0f));
  }
  if (session_take_spawn_sound(s)) ui_sound_play(sounds, 3, volume);

  SoundListener listener;
  // Preset before session_sound_emitters fills the listener.
  listener.id = NOT_A_PLAYER;
  listener.previous_id = NOT_A_PLAYER;
  // n is at most the buffer's size, which the call is given.
  const int n = session_sound_emitters(s, app.emitters.data(), static_cast<int>(app.emitters.size()), &listener);
  SpatialVars spatial;
  spatial.near = value_of(c.snd_near, spatial.near);
  spatial.far = value_of(c.snd_far, spatial.far);
  spatial.behind = value_of(c.snd_behind, spatial.behind);
  // now >> 10 changes once per 1024 units of now, so every draw in that span shares one seed;
  // world sounds, ambience and hex all get this seed.
  const uint32_t seed = static_cast<uint32_t>(now >> 10) * 0x9E3779B1u;
  world_sounds_play(sounds, listener, app.emitters.data(), n, volume, spatial, seed, movement_volumes(c));
  const int m = session_placed_sounds(s, app.placed.data(), static_cast<int>(app.placed.size()), now);
  world_sounds_place(sounds, listener, app.placed.data(), m, volume, spatial);

  AmbienceInput in;
  session_ambience_input(s, listener.position, c, &in);
  // Set after the session fills the rest of the input, so the ear height is always the listener's.
  in.ear_z = listener.position.z;
  const AmbienceCues cues = ambience_tick(app.ambience, ambience_vars(c), in, frame_seconds, seed);

  const HexSoundCues hex = session_take_hex_sounds(s, now, listener.position, true, frame_seconds, seed, c);
  // Hex must come before ambience, because it yields the duck the ambience layers are scaled by.
  const float duck = sound_drain_hex(app, hex, listener, spatial, volume);
  sound_drain_ambience(app, s, cues, duck, now);
  sound_drain_round(app, session_take_round_sounds(s, now), named(app, "volume", 0.7f));

  // Checked after the round drain, so a countdown or hunt sound started this frame already counts
  // as busy.
  const bool quiet = !ui_sound_busy(sounds, 4) && !ui_sound_busy(sounds, 212) && !ui_sound_busy(sounds, 195) &&
                     !ui_sound_busy(sounds, 193);
  session_voices_quiet(s, now, quiet);
  const float streak = volume * value_of(c.snd_streak_volume, 1.0f);
  if (const int r = session_take_survive_sound(s, now); r >= 0 && announcer_on(app, 212 + r, true)) {
    call(app, 212 + r, streak);
  }
  if (session_take_chat_sound(s)) ui_sound_play(sounds, 241, volume * named(app, "snd_chat_volume", 0.1f));
  bool own = true;
  // own starts true and may be set by the call; it picks which switch announcer_on checks for the
  // jump line.
  if (const int r = session_take_jump_call(s, &own); r >= 0 && announcer_on(app, 224 + r, own)) {
    call(app, 224 + r, streak);
  }
  if (const int r = session_take_kill_streak(s); r >= 0 && announcer_on(app, 180 + r, true)) call(app, 180 + r, streak);
  const float voices = volume * value_of(c.snd_voice_volume, 0.5f);
  if (const int r = session_take_last_troll(s, now); r >= 0) ui_sound_play(sounds, 16 + r, voices);
  // Both voices are taken before either plays, so each cue is consumed; when both are set, 4 + a
  // and 4 + b play in that order.
  const int a = session_take_round_voice(s, now);
  const int b = session_take_round_voice_2(s, now);
  if (a >= 0) ui_sound_play(sounds, 4 + a, voices);
  if (b >= 0) ui_sound_play(sounds, 4 + b, voices);
}

}  // namespace qm
