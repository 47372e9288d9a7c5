// A menu picture file (wallpaper, logo, portrait) through the menus' loader:
// it gives an RGBA texture of the picture's size, or null after one log line
// naming the file, and the texture it gives frees cleanly.
#include <SDL3/SDL_log.h>
#include <stb_image.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "imgui.h"
#include "ui/ui_style.h"

namespace {

// Pictures whose header claims more pixels than this are left alone: the
// decoder would only be asked for gigabytes, which says nothing about our code.
constexpr long long kMaxPixels = 1 << 20;

int g_lines = 0;
bool g_named = true;
std::string g_path;

void count_line(void*, int, SDL_LogPriority, const char* message) {
  ++g_lines;
  const std::string text = message;
  if (text.rfind("QM-UI-04 the menu wallpaper (" + g_path + ") didn't load: ", 0) != 0) g_named = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ImGuiContext* context = [] {
    SDL_SetLogOutputFunction(count_line, nullptr);
    g_path = "/tmp/qm_ui_image_fuzz_" + std::to_string(::getpid()) + ".bin";
    return ImGui::CreateContext();
  }();
  (void)context;
  int w = 0, h = 0, n = 0;
  if (size > 0 && stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &n) != 0 &&
      static_cast<long long>(w) * h > kMaxPixels) {
    return 0;
  }
  std::FILE* f = std::fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) return 0;

  g_lines = 0;
  g_named = true;
  ImTextureData* tex = qm::ui_image_load(g_path, "QM-UI-04", "the menu wallpaper");
  if (!tex) {
    if (g_lines != 1 || !g_named) __builtin_trap();
    return 0;
  }
  if (g_lines != 0 || tex->Format != ImTextureFormat_RGBA32 || tex->Width <= 0 || tex->Height <= 0 ||
      tex->BytesPerPixel != 4 || !tex->GetPixels()) {
    __builtin_trap();
  }
  // Every pixel is there: touch the last byte.
  const unsigned char* pixels = static_cast<const unsigned char*>(tex->GetPixels());
  volatile unsigned char last = pixels[static_cast<size_t>(tex->Width) * tex->Height * 4 - 1];
  (void)last;
  qm::ui_image_free(tex);
  if (tex) __builtin_trap();
  return 0;
}
