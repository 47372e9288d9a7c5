// Events pushed to a started game as SDL delivers them, and its pointer moved
// as a player's hand moves it: for the tests that steer the real screens,
// on an X server of their own (x_server.h), where no other test's window
// takes the pointer or the focus.
//
//   at_ = test::app_pointer_move(*app_, ImVec2(640, 360));  // then a click there
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "app/app.h"
#include "imgui.h"

namespace qm::test {

inline void app_event_push(SDL_Event e) {
  e.common.timestamp = SDL_GetTicksNS();
  ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
}

// Moves the pointer to `at` in whole pixels (the X server's pointer has no
// fractions) and runs the game's frames until it reads it there; where it
// went.
inline ImVec2 app_pointer_move(App& app, ImVec2 at) {
  at = ImVec2(std::floor(at.x), std::floor(at.y));
  SDL_WarpMouseInWindow(app.window, at.x, at.y);
  SDL_Event e = {};
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = SDL_GetWindowID(app.window);
  e.motion.x = at.x;
  e.motion.y = at.y;
  app_event_push(e);
  // While the window has the focus, Dear ImGui's platform layer also reads
  // the pointer from the X server, which lags the warp by as long as the
  // X server waits for a core on a loaded machine: a deadline, not a count
  // of frames.
  const ImGuiIO& io = ImGui::GetIO();
  const uint64_t deadline = SDL_GetTicks() + 30000;
  do {
    app_frame(app);
    if (std::abs(io.MousePos.x - at.x) < 0.5f && std::abs(io.MousePos.y - at.y) < 0.5f) return at;
    SDL_Delay(5);
  } while (SDL_GetTicks() < deadline);
  ADD_FAILURE() << "in 30 s the game's pointer didn't reach " << at.x << "," << at.y << " but stayed at "
                << io.MousePos.x << "," << io.MousePos.y;
  return at;
}

}  // namespace qm::test
