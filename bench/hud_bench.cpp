// Two HUD frames. The first has the screen and world layers all busy: the
// eye in water and smoke, both vignettes, two rockets in flight and four
// bursting, 256 hit particles, 16 marks, 32 players on the screen with a name
// over one, the flashes, the fade and the pad label; its goal is under
// 0.5 ms of CPU a frame for session_draw_hud alone (Dear ImGui's own frame
// steps are not counted).
//
// The second, hud_draw with every part of the HUD that must find its place
// on: the toast, the round's result or the Hex banner, the death or spectator
// lines, the chat being typed with a full chat feed, a demo's bar, the jump
// statistics panel and strafe table, the kill feed, the centre lines, the slot
// boxes, health and money, the speedometer, the round panel and the position
// panel, in the match the layout tests play, at 1920x1080, 1280x720, 800x450
// and 640x360. Its goal: at every size within 1.2 times its cost at
// 1280x720, so a small window costs little more to lay out than a large
// one (compare instruction counts under callgrind, --toggle-collect of
// every_part_frame, or times on one quiet core).
// Every part the phase has stands at every size but where the layout's
// give-way order leaves out each of its lines, where nothing fits and the
// layout leaves a stacked text out whole, or the position panel where,
// stepped down below every part before it, it finds no room; the label says
// which did, and the run stops on any other part left out. Every timed frame
// is held to that checked one, its vertices and parts the same, or the run
// stops there. Its input is the map and the build's font alone (a run
// without the font stops), the server's generator pinned: no file of the
// player's folder is read. CPU only: Dear
// ImGui builds the draw lists and the font atlas, no GPU renders them.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "core/client_cvars.h"
#include "core/command.h"
#include "core/config_files.h"
#include "core/frame_stats.h"
#include "core/loc_messages.h"
#include "core/platform.h"
#include "imgui.h"
#include "net/demo.h"
#include "server/chat_store.h"
#include "session/game_session.h"
#include "session/hud_feeds.h"
#include "session/hud_frame.h"
#include "session/hud_layout.h"
#include "session/tick_presentation.h"
#include "sim/hex.h"
#include "sim/item_world.h"
#include "sim/items.h"
#include "sim/round_pay.h"
#include "sim/rounds.h"
#include "tests/hud_match.h"
#include "tests/test_paths.h"
#include "tests/ui_context.h"

namespace qm::hud_bench {
namespace {

struct BusyHud {
  CommandSystem commands;
  ClientCvars cvars;
  FrameStats stats;
  std::unique_ptr<GameSession> session = std::make_unique<GameSession>();
  uint64_t now = 50'000'000'000;
  bool started = false;

