// Small model files for the fuzz targets of the two model readers to start
// from: real files of the generator, so the fuzzers begin inside the format.
#include <fstream>
#include <iterator>
#include <vector>

#include "render/character_model.h"
#include "tools/asset_gen/art.h"
#include "tools/asset_gen/asset_gen.h"

namespace qm {

bool asset_gen_fuzz_seeds(const std::string& root, const std::string& folder, std::string* err) {
  const std::string props = folder + "prop_model/";
  const std::string characters = folder + "character_model/";
  if (!art_make_folder(props, err) || !art_make_folder(characters, err)) return false;
  for (const char* name : {"tall_grass", "signpost", "item_stick", "lantern"}) {
    const std::string path = root + "props/" + name + "/" + name + ".qmprop";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
      *err = "can't read " + path;
      return false;
    }
    if (!art_write_bytes(props + name + ".qmprop", bytes, err)) return false;
  }
  CharacterModel small = asset_gen_small_character();
  if (!art_write_bytes(characters + "sketch.qmchar", character_model_encode(small), err)) return false;
  small.clips.clear();
  return art_write_bytes(characters + "sketch_still.qmchar", character_model_encode(small), err);
}

}  // namespace qm
