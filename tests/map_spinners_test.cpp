// Spinners from the map: shared model names, the warning with the entity's
// index, and the roll by weather, calm share and time.
#include "presentation/map_spinners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::map_spinners_test {
namespace {

// Parses the text, recording any parse error on the test, then reads spinners from the result,
// adding warnings to the caller's list.
MapSpinners read(const std::string& text, std::vector<std::string>* warnings) {
  MapFile map;
  std::string err;
  EXPECT_TRUE(parse_map(text, &map, &err)) << err;
  return map_spinners_from(map, warnings);
}

TEST(MapSpinners, ModelsAndWarnings) {
  std::vector<std::string> warnings;
  // Model names are shared exactly: "mill" twice gives one entry, while "Mill" is a second because
  // case counts. Unreadable angles become zero without a warning. The last four entities lack a
  // model or an origin or name an unknown weather, and each one warns, the duplicates too.
  const MapSpinners s = read(R"({ "classname" "worldspawn" }
{ "classname" "prop_spinner" "model" "mill" "origin" "1 2 3" "angles" "0 90 30" "turns" "0.5" }
{ "classname" "prop_spinner" "model" "mill" "origin" "4 5 6" }
{ "classname" "prop_spinner" "model" "Mill" "origin" "7 8 9" "angles" "bad" "scale" "2" "weather" "wind" }
{ "classname" "prop_spinner" "origin" "1 2 3" }
{ "classname" "prop_spinner" "model" "vane" }
{ "classname" "prop_spinner" "model" "vane" "origin" "1 2 3" "weather" "fog" }
{ "classname" "prop_spinner" "model" "vane" "origin" "1 2 3" "weather" "fog" })",
                             &warnings);
  ASSERT_EQ(s.spinners.size(), 3u);
  ASSERT_EQ(s.models.size(), 2u);
  EXPECT_EQ(s.models[0], "mill");
  EXPECT_EQ(s.models[1], "Mill");
  EXPECT_EQ(s.spinners[0].model, 0u);
  EXPECT_EQ(s.spinners[1].model, 0u);
  EXPECT_EQ(s.spinners[2].model, 1u);
  EXPECT_EQ(s.spinners[0].angles.z, 30.0f);
  EXPECT_EQ(s.spinners[0].turns, 0.5f);
  // Without keys, turns defaults to 0.2 and scale to 1.
  EXPECT_EQ(s.spinners[1].turns, 0.2f);
  EXPECT_EQ(s.spinners[1].scale, 1.0f);
  EXPECT_EQ(s.spinners[2].angles.y, 0.0f);
  EXPECT_EQ(s.spinners[2].scale, 2.0f);
  EXPECT_EQ(s.spinners[2].weather, 2);
  ASSERT_EQ(warnings.size(), 4u);
  // Entity indices count from 0 with worldspawn included, so the four rejected spinners are
  // entities 4 to 7.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(warnings[i], "prop_spinner (entity " + std::to_string(4 + i) +
                               "): needs a model, an origin, and any weather key to name weathers");
  }
}

// Each way of failing, as the eighth entity of its map: the warning names
// entity 7, and the map's other spinner is still read.
TEST(MapSpinners, TheWarningNamesTheEntitysIndex) {
  // Missing model, missing origin, unknown weather, an empty model name and a two-number origin
  // each reject the spinner.
  const char* rejected[] = {R"("origin" "1 2 3")", R"("model" "vane")", R"("model" "vane" "origin" "1 2 3" "weather" "fog")",
                            R"("model" "" "origin" "1 2 3")", R"("model" "vane" "origin" "1 2")"};
  for (const char* keys : rejected) {
    SCOPED_TRACE(keys);
    std::string text = "{ \"classname\" \"worldspawn\" }\n";
    for (int i = 1; i < 6; ++i) text += "{ \"classname\" \"info_null\" \"origin\" \"0 0 0\" }\n";
    text += R"({ "classname" "prop_spinner" "model" "mill" "origin" "0 0 0" })" "\n";
    text += std::string("{ \"classname\" \"prop_spinner\" ") + keys + " }\n";
    std::vector<std::string> warnings;
    const MapSpinners s = read(text, &warnings);
    EXPECT_EQ(s.spinners.size(), 1u);
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "prop_spinner (entity 7): needs a model, an origin, and any weather key to name weathers"});
  }
}

TEST(MapSpinners, Roll) {
  MapSpinner s;
  s.angles.z = 10.0f;
  // With no weather key the spinner turns in every weather: 10 + 0.2 turns × 360 × 2.5 = 190.
  for (uint8_t weather : {1, 2, 4, 8}) EXPECT_NEAR(map_spinner_roll(s, weather, 2.5f), 190.0f, 1e-3f);
  s.weather = 2;
  // Weather 1 is not in the spinner's mask 2 and calm is 0, so it stands at its base roll of 10.
  EXPECT_EQ(map_spinner_roll(s, 1, 2.5f), 10.0f);
  s.calm = 0.5f;
  // With calm 0.5 it turns at half speed outside its weather: 10 + 0.5 × 180 = 100.
  EXPECT_NEAR(map_spinner_roll(s, 1, 2.5f), 100.0f, 1e-3f);
  EXPECT_NEAR(map_spinner_roll(s, 2, 2.5f), 190.0f, 1e-3f);
  s.turns = -0.3f;
  // The roll is wrapped into [base, base + 360) whatever the direction or time.
  for (int i = 0; i < 100; ++i) {
    const float roll = map_spinner_roll(s, 2, static_cast<float>(i) * 0.37f);
    EXPECT_GE(roll, 10.0f);
    EXPECT_LT(roll, 370.0f);
  }
  // At t = 1, -0.3 turns give 10 - 108 = -98, and wrapping adds 360 to give 262, that is 10 + 0.7
  // × 360.
  EXPECT_NEAR(map_spinner_roll(s, 2, 1.0f), 10.0f + 0.7f * 360.0f, 1e-3f);  // backwards
}

}  // namespace
}  // namespace qm::map_spinners_test
