// The wildlife drawn: the creatures near enough and in view get a
// procedural pose (every wing beat, stride and head turn a formula of their
// own state and clock; no clips), a placement and their joint matrices,
// listed by species for the world renderer; fireflies become glowing points
// that the session draws and of which the nearest light the scene.
//
//   int n = wildlife_firefly_motes(w, eye, motes, 256);   // at night
//   wildlife_update(w, dt);
//   wildlife_collect(w, models, frustum, eye);            // models: 16, by species
//   for (uint32_t i = 0; i < w.drawn; ++i)
//     draw(models[w.drawn_species[i]], &w.joints[w.drawn_first[i]]);
//
// Drawing allocates nothing: wildlife_build sized the output once.
#pragma once

#include "core/vec3.h"
#include "presentation/character_pose.h"
#include "presentation/wildlife.h"
#include "render/character_model.h"
#include "render/prop_cull.h"

namespace qm {

// One glowing firefly as the session draws it.
struct FireflyMote {
  Vec3 pos;
  float glow = 0.0f;      // 0.08 .. 1
  float heading = 0.0f;   // degrees
  float distance = 0.0f;  // from the eye
};

// Rewrites w's draw output (drawn, drawn_species, drawn_first, joints) for
// the view: creatures within their group's distance of the eye and inside
// the frustum, each posed with `models` (16, indexed by species). A creature
// takes its group's fixed stride of joint slots (fish 3, birds 5, walkers 7,
// butterflies and bats 3, drops 1, peeking squirrels 7) and never more, whatever
// its model holds.
void wildlife_collect(Wildlife& w, const CharacterModel* models, const PropFrustum& frustum, Vec3 eye);

// At night, up to `max` fireflies within 3200 units of the eye, in order;
// returns how many were written (0 by day or for max 0 or less).
int wildlife_firefly_motes(const Wildlife& w, Vec3 eye, FireflyMote* out, int max);

// A firefly's brightness now: never below 0.08; a pulsing one swells to
// 0.7 once a period, a flashing one rises to 1 within 0.12 s and fades.
float firefly_glow(const WildlifeFirefly& f);

// The bind pose of a creature (or any) model as local keys: pure
// translations from each joint's parent.
void creature_rest_pose(const CharacterModel& model, CharacterPose* out);

}  // namespace qm
