// Props and characters from the game's folders: the generated ones load with
// finished textures, and every way a model can be missing or broken gives its
// one line.
#include "render/model_files.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/platform.h"
#include "tests/picture_files.h"

namespace qm::model_files_test {
namespace {

using Bytes = std::vector<uint8_t>;

// A square picture of one value in every channel.
Bytes flat_png(int side, int channels, uint8_t value) {
  // Builds side*side*channels bytes, all equal to value, and hands them to png_file as a side by
  // side picture; for example side 8 with 3 channels gives 192 bytes, and the cast to size_t makes
  // the product in size_t.
  return png_file(side, side, channels, Bytes(static_cast<size_t>(side) * side * channels, value));
}

// One triangle drawn once per material.
PropModel triangle_model(const std::vector<PropMaterial>& materials) {
  // Vertex 0 keeps its default position while vertices 1 and 2 sit on the x and y axes, so the one
  // variant's bounds_max of (1, 1, 0) covers the triangle.
  PropModel model;
  model.materials = materials;
  model.vertices.resize(3);
  model.vertices[1].position = {1.0f, 0.0f, 0.0f};
  model.vertices[2].position = {0.0f, 1.0f, 0.0f};
  PropVariant variant;
  variant.name = "default";
  variant.bounds_max = {1.0f, 1.0f, 0.0f};
  // Each material m gets its own submesh {m, 3*m, 3} and another copy of indices 0, 1, 2, so
  // submesh m starts at index 3m; two materials give indices 0,1,2,0,1,2 and submeshes starting at
  // 0 and 3.
  for (uint32_t m = 0; m < materials.size(); ++m) {
    model.submeshes.push_back({m, 3 * m, 3});
    model.indices.insert(model.indices.end(), {0, 1, 2});
  }
  variant.submesh_count = static_cast<uint32_t>(materials.size());
  // Each submesh is one triangle, so the triangle count equals the submesh count.
  variant.triangle_count = variant.submesh_count;
  model.variants.push_back(variant);
  return model;
}

// These tests treat bit 1 of flags as a cut-out, which is then checked for coverage and paired
// with an alpha texture.
PropMaterial material(const std::string& texture, uint32_t flags = 0, const std::string& alpha = "") {
  PropMaterial m;
  m.texture = texture;
  m.alpha_texture = alpha;
  m.flags = flags;
  return m;
}

// One triangle over three skinned vertices with a single root joint and no clips, which is just
// enough for the encoder and the file loader.
CharacterModel small_character(const std::string& texture) {
  CharacterModel model;
  model.texture = texture;
  model.bounds_max = {1.0f, 1.0f, 1.0f};
  model.vertices.resize(3);
  model.skin.resize(3);
  model.indices = {0, 1, 2};
  CharacterJoint root;
  root.name = "root";
  model.joints.push_back(root);
  return model;
}

// Counts mip levels by halving the larger side down to 1 and adding the top level, with integer
// division; 8 gives 8, 4, 2, so 4 levels; 4 gives 3; 6 gives 6, 3, so 3.
uint32_t levels_for(uint32_t width, uint32_t height) {
  uint32_t levels = 1;
  for (uint32_t side = std::max(width, height); side > 1; side /= 2) ++levels;
  return levels;
}

// A finished texture has a nonzero width, a larger side no greater than max_side, and a full mip
// chain down to 1.
void expect_finished(const PropImage& image, uint32_t max_side, const std::string& what) {
  EXPECT_GT(image.width, 0u) << what;
  EXPECT_LE(std::max(image.width, image.height), max_side) << what;
  EXPECT_EQ(image.levels.size(), levels_for(image.width, image.height)) << what;
}

TEST(PropFileSource, LoadsEveryGeneratedPropWithFinishedTextures) {
  const std::string props = resource_dir() + "props/";
  ASSERT_TRUE(std::filesystem::is_directory(props)) << props;
  // Each prop is loaded twice, once with a large limit and once with a small one, so textures that
  // have to be shrunk are checked as well.
  for (const uint32_t max_side : {1024u, 64u}) {
    const PropModelSource source = prop_file_source(props, max_side);
    size_t loaded = 0, cut_outs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(props)) {
      // Every entry in the props folder is treated as a model name, so the folder must hold only
      // model folders for these asserts to pass.
      const std::string name = entry.path().filename().string();
      PropModel model;
      std::vector<PropImage> images(3);  // stale, to be replaced
      std::string err;
      ASSERT_TRUE(source(name, &model, &images, &err)) << err;
      // Because the sizes must match exactly, the three stale entries can't have been kept
      // alongside the new images.
      ASSERT_EQ(images.size(), model.materials.size()) << name;
      ++loaded;
      for (size_t m = 0; m < images.size(); ++m) {
        const std::string what = name + " " + model.materials[m].texture;
        expect_finished(images[m], max_side, what);
        const PropMaterial& material = model.materials[m];
        if ((material.flags & 1) == 0) continue;
        // A cut-out keeps about its coverage where the level has pixels enough to say.
        ++cut_outs;
        const float target = prop_image_coverage(images[m], 0, material.alpha_cutoff);
        EXPECT_GT(target, 0.0f) << what;
        for (uint32_t k = 1; k < images[m].levels.size(); ++k) {
          // Stops once a level has fewer than 256 pixels: in a 64x64 image, level 2 (16x16 = 256)
          // is still checked and level 3 (8x8 = 64) ends the loop.
          if ((images[m].width >> k) * (images[m].height >> k) < 256) break;
          EXPECT_NEAR(prop_image_coverage(images[m], k, material.alpha_cutoff), target, 0.2f)
              << what << " level " << k;
        }
      }
    }
    // Both limits must load the same number of props, at least 17, and at least one of them must
    // be a cut-out.
    EXPECT_GE(loaded, 17u);
    EXPECT_GT(cut_outs, 0u);
  }
}

TEST(PropFileSource, ReadsTheModelAndItsTexturesFromTheFolderOfItsName) {
  ScratchFolder data("qm_model_files");
  data.write("props/rock/rock.qmprop", prop_model_encode(triangle_model({material("stone.png", 1, "mask.png")})));
  data.write("props/rock/stone.png", flat_png(8, 3, 90));
  data.write("props/rock/mask.png", flat_png(8, 1, 200));
  data.write("props/stone.png", flat_png(8, 3, 10));  // not the rock's folder
  PropModel model;
  std::vector<PropImage> images;
  std::string err;
  // The 8x8 pictures are loaded with a largest side of 4, so the finished image has levels of 4, 2
  // and 1.
  ASSERT_TRUE(prop_file_source(data.path + "props/", 4)("rock", &model, &images, &err)) << err;
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].width, 4u) << "finished to the largest side given";
  EXPECT_EQ(images[0].levels.size(), 3u);
  // The red value of 90 comes from the stone.png in rock/ and not from the one holding 10 in
  // props/. The alpha value sits at byte 3, so the pixels are four bytes each.
  EXPECT_EQ(images[0].pixels[0], 90);
  EXPECT_EQ(images[0].pixels[3], 200) << "alpha from the single-channel file";
}

