// The per-frame lists of the 3D scene: every other player's body (a skinned
// character, or the grey box when its character is missing), the items in
// their hands and the corpses of the pool. session_render_world calls it
// once per frame after the camera is chosen; the lists keep their capacity.
#pragma once
#include <cstdint>
#include "presentation/character_animator.h"

namespace qm {

struct GameSession;
struct ViewOptions;

// The animation settings the frame's options carry.
CharacterAnimSettings scene_anim_settings(const ViewOptions& options);

// Clears and refills the session's body, character and held draws for
// this frame. alpha is the fraction of the next tick, dt the frame's seconds.
void scene_list_bodies(GameSession& session, float alpha, float dt, const CharacterAnimSettings& anim);

}  // namespace qm