  BusyHud() {
    command_system_init(commands);
    cvars = register_client_cvars(commands);
    GameSession& s = *session;
    s.commands = &commands;
    s.server.seed_override = 7;
    std::string text;
    std::string err;
    if (!read_text_file(test_source_dir() + "/tests/maps/hud_yard.map", &text) ||
        !local_server_start(s.server, commands, text, &err)) {
      return;
    }
    started = true;
    LocalServer& sv = s.server;
    sv.bots.clear();
    sv.tick = 100'000;
    sv.player_team = TEAM_HUNTERS;
    sv.player_vitals = Vitals{20.0f, 100.0f};
    sv.player_breath.under_ticks = 100'000;
    sv.player_spawn_tick = sv.tick - 10;
    // The eye in the tank, looking east over the yard.
    s.camera.eye = Vec3{-300.0f, 0.0f, 40.0f};
    s.camera.fov = 90.0f;
    s.camera.aspect = 16.0f / 9.0f;
    const HexVars hex = hex_vars(sv.hex_cvars);
    hex_plan(sv.hex, hex, 1, -1024.0f, -1024.0f, 1024.0f, 1024.0f, 3);
    hex_start(sv.hex, 0);
    sv.player_move.origin = Vec3{5000.0f, 0.0f, 40.0f};
    const ItemVars items = item_vars_from_cvars(commands.cvars);
    item_world_throw_smoke(sv.items, sv.world.solid, Vec3{-300.0f, 0.0f, 40.0f}, Vec3{0.0f, 0.0f, -1.0f}, Vec3{},
                           items, sv.tick);
    for (int i = 0; i < 1000 && sv.items.cloud_count == 0; ++i) {
      sv.tick += 1;
      item_world_tick(sv.items, sv.world.solid, 800.0f, items, sv.tick);
    }
    for (uint32_t i = 0; i < 6; ++i) {
      const bool burst = i >= 2;
      const Vec3 spot{100.0f + 40.0f * static_cast<float>(i), -200.0f, 0.0f};
      sv.items.fireworks[i] = Firework{spot, Vec3{spot.x, spot.y, 500.0f}, sv.tick - 100,
                                       burst ? sv.tick - 10 : sv.tick + 100, sv.tick + 400, 0, i};
    }
    sv.items.firework_count = 6;
    for (uint32_t i = 0; i < 40; ++i) {
      item_world_mark_hit(sv.items, Vec3{150.0f + 5.0f * static_cast<float>(i), 60.0f, 40.0f},
                          Vec3{16.0f, 16.0f, 36.0f}, Vec3{1.0f, 0.0f, 0.0f}, sv.tick, i + 1);
    }
    for (int i = 0; i < 16; ++i) {
      s.marks.push_back(ProbeMark{i % 2 ? "aim" + std::to_string(i) : "mark" + std::to_string(i),
                                  Vec3{static_cast<float>(-600 + 80 * i), -150.0f, 60.0f}});
    }
    for (uint32_t i = 0; i < 32; ++i) {
      ServerBot bot;
      bot.id = i + 1;
      bot.name = "Player " + std::to_string(i);
      bot.team = i % 2 ? TEAM_TROLLS : TEAM_HUNTERS;
      bot.move.origin = Vec3{0.0f + 10.0f * static_cast<float>(i), -300.0f + 20.0f * static_cast<float>(i), 40.0f};
      sv.bots.push_back(bot);
      BodyRecord record;
      record.id = bot.id;
      record.previous.origin = bot.move.origin;
      record.current.origin = bot.move.origin;
      s.bodies.push_back(record);
    }
    s.pad_labels.push_back(PadLabel{Vec3{300.0f, -20.0f, 0.0f}, Vec3{320.0f, 20.0f, 80.0f}, "To the baths"});
    s.hurt_flash = 30.0f;
    s.hurt_flash_until_ns = now + 300'000'000;
    s.jumpstats.godlike_until_ns = now + 300'000'000;
    s.toast.clear();
  }
  ~BusyHud() {
    if (started) local_server_stop(session->server);
  }
};

void BM_SessionDrawHudBusy(benchmark::State& state) {
  BusyHud hud;
  if (!hud.started) {
    state.SkipWithError("the HUD yard didn't start");
    return;
  }
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().DisplaySize = ImVec2(1920.0f, 1080.0f);
  ImGui::GetIO().Fonts->Build();
  const DemoHudPlan plan;
  // The first frame takes the hit marks into particles and starts the fades.
  ImGui::NewFrame();
  session_draw_hud(*hud.session, hud.cvars, hud.stats, true, hud.now, plan);
  ImGui::Render();
  hud.now += 16'000'000;
  int vertices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ImGui::NewFrame();
    state.ResumeTiming();
    session_draw_hud(*hud.session, hud.cvars, hud.stats, true, hud.now, plan);
    state.PauseTiming();
    vertices = ImGui::GetBackgroundDrawList()->VtxBuffer.Size;
    ImGui::Render();
    state.ResumeTiming();
  }
  state.counters["particles"] = static_cast<double>(hud.session->hit_effects.count);
  state.counters["vertices"] = vertices;
  ImGui::DestroyContext(context);
}
BENCHMARK(BM_SessionDrawHudBusy)->Unit(benchmark::kMicrosecond);

// The match of the HUD layout tests (their fixture's start and phases) with
// every part on, in the game's style and font: the local Hunter dead in one of
// two phases, each typing in the chat over a demo's bar.
enum EveryPartPhase {
  // The round over and the match decided, watching a teammate: the round's
  // result, the spectator lines, a streak, a Troll who escaped and the time
  // left, a firework's toast. The give-way order never leaves out the
  // escape's line. At 800x450 the toast gives way whole, and the position
  // panel, stepped down below the parts placed before it, finds no room. At
  // 640x360 nothing fits even with every line of that order left out: the
  // toast, the centre lines, the spectator lines and last the round's result,
  // the escape's line with it, give way whole, and the position panel finds
  // no room.
  ROUND_OVER_WATCHING = 0,
  // A Hex round's chase, just died: the Hex banner, the death lines with the
  // death's message, the three long centre lines, the slot boxes with the
  // name of the item taken. At 800x450 the position panel finds no room; at
  // 640x360 neither does it, the kill feed's rows give way to the health and
  // money, and the centre lines and the toast give way.
  HEX_CHASE_JUST_DIED = 1,
};

struct EveryPartHud {
  CommandSystem commands;
  ClientCvars cvars;
  std::unique_ptr<GameSession> session = std::make_unique<GameSession>();
  uint64_t now = 5'000'000'000;
  bool started = false;

