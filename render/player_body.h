// The grey-box player body: boxes for legs, torso, head and visor, built in
// code with its own 16 x 16 texture, so a player can always be drawn, even
// when no skinned character is (a missing model, a failed pipeline).
//
//   PropModel body;  std::vector<PropImage> images;
//   player_body_model(&body, &images);   // variant 0 "stand", 1 "duck"
//
// The body faces +x (the visor side) and stands on z = 0.
#pragma once

#include <vector>

#include "render/prop_image.h"
#include "render/prop_model.h"

namespace qm {

// Replaces *model with the body and *images with exactly its one texture.
void player_body_model(PropModel* model, std::vector<PropImage>* images);

}  // namespace qm
