/*
 * Writes the two generated maps as text into maps/ under the root, creating that folder first.
 * Each map is turned into text by gen_map_text and written in binary mode. The first failure stops
 * the rest and leaves a message in `err`.
 */
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/asset_gen/asset_gen.h"
#include "tools/asset_gen/maps.h"

namespace qm {

namespace {

bool write_map(const std::string& path, const GenMap& map, std::string* err) {
  const std::string text = gen_map_text(map);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *err = "can't write " + path;
    return false;
  }
  // A short write is noted here, but fclose still runs before it is reported.
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !ok) {
    *err = "can't write " + path;
    return false;
  }
  return true;
}

}  // namespace

bool asset_gen_maps(const std::string& root, std::string* err) {
  const std::string dir = root + "maps/";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    *err = "can't make " + dir + ": " + ec.message();
    return false;
  }
  return write_map(dir + "test.map", map_test_stage(), err) &&
         write_map(dir + "jungle_village.map", map_jungle_village(), err);
}

}  // namespace qm
