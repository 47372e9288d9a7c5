// The wildlife's sixteen creatures, built in code as skinned models with no
// clips: the wildlife poses their joints itself every frame.
//
//   CharacterModel fish;  PropImage skin;
//   creature_model(CREATURE_ORANGE_FISH, &fish, &skin);
//
// Each model is put together from a lathe body of elliptic rings, ellipsoids
// and flat polygons, x forward (the head end), y left, z up, near the origin.
// The wildlife poses these skeletons by joint index, so names, order and
// parents are part of the contract (every bind pose is a pure translation):
//   fish:       body > mid > tail
//   birds:      body > wing_l > wing_l_tip, body > wing_r > wing_r_tip
//   butterflies and the bat: body > wing_l, body > wing_r
//   drop:       drop
//   the others: body > head, tail, leg_fl, leg_fr, leg_bl, leg_br (the
//               perching birds' wings are leg_fl / leg_fr, their feet leg_bl / leg_br)
#pragma once

#include <cstdint>

#include "render/character_model.h"
#include "render/prop_image.h"

namespace qm {

enum CreatureSpecies : uint8_t {
  CREATURE_SILVER_FISH = 0,
  CREATURE_ORANGE_FISH = 1,
  CREATURE_DARK_BIRD = 2,
  CREATURE_MACAW = 3,
  CREATURE_RABBIT = 4,
  CREATURE_TURTLE = 5,
  CREATURE_SQUIRREL = 6,
  CREATURE_IGUANA = 7,
  CREATURE_BUTTERFLY = 8,
  CREATURE_BUTTERFLY_2 = 9,  // the butterfly's model in other colours
  CREATURE_RAT = 10,
  CREATURE_SPIDER = 11,
  CREATURE_BAT = 12,
  CREATURE_DROP = 13,  // a glowing drop of water on one joint
  CREATURE_TOUCAN = 14,
  CREATURE_TANAGER = 15,
};
constexpr uint32_t kCreatureSpeciesCount = 16;

// Replaces *model with the species' model and *image with its 64 x 64 RGBA
// texture (level 0 only). `species` must be below kCreatureSpeciesCount.
void creature_model(CreatureSpecies species, CharacterModel* model, PropImage* image);

}  // namespace qm
