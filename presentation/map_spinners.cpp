/*
 * Reads the prop_spinner entities, rejecting any that lack a model or an origin or whose weather
 * key names no weathers, and gives the optional keys their defaults. Model names are stored once
 * each in a table that the spinners point into by index. Each frame, map_spinner_roll turns the
 * clock into a roll angle, so a spinner keeps no state between frames.
 */
#include "presentation/map_spinners.h"

#include <cmath>
#include <string_view>

#include "core/weather.h"

namespace qm {

MapSpinners map_spinners_from(const MapFile& map, std::vector<std::string>* warnings) {
  MapSpinners out;
  for (size_t i = 0; i < map.entities.size(); ++i) {
    const MapEntity& e = map.entities[i];
    if (e.value("classname") != "prop_spinner") continue;
    MapSpinner s;
    const std::string_view model = e.value("model");
    const std::string_view weather = e.value("weather");
    if (model.empty() || !e.vec3("origin", &s.origin) ||
        (!weather.empty() && !weather_set_from_list(weather, &s.weather))) {
      warnings->push_back("prop_spinner (entity " + std::to_string(i) +
                          "): needs a model, an origin, and any weather key to name weathers");
      continue;
    }
    // A missing or unreadable angles key leaves the spinner unrotated.
    if (!e.vec3("angles", &s.angles)) s.angles = Vec3{};
    s.turns = e.number("turns", 0.2f);
    s.calm = e.number("calm", 0.0f);
    s.scale = e.number("scale", 1.0f);
    uint32_t index = 0;
    while (index < out.models.size() && out.models[index] != model) ++index;
    if (index == out.models.size()) out.models.emplace_back(model);
    s.model = index;
    out.spinners.push_back(s);
  }
  return out;
}

float map_spinner_roll(const MapSpinner& spinner, uint8_t weather, float time) {
  // Outside its weathers a spinner turns at its calm share of full speed, and the default calm of
  // 0 stands it still.
  const float rate = (spinner.weather & weather) != 0 ? spinner.turns : spinner.turns * spinner.calm;
  const float e = rate * time;
  // Only the fraction of a turn is kept, so a large time never grows the angle: 0.2 turns a second
  // for 12.5 s is 2.5 turns, which gives 180°.
  const float part = e - std::floor(e);
  // A non-finite product, from an infinite time or rate, leaves the map's own roll.
  return spinner.angles.z + (std::isfinite(part) ? part : 0.0f) * 360.0f;
}

}  // namespace qm