TEST(PropFileSource, EachFailureGivesItsLine) {
  ScratchFolder data("qm_model_files");
  const std::string props = data.path + "props/";
  data.write("props/two/two.qmprop", prop_model_encode(triangle_model({material("a.png"), material("b.png")})));
  data.write("props/two/a.png", flat_png(4, 3, 1));
  // The first material is tried first: broken and missing, only the first is reported.
  data.write("props/both/both.qmprop", prop_model_encode(triangle_model({material("bad.png"), material("b.png")})));
  // Three bytes that aren't a picture of any known type.
  data.write("props/both/bad.png", {1, 2, 3});
  // A cut-out whose colour texture exists but whose alpha texture doesn't, so the alpha file is
  // the one reported.
  data.write("props/mask/mask.qmprop", prop_model_encode(triangle_model({material("a.png", 1, "nomask.png")})));
  data.write("props/mask/a.png", flat_png(4, 3, 1));
  Bytes broken = prop_model_encode(triangle_model({material("a.png")}));
  broken[4] = 2;  // version 2
  data.write("props/broken/broken.qmprop", broken);
  // A model the ../ name would reach, outside the props folder.
  data.write("outside.qmprop", prop_model_encode(triangle_model({material("a.png")})));
  data.write("outside/a.png", flat_png(4, 3, 1));

  std::string version_line;
  PropModel scratch;
  // The expected version error is taken from the decoder itself, so the file source only has to
  // add the file name in parentheses.
  ASSERT_FALSE(prop_model_decode(broken.data(), broken.size(), &scratch, &version_line));

  struct Case {
    std::string name;
    std::string line;
  };
  // Missing-file texts come from sdl_text_for_missing, so they follow what SDL reports on this
  // platform. Refused names are printed as given, except that the newline becomes ?, and the empty
  // name leaves two spaces.
  const Case cases[] = {
      {"nothing", "QM-PROP-01 prop nothing isn't in the game data (" + props + "nothing/nothing.qmprop): " +
                      sdl_text_for_missing(props + "nothing/nothing.qmprop")},
      {"broken", version_line + " (broken.qmprop)"},
      {"two", "QM-PROP-03 prop two: can't read b.png: " + sdl_text_for_missing(props + "two/b.png")},
      {"both", "QM-PROP-03 prop both: bad.png: unknown image type"},
      {"mask", "QM-PROP-03 prop mask: can't read nomask.png: " + sdl_text_for_missing(props + "mask/nomask.png")},
      // Names that aren't model names never reach the disk.
      {"../outside", "QM-PROP-01 prop ../outside isn't in the game data (not a model name)"},
      {"two/../two", "QM-PROP-01 prop two/../two isn't in the game data (not a model name)"},
      {"two.old", "QM-PROP-01 prop two.old isn't in the game data (not a model name)"},
      {"Two", "QM-PROP-01 prop Two isn't in the game data (not a model name)"},
      {"", "QM-PROP-01 prop  isn't in the game data (not a model name)"},
      {"a\nb", "QM-PROP-01 prop a?b isn't in the game data (not a model name)"},
  };
  const PropModelSource source = prop_file_source(props, 1024);
  for (const Case& c : cases) {
    PropModel model;
    std::vector<PropImage> images;
    std::string err;
    EXPECT_FALSE(source(c.name, &model, &images, &err)) << c.name;
    EXPECT_EQ(err, c.line) << c.name;
  }
  // The reach-out name points at a real model: it is the name rule that refuses it.
  EXPECT_TRUE(std::filesystem::exists(props + "../outside/../outside.qmprop"));
}

