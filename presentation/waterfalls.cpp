#include "presentation/waterfalls.h"

namespace qm {

std::vector<WaterfallFoot> waterfall_feet_from_map(const MapFile&, std::vector<std::string>*) { return {}; }

WaterfallSplash waterfall_splash(const WaterfallFoot&, int, int, float) { return WaterfallSplash{}; }

SplashMote waterfall_splash_particle(const WaterfallSplash&, int) { return SplashMote{}; }

}  // namespace qm
