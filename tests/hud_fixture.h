// The HUD drawn in a real Dear ImGui frame without a renderer: a session on
// the HUD yard (a wall east of the start, a water tank west, leaves to the
// north-east) with its server started, no bots, the local player a living
// Hunter free to move, the status layers' cvars off, and a camera the test places.
//
// Each draw() ends the last Dear ImGui frame and starts a new one, then draws
// the HUD into the background list. A test draws what it expects into the
// foreground list with the same calls and compares the two (expect_same), or
// counts the vertices of a colour.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/binds.h"
#include "core/client_cvars.h"
#include "core/command.h"
#include "core/config_files.h"
#include "core/frame_stats.h"
#include "imgui.h"
#include "render/world_camera.h"
#include "session/game_session.h"
#include "session/hud_frame.h"
#include "tests/test_paths.h"

namespace qm::test {

class HudFixture : public ::testing::Test {
 protected:
  static constexpr float W = 800.0f;
  static constexpr float H = 600.0f;
  static constexpr uint64_t MS = 1'000'000;
  static constexpr uint64_t START_NS = 50'000'000'000;

  void SetUp() override {
    command_system_init(commands_);
    cvars_ = register_client_cvars(commands_);
    session_ = std::make_unique<GameSession>();
    s().commands = &commands_;
    // The keys the game ships for the buy menu and the camera, which the HUD names.
    binds_register_commands(commands_, binds_);
    command_execute(commands_, "bind b buymenu; bind c thirdperson_toggle");
    s().binds = &binds_;
    s().server.seed_override = 7;
    std::string text;
    ASSERT_TRUE(read_text_file(test_source_dir() + "/tests/maps/hud_yard.map", &text));
    std::string err;
    ASSERT_TRUE(local_server_start(s().server, commands_, text, &err)) << err;
    s().server.bots.clear();
    s().bodies.clear();
    s().server.tick = 1000;
    s().server.player_team = TEAM_HUNTERS;
    s().server.player_vitals = Vitals{100.0f, 100.0f};
    s().server.player_spawn_tick = 0;
    for (const char* name : {"crosshair", "hud_health", "hud_speedometer", "hud_prespeed", "hud_jumpstats",
                             "hud_strafestats", "cl_showfps", "cl_showping", "cl_showpos", "mp_freezetime_hunters",
                             "mp_freezetime_trolls"}) {
      set(name, "0");
    }
    look(Vec3{0.0f, 0.0f, 64.0f}, 0.0f, 0.0f);
    context_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(W, H);
    ImGui::GetIO().Fonts->Build();
    ImGui::NewFrame();
  }

  void TearDown() override {
    ImGui::Render();
    ImGui::DestroyContext(context_);
    if (session_) local_server_stop(s().server);
  }

  GameSession& s() { return *session_; }
  void set(const char* name, const char* text) { cvar_set(commands_.cvars, name, text, {}); }

  // The camera the previous frame stored, which the HUD reads.
  void look(Vec3 eye, float pitch, float yaw) {
    s().camera.eye = eye;
    s().camera.pitch = pitch;
    s().camera.yaw = yaw;
    s().camera.fov = 90.0f;
    s().camera.aspect = W / H;
  }

  void draw(bool in_play = true, const DemoHudPlan& plan = DemoHudPlan{}) {
    ImGui::Render();
    ImGui::NewFrame();
    session_draw_hud(s(), cvars_, stats_, in_play, now_, plan);
  }

  const ImDrawList& got() { return *ImGui::GetBackgroundDrawList(); }
  ImDrawList* want() { return ImGui::GetForegroundDrawList(); }
  ImFont* font() { return ImGui::GetFont(); }

  // Every vertex of the background list equals the foreground list's.
  void expect_same() {
    const ImDrawList& a = got();
    const ImDrawList& b = *want();
    ASSERT_EQ(a.VtxBuffer.Size, b.VtxBuffer.Size);
    for (int i = 0; i < a.VtxBuffer.Size; ++i) {
      ASSERT_NEAR(a.VtxBuffer[i].pos.x, b.VtxBuffer[i].pos.x, 1e-3f) << "vertex " << i;
      ASSERT_NEAR(a.VtxBuffer[i].pos.y, b.VtxBuffer[i].pos.y, 1e-3f) << "vertex " << i;
      ASSERT_EQ(a.VtxBuffer[i].col, b.VtxBuffer[i].col) << "vertex " << i;
    }
  }

  // Vertices of the background list in exactly this colour.
  int count(uint32_t colour) {
    int n = 0;
    for (const ImDrawVert& v : got().VtxBuffer) n += v.col == colour;
    return n;
  }
  // Vertices whose colour has this red, green and blue, any alpha.
  int count_rgb(uint32_t colour) {
    int n = 0;
    for (const ImDrawVert& v : got().VtxBuffer) n += (v.col & 0xFFFFFFu) == (colour & 0xFFFFFFu) && (v.col >> 24) != 0;
    return n;
  }

  // Where the HUD projects a point this frame.
  bool project(Vec3 p, ScreenPoint* out) {
    CameraView camera = s().camera;
    WorldVertexUniforms vertex;
    WorldFragmentUniforms fragment;
    world_uniforms(camera, &vertex, &fragment);
    return to_screen(vertex.view_projection.m, ImGui::GetMainViewport(), p, out);
  }

  // Expected drawing, into the foreground list.
  void want_text(float size, ImVec2 at, uint32_t colour, const char* text, float shadow = 0.0f, int alpha = 0) {
    if (shadow != 0.0f) want()->AddText(font(), size, ImVec2(at.x + shadow, at.y + shadow), hud_rgba(0, 0, 0, alpha), text);
    want()->AddText(font(), size, at, colour, text);
  }
  ImVec2 text_size(float size, const char* text) { return font()->CalcTextSizeA(size, 1e30f, 0.0f, text); }
  void want_screen(uint32_t colour) { want()->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), colour); }

  ServerBot& add_bot(uint32_t id, Vec3 origin, Team team = TEAM_TROLLS, const char* name = "Bot") {
    ServerBot bot;
    bot.id = id;
    bot.name = name;
    bot.team = team;
    bot.move.origin = origin;
    s().server.bots.push_back(bot);
    BodyRecord record;
    record.id = id;
    record.previous.origin = origin;
    record.current.origin = origin;
    s().bodies.push_back(record);
    return s().server.bots.back();
  }

  CommandSystem commands_;
  ClientCvars cvars_;
  Binds binds_;
  FrameStats stats_;
  std::unique_ptr<GameSession> session_;
  uint64_t now_ = START_NS;
  ImGuiContext* context_ = nullptr;
};

}  // namespace qm::test
