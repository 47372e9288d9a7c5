// Prop model files from any bytes: the reader gives a model or one QM-PROP-02
// line, and a model it accepts is written back into a file it accepts again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/prop_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::PropModel model;
  std::string err;
  if (!qm::prop_model_decode(data, size, &model, &err)) {
    if (err.rfind("QM-PROP-02 malformed prop model: ", 0) != 0 || err.find('\n') != std::string::npos) {
      __builtin_trap();
    }
    return 0;
  }
  for (const qm::PropSubmesh& s : model.submeshes) {
    if (s.material >= model.materials.size() || s.first_index + s.index_count > model.indices.size()) __builtin_trap();
  }
  for (uint32_t index : model.indices) {
    if (index >= model.vertices.size()) __builtin_trap();
  }
  const std::vector<uint8_t> file = qm::prop_model_encode(model);
  qm::PropModel again;
  if (!qm::prop_model_decode(file.data(), file.size(), &again, &err)) __builtin_trap();
  if (qm::prop_model_encode(again) != file) __builtin_trap();
  return 0;
}
