// The generated props, each written to props/<model>/<model>.qmprop with its
// textures. Models stand on z = 0 at their origin unless noted; variant 0 is
// listed first (an empty "variant" key picks it).
//
//   model              variants                  notes
//   item_stick         default                   held: grip at the origin, along +x
//   item_firework      default                   held: a rocket with a fuse
//   item_medicine      default                   held: a bottle with a red cross
//   item_smoke         default                   held: a round bomb
//   hex_obelisk        default                   cursed, about 80 tall, inside 48 x 48
//   hex_runestone      default                   cursed
//   hex_candle_shrine  default                   cursed
//   hex_bonfire        default                   cursed
//   hex_skull_ruins    default                   cursed
//   tree_jungle        default tall young        about 300 / 420 / 200 tall, cut-out leaves
//   tree_palm          default bent              about 320 tall, cut-out fronds
//   fern               default wide              about 40 tall, cut-out
//   tall_grass         default clump             about 48 tall, cut-out
//   rock               small medium large flat   about 24 / 64 / 150 / 100 x 20
//   crate              default stack open        40 cube; stack two high; open has no lid
//   barrel             default tipped            40 tall; tipped lies along x
//   fence              default broken post       panel 64 along y, 40 tall
//   lantern            default hanging           24 tall; hanging hangs below the origin
//   signpost           default                   64 tall, board facing +x
//   windmill_sails     default                   spinner: hub at the origin, sails in the
//                                                y-z plane, radius 96, turns about x
#include <cmath>

#include "tools/asset_gen/art.h"
#include "tools/asset_gen/asset_gen.h"
#include "tools/asset_gen/prop_build.h"

