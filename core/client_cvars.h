// The client's settings: one table of 343 cvars registered once at start-up,
// and ClientCvars, direct pointers to the 232 of them that the client reads
// every frame, so no reader looks a name up.
//
//   CommandSystem cs;
//   command_system_init(cs);
//   const ClientCvars cc = register_client_cvars(cs);  // keep it for the run
//   float fov = cc.r_fov->value;
//   float music = cc.snd_vol[SOUND_CATEGORY_MUSIC]->value;
//
// The registry owns the cvars and never removes one, so the pointers stay
// valid as long as the command system.
#pragma once

#include <array>
#include <cstddef>

#include "core/command.h"
#include "core/cvar.h"
#include "core/sound_category.h"

namespace qm {

// Every field is named after its cvar; all are null until registration.
struct ClientCvars {
  // register_client_cvars fills each Cvar* field below by name through its SLOT_FIELDS entry,
  // which must sit at the same position as the field does here. A field added without such an
  // entry stays null. Copying this struct copies only pointers, so every copy refers to the same
  // registry-owned cvars. The validator for cl_language accepts only codes that the localizer
  // knows.
  Cvar* cl_language = nullptr;
  Cvar* sensitivity = nullptr;
  Cvar* m_yaw = nullptr;
  Cvar* m_pitch = nullptr;
  Cvar* m_side = nullptr;
  Cvar* m_forward = nullptr;
  Cvar* m_rawinput = nullptr;
  Cvar* m_invert = nullptr;
  Cvar* cl_block_system_keys = nullptr;
  Cvar* cl_clock_correction = nullptr;
  Cvar* cl_pitchup = nullptr;
  // The name cvar registers right after this one's table row; it has no field here.
  Cvar* cl_pitchdown = nullptr;
  Cvar* r_fov = nullptr;
  Cvar* r_vsync = nullptr;
  Cvar* r_frames_in_flight = nullptr;
  Cvar* r_backend = nullptr;
  Cvar* r_renderscale = nullptr;
  // Its validator accepts exactly "fullscreen" or "windowed" and nothing else.
  Cvar* r_mode = nullptr;
  Cvar* r_msaa = nullptr;
  Cvar* r_sharpen = nullptr;
  Cvar* cl_colorblind = nullptr;
  Cvar* r_gamma = nullptr;
  Cvar* r_brightness = nullptr;
  Cvar* r_contrast = nullptr;
  Cvar* r_saturation = nullptr;
  Cvar* r_night_brightness = nullptr;
  Cvar* r_night_blue = nullptr;
  Cvar* r_night_sky = nullptr;
  Cvar* r_lamps = nullptr;
  Cvar* r_lamp_brightness = nullptr;
  Cvar* r_lamp_reach = nullptr;
  Cvar* r_lamp_fade = nullptr;
  Cvar* r_lightning = nullptr;
  Cvar* r_firework_light = nullptr;
  Cvar* r_firework_light_reach = nullptr;
  Cvar* r_anisotropy = nullptr;
  Cvar* r_props = nullptr;
  Cvar* r_prop_distance = nullptr;
  Cvar* r_smoke_halfres = nullptr;
  Cvar* r_smoke_density = nullptr;
  Cvar* r_prop_texture_size = nullptr;
  Cvar* cl_thirdperson = nullptr;
  Cvar* cam_idealdist = nullptr;
  Cvar* cam_height = nullptr;
  Cvar* cam_ease = nullptr;
  Cvar* cl_character = nullptr;
  Cvar* cl_character_troll = nullptr;
  Cvar* cl_character_hunter = nullptr;
  Cvar* cl_inventory_trolls = nullptr;
  Cvar* cl_inventory_hunters = nullptr;
  Cvar* cl_team = nullptr;
  Cvar* cl_anim_blend = nullptr;
  Cvar* cl_anim_turn = nullptr;
  Cvar* cl_anim_max_rate = nullptr;
  Cvar* cl_anim_ladder_twist = nullptr;
  Cvar* cl_anim_twist = nullptr;
  Cvar* cl_anim_aim = nullptr;
  Cvar* cl_anim_head_pitch = nullptr;
  Cvar* cl_anim_death_fall = nullptr;
  Cvar* cl_anim_death_hold = nullptr;
  Cvar* cl_anim_death_sink = nullptr;
  // This field sits among the animation fields, and SLOT_FIELDS keeps it in the same place: slot
  // order follows the declarations, not the name prefixes.
  Cvar* hud_health = nullptr;
  Cvar* cl_anim_duck_hold = nullptr;
  Cvar* cl_anim_inspect = nullptr;
  Cvar* cl_anim_limp = nullptr;
  Cvar* cl_anim_duck_tap = nullptr;
  Cvar* cl_anim_crouch_drop = nullptr;
  Cvar* cl_anim_ladder_tuck = nullptr;
  Cvar* cl_anim_dip_lift = nullptr;
  Cvar* cl_anim_dip_twist = nullptr;
  Cvar* cl_viewmodel = nullptr;
  Cvar* cl_bob = nullptr;
  Cvar* cl_viewmodel_zoom = nullptr;
  Cvar* cl_viewmodel_size = nullptr;
  Cvar* cl_righthand = nullptr;
  Cvar* net_cmd_redundancy = nullptr;
  Cvar* cl_timeout = nullptr;
  Cvar* cl_deathcam = nullptr;
  Cvar* cl_deathcam_dist = nullptr;
  Cvar* cl_deathcam_pitch = nullptr;
  Cvar* cl_deathcam_ease = nullptr;
  Cvar* cl_respawn_fade = nullptr;
  Cvar* cl_spec_delay = nullptr;
  Cvar* cl_spec_mode = nullptr;
  Cvar* cl_fp_eye_lift = nullptr;
  Cvar* cl_fish = nullptr;
  Cvar* cl_birds = nullptr;
  Cvar* cl_rabbits = nullptr;
  Cvar* cl_turtles = nullptr;
  Cvar* cl_squirrels = nullptr;
  Cvar* cl_iguanas = nullptr;
  Cvar* cl_butterflies = nullptr;
  Cvar* cl_fireflies = nullptr;
  Cvar* r_firefly_lights = nullptr;
  Cvar* cl_rats = nullptr;
  Cvar* cl_spiders = nullptr;
  Cvar* cl_bats = nullptr;
  Cvar* cl_drips = nullptr;
  Cvar* cl_perched_birds = nullptr;
  Cvar* cl_hole_squirrels = nullptr;
  Cvar* bot_seekers = nullptr;
  Cvar* bot_runners = nullptr;
  Cvar* fps_max = nullptr;
  Cvar* fps_max_menu = nullptr;
  Cvar* cl_cfg_version = nullptr;
  Cvar* cl_api_url = nullptr;
  Cvar* cl_api_timeout = nullptr;
  Cvar* cl_demo_autorecord = nullptr;
  Cvar* cl_demo_keep = nullptr;
  Cvar* cl_demo_hud = nullptr;
  Cvar* cl_demo_queue_gap = nullptr;
  Cvar* cl_update_url = nullptr;
  Cvar* cl_showfps = nullptr;
  Cvar* cl_showping = nullptr;
  Cvar* cl_showpos = nullptr;
  Cvar* hud_draw = nullptr;
  Cvar* hud_speedometer = nullptr;
  Cvar* hud_scale = nullptr;
  Cvar* hud_scoreboard_scale = nullptr;
  Cvar* hud_inventory_scale = nullptr;
  Cvar* hud_health_scale = nullptr;
  Cvar* hud_fps_scale = nullptr;
  Cvar* hud_jumpstats_scale = nullptr;
  Cvar* hud_chat_scale = nullptr;
  Cvar* hud_deathnotice_time = nullptr;
  Cvar* hud_qrp_time = nullptr;
  Cvar* hud_deathnotice_max = nullptr;
  Cvar* hud_saytext_time = nullptr;
  Cvar* hud_saytext_lines = nullptr;
  Cvar* snd_music_volume = nullptr;
  Cvar* snd_music_fade = nullptr;
  Cvar* snd_ui_volume = nullptr;
  Cvar* snd_buy_error_volume = nullptr;
  // The snd_vol entries that follow appear in SLOT_FIELDS as VOL(0) to VOL(11), between this field
  // and snd_loop_fade.
  Cvar* snd_mute_losefocus = nullptr;
  // Indexed by SoundCategory: snd_vol_music to snd_vol_ui.
  std::array<Cvar*, SOUND_CATEGORY_COUNT> snd_vol{};
  Cvar* snd_loop_fade = nullptr;
  Cvar* snd_near = nullptr;
  Cvar* snd_far = nullptr;
  Cvar* snd_behind = nullptr;
  Cvar* snd_ladder_volume = nullptr;
  Cvar* snd_jump_volume = nullptr;
  Cvar* snd_bush_volume = nullptr;
  Cvar* snd_voice_volume = nullptr;
  Cvar* snd_yahoo_volume = nullptr;
  Cvar* snd_jump_voice_volume = nullptr;
  Cvar* snd_jump_voice_own = nullptr;
  Cvar* snd_hex_upon_delay = nullptr;
  Cvar* snd_hex_line_wait = nullptr;
  Cvar* snd_hex_line_near = nullptr;
  Cvar* snd_hex_line_far = nullptr;
  Cvar* snd_hex_amb_fade = nullptr;
  Cvar* snd_hex_detail_min = nullptr;
  Cvar* snd_hex_detail_max = nullptr;
  Cvar* snd_hex_sting_volume = nullptr;
  Cvar* snd_hex_line_volume = nullptr;
  Cvar* snd_hex_amb_volume = nullptr;
  Cvar* snd_hex_amb_duck = nullptr;
  Cvar* snd_hex_detail_volume = nullptr;
  Cvar* snd_hex_hit_volume = nullptr;
  Cvar* snd_hex_death_volume = nullptr;
  Cvar* snd_pain_volume = nullptr;
  Cvar* snd_streak_volume = nullptr;
  Cvar* snd_announcer_volume = nullptr;
  Cvar* snd_fall_damage_volume = nullptr;
  Cvar* snd_fall_death_volume = nullptr;
  Cvar* snd_splash_volume = nullptr;
  Cvar* snd_water_step_volume = nullptr;
  Cvar* snd_air_surf_volume = nullptr;
  Cvar* snd_soft_land_volume = nullptr;
  Cvar* snd_tornado_volume = nullptr;
  Cvar* snd_tornado_jump_volume = nullptr;
  Cvar* snd_heartbeat_volume = nullptr;
  Cvar* snd_ear_ringing_volume = nullptr;
  Cvar* snd_drown_volume = nullptr;
  Cvar* hud_drown_vignette = nullptr;
  Cvar* hud_hex_vignette = nullptr;
  Cvar* hud_js_godlike_flash = nullptr;
  Cvar* snd_amb_volume = nullptr;
  Cvar* snd_amb_water_volume = nullptr;
  Cvar* snd_amb_wind_volume = nullptr;
  Cvar* snd_amb_wind_low = nullptr;
  Cvar* snd_amb_wind_high = nullptr;
  Cvar* snd_amb_rain_volume = nullptr;
  Cvar* snd_amb_rain_cover = nullptr;
  Cvar* snd_amb_winter_volume = nullptr;
  Cvar* snd_amb_crickets_volume = nullptr;
  Cvar* snd_amb_winter_call_volume = nullptr;
  Cvar* snd_amb_winter_call_min = nullptr;
  Cvar* snd_amb_winter_call_max = nullptr;
  Cvar* snd_amb_winter_birds_night = nullptr;
  Cvar* snd_amb_thunder_volume = nullptr;
  Cvar* snd_amb_thunder_min = nullptr;
  Cvar* snd_amb_thunder_max = nullptr;
  Cvar* snd_amb_thunder_variation = nullptr;
  Cvar* snd_amb_blend = nullptr;
  Cvar* snd_amb_cave_zones = nullptr;
  Cvar* snd_amb_cave_below = nullptr;
  Cvar* snd_amb_air_above = nullptr;
  Cvar* snd_amb_pool_near = nullptr;
  Cvar* snd_amb_pool_far = nullptr;
  Cvar* snd_amb_water_near = nullptr;
  Cvar* snd_amb_water_far = nullptr;
  Cvar* snd_amb_bird_min = nullptr;
  Cvar* snd_amb_bird_max = nullptr;
  Cvar* hud_prespeed = nullptr;
  Cvar* hud_jumpstats = nullptr;
  Cvar* hud_strafestats = nullptr;
  // The volume cvars register right after this one's table row, even though their field sits much
  // earlier, so field order and registration order differ here.
  Cvar* hud_jumpchat = nullptr;
  Cvar* hud_jumpstats_time = nullptr;
  // Its validator accepts only text that rgb_text_parse reads as "r g b", each channel 0-255, and
  // keeps the text as typed.
  Cvar* hud_js_color_good = nullptr;
  // Validated the same way as hud_js_color_good.
  Cvar* hud_js_color_fail = nullptr;
  Cvar* cl_local_render_mode = nullptr;
  Cvar* con_enable = nullptr;
  Cvar* crosshair = nullptr;
  Cvar* crosshair_size = nullptr;
  Cvar* crosshair_gap = nullptr;
  Cvar* crosshair_thickness = nullptr;
  // Shares the colour validator with the jump-statistics colours.
  Cvar* crosshair_color = nullptr;
  Cvar* crosshair_thirdperson = nullptr;
  Cvar* hud_names = nullptr;
  // This is the last field and the last SLOT_FIELDS entry. A new field goes into both lists at
  // matching positions, and CLIENT_CVAR_SLOT_COUNT rises by one with it.
  Cvar* hud_names_range = nullptr;
};

// Sizes both SLOT_FIELDS and the array client_cvars_slots returns; each snd_vol element counts as
// one slot.
constexpr size_t CLIENT_CVAR_SLOT_COUNT = 232;

// One field of ClientCvars as a name and a pointer, for code that walks them
// all (the self-test, the tests).
struct ClientCvarSlot {
  // For ordinary fields this is also the cvar name, because the slot table takes it from the
  // member's own name.
  const char* field;  // the field's name; "snd_vol[0]" to "snd_vol[11]" in the array
  // Null for every slot when cc was never filled by register_client_cvars, since each field starts
  // null.
  const Cvar* cvar;
};

// Registers the client table (with the name cvar after cl_pitchdown) and
// returns the filled record. A second call registers nothing new and returns
// the same pointers; no value changes.
ClientCvars register_client_cvars(CommandSystem& cs);

// Every field in declaration order.
std::array<ClientCvarSlot, CLIENT_CVAR_SLOT_COUNT> client_cvars_slots(const ClientCvars& cc);

}  // namespace qm
