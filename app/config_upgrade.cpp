// The one-time upgrades of a config.cfg saved by an older version: a setting
// still at an old default takes the new one, and keys the player never bound
// get their default commands. A value the player chose stays. Each step
// belongs to the format version that changed it and runs only for older
// configurations; all compare with the version the file was saved with.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "core/platform.h"
#include "session/slot_layout.h"

namespace qm {

namespace {

// How close a saved float must be to an old default to count as it.
constexpr float OLD_DEFAULT_TOLERANCE = 0.001f;

// Upgrade pairs the app with the version the loaded file was saved with, and each helper answers
// one question about the loaded cvars or key table, so each step below reads as a single
// condition. A cvar that can't be found makes about, zero and text_is all false, so a step for a
// setting the game no longer has does nothing.
struct Upgrade {
  App& app;
  float version;

  // A step for version N runs only when the saved version is under N. For example, a file saved at
  // 30 runs the steps for 31 and later, but not those for 2 or 29.
  bool below(float step_version) const { return version < step_version; }
  const Cvar* find(const char* name) const { return cvar_find(app.commands.cvars, name); }
  // Compares within OLD_DEFAULT_TOLERANCE rather than exactly, so a saved 0.7 that reads back a
  // hair off still counts. For example, 0.7005 counts as 0.7, but 0.702 doesn't.
  bool about(const char* name, float old) const {
    const Cvar* c = find(name);
    return c && std::fabs(c->value - old) < OLD_DEFAULT_TOLERANCE;
  }
  // Compares exactly; it is used only where the old default was 0.
  bool zero(const char* name) const {
    const Cvar* c = find(name);
    return c && c->value == 0.0f;
  }
  // Compares the whole text exactly, so "15 12 6 3" matches but the same numbers with an extra
  // space don't.
  bool text_is(const char* name, const char* old) const {
    const Cvar* c = find(name);
    return c && c->text == old;
  }
  int key_code(const char* name) const { return key_from_name(name); }
  // A code outside 0..KEY_CODE_COUNT-1 counts as taken, so no out-of-range index reaches
  // app.binds. A key holding any command, even one the player chose, is left as it is.
  bool key_free(int code) const { return code >= 0 && code < KEY_CODE_COUNT && app.binds[code].empty(); }

