// Small model files for the fuzz targets of the two model readers to start
// from: real files of the generator, so the fuzzers begin inside the format;
// small pictures for the texture target and the menu picture target, and
// index texts for the characters index target.
#include <stb_image_write.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/character_model.h"
#include "tools/asset_gen/art.h"
#include "tools/asset_gen/asset_gen.h"

namespace qm {

namespace {

// Callback in the form stb_image_write expects: `context` is the vector given to the write call,
// and each chunk the encoder emits is appended in order, so the vector ends up holding the whole
// file.
void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Encodes the image in memory rather than to disk; JPEG uses quality 90, and PNG a row stride of
// width x channels, so `pixels` is read as tightly packed rows.
std::vector<uint8_t> picture_file(const ArtImage& image, bool jpeg) {
  std::vector<uint8_t> out;
  if (jpeg) {
    stbi_write_jpg_to_func(append_bytes, &out, image.width, image.height, image.channels, image.pixels.data(), 90);
  } else {
    stbi_write_png_to_func(append_bytes, &out, image.width, image.height, image.channels, image.pixels.data(),
                           image.width * image.channels);
  }
  return out;
}

// Every byte, whatever its channel, is the top eight bits of art_hash over its index and `seed`,
// so a picture repeats from run to run but differs between seeds; the colour given to art_image is
// overwritten.
ArtImage seed_picture(int width, int height, int channels, uint32_t seed) {
  ArtImage image = art_image(width, height, channels, ArtColor{});
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = static_cast<uint8_t>(art_hash(static_cast<uint32_t>(i), seed, 7) >> 24);
  }
  return image;
}

// The texture target's input (fuzz/prop_image_fuzz.cpp): largest side, cut-off
// x 255, keep-coverage flag, the colour file's length, the colour file, then
// the alpha file.
std::vector<uint8_t> picture_seed(uint8_t side, uint8_t cutoff, bool keep, const std::vector<uint8_t>& colour,
                                  const std::vector<uint8_t>& alpha) {
  std::vector<uint8_t> out = {side, cutoff, static_cast<uint8_t>(keep ? 1 : 0)};
  // The colour file's length is written as four bytes, lowest first: a 300-byte file gives 2C 01
  // 00 00, which marks where the alpha file begins.
  const uint32_t n = static_cast<uint32_t>(colour.size());
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(n >> (8 * b)));
  out.insert(out.end(), colour.begin(), colour.end());
  // The alpha file carries no length and runs to the end, so an empty vector gives a seed with no
  // alpha file.
  out.insert(out.end(), alpha.begin(), alpha.end());
  return out;
}

// One seed per path: colour with its own alpha, colour plus a separate mask, a JPEG alone and a
// JPEG with a mask; side and cut-off each drop to 0 once.
bool write_picture_seeds(const std::string& folder, std::string* err) {
  if (!art_make_folder(folder, err)) return false;
  const std::vector<uint8_t> rgba = picture_file(seed_picture(12, 9, 4, 1), false);
  const std::vector<uint8_t> rgb = picture_file(seed_picture(12, 9, 3, 2), false);
  const std::vector<uint8_t> mask = picture_file(seed_picture(12, 9, 1, 3), false);
  const std::vector<uint8_t> jpeg = picture_file(seed_picture(16, 8, 3, 4), true);
  // The && chain stops at the first failed write, leaving `err` as that call set it.
  return art_write_bytes(folder + "cut_out.bin", picture_seed(8, 128, true, rgba, {}), err) &&
         art_write_bytes(folder + "alpha_file.bin", picture_seed(16, 128, true, rgb, mask), err) &&
         art_write_bytes(folder + "jpeg.bin", picture_seed(3, 0, false, jpeg, {}), err) &&
         art_write_bytes(folder + "jpeg_mask.bin", picture_seed(0, 200, true, jpeg, mask), err);
}

// The menu picture target reads whole files: the kinds the menus ship (a PNG
// with alpha, a JPEG) and the greyscale ones they must also take.
bool write_menu_picture_seeds(const std::string& folder, std::string* err) {
  if (!art_make_folder(folder, err)) return false;
  return art_write_bytes(folder + "alpha.png", picture_file(seed_picture(12, 9, 4, 5), false), err) &&
         art_write_bytes(folder + "grey.png", picture_file(seed_picture(7, 5, 1, 6), false), err) &&
         art_write_bytes(folder + "colour.jpg", picture_file(seed_picture(16, 8, 3, 7), true), err) &&
         art_write_bytes(folder + "grey.jpg", picture_file(seed_picture(8, 16, 1, 8), true), err);
}

bool write_index_seeds(const std::string& root, const std::string& folder, std::string* err) {
  if (!art_make_folder(folder, err)) return false;
  std::ifstream in(root + "characters/characters_index.txt", std::ios::binary);
  const std::vector<uint8_t> shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing file and an empty one both read as no bytes, and both are reported as unreadable.
  if (shipped.empty()) {
    *err = "can't read " + root + "characters/characters_index.txt";
    return false;
  }
  // Covers CRLF and bare LF endings, a trailing space, an empty line, a leading space, a capital,
  // a dot in a name, a commented-out name and a last line without a newline.
  const std::string edges = "# edges\r\nmale_troll \r\n\n Leading\nUpper\nwith.dot\n#male_hunter\nlast";
  return art_write_bytes(folder + "shipped.txt", shipped, err) &&
         art_write_bytes(folder + "edges.txt", std::vector<uint8_t>(edges.begin(), edges.end()), err);
}

}  // namespace

// Copies the .qmprop files from root's props/ folder instead of building them, so the props step
// must already have written them there; a missing or empty file stops the run.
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
  // With the clips cleared, the same model is encoded a second time, giving a seed that has no
  // clips.
  small.clips.clear();
  return art_write_bytes(characters + "sketch_still.qmchar", character_model_encode(small), err) &&
         write_picture_seeds(folder + "prop_image/", err) && write_menu_picture_seeds(folder + "ui_image/", err) &&
         write_index_seeds(root, folder + "characters_index/", err);
}

}  // namespace qm
