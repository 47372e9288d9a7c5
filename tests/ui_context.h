// A Dear ImGui context in the game's own style and font, with no window and
// no renderer: a screen's test draws into its lists and reads them back, and
// input goes in through the IO queue.
#pragma once

#include "core/platform.h"
#include "imgui.h"
#include "ui/ui_style.h"

namespace qm::test {

inline ImGuiContext* ui_context_create(ImVec2 display = ImVec2(1280.0f, 720.0f)) {
  ImGuiContext* context = ImGui::CreateContext();
  ui_apply_style(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
  ImGuiIO& io = ImGui::GetIO();
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60.0f;
  return context;
}

}  // namespace qm::test
