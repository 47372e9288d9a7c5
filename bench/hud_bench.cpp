// One HUD frame with the screen and world layers all busy: the eye in water
// and smoke, both vignettes, two rockets in flight and four bursting, 256 hit
// particles, 16 marks, 32 players on the screen with a name over one, the
// flashes, the fade and the pad label. The goal is under 0.5 ms of CPU a
// frame for session_draw_hud alone (Dear ImGui's own frame steps are not
// counted).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/client_cvars.h"
#include "core/command.h"
#include "core/config_files.h"
#include "core/frame_stats.h"
#include "imgui.h"
#include "session/game_session.h"
#include "sim/hex.h"
#include "sim/item_world.h"
#include "sim/items.h"
#include "tests/test_paths.h"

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

}  // namespace
}  // namespace qm::hud_bench
