#pragma once
// Assembling generated props: each variant is a list of parts, each part a
// mesh drawn with one material. The assembled model keeps every variant's
// submeshes together, as the file wants, and its box fitted to its parts.
#include <string>
#include <vector>

#include "render/prop_model.h"
#include "tools/asset_gen/art.h"

namespace qm {

struct PropPart {
  uint32_t material = 0;
  ArtMesh mesh;
};

struct PropVariantBuild {
  std::string name;
  std::vector<PropPart> parts;  // parts without triangles are skipped
};

PropModel prop_assemble(const std::vector<PropMaterial>& materials, const std::vector<PropVariantBuild>& variants,
                        float draw_distance);

// Writes props/<name>/<name>.qmprop after reading the bytes back through the
// game's reader, so a broken model fails the build instead of the game.
bool prop_write(const std::string& root, const std::string& name, const PropModel& model, std::string* err);

// The atlas every prop colours its faces from; swatch numbers below.
ArtImage prop_atlas();
enum PropSwatch : int {
  kBark, kDarkBark, kPlank, kDarkWood, kIron, kRope, kStone, kDarkStone,
  kMoss, kLeaf, kLightLeaf, kRed, kOrange, kOchre, kCream, kPaper,
  kBlack, kPurple, kCrimson, kBone, kYellow, kBlueGlass, kDirt, kCanvas,
  kEmber, kGreyCloth, kWhite, kGreenGlass, kStraw, kRust, kSlate, kClay,
};
// The glowing atlas (flag bit 1 materials): runes, flames, lantern light.
ArtImage prop_glow_atlas();
enum PropGlow : int { kGlowPurple, kGlowRed, kGlowLamp, kGlowFire, kGlowEmber };

}  // namespace qm
