#include "presentation/rain.h"

namespace qm {

void rain_cover_build(const CollisionWorld&, RainCover* out) {
  if (out) *out = RainCover{};
}

uint32_t rain_build(const RainCover&, const RainVars&, Vec3, float, RainPiece*, uint32_t) { return 0; }

uint32_t snow_build(const RainCover&, const SnowVars&, Vec3, float, SnowPiece*, uint32_t) { return 0; }

}  // namespace qm
