#include "tools/asset_gen/asset_gen.h"

namespace qm {

bool asset_gen_weather(const std::string&, std::string*) { return true; }

}  // namespace qm
