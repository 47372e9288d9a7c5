// The winter ground pictures: trampled snow and snow on grass, 1024 x 1024
// with all mip levels, read from the weather folder only while winter is a
// current weather; and the check that finds the world shader's two snow
// samplers in its source.
//
//   SnowImages images;
//   if (!snow_images_load(weather_dir_from_shaders(shader_dir), &images, &err)) log(err);  // QM-WX-02
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "render/prop_image.h"

namespace qm {

struct SnowImages {
  PropImage trampled;
  PropImage grass;
};

// "<...>/shaders/" gives "<...>/weather/"; any other folder gets "../weather/"
// appended.
std::string weather_dir_from_shaders(const std::string& shader_dir);

// Both pictures, each exactly 1024 x 1024, with their mip chains. False with
// "QM-WX-02 snow textures didn't load (<reason>); the ground stays its summer
// colour"; *images is untouched then.
bool snow_images_load(const std::string& weather_dir, SnowImages* images, std::string* err);

// The names of the samplers the GLSL source at path uses with the two snow
// coordinate scales (0.00625 and 0.0125). True when both are found and
// differ; the outputs are written whenever both scales occur.
bool glsl_snow_sampler_names(const std::string& path, std::string* first_sampler, std::string* second_sampler);

// The word left of the nearest "=" at or before position; empty when none.
std::string lhs_before(std::string_view text, size_t position);

// The first argument of the first call that takes uv_name as a middle
// argument (", name,"); empty when none.
std::string sampler_for_uv(std::string_view text, std::string_view uv_name);

}  // namespace qm