namespace qm {

namespace {

// Material lists. Every prop's own atlas is "<name>.jpg"; leaves carry their
// coverage in a single-channel file, ground plants in the PNG's own alpha.
PropMaterial atlas_material(const std::string& name) { return {name + ".jpg", "", 0, 0.5f}; }
// Every material list that carries the glow sheet puts it second, after the model's own atlas; the
// parts built with a leading 1 below sit in those same models.
PropMaterial glow_material() { return {"glow.png", "", 2, 0.5f}; }
// Colour and coverage come from two files; asset_gen_props writes both leaves.jpg and
// leaves_alpha.png whenever it meets this texture.
PropMaterial leaves_material() { return {"leaves.jpg", "leaves_alpha.png", 1, 0.5f}; }
// Fern and grass use this as their only material, so their parts carry index 0; the sheets
// paint_plant makes hold their coverage in a fourth channel.
PropMaterial plant_material(const std::string& file) { return {file, "", 1, 0.4f}; }

// `name` is both the prop's folder and the stem of its atlas file: asset_gen_props writes the
// atlas only when a texture equals name + ".jpg".
struct PropFile {
  std::string name;
  PropModel model;
};

// The swatch constants name cells of the shared atlas; every mesh below picks its colours through
// this call.
ArtUv cell(int swatch) { return art_cell(swatch); }

// --- held items ------------------------------------------------------------------

PropModel make_stick() {
  // The shaft runs from x -7 to 32 and narrows to 1.0 at the tip; a knot sits at x 17.
  PropPart wood{0, {}};
  art_tube(&wood.mesh, {-7, 0, 0}, {8, 0, 0}, 1.5f, 1.4f, 6, cell(kDarkWood));
  art_tube(&wood.mesh, {8, 0, 0}, {32, 0.6f, 0.8f}, 1.4f, 1.0f, 6, cell(kPlank));
  art_ball(&wood.mesh, {17, 0, 1.2f}, {1.2f, 1.0f, 1.0f}, 5, 3, cell(kBark));
  PropPart grip{0, {}};
  // The rope grip spans x -4 to 4 around the origin at radius 1.75, just outside the wood's 1.5,
  // so it wraps the handle.
  art_tube(&grip.mesh, {-4, 0, 0}, {4, 0, 0}, 1.75f, 1.75f, 6, cell(kRope));
  return prop_assemble({atlas_material("item_stick")}, {{"default", {wood, grip}}}, 2048.0f);
}

PropModel make_firework() {
  PropPart body{0, {}};
  // The body runs from x -6 to 12; the paper band is 0.15 wider than the body, and the nose cone
  // tapers from 12 to 18 down to radius 0.
  art_tube(&body.mesh, {-6, 0, 0}, {12, 0, 0}, 2.3f, 2.3f, 8, cell(kRed));
  art_tube(&body.mesh, {2, 0, 0}, {5, 0, 0}, 2.45f, 2.45f, 8, cell(kPaper));
  art_tube(&body.mesh, {12, 0, 0}, {18, 0, 0}, 2.3f, 0.0f, 8, cell(kOrange));
  // Three fins, each a third of a turn about x from the last.
  for (int k = 0; k < 3; ++k) {
    // The vertex count is taken first, so the rotation below is applied only to the fin added in
    // this pass; for k = 0 the rotation is 0 degrees.
    const size_t first = body.mesh.vertices.size();
    // The same triangle is added twice with its first two corners swapped, so the fin has a face
    // on each side.
    art_tri(&body.mesh, {-6, 0, 2}, {-1, 0, 2}, {-7, 0, 5}, cell(kOchre));
    art_tri(&body.mesh, {-1, 0, 2}, {-6, 0, 2}, {-7, 0, 5}, cell(kOchre));
    art_transform(&body.mesh, first, art_rotate_x(120.0f * k));
  }
  PropPart fuse{0, {}};
  // The fuse leaves the tail at x -6 and bends up to (-11, 0, 2.5), where the spark ball sits.
  art_tube(&fuse.mesh, {-6, 0, 0}, {-9, 0, 0.5f}, 0.5f, 0.45f, 4, cell(kBlack));
  art_tube(&fuse.mesh, {-9, 0, 0.5f}, {-11, 0, 2.5f}, 0.45f, 0.4f, 4, cell(kBlack));
  PropPart spark{1, {}};
  art_ball(&spark.mesh, {-11.2f, 0, 2.8f}, {0.8f, 0.8f, 0.8f}, 4, 3, cell(kGlowFire));
  return prop_assemble({atlas_material("item_firework"), glow_material()}, {{"default", {body, fuse, spark}}},
                       2048.0f);
}

PropModel make_medicine() {
  PropPart glass{0, {}};
  // The bottle body spans x -4 to 8, then a shoulder narrows it from 3.2 to 1.4, followed by a
  // neck and a dark cork ending at x 14.
  art_tube(&glass.mesh, {-4, 0, 0}, {8, 0, 0}, 3.2f, 3.2f, 8, cell(kGreenGlass));
  art_tube(&glass.mesh, {8, 0, 0}, {10, 0, 0}, 3.2f, 1.4f, 8, cell(kGreenGlass));
  art_tube(&glass.mesh, {10, 0, 0}, {12, 0, 0}, 1.4f, 1.4f, 6, cell(kGreenGlass));
  art_tube(&glass.mesh, {12, 0, 0}, {14, 0, 0}, 1.6f, 1.5f, 6, cell(kDarkWood));
  PropPart label{0, {}};
  // The label's radius of 3.35 is just over the glass's 3.2, so it shows over the bottle between x
  // -1 and 6.
  art_tube(&label.mesh, {-1, 0, 0}, {6, 0, 0}, 3.35f, 3.35f, 8, cell(kWhite));
  // A red cross on both flat sides of the label.
  for (float side : {1.0f, -1.0f}) {
    // Each pass puts one cross on the y = side x 3.3 face and another on the z = side x 3.3 face,
    // so the two passes give four crosses a quarter turn apart; each is a 3 x 1.2 bar crossed by a
    // 1.2 x 3 bar, both centred on x 2.5 and 0.3 thick, reaching 0.1 past the label.
    art_box(&label.mesh, {1.0f, side * 3.3f - 0.15f, -0.6f}, {4.0f, side * 3.3f + 0.15f, 0.6f}, cell(kRed));
    art_box(&label.mesh, {1.9f, side * 3.3f - 0.15f, -1.5f}, {3.1f, side * 3.3f + 0.15f, 1.5f}, cell(kRed));
    art_box(&label.mesh, {1.0f, -0.6f, side * 3.3f - 0.15f}, {4.0f, 0.6f, side * 3.3f + 0.15f}, cell(kRed));
    art_box(&label.mesh, {1.9f, -1.5f, side * 3.3f - 0.15f}, {3.1f, 1.5f, side * 3.3f + 0.15f}, cell(kRed));
  }
  return prop_assemble({atlas_material("item_medicine")}, {{"default", {glass, label}}}, 2048.0f);
}

PropModel make_smoke() {
  PropPart bomb{0, {}};
  // The ball is centred at x 2 with radius 4.5, so it spans x -2.5 to 6.5; the iron cap starts at
  // 6, inside it.
  art_ball(&bomb.mesh, {2, 0, 0}, {4.5f, 4.5f, 4.5f}, 10, 7, cell(kSlate));
  art_tube(&bomb.mesh, {6, 0, 0}, {8, 0, 0}, 1.8f, 1.8f, 8, cell(kIron));
  art_tube(&bomb.mesh, {-2.8f, 0, 0}, {-1.5f, 0, 0}, 3.0f, 3.4f, 8, cell(kGreyCloth));
  PropPart fuse{0, {}};
  // The fuse starts at x 8, the end of the cap, and the spark sits just past its tip.
  art_tube(&fuse.mesh, {8, 0, 0}, {10, 0, 1.5f}, 0.5f, 0.45f, 4, cell(kRope));
  PropPart spark{1, {}};
  art_ball(&spark.mesh, {10.2f, 0, 1.8f}, {0.7f, 0.7f, 0.7f}, 4, 3, cell(kGlowFire));
  return prop_assemble({atlas_material("item_smoke"), glow_material()}, {{"default", {bomb, fuse, spark}}}, 2048.0f);
}

// --- cursed models ---------------------------------------------------------------

PropModel make_obelisk() {
  PropPart stone{0, {}};
  // A 44 x 44 base 6 high, then a 32 x 32 step up to z 12, which keeps the model within the 48 x
  // 48 stated in the header.
  art_box(&stone.mesh, {-22, -22, 0}, {22, 22, 6}, cell(kDarkStone));
  art_box(&stone.mesh, {-16, -16, 6}, {16, 16, 12}, cell(kSlate));
  // Only the shaft and its tip, added after this index, are turned 45 degrees about z; the two
  // boxes keep their place.
  const size_t shaft = stone.mesh.vertices.size();
  art_tube(&stone.mesh, {0, 0, 12}, {0, 0, 70}, 13.0f, 8.0f, 4, cell(kDarkStone));
  art_tube(&stone.mesh, {0, 0, 70}, {0, 0, 82}, 8.0f, 0.0f, 4, cell(kDarkStone));
  art_transform(&stone.mesh, shaft, art_rotate_z(45.0f));
  PropPart runes{1, {}};
  for (int face = 0; face < 4; ++face) {
    const size_t first = runes.mesh.vertices.size();
    for (int k = 0; k < 5; ++k) {
      const float z = 20.0f + 9.0f * k;
      // Each rune sits further in the higher it is, 0.08 per unit of z: the lowest at z 20 gets x
      // 12.16 and the top one at z 56 gets x 9.28.
      const float x = 12.6f - 0.08f * (z - 12.0f) + 0.2f;
      const float w = (k % 2 == 0) ? 2.5f : 1.5f;
      // Even runes have a half-width of 2.5 and odd ones 1.5; heights are 5 - k % 3, giving 5, 4,
      // 3, 5, 4, and the colours alternate purple and red.
      art_box(&runes.mesh, {x - 0.3f, -w, z}, {x + 0.3f, w, z + 5.0f - (k % 3)}, cell(k % 2 ? kGlowRed : kGlowPurple));
    }
    // Each set of five is turned 90 degrees times the face number about z, giving one column on
    // each of the four faces.
    art_transform(&runes.mesh, first, art_rotate_z(90.0f * face));
  }
  return prop_assemble({atlas_material("hex_obelisk"), glow_material()}, {{"default", {stone, runes}}}, 4096.0f);
}

PropModel make_runestone() {
  PropPart stone{0, {}};
  // The tall stone is centred at z 29 with a z radius of 26; two small stones with different seeds
  // lie at its foot.
  art_rock(&stone.mesh, {0, 0, 29}, {9, 20, 26}, 0.12f, 5, cell(kDarkStone));
  art_rock(&stone.mesh, {4, 12, 5.2f}, {7, 6, 4}, 0.3f, 6, cell(kMoss));
  art_rock(&stone.mesh, {-5, -14, 5.2f}, {6, 7, 4}, 0.3f, 7, cell(kStone));
  PropPart runes{1, {}};
  for (float side : {1.0f, -1.0f}) {
    // The runes go on both x faces at 8.6, against the stone's x radius of 9, each 0.8 thick.
    const float x = side * 8.6f;
    // A vertical stroke from z 14 to 38, crossed at z 30 to 32, with two short marks on either
    // side below.
    art_box(&runes.mesh, {x - 0.4f, -1, 14}, {x + 0.4f, 1, 38}, cell(kGlowPurple));
    art_box(&runes.mesh, {x - 0.4f, -7, 30}, {x + 0.4f, 7, 32}, cell(kGlowRed));
    art_box(&runes.mesh, {x - 0.4f, -5, 20}, {x + 0.4f, -3, 26}, cell(kGlowPurple));
    art_box(&runes.mesh, {x - 0.4f, 3, 18}, {x + 0.4f, 5, 24}, cell(kGlowPurple));
  }
  return prop_assemble({atlas_material("hex_runestone"), glow_material()}, {{"default", {stone, runes}}}, 4096.0f);
}

PropModel make_candle_shrine() {
  PropPart stone{0, {}};
  // A plinth to z 10, a step to z 14, two pillars at x -14 to -8 on either side, a lintel from z
  // 46 to 52 and a bone ball resting on it.
  art_box(&stone.mesh, {-18, -18, 0}, {18, 18, 10}, cell(kDarkStone));
  art_box(&stone.mesh, {-14, -14, 10}, {14, 14, 14}, cell(kSlate));
  art_box(&stone.mesh, {-14, -14, 14}, {-8, -8, 46}, cell(kDarkStone));
  art_box(&stone.mesh, {-14, 8, 14}, {-8, 14, 46}, cell(kDarkStone));
  art_box(&stone.mesh, {-15, -16, 46}, {-7, 16, 52}, cell(kDarkStone));
  art_ball(&stone.mesh, {-11, 0, 55}, {4, 4, 4}, 6, 4, cell(kBone));
  PropPart wax{0, {}};
  PropPart flames{1, {}};
  // Each spot is {x, y, wax height}; every candle stands on the step at z 14.
  const float spots[5][3] = {{2, -8, 9}, {8, 2, 7}, {-2, 6, 12}, {6, -2, 5}, {0, 0, 14}};
  for (const auto& s : spots) {
    art_tube(&wax.mesh, {s[0], s[1], 14}, {s[0], s[1], 14 + s[2]}, 1.6f, 1.5f, 6, cell(kCream));
    // The flame starts 0.3 above the wax top and rises 3.7, tapering to 0: the {0, 0, 14} candle
    // has wax from z 14 to 28 and flame from 28.3 to 32.
    art_tube(&flames.mesh, {s[0], s[1], 14 + s[2] + 0.3f}, {s[0], s[1], 14 + s[2] + 4.0f}, 1.0f, 0.0f, 5,
             cell(kGlowRed));
  }
  return prop_assemble({atlas_material("hex_candle_shrine"), glow_material()}, {{"default", {stone, wax, flames}}},
                       4096.0f);
}

PropModel make_bonfire() {
  PropPart stones{0, {}};
  for (int k = 0; k < 9; ++k) {
    // Nine stones, 40 degrees apart on a ring of radius 18; seeds 40 to 48 make each one
    // different, and k = 0, 3 and 6 take slate.
    const float a = 6.2831853f * k / 9.0f;
    art_rock(&stones.mesh, {18.0f * std::cos(a), 18.0f * std::sin(a), 5.0f}, {5, 5, 4}, 0.25f,
             40u + static_cast<uint32_t>(k), cell(k % 3 ? kDarkStone : kSlate));
  }
  PropPart logs{0, {}};
  for (int k = 0; k < 5; ++k) {
    // Five logs start 72 degrees apart on a ring of radius 14, offset by 0.3 rad, and all lean in
    // to meet at (0, 0, 22).
    const float a = 6.2831853f * k / 5.0f + 0.3f;
    art_tube(&logs.mesh, {14.0f * std::cos(a), 14.0f * std::sin(a), 1.5f}, {0, 0, 22}, 2.2f, 1.2f, 6,
             cell(k % 2 ? kDarkBark : kBlack));
  }
  PropPart flames{1, {}};
  // The flames are a main cone from z 2 to 34 and two smaller, leaning cones, all narrowing to 0,
  // over a bed of embers flattened to a z radius of 2.5.
  art_tube(&flames.mesh, {0, 0, 2}, {0, 0, 34}, 9.0f, 0.0f, 7, cell(kGlowPurple));
  art_tube(&flames.mesh, {3, 2, 2}, {4, 3, 26}, 6.0f, 0.0f, 5, cell(kGlowRed));
  art_tube(&flames.mesh, {-3, -3, 2}, {-5, -2, 22}, 5.0f, 0.0f, 5, cell(kGlowRed));
  art_ball(&flames.mesh, {0, 0, 3}, {10, 10, 2.5f}, 8, 3, cell(kGlowEmber));
  return prop_assemble({atlas_material("hex_bonfire"), glow_material()}, {{"default", {stones, logs, flames}}},
                       4096.0f);
}

PropModel make_skull_ruins() {
  PropPart stone{0, {}};
  // Two broken columns, 34 and 18 tall, a fallen slab and a mossy rock.
  art_tube(&stone.mesh, {-12, -10, 0}, {-12, -10, 34}, 6.0f, 5.5f, 7, cell(kDarkStone));
  art_tube(&stone.mesh, {12, 12, 0}, {12, 12, 18}, 6.0f, 5.8f, 7, cell(kSlate));
  art_box(&stone.mesh, {-20, 4, 0}, {-4, 16, 6}, cell(kDarkStone));
  art_rock(&stone.mesh, {10, -12, 4}, {6, 5, 3}, 0.3f, 51, cell(kMoss));
  PropPart bone{0, {}};
  // The skull is centred at (2, 0, 8) with an x radius of 7, so its front is at x 9; the jaw box
  // sits below it.
  art_ball(&bone.mesh, {2, 0, 8}, {7, 6.5f, 7}, 8, 6, cell(kBone));
  art_box(&bone.mesh, {5, -4, 0}, {10, 4, 4}, cell(kBone));
  art_ball(&bone.mesh, {-14, 8, 8}, {2, 2, 2}, 5, 3, cell(kBone));
  art_tube(&bone.mesh, {-18, -2, 1}, {-4, 6, 1}, 1.0f, 1.0f, 5, cell(kBone));
  PropPart eyes{1, {}};
  // The eyes are centred at x 8.2, just inside that front, so the glow shows through the face.
  art_ball(&eyes.mesh, {8.2f, -2.5f, 9}, {1.2f, 1.6f, 1.6f}, 5, 3, cell(kGlowRed));
  art_ball(&eyes.mesh, {8.2f, 2.5f, 9}, {1.2f, 1.6f, 1.6f}, 5, 3, cell(kGlowRed));
  // The purple mark is at x -18.5 to -17.7 on the tall column, whose axis is at x -12 and whose
  // radius shrinks from 6 toward 5.5 with height.
  art_box(&eyes.mesh, {-18.5f, -11, 20}, {-17.7f, -9, 30}, cell(kGlowPurple));
  return prop_assemble({atlas_material("hex_skull_ruins"), glow_material()}, {{"default", {stone, bone, eyes}}},
                       4096.0f);
}

// --- plants ------------------------------------------------------------------------

// A clump of leaves: three crossed cards round `c`, the leaves texture's
// coverage cutting their outline.
void leaf_clump(ArtMesh* mesh, Vec3 c, float size, float turn) {
  for (int k = 0; k < 3; ++k) {
    // The three cards are 60 degrees apart starting from `turn`, so together they cover a half
    // turn.
    const float a = (turn + 60.0f * k) * 3.14159265f / 180.0f;
    // `d` is half a card's width along its direction, so each card is `size` wide.
    const Vec3 d = {std::cos(a) * size * 0.5f, std::sin(a) * size * 0.5f, 0};
    // One end of each card is raised and the other lowered by `tilt`: the middle card by 0.25 x
    // size and the others by 0.15 x size the opposite way, so the clump does not look flat; with
    // size 90, a card spans z -36 to +45 about the centre, give or take the tilt.
    const float tilt = (k == 1) ? 0.25f * size : -0.15f * size;
    art_card(mesh, {c.x - d.x, c.y - d.y, c.z - size * 0.4f - tilt}, {c.x + d.x, c.y + d.y, c.z - size * 0.4f + tilt},
             {c.x + d.x, c.y + d.y, c.z + size * 0.5f + tilt}, {c.x - d.x, c.y - d.y, c.z + size * 0.5f - tilt},
             {0, 0, 1, 1});
  }
  // A flat card on top so the canopy reads from below too.
  art_card(mesh, {c.x - size * 0.5f, c.y - size * 0.5f, c.z + size * 0.1f},
           {c.x + size * 0.5f, c.y - size * 0.5f, c.z + size * 0.1f},
           {c.x + size * 0.5f, c.y + size * 0.5f, c.z + size * 0.1f},
           {c.x - size * 0.5f, c.y + size * 0.5f, c.z + size * 0.1f}, {0, 0, 1, 1});
}

// Builds one tree variant as three parts: bark and moss on the tree's atlas, and leaves under
// index 1, which pairs with leaves_material in the tree_jungle list.
PropVariantBuild jungle_tree(const char* name, float height, float trunk, uint32_t seed) {
  PropPart bark{0, {}};
  PropPart leaves{1, {}};
  // A trunk in four leaning segments, thinning upwards, with buttress roots.
  Vec3 prev = {0, 0, 0};
  float radius = trunk * 0.5f;
  // The trunk climbs to 70% of `height` in four segments; the sideways drift is 8 x (u - 0.5) x k,
  // so it grows the higher the segment.
  for (int k = 1; k <= 4; ++k) {
    const Vec3 next = {8.0f * (art_unit(seed, k, 1) - 0.5f) * k, 8.0f * (art_unit(seed, k, 2) - 0.5f) * k,
                       height * 0.7f * k / 4.0f};
    art_tube(&bark.mesh, prev, next, radius, radius * 0.82f, 7, cell(kBark));
    prev = next;
    // Each segment ends at 0.82 of its starting radius, and the next starts there, so the tube
    // stays joined: a trunk of 24 narrows from 12 to about 5.4.
    radius *= 0.82f;
  }
  for (int k = 0; k < 4; ++k) {
    // Four roots a quarter turn apart, offset by 0.4 rad; each runs from 1.1 x trunk out on the
    // ground to 1.2 x trunk up the axis, which is 26.4 out and 28.8 up for a trunk of 24.
    const float a = 1.5708f * k + 0.4f;
    art_tube(&bark.mesh, {trunk * 1.1f * std::cos(a), trunk * 1.1f * std::sin(a), 0}, {0, 0, trunk * 1.2f},
             trunk * 0.18f, trunk * 0.1f, 4, cell(kDarkBark));
  }
  const Vec3 top = prev;
  // Branches out to the leaf clumps.
  const int clumps = 9;
  for (int k = 0; k < clumps; ++k) {
    // Nine branches spaced evenly round the top, each pushed up to half a step round by art_unit;
    // with u = 0.5 and height 300, reach is 78 and the clump sits at z 219.
    const float a = 6.2831853f * (k + art_unit(seed, k, 3) * 0.5f) / clumps;
    const float reach = height * (0.2f + 0.12f * art_unit(seed, k, 4));
    const float z = height * (0.62f + 0.22f * art_unit(seed, k, 5));
    const Vec3 end = {top.x + reach * std::cos(a), top.y + reach * std::sin(a), z};
    // The branch starts at 90% of the trunk top's x and y, 0.12 x height below its clump, so it
    // grows up and out from inside the trunk.
    const Vec3 start = {top.x * 0.9f, top.y * 0.9f, z - height * 0.12f};
    art_tube(&bark.mesh, start, end, trunk * 0.16f, trunk * 0.08f, 5, cell(kDarkBark));
    leaf_clump(&leaves.mesh, end, height * 0.3f, 37.0f * k);
  }
  // A larger crown clump at 0.84 x height above the trunk top covers the middle.
  leaf_clump(&leaves.mesh, {top.x, top.y, height * 0.84f}, height * 0.38f, 10.0f);
  PropPart moss{0, {}};
  // The moss seed is the variant's seed plus 9, so the three variants (seeds 1 to 3) get different
  // moss.
  art_rock(&moss.mesh, {trunk * 0.6f, 0, 2}, {trunk * 0.5f, trunk * 0.6f, 3}, 0.3f, seed + 9, cell(kMoss));
  return {name, {bark, moss, leaves}};
}

PropVariantBuild palm_tree(const char* name, float height, float lean) {
  PropPart bark{0, {}};
  PropPart fronds{1, {}};
  Vec3 prev = {0, 0, 0};
  const int segments = 8;
  for (int k = 1; k <= segments; ++k) {
    const float t = static_cast<float>(k) / segments;
    // x grows as lean x t squared, so the trunk stays nearly straight low down and bends at the
    // top: with a lean of 110, x is 27.5 halfway up and 110 at the crown.
    const Vec3 next = {lean * t * t, 0, height * t};
    // Odd segments start 0.8 wider and alternate colour with even ones, which gives the trunk its
    // rings.
    art_tube(&bark.mesh, prev, next, 11.0f - 4.0f * t + (k % 2) * 0.8f, 10.5f - 4.0f * t, 6,
             cell(k % 2 ? kBark : kOchre));
    prev = next;
  }
  art_ball(&bark.mesh, {prev.x, prev.y, prev.z + 2}, {9, 9, 7}, 6, 4, cell(kDarkBark));
  // Three balls 7 from the crown's axis and 5 below it, spaced 2.1 rad apart.
  for (int k = 0; k < 3; ++k) {
    const float a = 2.1f * k;
    art_ball(&bark.mesh, {prev.x + 7 * std::cos(a), prev.y + 7 * std::sin(a), prev.z - 5}, {4, 4, 4}, 5, 3,
             cell(kDirt));
  }
  // Eight drooping fronds, each two cards: out and then down.
  for (int k = 0; k < 8; ++k) {
    const float a = 6.2831853f * k / 8.0f + 0.2f;
    const Vec3 dir = {std::cos(a), std::sin(a), 0};
    // `side` is horizontal and at right angles to the frond; 16 is half its widest breadth.
    const Vec3 side = {-dir.y * 16.0f, dir.x * 16.0f, 0};
    const Vec3 base = {prev.x, prev.y, prev.z + 4};
    // The frond rises 14 over its first 70 and then drops to 40 below its base at a reach of 120.
    const Vec3 mid = art_add(base, {dir.x * 70, dir.y * 70, 14});
    const Vec3 tip = art_add(base, {dir.x * 120, dir.y * 120, -40});
    // The inner card widens from 0.3 x side at the base to the full side at mid and uses the
    // texture from v 0.5 to 1; the outer card narrows to 0.4 x side and uses v 0 to 0.5, so one
    // frond shows the sheet once.
    art_card(&fronds.mesh, art_sub(base, art_scale(side, 0.3f)), art_add(base, art_scale(side, 0.3f)),
             art_add(mid, side), art_sub(mid, side), {0, 0.5f, 1, 1});
    art_card(&fronds.mesh, art_sub(mid, side), art_add(mid, side), art_add(tip, art_scale(side, 0.4f)),
             art_sub(tip, art_scale(side, 0.4f)), {0, 0, 1, 0.5f});
  }
  return {name, {bark, fronds}};
}

PropVariantBuild fern(const char* name, float spread, int fronds_count) {
  PropPart fronds{0, {}};
  for (int k = 0; k < fronds_count; ++k) {
    // Fronds are spread evenly round a circle, with odd ones shifted 0.3 rad to break the pattern;
    // every third one rises to 40, the others to 30.
    const float a = 6.2831853f * k / fronds_count + 0.3f * (k % 2);
    const Vec3 dir = {std::cos(a), std::sin(a), 0};
    const Vec3 side = {-dir.y * 9.0f, dir.x * 9.0f, 0};
    const float rise = (k % 3 == 0) ? 40.0f : 30.0f;
    const Vec3 tip = {dir.x * spread * 0.5f, dir.y * spread * 0.5f, rise};
    // A narrow base of 0.2 x side at the origin opens to the full side at the tip, half of
    // `spread` out: 35 out for the default spread of 70.
    art_card(&fronds.mesh, art_scale(side, -0.2f), art_scale(side, 0.2f), art_add(tip, side), art_sub(tip, side),
             {0, 0, 1, 1});
  }
  return {name, {fronds}};
}

PropVariantBuild grass(const char* name, int cards, float radius) {
  PropPart blades{0, {}};
  for (int k = 0; k < cards; ++k) {
    // The cards' directions span only half a turn, since each card already reaches both ways from
    // its centre.
    const float a = 3.14159265f * k / cards;
    // Each card's centre shifts by up to half of `radius` in x and y with a fixed seed of 77, so
    // the 28 of the clump scatters them and the 6 of the default keeps them close.
    const float ox = radius * (art_unit(k, 1, 77) - 0.5f);
    const float oy = radius * (art_unit(k, 2, 77) - 0.5f);
    const Vec3 d = {std::cos(a) * 20.0f, std::sin(a) * 20.0f, 0};
    // Each card is 40 wide at the ground and 48 wide at its top, 48 up, so the blades splay
    // outward.
    art_card(&blades.mesh, {ox - d.x, oy - d.y, 0}, {ox + d.x, oy + d.y, 0}, {ox + d.x * 1.2f, oy + d.y * 1.2f, 48},
             {ox - d.x * 1.2f, oy - d.y * 1.2f, 48}, {0, 0, 1, 1});
  }
  return {name, {blades}};
}

// --- static props -------------------------------------------------------------

PropVariantBuild rock(const char* name, Vec3 radii, uint32_t seed) {
  PropPart stone{0, {}};
  // The main rock is centred at 0.8 of its z radius, with a smaller slate rock at 0.45 scale set
  // off to one side and low.
  art_rock(&stone.mesh, {0, 0, radii.z * 0.8f}, radii, 0.18f, seed, cell(kStone));
  art_rock(&stone.mesh, {radii.x * 0.55f, radii.y * 0.3f, radii.z * 0.35f}, art_scale(radii, 0.45f), 0.25f, seed + 1,
           cell(kSlate));
  PropPart moss{0, {}};
  // The moss cap is flattened to 0.2 of the z radius and sits at 1.45 x radii.z, near the top of
  // the main rock.
  art_rock(&moss.mesh, {-radii.x * 0.1f, 0, radii.z * 1.45f}, {radii.x * 0.55f, radii.y * 0.55f, radii.z * 0.2f},
           0.2f, seed + 2, cell(kMoss));
  return {name, {stone, moss}};
}

// Builds the crate round the origin, then moves only its own vertices; h is half of `size` and e
// is the frame's thickness.
void crate_at(ArtMesh* mesh, Vec3 at, float size, float turn, bool lid) {
  const size_t first = mesh->vertices.size();
  const float h = size * 0.5f;
  const float e = 3.0f;
  if (lid) {
    // With a lid it is a single block inset by 1 on each side and below the top; without one, a
    // 3-thick floor, four 2-thick walls and straw up to 0.6 x size.
    art_box(mesh, {-h + 1, -h + 1, 0}, {h - 1, h - 1, size - 1}, cell(kPlank));
  } else {
    art_box(mesh, {-h + 1, -h + 1, 0}, {h - 1, h - 1, 3}, cell(kPlank));
    art_box(mesh, {-h + 1, -h + 1, 0}, {-h + 3, h - 1, size - 1}, cell(kPlank));
    art_box(mesh, {h - 3, -h + 1, 0}, {h - 1, h - 1, size - 1}, cell(kPlank));
    art_box(mesh, {-h + 3, -h + 1, 0}, {h - 3, -h + 3, size - 1}, cell(kPlank));
    art_box(mesh, {-h + 3, h - 3, 0}, {h - 3, h - 1, size - 1}, cell(kPlank));
    art_box(mesh, {-h + 4, -h + 4, 3}, {h - 4, h - 4, size * 0.6f}, cell(kStraw));
  }
  // Dark frame on the twelve edges.
  for (float sx : {-1.0f, 1.0f}) {
    for (float sy : {-1.0f, 1.0f}) {
      // Each bar is e thick on the inner side of the ±h outline: for sx = 1 the post spans x h - 3
      // to h, for sx = -1 it spans -h to -h + 3.
      art_box(mesh, {sx * h - (sx > 0 ? e : 0), sy * h - (sy > 0 ? e : 0), 0},
              {sx * h + (sx < 0 ? e : 0), sy * h + (sy < 0 ? e : 0), size}, cell(kDarkWood));
    }
    art_box(mesh, {sx * h - (sx > 0 ? e : 0), -h, 0}, {sx * h + (sx < 0 ? e : 0), h, e}, cell(kDarkWood));
    art_box(mesh, {-h, sx * h - (sx > 0 ? e : 0), 0}, {h, sx * h + (sx < 0 ? e : 0), e}, cell(kDarkWood));
    art_box(mesh, {sx * h - (sx > 0 ? e : 0), -h, size - e}, {sx * h + (sx < 0 ? e : 0), h, size}, cell(kDarkWood));
    art_box(mesh, {-h, sx * h - (sx > 0 ? e : 0), size - e}, {h, sx * h + (sx < 0 ? e : 0), size}, cell(kDarkWood));
  }
  // The crate is turned `turn` degrees about z and then placed at `at`.
  art_transform(mesh, first, art_mul(art_translate(at), art_rotate_z(turn)));
}

void barrel_at(ArtMesh* mesh, const ArtXform& place) {
  const size_t first = mesh->vertices.size();
  // Two tapered tubes make the staves, 13 at the ends and 15 at z 20, followed by iron hoops at z
  // 4 and 36 and a rust band around the bulge.
  art_tube(mesh, {0, 0, 0}, {0, 0, 20}, 13.0f, 15.0f, 10, cell(kPlank));
  art_tube(mesh, {0, 0, 20}, {0, 0, 40}, 15.0f, 13.0f, 10, cell(kPlank));
  for (float z : {4.0f, 36.0f}) art_tube(mesh, {0, 0, z - 1.5f}, {0, 0, z + 1.5f}, 13.9f, 13.9f, 10, cell(kIron));
  art_tube(mesh, {0, 0, 18.5f}, {0, 0, 21.5f}, 15.3f, 15.3f, 10, cell(kRust));
  art_transform(mesh, first, place);
}

// Each post is 5 thick and 40 tall with a point up to 44; `post_only` breaks after the first post,
// so that variant is one post at y -32, not at the origin.
PropVariantBuild fence(const char* name, bool broken, bool post_only) {
  PropPart wood{0, {}};
  for (float y : {-32.0f, 32.0f}) {
    art_box(&wood.mesh, {-2.5f, y - 2.5f, 0}, {2.5f, y + 2.5f, 40}, cell(kDarkWood));
    art_tube(&wood.mesh, {0, y, 40}, {0, y, 44}, 2.5f, 0.5f, 4, cell(kDarkWood));
    if (post_only) break;
  }
  if (!post_only) {
    art_box(&wood.mesh, {-1.5f, -32, 28}, {1.5f, 32, 33}, cell(kPlank));
    if (broken) {
      const size_t first = wood.mesh.vertices.size();
      // The broken lower rail is cut at y 4 and turned 20 degrees about x around (0, -32, 14),
      // where it meets the post, so its free end hangs lower.
      art_box(&wood.mesh, {-1.5f, -32, 12}, {1.5f, 4, 17}, cell(kPlank));
      art_transform(&wood.mesh, first, art_mul(art_translate({0, -32, 14}), art_mul(art_rotate_x(-20.0f),
                                                                                      art_translate({0, 32, -14}))));
    } else {
      art_box(&wood.mesh, {-1.5f, -32, 12}, {1.5f, 32, 17}, cell(kPlank));
    }
  }
  return {name, {wood}};
}

PropVariantBuild lantern(const char* name, bool hanging) {
  PropPart metal{0, {}};
  PropPart light{1, {}};
  // The hanging variant starts its base 26 below the origin, so its top at base + 24 is z -2, and
  // the rod added last runs from there up to the origin.
  const float base = hanging ? -26.0f : 0.0f;
  art_box(&metal.mesh, {-6, -6, base}, {6, 6, base + 3}, cell(kIron));
  // The glowing core goes in the `light` part (index 1, the glow sheet); everything else is iron
  // or rust in `metal`.
  art_tube(&light.mesh, {0, 0, base + 3}, {0, 0, base + 15}, 4.8f, 4.8f, 6, cell(kGlowLamp));
  for (float sx : {-1.0f, 1.0f}) {
    for (float sy : {-1.0f, 1.0f}) {
      art_box(&metal.mesh, {sx * 5 - 0.8f, sy * 5 - 0.8f, base + 3}, {sx * 5 + 0.8f, sy * 5 + 0.8f, base + 15},
              cell(kIron));
    }
  }
  // Four corner bars at ±5 frame the core, then a cone from z 15 to 21 narrows from 7.5 to 2,
  // topped by a knob up to z 24.
  art_tube(&metal.mesh, {0, 0, base + 15}, {0, 0, base + 21}, 7.5f, 2.0f, 6, cell(kRust));
  art_tube(&metal.mesh, {0, 0, base + 21}, {0, 0, base + 24}, 1.5f, 1.5f, 5, cell(kIron));
  if (hanging) art_tube(&metal.mesh, {0, 0, base + 24}, {0, 0, 0}, 0.5f, 0.5f, 4, cell(kIron));
  return {name, {metal, light}};
}

PropModel make_windmill_sails() {
  PropPart frame{0, {}};
  PropPart cloth{0, {}};
  // A hub ball at the origin and an axle along x from -14 to 6, which is the spin axis the header
  // gives.
  art_ball(&frame.mesh, {0, 0, 0}, {8, 8, 8}, 8, 5, cell(kDarkWood));
  art_tube(&frame.mesh, {-14, 0, 0}, {6, 0, 0}, 3.0f, 3.0f, 6, cell(kIron));
  for (int k = 0; k < 4; ++k) {
    const size_t f0 = frame.mesh.vertices.size();
    const size_t c0 = cloth.mesh.vertices.size();
    // One sail: a spar up to z 96, four slats at z 30 to 90 reaching out to y 22, and canvas
    // between y 2 and 21; its texture is one atlas cell, not the whole sheet.
    art_box(&frame.mesh, {1, -2, 4}, {4, 2, 96}, cell(kDarkWood));
    for (float z : {30.0f, 50.0f, 70.0f, 90.0f}) art_box(&frame.mesh, {1.5f, 2, z - 1}, {3.5f, 22, z + 1}, cell(kPlank));
    art_card(&cloth.mesh, {2.5f, 2, 24}, {2.5f, 21, 24}, {2.5f, 21, 94}, {2.5f, 2, 94}, cell(kCanvas));
    // Frame and cloth are separate parts, so each keeps its own start index and both are turned 90
    // degrees times k about x.
    art_transform(&frame.mesh, f0, art_rotate_x(90.0f * k));
    art_transform(&cloth.mesh, c0, art_rotate_x(90.0f * k));
  }
  return prop_assemble({atlas_material("windmill_sails")}, {{"default", {frame, cloth}}}, 8192.0f);
}

PropModel make_signpost() {
  PropPart wood{0, {}};
  // A 64-tall post, with the board on its +x face from z 40 to 58 and y -20 to 20.
  art_box(&wood.mesh, {-2.5f, -2.5f, 0}, {2.5f, 2.5f, 64}, cell(kDarkWood));
  art_box(&wood.mesh, {2.5f, -20, 40}, {4.5f, 20, 58}, cell(kPlank));
  // The two black strokes reach 0.3 past the board's face at x 4.5, and the red cone points along
  // +y at the end of the upper stroke.
  art_box(&wood.mesh, {4.4f, -16, 46}, {4.8f, 12, 48}, cell(kBlack));
  art_box(&wood.mesh, {4.4f, -16, 51}, {4.8f, 8, 53}, cell(kBlack));
  art_tube(&wood.mesh, {4.5f, 14, 47}, {4.5f, 18, 49}, 2.5f, 0.0f, 4, cell(kRed));
  return prop_assemble({atlas_material("signpost")}, {{"default", {wood}}}, 4096.0f);
}

// --- textures -----------------------------------------------------------------

// Leaf clusters: colour in a JPEG, coverage in a single-channel PNG.
void paint_leaves(ArtImage* colour, ArtImage* alpha) {
  const int size = 256;
  *colour = art_image(size, size, 3, {50, 96, 40, 255});
  *alpha = art_image(size, size, 1, {0, 0, 0, 0});
  for (int k = 0; k < 70; ++k) {
    // Seventy leaves centred at 24 + 208 x u in each axis, each from 22 to 40 long and at a random
    // angle, all drawn from seed 300.
    const float cx = 24.0f + 208.0f * art_unit(k, 1, 300);
    const float cy = 24.0f + 208.0f * art_unit(k, 2, 300);
    const float len = 22.0f + 18.0f * art_unit(k, 3, 300);
    const float a = 6.2831853f * art_unit(k, 4, 300);
    const float ca = std::cos(a), sa = std::sin(a);
    const ArtColor tone = art_mix({46, 104, 38, 255}, {120, 170, 60, 255}, art_unit(k, 5, 300));
    for (int y = static_cast<int>(cy - len); y <= static_cast<int>(cy + len); ++y) {
      for (int x = static_cast<int>(cx - len); x <= static_cast<int>(cx + len); ++x) {
        const float dx = x - cx, dy = y - cy;
        // u runs along the leaf and v across it, scaled so the outline is the ellipse u² + v² ≤ 1,
        // only 0.38 as wide as it is long.
        const float u = (dx * ca + dy * sa) / len;
        const float v = (-dx * sa + dy * ca) / (len * 0.38f);
        if (u * u + v * v > 1.0f) continue;
        // A strip with |v| < 0.08 is the vein at shade 0.75; elsewhere the shade falls from 1 at
        // the centre to 0.75 at the tips.
        const float vein = std::fabs(v) < 0.08f ? 0.75f : 1.0f - 0.25f * std::fabs(u);
        art_set(colour, x, y, art_shade(tone, vein));
        // Coverage is only ever set to 255, so a pixel is either bare or leaf, and later leaves
        // paint over earlier ones.
        art_set(alpha, x, y, {0, 0, 0, 255});
      }
    }
  }
}

// A ground plant sheet with its coverage in the PNG's alpha: a fern frond
// (leaflets off a midrib, narrowing to the tip) or grass blades.
ArtImage paint_plant(bool grass_blades) {
  const int size = 128;
  // The background is fully transparent but carries a leaf green, so transparent pixels hold a
  // plant colour rather than black.
  ArtImage image = art_image(size, size, 4, {60, 110, 40, 0});
  if (grass_blades) {
    for (int k = 0; k < 26; ++k) {
      const float x0 = 6.0f + 116.0f * art_unit(k, 1, 400);
      const float bend = 30.0f * (art_unit(k, 2, 400) - 0.5f);
      const float top = 4.0f + 50.0f * art_unit(k, 3, 400);
      const ArtColor tone = art_mix({70, 120, 40, 255}, {170, 180, 80, 255}, art_unit(k, 4, 400));
      for (int y = static_cast<int>(top); y < size; ++y) {
        // t is 1 at the blade's top and close to 0 at the bottom row, so the bend, growing with t
        // squared, curls only the tip.
        const float t = (size - y) / (size - top);
        const float x = x0 + bend * t * t;
        // A half-width of 3.0 at the base narrows to 0.4 at the tip, and the shade lightens from
        // 0.75 to 1.1 going up.
        const float half = 2.6f * (1.0f - t) + 0.4f;
        for (int px = static_cast<int>(x - half); px <= static_cast<int>(x + half); ++px) {
          art_set(&image, px, y, art_shade(tone, 0.75f + 0.35f * t));
        }
      }
    }
    return image;
  }
  // The frond runs from the bottom (v = 1) to the top (v = 0).
  for (int y = 0; y < size; ++y) {
    const float t = 1.0f - static_cast<float>(y) / size;  // 0 at the stem
    // The leaflets' reach swells and then closes to 0 at the top: 56 x sin(0.15π) is about 25 at
    // the stem, and sin(π) makes it 0 at t = 1.
    const float width = 56.0f * std::sin(3.14159265f * (0.15f + 0.85f * t)) * (1.0f - 0.6f * t);
    for (int x = 0; x < size; ++x) {
      const float dx = std::fabs(x - 63.5f);
      // The midrib is columns 63 and 64; it stops at t ≥ 0.97, the top four rows.
      if (dx < 1.5f && t < 0.97f) {
        art_set(&image, x, y, {70, 90, 36, 255});
        continue;
      }
      // Leaflets: slanted bands, cut off at the outline.
      const float band = std::fmod(static_cast<float>(y) + dx * 0.6f, 9.0f);
      if (dx < width && band < 6.5f) {
        // Colour lightens with distance from the midrib, reaching the lighter green at 56 pixels
        // out.
        const ArtColor tone = art_mix({44, 110, 40, 255}, {96, 150, 52, 255}, dx / 56.0f);
        art_set(&image, x, y, tone);
      }
    }
  }
  return image;
}

bool write_atlas(const std::string& folder, const std::string& name, const ArtImage& atlas, std::string* err) {
  return art_write_jpg(folder + name + ".jpg", atlas, 90, err);
}

}  // namespace

bool asset_gen_props(const std::string& root, std::string* err) {
  // Every model is built before any file is written, so a failure while writing leaves some props
  // written and others not.
  const std::vector<PropFile> files = {
      {"item_stick", make_stick()},
      {"item_firework", make_firework()},
      {"item_medicine", make_medicine()},
      {"item_smoke", make_smoke()},
      {"hex_obelisk", make_obelisk()},
      {"hex_runestone", make_runestone()},
      {"hex_candle_shrine", make_candle_shrine()},
      {"hex_bonfire", make_bonfire()},
      {"hex_skull_ruins", make_skull_ruins()},
      {"tree_jungle", prop_assemble({atlas_material("tree_jungle"), leaves_material()},
                                    {jungle_tree("default", 300, 24, 1), jungle_tree("tall", 420, 30, 2),
                                     jungle_tree("young", 200, 16, 3)},
                                    8192.0f)},
      {"tree_palm", prop_assemble({atlas_material("tree_palm"), leaves_material()},
                                  {palm_tree("default", 320, 40), palm_tree("bent", 300, 110)}, 8192.0f)},
      {"fern", prop_assemble({plant_material("fern.png")}, {fern("default", 70, 7), fern("wide", 110, 11)}, 2048.0f)},
      {"tall_grass", prop_assemble({plant_material("grass.png")}, {grass("default", 3, 6), grass("clump", 7, 28)},
                                   2048.0f)},
      {"rock", prop_assemble({atlas_material("rock")},
                             {rock("small", {14, 12, 10}, 61), rock("medium", {36, 30, 24}, 62),
                              rock("large", {80, 66, 60}, 63), rock("flat", {52, 44, 8}, 64)},
                             8192.0f)},
      {"crate", [] {
         // The stack variant puts two crates in one mesh: a 36 crate resting on top of the 40 one
         // at z 40, offset slightly and turned 17 degrees.
         PropPart one{0, {}}, two{0, {}}, open{0, {}};
         crate_at(&one.mesh, {0, 0, 0}, 40, 0, true);
         crate_at(&two.mesh, {0, 0, 0}, 40, 0, true);
         crate_at(&two.mesh, {1, -2, 40}, 36, 17, true);
         crate_at(&open.mesh, {0, 0, 0}, 40, 0, false);
         return prop_assemble({atlas_material("crate")}, {{"default", {one}}, {"stack", {two}}, {"open", {open}}},
                              4096.0f);
       }()},
      {"barrel", [] {
         PropPart upright{0, {}}, tipped{0, {}};
         barrel_at(&upright.mesh, ArtXform{});
         // The tipped barrel is turned 90 degrees about y so it lies along x, moved 20 along x,
         // half its 40 length, and raised 15, the bulge's radius.
         barrel_at(&tipped.mesh, art_mul(art_translate({-20, 0, 15}), art_rotate_y(90.0f)));
         return prop_assemble({atlas_material("barrel")}, {{"default", {upright}}, {"tipped", {tipped}}}, 4096.0f);
       }()},
      {"fence", prop_assemble({atlas_material("fence")},
                              {fence("default", false, false), fence("broken", true, false), fence("post", false, true)},
                              4096.0f)},
      {"lantern", prop_assemble({atlas_material("lantern"), glow_material()},
                                {lantern("default", false), lantern("hanging", true)}, 4096.0f)},
      {"signpost", make_signpost()},
      {"windmill_sails", make_windmill_sails()},
  };

  // Every <name>.jpg written below is this same picture, so the swatch cells named in any mesh
  // point into the same layout.
  const ArtImage atlas = prop_atlas();
  const ArtImage glow = prop_glow_atlas();
  ArtImage leaves, leaves_alpha;
  // The shared sheets are painted once here and then written into each prop folder that lists
  // them, so several folders hold copies.
  paint_leaves(&leaves, &leaves_alpha);
  const ArtImage fern_sheet = paint_plant(false);
  const ArtImage grass_sheet = paint_plant(true);
  for (const PropFile& file : files) {
    const std::string folder = root + "props/" + file.name + "/";
    if (!art_make_folder(folder, err)) return false;
    for (const PropMaterial& m : file.model.materials) {
      bool ok = true;
      // The texture names tested here are all different, so at most one branch sets `ok`; a
      // texture matching none leaves `ok` true and writes nothing.
      if (m.texture == file.name + ".jpg") ok = write_atlas(folder, file.name, atlas, err);
      if (m.texture == "glow.png") ok = art_write_png(folder + "glow.png", glow, err);
      if (m.texture == "leaves.jpg") {
        ok = art_write_jpg(folder + "leaves.jpg", leaves, 90, err) &&
             art_write_png(folder + "leaves_alpha.png", leaves_alpha, err);
      }
      if (m.texture == "fern.png") ok = art_write_png(folder + "fern.png", fern_sheet, err);
      if (m.texture == "grass.png") ok = art_write_png(folder + "grass.png", grass_sheet, err);
      if (!ok) return false;
    }
    // The model file is written only after all its textures are written; the first failure returns
    // with `err` set.
    if (!prop_write(root, file.name, file.model, err)) return false;
  }
  return true;
}

}  // namespace qm
