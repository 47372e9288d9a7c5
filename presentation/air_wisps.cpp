#include "presentation/air_wisps.h"

namespace qm {

uint32_t air_wisps_build(std::span<const AirCurrent>, uint8_t, const AirWispVars&, Vec3, Vec3, float,
                         std::span<AirWisp>, const PropFrustum*) {
  return 0;
}

FallingLeaf leaf_at(uint32_t, int, float, float) { return FallingLeaf{}; }

}  // namespace qm