  explicit EveryPartHud(int phase) {
    command_system_init(commands);
    cvars = register_client_cvars(commands);
    GameSession& s = *session;
    s.commands = &commands;
    s.cl_language = cvar_find(commands.cvars, "cl_language");
    // The generator pinned as the busy frame pins it: nothing of the frame
    // comes from outside the build and the map.
    s.server.seed_override = 7;
    chat_register_cvars(commands.cvars);
    std::string text;
    std::string err;
    if (!read_text_file(test_source_dir() + "/tests/maps/sound_yard.map", &text) ||
        !local_server_start(s.server, commands, text, &err)) {
      return;
    }
    started = true;
    tick_presentation_cache(s, commands);
    s.hud_streak_time = cvar_find(commands.cvars, "hud_streak_time");
    s.mp_respawn_time = cvar_find(commands.cvars, "mp_respawn_time");
    LocalServer& sv = s.server;
    sv.rng = 7;
    command_execute(commands, "bot_add_runner 3; bot_add_seeker 2; mp_freezetime_hunters 15");
    test::hud_match_hold(sv);
    int32_t teammate = -1;
    for (const ServerBot& bot : sv.bots) {
      if (bot.team == TEAM_HUNTERS) teammate = static_cast<int32_t>(bot.id);
    }
    s.previous_move = s.current_move = sv.player_move;
    s.camera.eye = Vec3{sv.player_move.origin.x, sv.player_move.origin.y, sv.player_move.origin.z + 28.0f};
    s.camera.fov = 90.0f;
    s.camera.aspect = 16.0f / 9.0f;
    for (uint32_t i = 0; i < 4; ++i) {
      death_notice_add(sv.death_notices, sv.tick, DAMAGE_STICK, 100 + i, TEAM_NONE, "BOT Sprout", 200 + i, TEAM_NONE,
                       "BOT Fern");
    }
    // A full chat feed of short lines, two said by players, the newest the
    // shortest. The rows that show rise together above what the widest of
    // them would meet: a line across the screen would lift them above the
    // health and money, where in a 640x360 window it finds no room beside
    // the stacked texts and is left out.
    const uint32_t chat_colour = hud_rgba(123, 45, 67, 255);
    for (int i = 0; i < 6; ++i) chat_feed_announce(s.chat_feed, "BOT Sprout: over here", chat_colour, 6);
    std::array<ChatMessage, 2> said{};
    const char* const says[2][2] = {{"BOT Bramble", "over there"}, {"BOT Fern", "gg"}};
    for (uint32_t i = 0; i < said.size(); ++i) {
      said[i].seq = i + 1;
      std::snprintf(said[i].name, sizeof said[i].name, "%s", says[i][0]);
      std::snprintf(said[i].text, sizeof said[i].text, "%s", says[i][1]);
    }
    chat_feed_take(s.chat_feed, said, 6);
    // A long jump onto a block with four strafes, and the next take-off's
    // pre-strafe line; the developer's position panel.
    test::long_jump_hold(s.jumpstats, now);
    command_execute(commands, "hud_jumpstats 1; hud_speedometer 1; hud_prespeed 1; hud_strafestats 1; cl_showpos 1");

    const bool over = phase == ROUND_OVER_WATCHING;
    sv.rounds.phase = over ? ROUND_PHASE_OVER : ROUND_PHASE_CHASE;
    sv.rounds.phase_start = sv.tick - 100;
    sv.rounds.result = over ? ROUND_TROLLS_WIN : ROUND_RESULT_NONE;
    sv.rounds.match_decided = over;
    sv.rounds.swap_pending = 0;
    sv.rounds.wins = over ? std::array<int32_t, 2>{8, 7} : std::array<int32_t, 2>{0, 1};
    sv.player_vitals = Vitals{100.0f, 100.0f};
    sv.player_vitals.dead = 1;
    sv.player_spawn_tick = sv.tick - 6000;
    sv.spectate_target = over ? teammate : -1;
    if (!over) hex_plan(sv.hex, hex_vars(sv.hex_cvars), 1, -1024.0f, -1024.0f, 1024.0f, 1024.0f, 5);
    const Localizer loc("en");
    if (over) {
      TickLines& lines = s.lines;
      std::snprintf(lines.streak.text.data(), lines.streak.text.size(), "%s", "Double stick");
      std::snprintf(lines.countdown.text.data(), lines.countdown.text.size(), "%s", "30 seconds left");
      std::snprintf(lines.survival.text.data(), lines.survival.text.size(), loc("%s escaped the Hunters again"),
                    "BOT Fern");
      lines.streak.start_ns = lines.countdown.start_ns = s.survive_shown = now - 1'000'000'000;
      lines.streak.end_ns = lines.countdown.end_ns = s.survive_hud_until = now + 1'000'000'000;
      s.toast = "A firework went up: a Troll was seen there";
    } else {
      test::long_centre_lines_hold(s, loc, now);
      s.toast = localise_system_message(loc, "You died: BOT Fern's stick");
      s.hud.item_name_end_ns = now + 1'000'000'000;
    }
    s.toast_until_ns = now + 1'000'000'000;
    s.hud.last_item = sv.player_inventory.selected;
    s.demo = std::make_unique<DemoPlayback>();
  }
  ~EveryPartHud() {
    if (started) local_server_stop(session->server);
  }
};

// Whether the position panel's three lines, stepped down below every part
// placed before them, would pass the screen's bottom: there its row leaves
// it out.
bool position_panel_finds_no_room(const GameSession& s, HudFrame& f) {
  HudBox lines;
  if (!hud_position_wanted(s, f, &lines).shown) return false;
  const float height = lines.max.y - lines.min.y;
  const float top =
      hud_layout_step_down(f, PART_POSITION_PANEL, lines.min.x, lines.max.x, lines.min.y, height, 0.0f);
  return top + height > f.pos.y + f.size.y;
}

// A part of the frame's layout: whether the phase has it and it shows, and
// for the stacked texts, their lines, each with its role in the layout's
// give-way order.
struct PartShown {
  const char* name;
  bool in_phase;
  bool shown;
  HudLines lines;        // none: no step of that order leaves the part out
  bool no_room = false;  // its own row leaves it out, finding no room
  bool gone = false;     // nothing fits: the layout leaves it out whole
};
std::array<PartShown, 17> parts_shown(const GameSession& s, HudFrame& f, int phase) {
  const bool no_room = position_panel_finds_no_room(s, f);
  const bool over = phase == ROUND_OVER_WATCHING;
  const auto gone = [&](HudPart part) { return (f.stack_gone & (1u << part)) != 0; };
  return {{
      {"round panel", true, f.round_panel.shown, {}},
      {"Hex banner", !over, f.hex_banner.shown, {}},
      {"demo bar", true, f.demo_bar.shown, {}},
      {"chat input", true, f.chat_input.shown, {}},
      {"slot boxes", true, f.slot_boxes.shown, {}},
      {"health and money", true, f.status_rows.shown, {}},
      {"speedometer", true, f.speed_lines.shown, {}},
      // Its rows all given way to the health and money under them (at
      // 640x360 those rise above the chat input line, itself above a demo's
      // bar).
      {"kill feed", true, f.kill_feed.shown, {}, f.kill_feed_first > 0},
      {"centre lines", true, f.centre_lines.shown, hud_centre_line_texts(s, f), false, gone(PART_CENTRE_LINES)},
      {"toast", true, f.toast.shown, {}, false, gone(PART_TOAST)},
      {"round result", over, f.round_result.shown, hud_round_result_lines(s, f), false, gone(PART_ROUND_RESULT)},
      {"death lines", !over, f.life_texts.shown, hud_life_lines(s, f), false, gone(PART_LIFE_TEXTS)},
      {"spectator lines", over, f.spectator_lines.shown, hud_spectator_line_texts(s, f), false,
       gone(PART_SPECTATOR_LINES)},
      {"chat lines", true, f.chat_lines.shown, {}},
      {"jump statistics", true, f.jump_panel.shown, {}},
      {"strafe table", true, f.jump_table.shown, {}},
      {"position panel", true, f.position_panel.shown, {}, no_room},
  }};
}

// The frame's parts as the benchmark reports them: how many of the phase's
// show, and which gave way.
struct PartsReport {
  int shown = 0;
  int of = 0;
  // The parts whose every line the give-way order left out, left out whole
  // where nothing fits, or finding no room.
  std::string given_way;
  std::string missing;    // the parts left out that it doesn't leave out
  int lines_given_way = 0;
};
PartsReport parts_report(const GameSession& s, HudFrame& f, int phase) {
  PartsReport r;
  for (const PartShown& part : parts_shown(s, f, phase)) {
    if (!part.in_phase) continue;
    ++r.of;
    int left_out = 0;
    for (int i = 0; i < part.lines.count; ++i) {
      left_out += !hud_line_shows(f, part.lines.lines[static_cast<size_t>(i)].role);
    }
    r.lines_given_way += left_out;
    if (part.shown) {
      ++r.shown;
    } else {
      const bool gave_way = part.no_room || part.gone || (part.lines.count > 0 && left_out == part.lines.count);
      std::string& list = gave_way ? r.given_way : r.missing;
      list += std::string(list.empty() ? "" : ", ") + part.name;
    }
  }
  return r;
}

// One frame as the benchmark times it, apart from the frames before: under
// callgrind, --toggle-collect of this function counts the instructions of the
// timed frames alone (the first frames bake the font's glyphs). The frame is
// given back for its parts to be checked outside the timing.
[[gnu::noinline]] HudFrame every_part_frame(EveryPartHud& hud, const FrameStats& stats, const Localizer& loc,
                                            const DemoHudPlan& plan) {
  HudFrame f = hud_frame_begin(hud.cvars, &stats, loc, hud.now, false, plan);
  hud_draw(*hud.session, f);
  return f;
}

// What a frame drew, to hold every timed frame to the checked one.
struct FrameDrawn {
  int vertices = 0;
  int parts = 0;
  int lines_given_way = 0;
  std::string given_way;
};
bool operator==(const FrameDrawn& a, const FrameDrawn& b) {
  return a.vertices == b.vertices && a.parts == b.parts && a.lines_given_way == b.lines_given_way &&
         a.given_way == b.given_way;
}
std::string frame_drawn_text(const FrameDrawn& d) {
  return std::to_string(d.vertices) + " vertices, " + std::to_string(d.parts) + " parts, " +
         std::to_string(d.lines_given_way) + " lines given way" + (d.given_way.empty() ? "" : " (" + d.given_way + ")");
}
FrameDrawn frame_drawn(const HudFrame& f, const PartsReport& parts) {
  return FrameDrawn{f.list->VtxBuffer.Size, parts.shown, parts.lines_given_way, parts.given_way};
}

void BM_HudDrawEveryPart(benchmark::State& state) {
  const float width = static_cast<float>(state.range(0));
  const float height = static_cast<float>(state.range(1));
  const int phase = static_cast<int>(state.range(2));
  EveryPartHud hud(phase);
  if (!hud.started) {
    state.SkipWithError("the sound yard didn't start");
    return;
  }
  ImGuiContext* context = test::ui_context_create();
  ImGuiIO& io = ImGui::GetIO();
  // Dear ImGui's own font with the game's merged into it. Without the game's
  // (a resource folder without the game's data) the texts measure otherwise
  // and other parts give way: the figures would be of another frame.
  if (io.Fonts->Sources.Size < 2) {
    state.SkipWithError(("the game's font didn't load from " + resource_dir() + "ui/fonts/").c_str());
    ImGui::DestroyContext(context);
    return;
  }
  const FrameStats stats;
  const Localizer loc("en");
  DemoHudPlan plan;
  plan.chat_input = 1;
  // The clock stands still: the feeds take their rows in the first frame
  // and age no more, so every frame lays out the same parts. A part may be
  // left out only where the layout's give-way order leaves out every line of
  // it; a frame lighter by any other part would flatter the small windows.
  PartsReport parts;
  FrameDrawn checked;
  for (const ImVec2 screen : {ImVec2(1280.0f, 720.0f), ImVec2(width, height), ImVec2(width, height)}) {
    io.DisplaySize = screen;
    ImGui::NewFrame();
    HudFrame f = hud_frame_begin(hud.cvars, &stats, loc, hud.now, false, plan);
    hud_draw(*hud.session, f);
    parts = parts_report(*hud.session, f, phase);
    checked = frame_drawn(f, parts);
    ImGui::Render();
  }
  if (!parts.missing.empty()) {
    state.SkipWithError(("left out, though no step of the give-way order leaves it out: " + parts.missing).c_str());
    ImGui::DestroyContext(context);
    return;
  }
  // Every timed frame draws what the checked one drew, or the figure would
  // be of some other frame: the run stops at the first that doesn't.
  for (auto _ : state) {
    state.PauseTiming();
    ImGui::NewFrame();
    state.ResumeTiming();
    HudFrame f = every_part_frame(hud, stats, loc, plan);
    state.PauseTiming();
    const FrameDrawn drawn = frame_drawn(f, parts_report(*hud.session, f, phase));
    ImGui::Render();
    if (!(drawn == checked)) {
      state.SkipWithError(("a timed frame drew " + frame_drawn_text(drawn) + ", the checked one " +
                           frame_drawn_text(checked))
                              .c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.counters["vertices"] = checked.vertices;
  state.counters["parts"] = parts.shown;
  state.counters["lines_given_way"] = parts.lines_given_way;
  state.SetLabel(std::to_string(parts.shown) + " of " + std::to_string(parts.of) + " parts" +
                 (parts.given_way.empty() ? "" : ", given way: " + parts.given_way));
  ImGui::DestroyContext(context);
}
BENCHMARK(BM_HudDrawEveryPart)
    ->ArgNames({"w", "h", "phase"})
    ->ArgsProduct({{1920}, {1080}, {ROUND_OVER_WATCHING, HEX_CHASE_JUST_DIED}})
    ->ArgsProduct({{1280}, {720}, {ROUND_OVER_WATCHING, HEX_CHASE_JUST_DIED}})
    ->ArgsProduct({{800}, {450}, {ROUND_OVER_WATCHING, HEX_CHASE_JUST_DIED}})
    ->ArgsProduct({{640}, {360}, {ROUND_OVER_WATCHING, HEX_CHASE_JUST_DIED}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm::hud_bench
