// Plays bot matches spent dying and spectating, with the eye pushed into
// foliage, props, walls, bodies, smoke, fires and fireworks, and watches every
// frame's GPU work against a deadline:
//
//   qm_frame_soak [--map jungle_village|test|PATH] [--seed N] [--frames N] [--seconds S]
//                 [--weather cycle|summer|wind|winter|rain] [--night 0|1] [--size WxH]
//                 [--stuck S] [--scene-frames N] [--weather-scenes N] [--msaa N] [--report FILE] [--verbose]
//
// Without a display it draws on a windowless device. It prints the
// frame count and the longest frame. A frame still on the GPU after --stuck
// seconds (4 by default) is written out (the camera, every draw with its
// ranges, the particles, the guards' counts) to stderr and to --report, and
// the program ends at once with status 2, as the GPU can't be released.
// Status 1: bad arguments or no game.
#include <SDL3/SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/platform.h"
#include "render/renderer.h"
#include "tools/frame_soak/frame_soak.h"

namespace {

bool read_number(const char* text, double lo, double hi, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(v >= lo && v <= hi)) return false;
  *out = v;
  return true;
}

int usage(const char* why) {
  std::fprintf(stderr,
               "qm_frame_soak: %s\n"
               "usage: qm_frame_soak [--map jungle_village|test|PATH] [--seed N] [--frames N] [--seconds S]\n"
               "                     [--weather cycle|summer|wind|winter|rain] [--night 0|1] [--size WxH]\n"
               "                     [--stuck S] [--scene-frames N] [--weather-scenes N] [--msaa N] [--report FILE] [--verbose]\n",
               why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qm;
  FrameSoakOptions o;
  std::string map = "jungle_village";
  std::string report;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--verbose") {
      o.verbose = true;
      continue;
    }
    if (i + 1 >= argc) return usage(("no value after " + a).c_str());
    const char* v = argv[++i];
    double n = 0.0;
    if (a == "--map") {
      map = v;
    } else if (a == "--report") {
      report = v;
    } else if (a == "--weather") {
      o.weather = v;
      if (o.weather != "cycle" && o.weather != "summer" && o.weather != "wind" && o.weather != "winter" &&
          o.weather != "rain") {
        return usage("--weather takes cycle, summer, wind, winter or rain");
      }
    } else if (a == "--size") {
      unsigned w = 0;
      unsigned h = 0;
      char tail = 0;
      if (std::sscanf(v, "%ux%u%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 4096 || h > 4096) {
        return usage("--size takes WxH, 16 to 4096 each");
      }
      o.width = w;
      o.height = h;
    } else if (!read_number(v, 0.0, 1e12, &n)) {
      return usage(("bad number for " + a).c_str());
    } else if (a == "--seed" && n <= 4294967295.0) {
      o.seed = static_cast<uint32_t>(n);
    } else if (a == "--frames") {
      o.frames = static_cast<uint64_t>(n);
    } else if (a == "--seconds") {
      o.seconds = n;
    } else if (a == "--night" && n <= 1.0) {
      o.night = static_cast<int32_t>(n);
    } else if (a == "--stuck" && n >= 0.1) {
      o.stuck_seconds = n;
    } else if (a == "--scene-frames" && n >= 1.0 && n <= 100000.0) {
      o.frames_per_scene = static_cast<uint32_t>(n);
    } else if (a == "--weather-scenes" && n >= 1.0 && n <= 100000.0) {
      o.scenes_per_weather = static_cast<uint32_t>(n);
    } else if (a == "--msaa" && n <= 8.0) {
      o.msaa = static_cast<int32_t>(n);
    } else {
      return usage(("unknown or out of range: " + a).c_str());
    }
  }
  if (o.frames == 0 && o.seconds <= 0.0) return usage("give --frames or --seconds");
  o.map_path = map.find('/') != std::string::npos ? map : resource_dir() + "maps/" + map + ".map";

  const bool display = std::getenv("SDL_VIDEO_DRIVER") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (!display) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "qm_frame_soak: SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  // On a display, a small hidden window gives the game's own colour format;
  // without one the device starts windowless.
  SDL_Window* window = display ? SDL_CreateWindow("frame soak", 320, 180, SDL_WINDOW_HIDDEN) : nullptr;
  Renderer renderer;
  std::string err;
  const bool started =
      window ? renderer_init(renderer, RenderBackend::VULKAN, false, [window](uint64_t) { return window; })
             : renderer_init_backend(renderer, nullptr, RenderBackend::VULKAN, false, &err);
  if (!started) {
    std::fprintf(stderr, "qm_frame_soak: no Vulkan renderer: %s\n", err.empty() ? SDL_GetError() : err.c_str());
    return 1;
  }
  FrameSoakResult result;
  if (!frame_soak_run(renderer, o, &result, &err)) {
    std::fprintf(stderr, "qm_frame_soak: %s\n", err.c_str());
    return 1;
  }
  std::printf("frames %llu, longest %.1f ms (frame %llu, %s), deaths %llu\n",
              static_cast<unsigned long long>(result.frames), result.longest_ms,
              static_cast<unsigned long long>(result.longest_frame), result.longest_scene.c_str(),
              static_cast<unsigned long long>(result.deaths));
  std::printf("spectating frames by camera mode: free %llu, eyes %llu, behind %llu, their own %llu\n",
              static_cast<unsigned long long>(result.mode_frames[0]),
              static_cast<unsigned long long>(result.mode_frames[1]),
              static_cast<unsigned long long>(result.mode_frames[2]),
              static_cast<unsigned long long>(result.mode_frames[3]));
  std::printf("spectating frames by poke:");
  for (int p = 0; p < SOAK_POKES; ++p) {
    std::printf(" %s %llu", frame_soak_poke_name(static_cast<FrameSoakPoke>(p)),
                static_cast<unsigned long long>(result.poke_frames[p]));
  }
  std::printf("\nframes with the eye in foliage %llu, at night %llu; summer %llu, wind %llu, winter %llu, rain %llu\n",
              static_cast<unsigned long long>(result.eye_in_foliage_frames),
              static_cast<unsigned long long>(result.night_frames),
              static_cast<unsigned long long>(result.weather_frames[0]),
              static_cast<unsigned long long>(result.weather_frames[1]),
              static_cast<unsigned long long>(result.weather_frames[2]),
              static_cast<unsigned long long>(result.weather_frames[3]));
  std::fflush(stdout);
  if (result.stuck) {
    FILE* out = report.empty() ? nullptr : std::fopen(report.c_str(), "w");
    for (const std::string& line : result.stuck_lines) {
      std::fprintf(stderr, "%s\n", line.c_str());
      if (out) std::fprintf(out, "%s\n", line.c_str());
    }
    if (out) std::fclose(out);
    if (!report.empty() && !out) std::fprintf(stderr, "qm_frame_soak: couldn't write %s\n", report.c_str());
    std::fflush(stderr);
    // The device can't be released while it holds the frame.
    std::_Exit(2);
  }
  renderer_shutdown(renderer);
  if (window) SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
