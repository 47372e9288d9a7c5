// Picture files made in memory and a scratch folder to put them in, for the
// tests that load textures from disk.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qm {

inline void picture_append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

inline std::vector<uint8_t> png_file(int width, int height, int channels, const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> out;
  stbi_write_png_to_func(picture_append, &out, width, height, channels, pixels.data(), width * channels);
  return out;
}

inline std::vector<uint8_t> jpeg_file(int width, int height, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> out;
  stbi_write_jpg_to_func(picture_append, &out, width, height, 3, rgb.data(), 95);
  return out;
}

// A folder of its own that goes away with the test; `path` ends in a slash.
struct ScratchFolder {
  std::string path;
  explicit ScratchFolder(const char* prefix) {
    path = (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
    if (mkdtemp(path.data()) == nullptr) std::abort();
    path += "/";
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  void write(const std::string& file, const std::vector<uint8_t>& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path + file).parent_path());
    std::ofstream(path + file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
  }
  void write_text(const std::string& file, const std::string& text) const {
    write(file, std::vector<uint8_t>(text.begin(), text.end()));
  }
};

// What SDL says when a file isn't there, for the line a loader passes on.
inline std::string sdl_text_for_missing(const std::string& path) {
  size_t size = 0;
  void* bytes = SDL_LoadFile(path.c_str(), &size);
  EXPECT_EQ(bytes, nullptr) << path;
  SDL_free(bytes);
  return SDL_GetError();
}

}  // namespace qm
