/*
 * Registers the client's cvars from the constant table in three runs, putting the name cvar and
 * one volume cvar per sound category between them, and attaching validators to a few text rows by
 * name as they register. Once every row is registered, SLOT_FIELDS (one entry per ClientCvars
 * field, in declaration order) drives a by-name lookup that fills each pointer field, while the
 * volume pointers come straight from their registration. client_cvars_slots walks the same list to
 * pair each field's name with its pointer. A ClientCvars field without a SLOT_FIELDS entry is
 * never assigned and stays null.
 */
#include "core/client_cvars.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "core/client_cvar_table.h"
#include "core/localizer.h"
#include "core/nickname.h"
#include "core/text.h"

namespace qm {

namespace {

// Each field once, in declaration order. The array's entries have no field
// pointer; their index is the sound category.
struct SlotField {
  // The member's name as written, which for ordinary fields is also the cvar name looked up; for a
  // volume entry it is a display string such as "snd_vol[3]" and is never looked up.
  const char* name;
  // A pointer to member, so one loop can assign or read any field as cc.*field; null marks a
  // volume entry.
  Cvar* ClientCvars::*field;
  // -1 for ordinary fields; for a volume entry, the index into snd_vol (VOL(3) gives 3).
  int32_t volume;
};

// #f turns the member name into the cvar name that register_client_cvars looks up, so each field
// must carry its cvar's exact name.
#define SLOT(f) SlotField{#f, &ClientCvars::f, -1}
// String literal concatenation: VOL(3) gives the name "snd_vol[3]", no field pointer and volume 3.
#define VOL(i) SlotField{"snd_vol[" #i "]", nullptr, i}
// More initializers than CLIENT_CVAR_SLOT_COUNT will not compile; the order here is the order
// client_cvars_slots reports.
constexpr std::array<SlotField, CLIENT_CVAR_SLOT_COUNT> SLOT_FIELDS = {{
    SLOT(cl_language), SLOT(sensitivity), SLOT(m_yaw), SLOT(m_pitch), SLOT(m_side), SLOT(m_forward), SLOT(m_rawinput),
    SLOT(m_invert), SLOT(cl_block_system_keys), SLOT(cl_clock_correction), SLOT(cl_pitchup), SLOT(cl_pitchdown),
    SLOT(r_fov), SLOT(r_vsync), SLOT(r_frames_in_flight), SLOT(r_backend), SLOT(r_renderscale), SLOT(r_mode),
    SLOT(r_msaa), SLOT(r_sharpen), SLOT(cl_colorblind), SLOT(r_gamma), SLOT(r_brightness), SLOT(r_contrast),
    SLOT(r_saturation), SLOT(r_night_brightness), SLOT(r_night_blue), SLOT(r_night_sky), SLOT(r_lamps),
    SLOT(r_lamp_brightness), SLOT(r_lamp_reach), SLOT(r_lamp_fade), SLOT(r_lightning), SLOT(r_firework_light),
    SLOT(r_firework_light_reach), SLOT(r_anisotropy), SLOT(r_props), SLOT(r_prop_distance), SLOT(r_smoke_halfres),
    SLOT(r_smoke_density), SLOT(r_prop_texture_size), SLOT(cl_thirdperson), SLOT(cam_idealdist), SLOT(cam_height),
    SLOT(cam_ease), SLOT(cl_character), SLOT(cl_character_troll), SLOT(cl_character_hunter),
    SLOT(cl_inventory_trolls), SLOT(cl_inventory_hunters), SLOT(cl_team), SLOT(cl_anim_blend), SLOT(cl_anim_turn),
    SLOT(cl_anim_max_rate), SLOT(cl_anim_ladder_twist), SLOT(cl_anim_twist), SLOT(cl_anim_aim),
    SLOT(cl_anim_head_pitch), SLOT(cl_anim_death_fall), SLOT(cl_anim_death_hold), SLOT(cl_anim_death_sink),
    SLOT(hud_health), SLOT(cl_anim_duck_hold), SLOT(cl_anim_inspect), SLOT(cl_anim_limp), SLOT(cl_anim_duck_tap),
    SLOT(cl_anim_crouch_drop), SLOT(cl_anim_ladder_tuck), SLOT(cl_anim_dip_lift), SLOT(cl_anim_dip_twist),
    SLOT(cl_viewmodel), SLOT(cl_bob), SLOT(cl_viewmodel_zoom), SLOT(cl_viewmodel_size), SLOT(cl_righthand),
    SLOT(net_cmd_redundancy), SLOT(cl_timeout), SLOT(cl_deathcam), SLOT(cl_deathcam_dist), SLOT(cl_deathcam_pitch),
    SLOT(cl_deathcam_ease), SLOT(cl_respawn_fade), SLOT(cl_spec_delay), SLOT(cl_spec_mode), SLOT(cl_fp_eye_lift),
    SLOT(cl_fish), SLOT(cl_birds), SLOT(cl_rabbits), SLOT(cl_turtles), SLOT(cl_squirrels), SLOT(cl_iguanas),
    SLOT(cl_butterflies), SLOT(cl_fireflies), SLOT(r_firefly_lights), SLOT(cl_rats), SLOT(cl_spiders), SLOT(cl_bats),
    SLOT(cl_drips), SLOT(cl_perched_birds), SLOT(cl_hole_squirrels), SLOT(bot_seekers), SLOT(bot_runners),
    SLOT(fps_max), SLOT(fps_max_menu), SLOT(cl_cfg_version), SLOT(cl_api_url), SLOT(cl_api_timeout),
    SLOT(cl_demo_autorecord), SLOT(cl_demo_keep), SLOT(cl_demo_hud), SLOT(cl_demo_queue_gap), SLOT(cl_update_url),
    SLOT(cl_showfps), SLOT(cl_showping), SLOT(cl_showpos), SLOT(hud_draw), SLOT(hud_speedometer), SLOT(hud_scale),
    SLOT(hud_scoreboard_scale), SLOT(hud_inventory_scale), SLOT(hud_health_scale), SLOT(hud_fps_scale),
    SLOT(hud_jumpstats_scale), SLOT(hud_chat_scale), SLOT(hud_deathnotice_time), SLOT(hud_qrp_time),
    SLOT(hud_deathnotice_max), SLOT(hud_saytext_time), SLOT(hud_saytext_lines), SLOT(snd_music_volume),
    SLOT(snd_music_fade), SLOT(snd_ui_volume), SLOT(snd_buy_error_volume), SLOT(snd_mute_losefocus), VOL(0), VOL(1),
    VOL(2), VOL(3), VOL(4), VOL(5), VOL(6), VOL(7), VOL(8), VOL(9), VOL(10), VOL(11), SLOT(snd_loop_fade),
    SLOT(snd_near), SLOT(snd_far), SLOT(snd_behind), SLOT(snd_ladder_volume), SLOT(snd_jump_volume),
    SLOT(snd_bush_volume), SLOT(snd_voice_volume), SLOT(snd_yahoo_volume), SLOT(snd_jump_voice_volume),
    SLOT(snd_jump_voice_own), SLOT(snd_hex_upon_delay), SLOT(snd_hex_line_wait), SLOT(snd_hex_line_near),
    SLOT(snd_hex_line_far), SLOT(snd_hex_amb_fade), SLOT(snd_hex_detail_min), SLOT(snd_hex_detail_max),
    SLOT(snd_hex_sting_volume), SLOT(snd_hex_line_volume), SLOT(snd_hex_amb_volume), SLOT(snd_hex_amb_duck),
    SLOT(snd_hex_detail_volume), SLOT(snd_hex_hit_volume), SLOT(snd_hex_death_volume), SLOT(snd_pain_volume),
    SLOT(snd_streak_volume), SLOT(snd_announcer_volume), SLOT(snd_fall_damage_volume), SLOT(snd_fall_death_volume),
    SLOT(snd_splash_volume), SLOT(snd_water_step_volume), SLOT(snd_air_surf_volume), SLOT(snd_soft_land_volume),
    SLOT(snd_tornado_volume), SLOT(snd_tornado_jump_volume), SLOT(snd_heartbeat_volume), SLOT(snd_ear_ringing_volume),
    SLOT(snd_drown_volume), SLOT(hud_drown_vignette), SLOT(hud_hex_vignette), SLOT(hud_js_godlike_flash),
    SLOT(snd_amb_volume), SLOT(snd_amb_water_volume), SLOT(snd_amb_wind_volume), SLOT(snd_amb_wind_low),
    SLOT(snd_amb_wind_high), SLOT(snd_amb_rain_volume), SLOT(snd_amb_rain_cover), SLOT(snd_amb_winter_volume),
    SLOT(snd_amb_crickets_volume), SLOT(snd_amb_winter_call_volume), SLOT(snd_amb_winter_call_min),
    SLOT(snd_amb_winter_call_max), SLOT(snd_amb_winter_birds_night), SLOT(snd_amb_thunder_volume),
    SLOT(snd_amb_thunder_min), SLOT(snd_amb_thunder_max), SLOT(snd_amb_thunder_variation), SLOT(snd_amb_blend),
    SLOT(snd_amb_cave_zones), SLOT(snd_amb_cave_below), SLOT(snd_amb_air_above), SLOT(snd_amb_pool_near),
    SLOT(snd_amb_pool_far), SLOT(snd_amb_water_near), SLOT(snd_amb_water_far), SLOT(snd_amb_bird_min),
    SLOT(snd_amb_bird_max), SLOT(hud_prespeed), SLOT(hud_jumpstats), SLOT(hud_strafestats), SLOT(hud_jumpchat),
    SLOT(hud_jumpstats_time), SLOT(hud_js_color_good), SLOT(hud_js_color_fail), SLOT(cl_local_render_mode),
    SLOT(con_enable), SLOT(crosshair), SLOT(crosshair_size), SLOT(crosshair_gap), SLOT(crosshair_thickness),
    SLOT(crosshair_color), SLOT(crosshair_thirdperson), SLOT(hud_names), SLOT(hud_names_range),
}};
#undef SLOT
#undef VOL

// Accepts only codes that localizer_code_known recognises. It copies the text unchanged into keep
// and returns null; otherwise it returns the message listing the accepted codes.
const char* language_filter(std::string_view text, std::string* keep) {
  if (!localizer_code_known(text)) {
    return "not a language of the game (en, tr, ru, de, fr, it, es-ES, pt-PT, es-MX, pl, ro, pt-BR)";
  }
  keep->assign(text);
  return nullptr;
}

const char* window_mode_filter(std::string_view text, std::string* keep) {
  // An exact, case-sensitive comparison, so "Windowed" or "fullscreen " is refused.
  if (text != "fullscreen" && text != "windowed") return "the window is fullscreen or windowed";
  keep->assign(text);
  return nullptr;
}

// Only a colour the drawing (the crosshair's, the jump statistics') reads the
// same way: any other text would be kept and saved but drawn in the default
// colour.
const char* colour_filter(std::string_view text, std::string* keep) {
  // Scratch space for the parsed channels: only whether parsing succeeds matters, and keep gets
  // the text as typed, not a normalised form.
  uint8_t rgb[3] = {};
  if (!rgb_text_parse(text, rgb)) return "a colour is \"r g b\", each 0-255";
  keep->assign(text);
  return nullptr;
}

// The text cvars that the game reads as one of a few values: any other text
// would be kept, saved and quietly read as the default. The table's rows
// carry no validator, so these are added as the rows register.
struct RowValidator {
  const char* name;
  CvarValidator validator;
};
// Each entry is matched by exact name against every row that registers; a name no table row
// carries never matches and adds nothing. Several names can share one validator.
constexpr RowValidator ROW_VALIDATORS[] = {
    {"cl_language", language_filter},         {"r_mode", window_mode_filter},
    {"crosshair_color", colour_filter},       {"hud_js_color_good", colour_filter},
    {"hud_js_color_fail", colour_filter},     {"hud_js_color_tier_good", colour_filter},
    {"hud_js_color_tier_pro", colour_filter}, {"hud_js_color_tier_leet", colour_filter}};

// Registers table rows in the half-open range [first, end), so (0, 10) registers rows 0 to 9. Each
// row is copied, so a validator can be set without touching the constant table.
void register_rows(CvarRegistry& registry, size_t first, size_t end) {
  for (size_t row = first; row < end; ++row) {
    CvarDef def = CLIENT_CVAR_ROWS[row];
    for (const RowValidator& v : ROW_VALIDATORS) {
      if (std::string_view(def.name) == v.name) def.validator = v.validator;
    }
    cvar_register(registry, def);
  }
}

}  // namespace

// The fields are looked up only after all four stages have registered, so no lookup runs before
// its cvar exists. The order of the stages also fixes the registry's order.
ClientCvars register_client_cvars(CommandSystem& cs) {
  CvarRegistry& registry = cs.cvars;
  ClientCvars cc;
  register_rows(registry, 0, CLIENT_CVAR_ROWS_BEFORE_NAME);
  // Here, so that config.cfg lists name among the mouse and network settings.
  nickname_register_cvar(registry);
  register_rows(registry, CLIENT_CVAR_ROWS_BEFORE_NAME, CLIENT_CVAR_ROWS_BEFORE_VOLUMES);
  // One volume per category, each ranging 0 to 1 with a default of "1" and saved. The pointer that
  // cvar_register returns goes straight into snd_vol[c], so these entries need no name lookup.
  for (int32_t c = 0; c < SOUND_CATEGORY_COUNT; ++c) {
    const SoundCategoryInfo* info = sound_category_info(static_cast<SoundCategory>(c));
    const std::string help = std::string(info->label) + ": its share of the volume (Settings > Sound, AS-02)";
    const CvarDef def{info->cvar_name, "1", 0.0f, 1.0f, CVAR_SAVE, help.c_str(), nullptr};
    cc.snd_vol[c] = cvar_register(registry, def);
  }
  register_rows(registry, CLIENT_CVAR_ROWS_BEFORE_VOLUMES, CLIENT_CVAR_ROW_COUNT);

  for (const SlotField& slot : SLOT_FIELDS) {
    // Volume entries have no field pointer and are skipped here, because the loop above already
    // filled them.
    if (slot.field) cc.*slot.field = cvar_find(registry, slot.name);
  }
  return cc;
}

std::array<ClientCvarSlot, CLIENT_CVAR_SLOT_COUNT> client_cvars_slots(const ClientCvars& cc) {
  std::array<ClientCvarSlot, CLIENT_CVAR_SLOT_COUNT> slots{};
  for (size_t i = 0; i < SLOT_FIELDS.size(); ++i) {
    const SlotField& slot = SLOT_FIELDS[i];
    // An ordinary slot reads its field; a volume slot reads snd_vol at its index, so VOL(5) yields
    // {"snd_vol[5]", cc.snd_vol[5]}.
    slots[i] = {slot.name, slot.field ? cc.*slot.field : cc.snd_vol[slot.volume]};
  }
  return slots;
}

}  // namespace qm
