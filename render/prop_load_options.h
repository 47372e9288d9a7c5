// What a new session's props and characters are loaded with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

struct PropLoadOptions {
  std::string props_dir;                 // ends in "/"
  std::string characters_dir;            // ends in "/"
  std::vector<std::string> held_model_names;  // the session adds its own
  uint32_t max_texture_side = 1024;
  float anisotropy = 4.0f;
};

}  // namespace qm
