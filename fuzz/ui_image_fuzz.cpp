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

#include "fuzz/fuzz_file.h"
#include "imgui.h"
#include "ui/ui_style.h"

namespace {

// Pictures whose header claims more pixels than this are left alone: the
// decoder would only be asked for gigabytes, which says nothing about our code.
constexpr long long kMaxPixels = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ImGuiContext* context = [] {
    qm::fuzz_file_begin("ui_image", ".bin");
    return ImGui::CreateContext();
  }();
  (void)context;
  int w = 0, h = 0, n = 0;
  if (size > 0 && stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &n) != 0 &&
      static_cast<long long>(w) * h > kMaxPixels) {
    return 0;
  }
  if (!qm::fuzz_file_write(data, size)) return 0;
  const qm::FuzzFile& file = qm::fuzz_file();
  qm::fuzz_file_expect("QM-UI-04 the menu wallpaper (" + file.path + ") didn't load: ");
  ImTextureData* tex = qm::ui_image_load(file.path, "QM-UI-04", "the menu wallpaper");
  if (!tex) {
    if (file.lines != 1 || !file.named) __builtin_trap();
    return 0;
  }
  if (file.lines != 0 || tex->Format != ImTextureFormat_RGBA32 || tex->Width <= 0 || tex->Height <= 0 ||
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
