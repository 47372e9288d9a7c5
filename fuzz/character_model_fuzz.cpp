// Character model files from any bytes: the reader gives a model or one
// printable QM-CHAR-02 line, and a model it accepts is written back into a
// file it accepts again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/character_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::CharacterModel model;
  std::string err;
  if (!qm::character_model_decode(data, size, &model, &err)) {
    if (err.rfind("QM-CHAR-02 malformed character model: ", 0) != 0) __builtin_trap();
    for (char c : err) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) __builtin_trap();
    }
    return 0;
  }
  if (model.skin.size() != model.vertices.size()) __builtin_trap();
  for (size_t j = 0; j < model.joints.size(); ++j) {
    if (model.joints[j].parent >= static_cast<int32_t>(j)) __builtin_trap();
  }
  for (const qm::CharacterClip& clip : model.clips) {
    if (clip.keys.size() != static_cast<size_t>(clip.frame_count) * model.joints.size()) __builtin_trap();
    if (!(qm::character_clip_duration(clip) >= 0.0f)) __builtin_trap();
    if (qm::character_find_clip(model, clip.name) < 0) __builtin_trap();
  }
  const std::vector<uint8_t> file = qm::character_model_encode(model);
  qm::CharacterModel again;
  if (!qm::character_model_decode(file.data(), file.size(), &again, &err)) __builtin_trap();
  if (qm::character_model_encode(again) != file) __builtin_trap();
  return 0;
}
