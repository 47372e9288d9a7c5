#pragma once
// The two generated maps: the self-test's stage and Jungle Village.
#include "tools/asset_gen/map_writer.h"

namespace qm {

GenMap map_test_stage();
GenMap map_jungle_village();

}  // namespace qm