  // Every change is logged under the same code, so the log lists each upgrade that was applied.
  void log(const std::string& what) const {
    platform_log("QM-BOOT-07 config.cfg from an older version: " + what);
  }
  // The command runs through the command system as if it had been typed, so the cvar's own parsing
  // applies; the description is logged afterwards.
  void run(const std::string& command, const std::string& what) const {
    command_execute(app.commands, command);
    log(what);
  }
  // Writes the cvar directly, with no command run and nothing echoed.
  void set(const char* name, const char* text) const { cvar_set(app.commands.cvars, name, text, {}); }
};

// "%g" gives the short form for the log line, for example 0.4 as "0.4" and 16 as "16".
std::string number_text(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

// A layout text that reads as the same four slots as an old default.
bool same_layout(const Cvar* cvar, const char* old, Team side) {
  // Compares the parsed slot lists rather than the texts, so a text that parses to the same four
  // slots as the old default still counts as it.
  return cvar && slot_layout_parse(cvar->text, side, nullptr).items == slot_layout_parse(old, side, nullptr).items;
}

}  // namespace

void upgrade_config(App& app, const Binds& default_binds) {
  // A file without cl_cfg_version reads as version 1, so every step applies to it.
  const Upgrade u{app, app.cvars.cl_cfg_version ? app.cvars.cl_cfg_version->value : 1.0f};
  const char* const renewed = " (the new default)";

  if (u.below(2) && u.zero("fps_max")) u.run("fps_max 100", std::string("fps_max 0 -> 100") + renewed);
  if (u.below(36) && u.zero("cl_spec_mode")) u.run("cl_spec_mode 3", std::string("cl_spec_mode 0 -> 3") + renewed);
  if (u.below(3) && u.about("cl_anim_aim", 0.7f)) {
    u.run("cl_anim_aim 0.9", std::string("cl_anim_aim 0.7 -> 0.9") + renewed);
  }
  if (u.below(4) && u.about("cl_anim_death_hold", 1.0f) && u.about("cl_anim_death_sink", 2.0f)) {
    u.run("cl_anim_death_hold 0; cl_anim_death_sink 10",
          "cl_anim_death_hold 1 -> 0, cl_anim_death_sink 2 -> 10 (the new defaults)");
  }
  if (u.below(5)) {
    // Each key is bound only if it is free, and "0" gets slot10. A file older than 10 also passes
    // the later step that unbinds 5 from slot5, so for a version-4 file the 5 bound here is
    // removed again.
    const char* const item_keys[][2] = {{"2", "slot2"}, {"3", "slot3"}, {"5", "slot5"}, {"0", "slot10"}, {"b", "buymenu"}};
    for (const auto& pair : item_keys) {
      if (!u.key_free(u.key_code(pair[0]))) continue;
      u.run(std::string("bind \"") + pair[0] + "\" \"" + pair[1] + "\"",
            std::string("bound ") + pair[0] + " to " + pair[1] + " (the items' keys)");
    }
  }
  if (u.below(31)) {
    struct OldLayout {
      Cvar* cvar;
      Team side;
      const char* old;
    };
    // Only a layout still equal to its old default is reset, to the cvar's current default_text.
    const OldLayout layouts[] = {{app.cvars.cl_inventory_trolls, TEAM_TROLLS, "- - smoke medicine"},
                                 {app.cvars.cl_inventory_hunters, TEAM_HUNTERS, "- stick firework medicine"}};
    for (const OldLayout& l : layouts) {
      if (!same_layout(l.cvar, l.old, l.side)) continue;
      // The name and text are copied before cvar_set, so the strings passed in don't refer into
      // the cvar being changed.
      const std::string name = l.cvar->name;
      const std::string text = l.cvar->default_text;
      u.set(name.c_str(), text.c_str());
      u.log(name + " is now \"" + text + "\" (the shop's order)");
    }
  }
  if (u.below(34)) {
    struct Wildlife {
      const char* name;
      double factor;
    };
    // These counts are scaled whatever their value, not only at a default, once for any file older
    // than 34.
    const Wildlife counts[] = {{"cl_fish", 3},      {"cl_birds", 3},   {"cl_rabbits", 3},     {"cl_turtles", 3},
                               {"cl_squirrels", 6}, {"cl_iguanas", 6}, {"cl_butterflies", 6}};
    for (const Wildlife& w : counts) {
      const Cvar* c = u.find(w.name);
      if (!c) continue;
      // The product is truncated toward zero. For example, cl_fish 2.5 times 3 is 7.5, which
      // becomes 7, and cl_squirrels 5 times 6 becomes 30.
      const long long scaled = static_cast<long long>(std::trunc(static_cast<double>(c->value) * w.factor));
      const std::string command = std::string(w.name) + " " + std::to_string(scaled);
      u.run(command, command);
    }
  }
  if (u.below(35) && u.zero("cl_demo_autorecord")) {
    u.run("cl_demo_autorecord 1", std::string("cl_demo_autorecord 0 -> 1") + renewed);
  }
  if (u.below(33) && u.about("snd_yahoo_volume", 1.0f)) {
    u.run("snd_yahoo_volume 0.7", std::string("snd_yahoo_volume 1 -> 0.7") + renewed);
  }
  if (u.below(25) && u.about("snd_heartbeat_volume", 1.0f)) {
    u.run("snd_heartbeat_volume 0.8", std::string("snd_heartbeat_volume 1 -> 0.8") + renewed);
  }
  if (u.below(24) && u.about("snd_splash_volume", 1.0f)) {
    u.run("snd_splash_volume 0.4", std::string("snd_splash_volume 1 -> 0.4") + renewed);
  }
  if (u.below(23) && u.about("snd_chat_volume", 0.2f)) {
    u.run("snd_chat_volume 0.1", std::string("snd_chat_volume 0.2 -> 0.1") + renewed);
  }
  if (u.below(22) && u.about("hud_survive_time", 5.0f)) {
    u.run("hud_survive_time 8", std::string("hud_survive_time 5 -> 8") + renewed);
  }
  if (u.below(21) && u.text_is("hud_streak_time", "2")) {
    u.run("hud_streak_time \"5 3 3 6\"", std::string("hud_streak_time 2 -> \"5 3 3 6\"") + renewed);
  }
  if (u.below(20) && u.about("snd_whistle_volume", 0.35f)) {
    u.run("snd_whistle_volume 0.175", std::string("snd_whistle_volume 0.35 -> 0.175") + renewed);
  }
  if (u.below(26) && u.key_free(u.key_code("ALT"))) u.run("bind \"ALT\" \"+strafe\"", "bound ALT to +strafe");
  // The old single setting is read, and when it is 0 both of the settings that replace it are set
  // to 0.
  if (u.below(29) && u.zero("snd_announce_jumps")) {
    u.run("snd_announce_my_jumps 0; snd_announce_other_jumps 0",
          "snd_announce_jumps 0 -> snd_announce_my_jumps 0, snd_announce_other_jumps 0");
  }
  if (u.below(27) && u.about("snd_ear_ringing_volume", 0.1f)) {
    u.run("snd_ear_ringing_volume 0.25", std::string("snd_ear_ringing_volume 0.1 -> 0.25") + renewed);
  }
  if (u.below(19) && u.key_free(u.key_code("z"))) u.run("bind \"z\" \"dance\"", "bound z to dance");
  if (u.below(6) && u.text_is("name", "player")) {
    u.set("name", "New Morvandel Player");
    u.log(std::string("name player -> New Morvandel Player") + renewed);
  }
  // Fills every key that has a default command and no bind of its own; a key the player bound to
  // anything keeps it.
  if (u.below(49)) {
    // Written straight into the table: no bind command runs and the console
    // stays quiet.
    for (int code = 0; code < KEY_CODE_COUNT; ++code) {
      if (default_binds[code].empty() || !app.binds[code].empty()) continue;
      app.binds[code] = default_binds[code];
      u.log("bound " + key_name(code) + " to " + app.binds[code] + " (a default key it didn't have)");
    }
  }
  if (u.below(7)) {
    const Cvar* character = u.find("cl_character");
    // Any cl_character starting with "female_" picks the female model for both sides.
    if (character && character->text.size() > 6 && character->text.rfind("female_", 0) == 0) {
      const std::string old = character->text;
      u.set("cl_character_troll", "female_troll");
      u.set("cl_character_hunter", "female_hunter");
      u.log("cl_character " + old + " -> cl_character_troll female_troll, cl_character_hunter female_hunter");
    }
  }
  // snd_hunt_voice_delay went 0.5, 1, 1.5, 0.5 and then 0 over four versions.
  if (u.below(12) && u.about("snd_hunt_voice_delay", 0.5f)) {
    u.run("snd_hunt_voice_delay 1", std::string("snd_hunt_voice_delay 0.5 -> 1") + renewed);
  }
  if (u.below(14) && u.about("snd_hunt_voice_delay", 1.0f)) {
    u.run("snd_hunt_voice_delay 1.5", std::string("snd_hunt_voice_delay 1 -> 1.5") + renewed);
  }
  if (u.below(15) && u.about("snd_hunt_voice_delay", 1.5f)) {
    u.run("snd_hunt_voice_delay 0.5", std::string("snd_hunt_voice_delay 1.5 -> 0.5") + renewed);
  }
  if (u.below(16) && u.about("snd_hunt_voice_delay", 0.5f)) {
    u.run("snd_hunt_voice_delay 0", std::string("snd_hunt_voice_delay 0.5 -> 0") + renewed);
  }
  if (u.below(17) && u.text_is("hud_round_message_times", "15 12 6 3")) {
    u.run("hud_round_message_times \"15 7 5 3\"",
          std::string("hud_round_message_times \"15 12 6 3\" -> \"15 7 5 3\"") + renewed);
  }
  // The ladder steps chain the same way: a file saved at 10 with 1.5 goes to 2.5, then 5, then 10.
  if (u.below(11) && u.about("snd_ladder_volume", 1.5f)) {
    u.run("snd_ladder_volume 2.5", std::string("snd_ladder_volume 1.5 -> 2.5") + renewed);
  }
  if (u.below(13) && u.about("snd_ladder_volume", 2.5f)) {
    u.run("snd_ladder_volume 5", std::string("snd_ladder_volume 2.5 -> 5") + renewed);
  }
  if (u.below(18) && u.about("snd_ladder_volume", 5.0f)) {
    u.run("snd_ladder_volume 10", std::string("snd_ladder_volume 5 -> 10") + renewed);
  }
  if (u.below(10)) {
    const int five = u.key_code("5");
    // The range check comes before indexing, because key_code's result isn't checked anywhere
    // else.
    if (five >= 0 && five < KEY_CODE_COUNT && app.binds[five] == "slot5") {
      app.binds[five].clear();
      u.log("unbound 5 (slot5: the items are on keys 1-4 now)");
    }
  }
  if (u.below(37) && u.about("snd_amb_rain_volume", 0.5f)) {
    u.run("snd_amb_rain_volume 0.6", "snd_amb_rain_volume 0.5 -> 0.6 (20% louder storm rain)");
  }
  if (u.below(38) && u.about("snd_amb_thunder_volume", 0.5f)) {
    u.run("snd_amb_thunder_volume 0.7", "snd_amb_thunder_volume 0.5 -> 0.7 (30% below file level)");
  }
  if (u.below(39) && u.about("snd_jump_voice_chance", 0.25f)) {
    u.run("snd_jump_voice_chance 0.5", "snd_jump_voice_chance 0.25 -> 0.5 (jump lines twice as often)");
  }
  if (u.below(40) && u.about("snd_jump_voice_chance", 0.5f)) {
    u.run("snd_jump_voice_chance 0.75", "snd_jump_voice_chance 0.5 -> 0.75 (jump lines 50% more often)");
  }
  if (u.below(41) && u.about("snd_hex_hit_volume", 0.6f)) {
    u.run("snd_hex_hit_volume 0.42", "snd_hex_hit_volume 0.6 -> 0.42 (the Hex's hit 30% quieter)");
  }
  if (u.below(42) && u.about("snd_hex_amb_volume", 0.3f)) {
    u.run("snd_hex_amb_volume 0.36", "snd_hex_amb_volume 0.3 -> 0.36 (the curse's ambience 20% louder)");
  }
  if (u.below(42) && u.about("snd_hex_amb_duck", 0.85f)) {
    u.run("snd_hex_amb_duck 1", "snd_hex_amb_duck 0.85 -> 1 (the map's ambience muted past the Hex's border)");
  }
  if (u.below(43) && u.about("cl_hex_prop_spacing", 300.0f) && u.about("cl_hex_prop_share", 0.6f)) {
    u.run("cl_hex_prop_spacing 160; cl_hex_prop_share 1",
          "cl_hex_prop_spacing 300 -> 160, cl_hex_prop_share 0.6 -> 1 (the Hex's cursed models 5x as many)");
  }
  // Together with the step for 42 this forms a chain: a file saved at 41 with 0.3 goes 0.3 -> 0.36
  // -> 0.432 -> 0.5184. The line volume similarly goes 2 -> 1.4 -> 1.12.
  if (u.below(44) && u.about("snd_hex_amb_volume", 0.36f)) {
    u.run("snd_hex_amb_volume 0.432", "snd_hex_amb_volume 0.36 -> 0.432 (the curse's ambience 20% louder)");
  }
  if (u.below(44) && u.about("snd_hex_line_volume", 2.0f)) {
    u.run("snd_hex_line_volume 1.4", "snd_hex_line_volume 2 -> 1.4 (the burning line 30% quieter)");
  }
  if (u.below(45) && u.about("snd_hex_amb_volume", 0.432f)) {
    u.run("snd_hex_amb_volume 0.5184", "snd_hex_amb_volume 0.432 -> 0.5184 (the curse's ambience 20% louder)");
  }
  if (u.below(45) && u.about("snd_hex_detail_volume", 0.3f)) {
    u.run("snd_hex_detail_volume 0.39", "snd_hex_detail_volume 0.3 -> 0.39 (the curse's one-offs 30% louder)");
  }
  if (u.below(45) && u.about("snd_hex_line_volume", 1.4f)) {
    u.run("snd_hex_line_volume 1.12", "snd_hex_line_volume 1.4 -> 1.12 (the burning line 20% quieter)");
  }
  if (u.below(47) && (u.about("snd_water_step", 0.2f) || u.about("snd_water_step", 0.4f))) {
    // find can't return null here, because about just found the cvar.
    const std::string old = number_text(u.find("snd_water_step")->value);
    u.run("snd_water_step 0.2667", "snd_water_step " + old + " -> 0.2667" + renewed);
  }
  if (u.below(48)) {
    struct Lamp {
      const char* name;
      float old;
      const char* now;
    };
    const Lamp lamps[] = {{"r_lamp_brightness", 0.8f, "1.6"}, {"r_lamp_reach", 1.5f, "2.25"}, {"r_lamps", 16.0f, "32"}};
    for (const Lamp& l : lamps) {
      // Each lamp setting is checked on its own, so only those still at their old defaults change.
      if (!u.about(l.name, l.old)) continue;
      const std::string old = number_text(u.find(l.name)->value);
      u.run(std::string(l.name) + " " + l.now, std::string(l.name) + " " + old + " -> " + l.now + renewed);
    }
  }
  // All four of these must be exactly 0 before fireflies are switched off.
  if (u.below(49) && u.zero("cl_fish") && u.zero("cl_birds") && u.zero("cl_butterflies") && u.zero("cl_squirrels")) {
    u.run("cl_fireflies 0", "the wildlife was off, so cl_fireflies 0");
  }
}

}  // namespace qm
