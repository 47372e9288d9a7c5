#pragma once
// The parts of the art generator. Each writes its files below `root` (the
// resource folder, ending in "/") and returns false with one line in *err
// when a file can't be written.
#include <string>

namespace qm {

bool asset_gen_props(const std::string& root, std::string* err);
bool asset_gen_characters(const std::string& root, std::string* err);
bool asset_gen_weather(const std::string& root, std::string* err);
bool asset_gen_maps(const std::string& root, std::string* err);

}  // namespace qm
