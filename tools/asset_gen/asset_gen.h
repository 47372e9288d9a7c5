#pragma once
// The parts of the art generator. Each writes its files below `root` (the
// resource folder, ending in "/") and returns false with one line in *err
// when a file can't be written.
#include <string>

#include "render/character_model.h"

namespace qm {

bool asset_gen_props(const std::string& root, std::string* err);
bool asset_gen_characters(const std::string& root, std::string* err);
bool asset_gen_weather(const std::string& root, std::string* err);
bool asset_gen_maps(const std::string& root, std::string* err);
bool asset_gen_menu_art(const std::string& root, std::string* err);

// Seeds for the model readers' fuzz targets, written below `folder` (ending
// in "/") as prop_model/ and character_model/: a few of the smallest props
// already written below `root`, and a sketch of a character.
bool asset_gen_fuzz_seeds(const std::string& root, const std::string& folder, std::string* err);
CharacterModel asset_gen_small_character();

}  // namespace qm