TEST(CharacterIndex, GeneratedCharactersInFileOrder) {
  // The names come out in the order the index file lists them, not sorted.
  EXPECT_EQ(character_index(resource_dir() + "characters/"),
            (std::vector<std::string>{"male_troll", "female_troll", "male_hunter", "female_hunter"}));
}

TEST(CharacterIndex, LinesTakenAndSkipped) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> names;
  };
  // Only lowercase letters, digits, _ and - are taken. Trailing spaces and carriage returns are
  // trimmed, but a trailing tab or a leading space drops the line. A name is kept twice if it is
  // listed twice, and a 48-character name is dropped while a 47-character one is kept.
  const Case cases[] = {
      {"trailing spaces and carriage returns", "troll \r\nhunter\r \r\n", {"troll", "hunter"}},
      {"no newline at the end", "a\nb", {"a", "b"}},
      {"comments and blank lines", "# list\n\n   \n#troll\ntroll\n", {"troll"}},
      {"upper case, dots, leading space, tab", "Troll\ntroll.v2\n troll\ntroll\t\nok_1-b\n", {"ok_1-b"}},
      {"a name twice", "troll\ntroll\n", {"troll", "troll"}},
      {"48 characters", std::string(48, 'a') + "\n" + std::string(47, 'b'), {std::string(47, 'b')}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    ScratchFolder data("qm_model_files");
    data.write_text("characters_index.txt", c.text);
    EXPECT_EQ(character_index(data.path), c.names) << c.what;
  }
  // A folder with no characters_index.txt gives an empty list rather than a failure.
  ScratchFolder empty("qm_model_files");
  SDL_ClearError();
  EXPECT_TRUE(character_index(empty.path).empty());
}

TEST(CharacterFileLoad, LoadsEveryGeneratedCharacterWithItsTexture) {
  const std::string folder = resource_dir() + "characters/";
  for (const std::string& name : character_index(folder)) {
    CharacterModel model;
    PropImage image;
    std::string err;
    ASSERT_TRUE(character_file_load(folder, name, 256, &model, &image, &err)) << err;
    EXPECT_FALSE(model.joints.empty()) << name;
    EXPECT_FALSE(model.clips.empty()) << name;
    expect_finished(image, 256, name);
  }
}

TEST(CharacterFileLoad, EachFailureGivesItsLine) {
  ScratchFolder data("qm_model_files");
  data.write("good/good.qmchar", character_model_encode(small_character("skin.png")));
  data.write("good/skin.png", flat_png(16, 3, 40));
  data.write("bare/bare.qmchar", character_model_encode(small_character("skin.png")));
  Bytes broken = character_model_encode(small_character("skin.png"));
  // One byte is cut off the end, so the decoder must refuse the file as too short. Its own message
  // is kept to build the expected line.
  broken.resize(broken.size() - 1);
  data.write("broken/broken.qmchar", broken);

  std::string short_line;
  CharacterModel scratch;
  ASSERT_FALSE(character_model_decode(broken.data(), broken.size(), &scratch, &short_line));

  CharacterModel model;
  PropImage image;
  std::string err;
  // The 16x16 skin is finished to a largest side of 8, so its levels are 8, 4, 2 and 1.
  ASSERT_TRUE(character_file_load(data.path, "good", 8, &model, &image, &err)) << err;
  EXPECT_EQ(image.width, 8u);
  EXPECT_EQ(image.levels.size(), 4u);

  struct Case {
    std::string name;
    std::string line;
  };
  const Case cases[] = {
      {"nobody", "QM-CHAR-01 character nobody isn't in the game data (" + data.path + "nobody/nobody.qmchar): " +
                     sdl_text_for_missing(data.path + "nobody/nobody.qmchar")},
      {"broken", short_line + " (broken.qmchar)"},
      {"bare", "QM-CHAR-03 character bare: can't read skin.png: " + sdl_text_for_missing(data.path + "bare/skin.png")},
      {"../good", "QM-CHAR-01 character ../good isn't in the game data (not a model name)"},
  };
  for (const Case& c : cases) {
    // The same model, image and err are reused across cases, so each failure must overwrite err.
    EXPECT_FALSE(character_file_load(data.path, c.name, 1024, &model, &image, &err)) << c.name;
    EXPECT_EQ(err, c.line) << c.name;
  }
}

}  // namespace
}  // namespace qm::model_files_test
