#include "diagnostics/diagnostics.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/quit_watch.h"
#include "diagnostics/gpubench.h"
#include "diagnostics/selftest.h"
#include "render/render_backend.h"

namespace qm {

namespace {

// A Linux machine without a desktop (a build server, a remote shell) has no
// display to open; SDL's offscreen video still gives the GPU devices the
// checks draw with. A driver the caller names is always obeyed.
void headless_video_when_no_display() {
#if defined(__linux__)
  if (!std::getenv("SDL_VIDEO_DRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  }
#endif
}

void print_line(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

// The diagnostic modes have nothing to keep: a signal ends them at once with
// status 1 and one line, wherever they are (a check can be stuck on the GPU).
void watch_for_quit(const char* name) {
  // Each line as it comes, also into a file: a run cut short keeps them.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  QuitWatchSetup watch;
  watch.name = name;
  watch.grace_ms = 0;
  watch.saved_status = 1;
  watch.line = print_line;
  quit_watch_start(watch);
}

int selftest_run() {
  headless_video_when_no_display();
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::printf("SELFTEST FAIL: SDL_Init: %s\n", SDL_GetError());
    std::fflush(stdout);
    return 1;
  }
  const int problems = selftest_config_check();
  const bool font = selftest_font_check();
  const int portraits = selftest_portrait_check();
  bool front = problems == 0 && portraits == 4 && font;
  SelftestMaps maps;
  front = selftest_load_maps(&maps) && front;
  BackendTally tally;
  RenderBackend backends[RENDER_BACKENDS_MAX];
  const uint32_t count = render_backends_for_platform(render_platform_current(), backends);
  if (front && count > 0) tally = selftest_backends({backends, count}, maps);
  SDL_Quit();
  return selftest_verdict(front, tally);
}

int gpubench_run() {
  headless_video_when_no_display();
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::printf("GPUBENCH FAIL: SDL_Init: %s\n", SDL_GetError());
    std::fflush(stdout);
    return 1;
  }
  // The world, its buffers and the particle list are large: off the stack.
  auto bench = std::make_unique<Bench>();
  std::string err;
  if (!bench_load(*bench, resource_dir() + "maps/jungle_village.map", &err)) {
    std::printf("GPUBENCH FAIL: Jungle Village doesn't load: %s\n", err.c_str());
    std::fflush(stdout);
    SDL_Quit();
    return 1;
  }
  const std::vector<View> views = bench_views(bench->world);
  const char* shaders_a = std::getenv("QM_GPUBENCH_SHADERS_A");
  RenderBackend backends[RENDER_BACKENDS_MAX];
  const uint32_t count = render_backends_for_platform(render_platform_current(), backends);
  const int timed = bench_backends(*bench, views, {backends, count}, shaders_a ? shaders_a : "");
  SDL_Quit();
  return bench_verdict(timed);
}

}  // namespace

int run_selftest() {
  watch_for_quit("SELFTEST INTERRUPTED");
  const int status = selftest_run();
  quit_watch_stop();
  return status;
}

int run_gpubench() {
  watch_for_quit("GPUBENCH INTERRUPTED");
  const int status = gpubench_run();
  quit_watch_stop();
  return status;
}

}  // namespace qm
