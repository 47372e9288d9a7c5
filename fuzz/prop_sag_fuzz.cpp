// Sag keys from any text: a text the reader takes holds a grid within its
// limits, and bending a small model with it never leaves finite numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "render/prop_sag.h"

namespace {

bool finite(qm::Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qm::PropSag sag;
  if (!qm::prop_sag_parse(text, &sag)) {
    if (!sag.points.empty() || sag.columns != 0) __builtin_trap();
    return 0;
  }
  if (sag.columns < 2 || sag.columns > 256 || sag.rows < 2 || sag.rows > 256) __builtin_trap();
  if (!(sag.cell >= 1.0f && sag.cell <= 128.0f) || !std::isfinite(sag.x0) || !std::isfinite(sag.y0)) {
    __builtin_trap();
  }
  if (sag.points.size() != static_cast<size_t>(sag.columns) * static_cast<size_t>(sag.rows)) __builtin_trap();
  for (const qm::Vec3& p : sag.points) {
    if (!(std::fabs(p.x) <= 1024.0f && std::fabs(p.y) <= 1024.0f && p.z <= 0.0f && p.z >= -1024.0f)) {
      __builtin_trap();
    }
  }

  // A few vertices over the grid, its edges and outside it, under a turned
  // and stretched placement.
  qm::PropModel model;
  const float span = sag.cell * static_cast<float>(sag.columns);
  for (int i = 0; i < 9; ++i) {
    qm::PropVertex v;
    v.position = {sag.x0 + span * (static_cast<float>(i) * 0.15f - 0.1f), sag.y0 + sag.cell * static_cast<float>(i),
                  static_cast<float>(i)};
    v.normal = {0.0f, static_cast<float>(i % 3) - 1.0f, 1.0f};
    model.vertices.push_back(v);
  }
  const qm::PropInstance at = qm::prop_instance({0, 0, 0}, 20, 45, 10, qm::Vec3{0.5f, 2.0f, 1.0f});
  qm::prop_sag_apply(&model, at, sag);
  for (const qm::PropVertex& v : model.vertices) {
    if (!finite(v.position) || !finite(v.normal)) __builtin_trap();
  }
  return 0;
}
