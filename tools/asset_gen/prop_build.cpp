/*
 * Builds prop models for the asset generator. prop_assemble packs the parts of every variant into
 * one shared vertex, index and submesh list. prop_write encodes a model and writes it only once
 * the game's decoder reads the bytes back. The two atlas functions give the colour swatches that
 * materials draw from.
 */
#include "tools/asset_gen/prop_build.h"

namespace qm {

PropModel prop_assemble(const std::vector<PropMaterial>& materials, const std::vector<PropVariantBuild>& variants,
                        float draw_distance) {
  PropModel model;
  model.draw_distance = draw_distance;
  model.materials = materials;
  for (const PropVariantBuild& build : variants) {
    PropVariant variant;
    variant.name = build.name;
    // A variant's submeshes are contiguous: it records where its run starts here, then counts each
    // part as it is added.
    variant.first_submesh = static_cast<uint32_t>(model.submeshes.size());
    const size_t first_vertex = model.vertices.size();
    for (const PropPart& part : build.parts) {
      // A part with no indices adds nothing, not even its vertices, and is not counted in
      // submesh_count.
      if (part.mesh.indices.empty()) continue;
      // Part indices are local to the part's own mesh, so each is shifted by the vertices already
      // in the model. After a first part of 4 vertices, a second part's indices 0..2 become 4..6.
      const auto base = static_cast<uint32_t>(model.vertices.size());
      model.submeshes.push_back({part.material, static_cast<uint32_t>(model.indices.size()),
                                 static_cast<uint32_t>(part.mesh.indices.size())});
      model.vertices.insert(model.vertices.end(), part.mesh.vertices.begin(), part.mesh.vertices.end());
      for (uint32_t index : part.mesh.indices) model.indices.push_back(base + index);
      variant.submesh_count += 1;
      variant.triangle_count += static_cast<uint32_t>(part.mesh.indices.size() / 3);
    }
    // The box covers only the vertices this variant added, from first_vertex on, not those of
    // earlier variants.
    ArtMesh all;
    all.vertices.assign(model.vertices.begin() + static_cast<std::ptrdiff_t>(first_vertex), model.vertices.end());
    art_bounds(all, 0, all.vertices.size(), &variant.bounds_min, &variant.bounds_max);
    model.variants.push_back(variant);
  }
  return model;
}

bool prop_write(const std::string& root, const std::string& name, const PropModel& model, std::string* err) {
  const std::vector<uint8_t> bytes = prop_model_encode(model);
  PropModel check;
  // The decoded copy is thrown away; only whether decoding succeeds matters. Its message gets the
  // prop name put in front.
  if (!prop_model_decode(bytes.data(), bytes.size(), &check, err)) {
    *err = name + ": " + *err;
    return false;
  }
  return art_write_bytes(root + "props/" + name + "/" + name + ".qmprop", bytes, err);
}

ArtImage prop_atlas() {
  using P = ArtPattern;
  // Entry order gives the swatch numbers named by PropSwatch (32 entries for 32 names), so
  // inserting or moving an entry renumbers every later swatch.
  const std::vector<ArtSwatch> swatches = {
      {{107, 74, 43}, P::kStreaks},  {{70, 48, 30}, P::kStreaks},   {{168, 118, 66}, P::kGrain},
      {{96, 62, 34}, P::kGrain},     {{62, 62, 70}, P::kSpeckle},   {{196, 166, 102}, P::kCloth},
      {{132, 130, 120}, P::kSpeckle}, {{62, 58, 68}, P::kSpeckle},  {{86, 112, 46}, P::kSpeckle},
      {{63, 122, 46}, P::kFlat},     {{111, 160, 58}, P::kFlat},    {{184, 58, 42}, P::kFlat},
      {{224, 122, 32}, P::kFlat},    {{200, 154, 58}, P::kFlat},    {{232, 224, 208}, P::kFlat},
      {{216, 200, 160}, P::kCloth},  {{28, 26, 26}, P::kFlat},      {{110, 40, 130}, P::kSpeckle},
      {{150, 34, 52}, P::kSpeckle},  {{216, 208, 184}, P::kSpeckle}, {{255, 208, 64}, P::kFlat},
      {{96, 128, 160}, P::kFlat},    {{138, 106, 72}, P::kSpeckle}, {{208, 192, 160}, P::kCloth},
      {{120, 40, 20}, P::kSpeckle},  {{120, 118, 110}, P::kCloth},  {{248, 248, 244}, P::kFlat},
      {{80, 150, 110}, P::kFlat},    {{214, 190, 110}, P::kStreaks}, {{140, 70, 40}, P::kSpeckle},
      {{72, 80, 92}, P::kSpeckle},   {{176, 100, 70}, P::kSpeckle},
  };
  return art_atlas(swatches, 256, 11);
}

ArtImage prop_glow_atlas() {
  // Ordered to match PropGlow's five names in the same way.
  const std::vector<ArtSwatch> swatches = {
      {{200, 70, 255}, ArtPattern::kGlow}, {{255, 60, 90}, ArtPattern::kGlow}, {{255, 214, 130}, ArtPattern::kGlow},
      {{255, 150, 40}, ArtPattern::kGlow}, {{255, 90, 30}, ArtPattern::kGlow},
  };
  return art_atlas(swatches, 64, 23);
}

}  // namespace qm
