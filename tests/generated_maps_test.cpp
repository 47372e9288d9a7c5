// test labels: threads
// The maps the art generator writes into the resource folder: both build into
// game worlds; every entity carries the keys its reader asks for and every
// face a texture the world mesh knows; the self-test's stage has ground, sky
// and leaves where the self-test looks; each side has a spawn for every player
// New Game can put on it; every Jungle Village spawn faces into the play with room to
// walk and a first view clear of rocks, trunks and walls; and a bot match there runs to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/angles.h"
#include "core/command.h"
#include "core/draw_math.h"
#include "core/number.h"
#include "core/platform.h"
#include "core/weather.h"
#include "render/model_files.h"
#include "render/prop_model.h"
#include "render/prop_scene.h"
#include "server/local_server.h"
#include "server/nav_build.h"
#include "server/nav_grid.h"
#include "server/server_tick.h"
#include "sim/air_current.h"
#include "sim/brush.h"
#include "sim/collision.h"
#include "sim/game_world.h"
#include "sim/map_file.h"
#include "sim/move_input.h"
#include "sim/move_state.h"
#include "sim/move_vars.h"
#include "sim/pmove.h"
#include "sim/team.h"

namespace qm::generated_maps_test {
namespace {

namespace fs = std::filesystem;

std::string map_text(const std::string& name) {
  std::ifstream in(resource_dir() + "maps/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Loaded {
  MapFile map;
  GameWorld world;
  bool ok = false;
};

Loaded load(const std::string& name) {
  Loaded l;
  std::string err;
  const std::string text = map_text(name);
  EXPECT_FALSE(text.empty()) << name << " is missing from " << resource_dir() << "maps/";
  if (!parse_map(text, &l.map, &err)) {
    ADD_FAILURE() << name << ": " << err;
    return l;
  }
  if (!build_game_world(l.map, &l.world, &err)) {
    ADD_FAILURE() << name << ": " << err;
    return l;
  }
  l.ok = true;
  return l;
}

// The world mesh's material names; anything else draws in magenta.
const std::set<std::string>& known_textures() {
  static const std::set<std::string> names = [] {
    std::set<std::string> s = {
        "dev/grass", "dev/asphalt", "dev/concrete", "dev/concrete_dark", "dev/ramp", "dev/tile", "dev/boundary",
        "dev/wood", "dev/wood_moss", "dev/dirt", "dev/stone", "dev/sandstone", "dev/rock", "dev/rock_moss",
        "dev/rock_dark", "dev/bone", "dev/plank", "dev/thatch", "dev/roof_grass", "dev/plaster_cream",
        "dev/plaster_ochre", "dev/plaster_terracotta", "dev/plaster_sage", "dev/plaster_white", "dev/plaster_sky",
        "dev/ice", "dev/plank_moss", "dev/plank_autumn", "dev/wood_ivy", "dev/knothole", "dev/plaster_cream_moss",
        "dev/plaster_ochre_moss", "dev/plaster_terracotta_moss", "dev/plaster_sage_moss", "dev/flowers", "dev/ivy",
        "dev/fern", "dev/tallgrass", "dev/bloom_red", "dev/bloom_orange", "dev/bloom_yellow", "dev/bloom_white",
        "dev/bloom_blue", "dev/bloom_purple", "dev/lilypad", "dev/reed", "dev/lamp", "dev/barrel", "dev/iron",
        "dev/sign_up", "dev/sign_disc", "dev/sign_edge", "dev/sign_back", "dev/rope", "dev/rung", "dev/rung_green",
        "dev/leaves", "dev/leaves_solid", "dev/water", "dev/waterfall", "dev/water_light", "dev/cloud", "dev/clip",
        "dev/trigger", "dev/ladder", "dev/trigger_fail", "dev/zone"};
    for (int k = 0; k < 8; ++k) s.insert("dev/landing" + std::to_string(k));
    return s;
  }();
  return names;
}

bool drawn_texture(const std::string& t) {
  return t != "dev/clip" && t != "dev/ladder" && t != "dev/zone" && t != "dev/trigger_fail" && t != "dev/sign_edge";
}

// What the eye sees: every brush with a drawn face, of any entity.
struct Seen {
  std::vector<Plane> planes;
  std::vector<std::string> textures;
  Vec3 mins{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
            -std::numeric_limits<float>::max()};
  Vec3 maxs{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
            std::numeric_limits<float>::max()};
};

std::vector<Seen> seen_brushes(const MapFile& map) {
  std::vector<Seen> out;
  for (const MapEntity& e : map.entities) {
    for (const MapBrush& b : e.brushes) {
      Seen s;
      bool drawn = false;
      for (const MapFace& f : b.faces) {
        s.textures.push_back(f.texture);
        drawn = drawn || drawn_texture(f.texture);
      }
      if (!drawn) continue;
      s.planes = brush_planes(b);
      Vec3 lo, hi;
      if (windings_bounds(brush_windings(s.planes), &lo, &hi)) {
        s.mins = lo;
        s.maxs = hi;
      }
      out.push_back(std::move(s));
    }
  }
  return out;
}

// The brushes of `seen` whose bounds come within `reach` of `eye` (with a
// unit to spare): no ray from the eye meets any other before `reach`.
std::vector<Seen> seen_within(const std::vector<Seen>& seen, Vec3 eye, float reach) {
  std::vector<Seen> out;
  for (const Seen& s : seen) {
    const float dx = std::max({s.mins.x - eye.x, 0.0f, eye.x - s.maxs.x});
    const float dy = std::max({s.mins.y - eye.y, 0.0f, eye.y - s.maxs.y});
    const float dz = std::max({s.mins.z - eye.z, 0.0f, eye.z - s.maxs.z});
    if (dx * dx + dy * dy + dz * dz <= (reach + 1.0f) * (reach + 1.0f)) out.push_back(s);
  }
  return out;
}

// The texture of the first drawn surface along the ray, or "" for sky; its
// distance in *at when given.
std::string look(const std::vector<Seen>& seen, Vec3 start, Vec3 dir, float max_dist, float* at = nullptr) {
  float best = max_dist;
  std::string hit;
  for (const Seen& s : seen) {
    float enter = -std::numeric_limits<float>::max();
    float leave = std::numeric_limits<float>::max();
    int face = -1;
    bool out = false;
    for (size_t i = 0; i < s.planes.size() && !out; ++i) {
      const Plane& p = s.planes[i];
      const float d = dir.x * p.normal.x + dir.y * p.normal.y + dir.z * p.normal.z;
      const float o = start.x * p.normal.x + start.y * p.normal.y + start.z * p.normal.z - p.dist;
      if (std::fabs(d) < 1e-8f) {
        out = o > 0.0f;
        continue;
      }
      const float t = -o / d;
      if (d < 0.0f && t > enter) {
        enter = t;
        face = static_cast<int>(i);
      } else if (d > 0.0f && t < leave) {
        leave = t;
      }
      out = leave < enter;
    }
    if (!out && face >= 0 && enter >= 0.0f && enter < best) {
      best = enter;
      hit = s.textures[static_cast<size_t>(face)];
    }
  }
  if (at != nullptr) *at = best;
  return hit;
}

// Shares of sky in the upper and of ground in the lower half of a 90-degree
// (at 4:3) view shown at 16:9, sampled on a grid of the screen.
struct ViewShares {
  float upper_sky = 0.0f;
  float lower_ground = 0.0f;
};

ViewShares view_shares(const std::vector<Seen>& seen, Vec3 eye, float yaw) {
  const float half_h = 0.75f;               // tan of half the vertical field at 90 degrees, 4:3
  const float half_w = half_h * 16.0f / 9.0f;
  const float a = yaw * 3.14159265f / 180.0f;
  const Vec3 fwd{std::cos(a), std::sin(a), 0.0f};
  const Vec3 left{-std::sin(a), std::cos(a), 0.0f};
  int upper = 0, sky = 0, lower = 0, ground = 0;
  constexpr int N = 24;
  for (int j = 0; j < N; ++j) {
    const float v = half_h * ((static_cast<float>(j) + 0.5f) / N * 2.0f - 1.0f);
    for (int i = 0; i < N; ++i) {
      const float u = half_w * ((static_cast<float>(i) + 0.5f) / N * 2.0f - 1.0f);
      Vec3 d{fwd.x - left.x * u, fwd.y - left.y * u, v};
      const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      d = Vec3{d.x / len, d.y / len, d.z / len};
      const bool hit = !look(seen, eye, d, 8192.0f).empty();
      if (v > 0.0f) {
        ++upper;
        sky += hit ? 0 : 1;
      } else {
        ++lower;
        ground += hit ? 1 : 0;
      }
    }
  }
  return {static_cast<float>(sky) / static_cast<float>(upper), static_cast<float>(ground) / static_cast<float>(lower)};
}

// --- the readers' rules for the map keys of the presentation ---

bool weathers_ok(std::string_view v) {
  uint8_t set = 0;
  return v.empty() || weather_set_from_list(v, &set);
}

bool times_ok(std::string_view v) {
  uint8_t set = 0;
  return v.empty() || time_set_from_list(v, &set);
}

std::vector<float> numbers(std::string_view text) {
  std::vector<float> out;
  std::istringstream in{std::string(text)};
  std::string word;
  while (in >> word) {
    float f = 0.0f;
    if (!parse_number(word, &f)) return {};
    out.push_back(f);
  }
  return out;
}

bool model_name_ok(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  }
  return true;
}

bool in_range(float v, float lo, float hi) { return v >= lo && v <= hi; }

bool sag_ok(std::string_view text) {
  const std::vector<float> n = numbers(text);
  if (n.size() < 5 || !in_range(n[2], 1, 128) || !in_range(n[3], 2, 256) || !in_range(n[4], 2, 256)) return false;
  if (n[3] != std::floor(n[3]) || n[4] != std::floor(n[4])) return false;
  const size_t nodes = static_cast<size_t>(n[3]) * static_cast<size_t>(n[4]);
  if (n.size() == 5 + nodes) {
    for (size_t i = 5; i < n.size(); ++i) {
      if (!in_range(n[i], 0, 1024)) return false;
    }
    return true;
  }
  if (n.size() != 5 + 3 * nodes) return false;
  for (size_t i = 5; i < n.size(); i += 3) {
    if (!in_range(n[i], -1024, 1024) || !in_range(n[i + 1], -1024, 1024) || !in_range(n[i + 2], 0, 1024)) return false;
  }
  return true;
}

// One line for every entity a reader would warn about or leave out.
std::vector<std::string> key_faults(const MapFile& map) {
  std::vector<std::string> faults;
  std::set<std::string> destinations;
  for (const MapEntity& e : map.entities) {
    if (e.value("classname") == "info_teleport_destination") destinations.insert(std::string(e.value("targetname")));
  }
  for (size_t i = 0; i < map.entities.size(); ++i) {
    const MapEntity& e = map.entities[i];
    const std::string cls(e.value("classname"));
    const std::string tag = cls + " #" + std::to_string(i);
    Vec3 v;
    const bool origin = e.vec3("origin", &v);
    auto fault = [&](const std::string& why) { faults.push_back(tag + ": " + why); };
    if (cls == "light") {
      const std::vector<float> l = numbers(e.value("_light"));
      if (!origin || l.size() != 4 || !(l[3] > 0.0f)) fault("needs an origin and \"r g b value\"");
      const std::vector<float> f = numbers(e.value("_flicker"));
      if (!e.value("_flicker").empty() && (f.size() != 1 || !in_range(f[0], 0, 1))) fault("_flicker not 0..1");
      if (!weathers_ok(e.value("weather"))) fault("weather");
    } else if (cls == "env_fire") {
      const std::vector<float> s = numbers(e.value("_size"));
      if (!origin || s.size() != 1 || !in_range(s[0], 4, 160)) fault("needs an origin and a flame height of 4..160");
      const std::string_view k = e.value("_kind");
      if (!k.empty() && k != "torch" && k != "campfire") fault("not torch or campfire");
      if (!weathers_ok(e.value("weather")) || !times_ok(e.value("time"))) fault("weather or time");
    } else if (cls == "prop_spinner") {
      if (e.value("model").empty() || !origin || !weathers_ok(e.value("weather"))) fault("model, origin, weather");
    } else if (cls == "prop_static") {
      const std::string_view m = e.value("model");
      if (!model_name_ok(m) || !origin) fault("needs a model name and an origin");
      Vec3 s{1, 1, 1};
      if (!e.vec3("scale", &s)) {
        const float one = e.number("scale", 1.0f);
        s = Vec3{one, one, one};
      }
      if (!in_range(s.x, 0.1f, 8) || !in_range(s.y, 0.1f, 8) || !in_range(s.z, 0.1f, 8)) fault("scale out of range");
      if (!weathers_ok(e.value("weather"))) fault("weather");
      if (!times_ok(e.value("time"))) fault("time");
      if (!e.value("sag").empty() && !sag_ok(e.value("sag"))) fault("sag can't be read");
    } else if (cls == "info_bird_perch") {
      if (!origin || !std::isfinite(e.number("angle", 0)) || !in_range(e.number("reach", -1), 0, 256)) {
        fault("needs an origin, an angle and a reach 0..256");
      }
    } else if (cls == "info_squirrel_hole") {
      if (!origin || !std::isfinite(e.number("angle", 0))) fault("needs an origin and an angle");
    } else if (cls == "info_wildlife_area") {
      Vec3 lo, hi;
      if (!e.vec3("mins", &lo) || !e.vec3("maxs", &hi) || !(lo.x < hi.x && lo.y < hi.y && lo.z < hi.z) ||
          !in_range(e.number("squirrels", -1), 1, 2)) {
        fault("needs mins under maxs and squirrels 1..2");
      }
    } else if (cls == "func_zone") {
      if (e.value("zone").empty()) fault("a zone without a name");
    } else if (cls == "trigger_teleport") {
      if (destinations.count(std::string(e.value("target"))) == 0) fault("leads nowhere");
      if (e.value("message").empty()) fault("no label");
      for (const MapBrush& b : e.brushes) {
        if (b.faces.front().texture != "dev/trigger") fault("a pad without a label face");
      }
    } else if (cls == "info_player_start" || cls == "info_player_hider" || cls == "info_player_seeker" ||
               cls == "info_teleport_destination") {
      if (!origin) fault("no origin");
    }
    for (const MapBrush& b : e.brushes) {
      for (const MapFace& f : b.faces) {
        if (known_textures().count(f.texture) == 0) fault("unknown texture " + f.texture);
      }
      // Every face of a generated brush is part of a closed solid.
      const std::vector<Winding> w = brush_windings(brush_planes(b));
      for (size_t k = 0; k < w.size(); ++k) {
        if (w[k].points.size() < 3) fault("line " + std::to_string(b.line) + ": face " + std::to_string(k) + " is empty");
      }
    }
  }
  return faults;
}

size_t count_class(const MapFile& map, std::string_view cls) {
  size_t n = 0;
  for (const MapEntity& e : map.entities) n += e.value("classname") == cls ? 1 : 0;
  return n;
}

// Entities of a class whose key has this value, or any value when it is null.
size_t count_with(const MapFile& map, std::string_view cls, std::string_view key, const char* value) {
  size_t n = 0;
  for (const MapEntity& e : map.entities) {
    if (e.value("classname") != cls || e.value(key).empty()) continue;
    n += value == nullptr || e.value(key) == value ? 1 : 0;
  }
  return n;
}

struct DrawnFace {
  Plane plane;
  std::vector<Vec3> points;
};

std::vector<DrawnFace> faces_of(const MapFile& map, std::string_view texture) {
  std::vector<DrawnFace> out;
  for (const MapEntity& e : map.entities) {
    for (const MapBrush& b : e.brushes) {
      const std::vector<Plane> planes = brush_planes(b);
      const std::vector<Winding> w = brush_windings(planes);
      for (size_t i = 0; i < b.faces.size(); ++i) {
        if (b.faces[i].texture == texture) out.push_back({planes[i], w[i].points});
      }
    }
  }
  return out;
}

// --- the maps ---

TEST(GeneratedMaps, EveryEntityHasItsReadersKeysAndEveryFaceAKnownTexture) {
  for (const char* name : {"test.map", "jungle_village.map"}) {
    const Loaded l = load(name);
    ASSERT_TRUE(l.ok) << name;
    EXPECT_EQ(key_faults(l.map), std::vector<std::string>{}) << name;
    EXPECT_EQ(l.world.night, 0) << name;
  }
}

TEST(GeneratedMaps, TheGeneratorWritesTheSameBytesAgain) {
  // A second run of the build's generator into a folder of its own, asked for
  // the maps alone: they are built from code, reading none of the other art.
  const fs::path dir = fs::temp_directory_path() / ("qm_maps_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const std::string command =
      "\"" + resource_dir() + "qm_asset_gen\" --parts maps \"" + dir.string() + "\" > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* name : {"test.map", "jungle_village.map"}) {
    std::ifstream in(dir / "maps" / name, std::ios::binary);
    std::stringstream again;
    again << in.rdbuf();
    EXPECT_EQ(again.str(), map_text(name)) << name;
  }
  fs::remove_all(dir);
}

// Arguments the generator cannot follow end it with its usage line and status
// 2, before anything is written: a bare --parts once took "--parts" for the
// resource folder.
TEST(GeneratedMaps, TheGeneratorRefusesArgumentsItCannotFollow) {
  const fs::path dir = fs::temp_directory_path() / ("qm_maps_refused_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string out = "\"" + dir.string() + "/out\"";
  const std::string seeds = "\"" + dir.string() + "/seeds\"";
  const struct {
    const char* what;
    std::string args;
  } cases[] = {
      {"no folder", ""},
      {"--parts without a list", "--parts"},
      {"--parts without a folder", "--parts maps"},
      {"a part no one has", "--parts maps,sky " + out},
      {"an empty part name", "--parts maps, " + out},
      {"seeds with only some parts", "--parts props " + out + " " + seeds},
      {"a third folder", out + " " + seeds + " " + out},
  };
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);  // a bare --parts taken for a folder would land here
  for (const auto& c : cases) {
    const std::string command = "\"" + resource_dir() + "qm_asset_gen\" " + c.args + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.what;
    EXPECT_TRUE(fs::is_empty(dir)) << c.what << ": something was written";
  }
  fs::current_path(cwd);
  fs::remove_all(dir);
}

TEST(GeneratedMaps, EveryPlacedModelAndVariantIsOneTheGeneratorMakes) {
  const fs::path props = fs::path(resource_dir()) / "props";
  if (!fs::exists(props)) GTEST_SKIP() << "no props in this build yet";
  const Loaded l = load("jungle_village.map");
  ASSERT_TRUE(l.ok);
  for (const MapEntity& e : l.map.entities) {
    const std::string_view cls = e.value("classname");
    if (cls != "prop_static" && cls != "prop_spinner") continue;
    const std::string model(e.value("model"));
    std::ifstream in(props / model / (model + ".qmprop"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    PropModel decoded;
    std::string err;
    ASSERT_TRUE(prop_model_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &decoded, &err))
        << model << ": " << err;
    const std::string_view variant = e.value("variant");
    if (variant.empty()) continue;
    bool found = false;
    for (const PropVariant& v : decoded.variants) found = found || v.name == variant;
    EXPECT_TRUE(found) << model << " has no variant " << variant;
  }
}

// Every side has a spawn for every player New Game can put on it (31 bots
// and the player; more stack on a side's first spawn), and no two spawned
// players stand in each other.
TEST(GeneratedMaps, EachSideSpawnsAFullNewGameApart) {
  for (const char* name : {"test.map", "jungle_village.map"}) {
    const Loaded l = load(name);
    ASSERT_TRUE(l.ok) << name;
    EXPECT_GE(l.world.hiders.size(), 32u) << name;
    EXPECT_GE(l.world.seekers.size(), 32u) << name;
    std::vector<Vec3> all;
    for (const std::vector<SpawnPoint>* list : {&l.world.starts, &l.world.hiders, &l.world.seekers}) {
      for (const SpawnPoint& s : *list) all.push_back(s.origin);
    }
    for (size_t i = 0; i < all.size(); ++i) {
      for (size_t j = i + 1; j < all.size(); ++j) {
        const bool apart = std::fabs(all[i].x - all[j].x) >= 32.0f || std::fabs(all[i].y - all[j].y) >= 32.0f ||
                           std::fabs(all[i].z - all[j].z) >= 72.0f;
        EXPECT_TRUE(apart) << name << ": spawns " << i << " and " << j << " at " << all[i].x << " " << all[i].y;
      }
    }
  }
}

TEST(TestStage, GroundSkyAndLeavesWhereTheSelfTestLooks) {
  const Loaded l = load("test.map");
  ASSERT_TRUE(l.ok);
  const std::vector<Seen> seen = seen_brushes(l.map);
  const Vec3 eye{0, 0, 53};
  const Vec3 half{0, 0, 0};

  // Grass below the eye and round (0, 1760); solid under the surface.
  EXPECT_EQ(look(seen, eye, Vec3{0, 0, -1}, 1000), "dev/grass");
  EXPECT_EQ(look(seen, Vec3{0, 1760, 53}, Vec3{0, 0, -1}, 1000), "dev/grass");
  EXPECT_EQ(point_contents(l.world.solid, Vec3{0, 0, -1}), CONTENTS_SOLID);
  EXPECT_EQ(point_contents(l.world.solid, Vec3{0, 1760, -1}), CONTENTS_SOLID);
  EXPECT_EQ(point_contents(l.world.solid, eye), 0u);
  const TraceResult down = trace_box(l.world.solid, eye, Vec3{0, 0, -500}, half, CONTENTS_SOLID);
  EXPECT_NEAR(down.endpos.z, 0.0f, 0.1f);
  EXPECT_FLOAT_EQ(down.normal.z, 1.0f);

  // Nothing but sky straight up.
  EXPECT_EQ(look(seen, eye, Vec3{0, 0, 1}, 8192), "");
  EXPECT_FALSE(trace_hits(l.world.solid, CONTENTS_SOLID, eye, Vec3{0, 0, 8000}, half));
  EXPECT_FALSE(trace_hits(l.world.leaves, CONTENTS_SOLID, eye, Vec3{0, 0, 8000}, half));
  const ViewShares up = view_shares(seen, eye, 0);  // a level view: the upper half
  EXPECT_GT(up.upper_sky, 0.8f);

  // Looking north: ground below the horizon and things standing on it.
  const ViewShares north = view_shares(seen, eye, 90);
  EXPECT_GT(north.lower_ground, 0.97f);
  EXPECT_LT(north.upper_sky, 0.99f) << "something stands on the skyline";
  EXPECT_GT(north.upper_sky, 0.5f);

  // A clear stage about 300 units round the origin.
  EXPECT_EQ(find_touching_brush(l.world.solid, CONTENTS_SOLID, Vec3{0, 0, 160}, Vec3{300, 300, 150}), -1);
  EXPECT_EQ(find_touching_brush(l.world.leaves, CONTENTS_SOLID, Vec3{0, 0, 160}, Vec3{300, 300, 150}), -1);

  // Leaves over (-1856, -1024, 84) fill about half the upward view.
  const Vec3 under{-1856, -1024, 84};
  EXPECT_EQ(point_contents(l.world.solid, under), 0u);
  EXPECT_TRUE(trace_hits(l.world.leaves, CONTENTS_SOLID, Vec3{-1856, -1000, 84}, Vec3{-1856, -1000, 1000}, half));
  EXPECT_FALSE(trace_hits(l.world.leaves, CONTENTS_SOLID, Vec3{-1856, -1048, 84}, Vec3{-1856, -1048, 1000}, half));
  int leaves = 0, rays = 0;
  for (int i = -10; i <= 10; ++i) {
    for (int j = -10; j <= 10; ++j) {
      const Vec3 d{static_cast<float>(i) * 0.07f, static_cast<float>(j) * 0.07f, 1.0f};
      leaves += look(seen, under, d, 4000) == "dev/leaves" ? 1 : 0;
      ++rays;
    }
  }
  const float share = static_cast<float>(leaves) / static_cast<float>(rays);
  EXPECT_GT(share, 0.3f);
  EXPECT_LT(share, 0.7f);

  // Spawns of every kind near the origin, standing free on the ground.
  ASSERT_FALSE(l.world.starts.empty());
  ASSERT_FALSE(l.world.hiders.empty());
  ASSERT_FALSE(l.world.seekers.empty());
  for (const std::vector<SpawnPoint>* list : {&l.world.starts, &l.world.hiders, &l.world.seekers}) {
    for (const SpawnPoint& s : *list) {
      EXPECT_LT(std::hypot(s.origin.x, s.origin.y), 300.0f);
      EXPECT_FALSE(box_touches(l.world.solid, CONTENTS_SOLID, s.origin, Vec3{16, 16, 35.5f}));
    }
  }
}

TEST(JungleVillage, HasWhatAPlayableMapNeeds) {
  const Loaded l = load("jungle_village.map");
  ASSERT_TRUE(l.ok);
  const MapFile& m = l.map;
  EXPECT_EQ(l.world.starts.size(), 1u);
  EXPECT_GE(l.world.hiders.size(), 8u);
  EXPECT_GE(l.world.seekers.size(), 8u);
  EXPECT_GT(count_class(m, "light"), 32u);
  EXPECT_GE(count_class(m, "env_fire"), 4u);
  EXPECT_EQ(count_class(m, "prop_spinner"), 2u);
  EXPECT_GE(count_class(m, "info_bird_perch"), 4u);
  EXPECT_GE(count_class(m, "info_squirrel_hole"), 2u);
  EXPECT_EQ(count_class(m, "info_wildlife_area"), 1u);
  EXPECT_GE(count_class(m, "func_ladder"), 4u);
  EXPECT_GE(l.world.teleports.size(), 3u);

  // What the renderer and the effects make something of.
  EXPECT_GE(count_with(m, "light", "_flicker", nullptr), 2u);
  EXPECT_GE(count_with(m, "light", "weather", nullptr), 2u);
  EXPECT_GE(count_with(m, "env_fire", "_kind", "torch"), 2u);
  EXPECT_GE(count_with(m, "env_fire", "_kind", "campfire"), 2u);
  std::set<std::string> sails;
  for (const MapEntity& e : m.entities) {
    if (e.value("classname") == "prop_spinner") sails.insert(std::string(e.value("model")));
  }
  EXPECT_EQ(sails.size(), 1u) << "the spinners share one model";
  for (const char* key : {"variant", "angle", "angles", "scale", "weather", "time"}) {
    EXPECT_GE(count_with(m, "prop_static", key, nullptr), 1u) << key;
  }
  EXPECT_EQ(count_with(m, "prop_static", "sag", nullptr), 1u);
  bool one_scale = false, three_scales = false;
  for (const MapEntity& e : m.entities) {
    if (e.value("classname") != "prop_static" || e.value("scale").empty()) continue;
    Vec3 v;
    (e.vec3("scale", &v) ? three_scales : one_scale) = true;
  }
  EXPECT_TRUE(one_scale && three_scales);
  EXPECT_GE(count_with(m, "func_zone", "zone", "cenote"), 1u) << "the pool";
  EXPECT_GE(count_with(m, "func_zone", "zone", "cenote/caves"), 1u) << "the cave";
  EXPECT_FALSE(l.world.leaves.brushes.empty());
  EXPECT_FALSE(faces_of(m, "dev/fern").empty());
  EXPECT_FALSE(faces_of(m, "dev/tallgrass").empty());
  EXPECT_FALSE(faces_of(m, "dev/sign_up").empty());
  for (int k = 0; k < 8; ++k) EXPECT_FALSE(faces_of(m, "dev/landing" + std::to_string(k)).empty()) << k;

  // Lamps light rooms from the open air, and teleports set players down free.
  for (const MapEntity& e : m.entities) {
    Vec3 o;
    if (!e.vec3("origin", &o)) continue;
    if (e.value("classname") == "light") {
      EXPECT_EQ(point_contents(l.world.solid, o) & CONTENTS_SOLID, 0u) << o.x << " " << o.y << " " << o.z;
    }
  }
  for (const TeleportDestination& d : l.world.destinations) {
    EXPECT_FALSE(box_touches(l.world.solid, CONTENTS_SOLID, d.origin, Vec3{16, 16, 35.5f})) << d.targetname;
  }

  // The dirt ring: dirt floors wholly inside the square ring round the
  // plaza, which the world mesh draws as a trodden path.
  int ring = 0;
  for (const DrawnFace& f : faces_of(m, "dev/dirt")) {
    if (!(f.plane.normal.z > 0.7f) || f.points.size() < 3) continue;
    bool inside = true;
    for (const Vec3& p : f.points) {
      const float r = std::max(std::fabs(p.x), std::fabs(p.y));
      inside = inside && p.z >= -1.0f && r >= 479.5f && r <= 576.5f;
    }
    ring += inside ? 1 : 0;
  }
  EXPECT_GE(ring, 4);

  // The ice roof: two slopes, steep enough for the ice look, facing apart
  // and meeting along a ridge.
  const std::vector<DrawnFace> ice = faces_of(m, "dev/ice");
  int ridges = 0;
  for (size_t i = 0; i < ice.size(); ++i) {
    for (size_t j = i + 1; j < ice.size(); ++j) {
      const Vec3 a = ice[i].plane.normal;
      const Vec3 b = ice[j].plane.normal;
      if (!(a.z > 0.1f && a.z < 0.7f && b.z > 0.1f && b.z < 0.7f) || a.x * b.x + a.y * b.y >= 0.0f) continue;
      int shared = 0;
      for (const Vec3& p : ice[i].points) {
        for (const Vec3& q : ice[j].points) shared += vec3_distance(p, q) < 0.05f ? 1 : 0;
      }
      ridges += shared >= 2 ? 1 : 0;
    }
  }
  EXPECT_GE(ridges, 1);

  // About 3,000 across, with sky at least 1,200 above the ground: only the
  // unseen boundary reaches that high.
  const std::vector<Seen> seen = seen_brushes(m);
  for (const CollisionBrush& b : l.world.solid.brushes) {
    EXPECT_GE(b.mins.x, -1536.0f);
    EXPECT_LE(b.maxs.x, 1536.0f);
    EXPECT_GE(b.mins.y, -1536.0f);
    EXPECT_LE(b.maxs.y, 1536.0f);
  }
  for (float x : {-1200.0f, -400.0f, 0.0f, 700.0f, 1060.0f}) {
    for (float y : {-1200.0f, -400.0f, 0.0f, 700.0f, 1060.0f}) {
      EXPECT_EQ(look(seen, Vec3{x, y, 1200}, Vec3{0, 0, 1}, 8192), "") << x << " " << y;
    }
  }

  // Air currents: one straight up, and a level one that flows into another.
  const std::vector<AirCurrent>& air = l.world.solid.air_currents;
  ASSERT_EQ(air.size(), 3u);
  EXPECT_FLOAT_EQ(air[0].points.front().x, air[0].points.back().x);
  EXPECT_GT(air[0].points.back().z - air[0].points.front().z, 700.0f);
  EXPECT_EQ(air[1].points.front().z, air[1].points.back().z);
  EXPECT_EQ(air[1].joined_out, 1);
  EXPECT_EQ(air[2].joined_in, 1);

  // Water: the river, the cenote and the cave's puddle, each a real volume.
  int waters = 0;
  for (const CollisionBrush& b : l.world.solid.brushes) {
    if ((b.contents & CONTENTS_WATER) == 0) continue;
    ++waters;
    EXPECT_GE(b.maxs.x - b.mins.x, 40.0f);
    EXPECT_GE(b.maxs.y - b.mins.y, 40.0f);
    EXPECT_GE(b.maxs.z - b.mins.z, 12.0f);
  }
  EXPECT_GE(waters, 3);
  EXPECT_EQ(point_contents(l.world.solid, Vec3{0, -960, -30}), CONTENTS_WATER) << "the river";
  EXPECT_EQ(point_contents(l.world.solid, Vec3{-840, -400, -200}), CONTENTS_WATER) << "the cenote";
  // A diver reaches the cave through the cenote's west wall.
  EXPECT_FALSE(trace_hits(l.world.solid, CONTENTS_SOLID, Vec3{-900, -400, -260}, Vec3{-1100, -400, -260}, Vec3{16, 16, 18}));

  // The cave lies 110 to 500 below the ground, under a roof, and its puddle
  // is water.
  const Vec3 cave{-1250, -500, -200};
  EXPECT_EQ(point_contents(l.world.solid, cave), 0u);
  const TraceResult floor = trace_box(l.world.solid, cave, Vec3{-1250, -500, -600}, Vec3{}, CONTENTS_SOLID);
  EXPECT_LE(floor.endpos.z, -110.0f);
  EXPECT_TRUE(trace_hits(l.world.solid, CONTENTS_SOLID, cave, Vec3{-1250, -500, 200}, Vec3{}));
  EXPECT_EQ(point_contents(l.world.solid, Vec3{-1250, -350, -310}), CONTENTS_WATER);

  // Two waterfalls: at least 32 tall and at most 16 thick.
  int falls = 0;
  for (const MapEntity& e : m.entities) {
    for (const MapBrush& b : e.brushes) {
      bool fall = false;
      for (const MapFace& f : b.faces) fall = fall || f.texture == "dev/waterfall";
      if (!fall) continue;
      Vec3 lo, hi;
      ASSERT_TRUE(windings_bounds(brush_windings(brush_planes(b)), &lo, &hi));
      EXPECT_GE(hi.z - lo.z, 32.0f);
      EXPECT_LE(std::min(hi.x - lo.x, hi.y - lo.y), 16.0f);
      ++falls;
    }
  }
  EXPECT_EQ(falls, 2);

  // Winter brings the drifts and the river's ice.
  GameWorld winter = l.world;
  const size_t base = winter.solid.brushes.size();
  set_world_weather(winter, WEATHER_WINTER);
  EXPECT_GT(winter.solid.brushes.size(), base);
  EXPECT_TRUE(trace_hits(winter.solid, CONTENTS_SOLID, Vec3{600, -960, 40}, Vec3{600, -960, -40}, Vec3{}));
  EXPECT_FALSE(trace_hits(l.world.solid, CONTENTS_SOLID, Vec3{600, -960, 40}, Vec3{600, -960, -40}, Vec3{}));
}

// Holds forward from a spawn for a second: how far (level) the player got.
float walked_from(const GameWorld& world, const SpawnPoint& s) {
  const MoveVars vars;
  MoveState m = pmove_spawn(vars, world.solid, s.origin, s.angle);
  for (uint32_t t = 0; t < 100; ++t) {
    MoveInput in;
    in.tick = t;
    in.yaw = quantize_angle(s.angle);
    in.buttons = IN_FORWARD;
    in.key_quarters = {4, 0, 0, 0};
    MoveEvents e;
    pmove_tick(vars, world.solid, in, m, e, {});
  }
  return std::hypot(m.origin.x - s.origin.x, m.origin.y - s.origin.y);
}

// The distance along a ray to the nearest triangle of the placed props within
// reach of its start, or max_dist.
float prop_hit(const PropScene& scene, Vec3 start, Vec3 dir, float max_dist, std::string* what = nullptr) {
  float best = max_dist;
  for (const PropPlacement& p : scene.placements) {
    const float dx = p.centre.x - start.x, dy = p.centre.y - start.y, dz = p.centre.z - start.z;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > max_dist + p.radius) continue;
    const PropGroup& group = scene.groups[p.group];
    const PropModel& model = scene.models[group.model];
    const PropVariant& variant = model.variants[group.variant];
    const float* m = p.transform.m;
    auto world = [&](uint32_t index) {
      const Vec3 v = model.vertices[index].position;
      return Vec3{m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3], m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
                  m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]};
    };
    for (uint32_t k = variant.first_submesh; k < variant.first_submesh + variant.submesh_count; ++k) {
      const PropSubmesh& sub = model.submeshes[k];
      for (uint32_t i = sub.first_index; i + 2 < sub.first_index + sub.index_count; i += 3) {
        const Vec3 a = world(model.indices[i]), b = world(model.indices[i + 1]), c = world(model.indices[i + 2]);
        const Vec3 e1 = vec3_sub(b, a), e2 = vec3_sub(c, a);
        const Vec3 q = vec3_cross(dir, e2);
        const float det = vec3_dot(e1, q);
        if (std::fabs(det) < 1e-9f) continue;
        const Vec3 o = vec3_sub(start, a);
        const float u = vec3_dot(o, q) / det;
        const Vec3 r = vec3_cross(o, e1);
        const float v = vec3_dot(dir, r) / det;
        const float t = vec3_dot(e2, r) / det;
        if (u >= 0.0f && v >= 0.0f && u + v <= 1.0f && t > 0.0f && t < best) {
          best = t;
          if (what != nullptr) *what = scene.names[group.model];
        }
      }
    }
  }
  return best;
}

// Leaves, grass and ferns: the eye sees through them between their blades.
bool foliage(const std::string& what) {
  return what == "dev/leaves" || what == "dev/tallgrass" || what == "dev/fern" || what == "dev/flowers" ||
         what == "fern" || what == "tall_grass";
}

// The share of the lower half of a spawn's first view (the view_shares
// field, on a grid) where something other than foliage rises off the ground
// within `reach` of the eye: a rock, a trunk or a wall there fills the bottom
// of the screen like something held in the hand.
float lower_view_blocked(const std::vector<Seen>& seen, const PropScene& props, Vec3 eye, float feet, float yaw,
                         float reach) {
  const float half_h = 0.75f;
  const float half_w = half_h * 16.0f / 9.0f;
  const float a = yaw * 3.14159265f / 180.0f;
  const Vec3 fwd{std::cos(a), std::sin(a), 0.0f};
  const Vec3 left{-std::sin(a), std::cos(a), 0.0f};
  int rays = 0, blocked = 0;
  constexpr int N = 24;
  for (int j = 0; j < N / 2; ++j) {
    const float v = -half_h * (static_cast<float>(j) + 0.5f) / (N / 2);
    for (int i = 0; i < N; ++i) {
      const float u = half_w * ((static_cast<float>(i) + 0.5f) / N * 2.0f - 1.0f);
      Vec3 d{fwd.x - left.x * u, fwd.y - left.y * u, v};
      const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      d = Vec3{d.x / len, d.y / len, d.z / len};
      float at = reach;
      std::string what = look(seen, eye, d, reach, &at);
      const float prop_at = prop_hit(props, eye, d, reach, &what);
      at = std::min(at, prop_at);
      ++rays;
      blocked += at < reach && eye.z + d.z * at > feet + 4.0f && !foliage(what) ? 1 : 0;
    }
  }
  return static_cast<float>(blocked) / static_cast<float>(rays);
}

TEST(JungleVillage, EverySpawnStandsFreeFacingIntoThePlayWithRoomToWalk) {
  const Loaded l = load("jungle_village.map");
  ASSERT_TRUE(l.ok);
  const std::vector<Seen> seen = seen_brushes(l.map);
  PropScene props;
  std::vector<std::string> warnings;
  prop_scene_build(l.map, prop_file_source(resource_dir() + "props/", 16), &props, &warnings);
  EXPECT_TRUE(warnings.empty());
  for (const std::vector<SpawnPoint>* list : {&l.world.starts, &l.world.hiders, &l.world.seekers}) {
    for (const SpawnPoint& s : *list) {
      const std::string at = std::to_string(s.origin.x) + " " + std::to_string(s.origin.y);
      EXPECT_FALSE(box_touches(l.world.solid, CONTENTS_SOLID, s.origin, Vec3{16, 16, 35.5f})) << at;
      const TraceResult down =
          trace_box(l.world.solid, s.origin, Vec3{s.origin.x, s.origin.y, s.origin.z - 64}, Vec3{16, 16, 36},
                    CONTENTS_SOLID);
      EXPECT_LT(down.fraction, 0.1f) << at << ": on the ground";
      // Toward the middle of the map, not out at its edge.
      double sine = 0.0, cosine = 0.0;
      det_sincos_deg(s.angle, &sine, &cosine);
      const double facing = cosine * -s.origin.x + sine * -s.origin.y;
      EXPECT_GT(facing, 0.0) << at << " faces " << s.angle;
      // A second of holding forward gets well away (running is 250 a second).
      EXPECT_GT(walked_from(l.world, s), 128.0f) << at << " faces " << s.angle;
      // A side's first view opens on the meadow: nothing within a stride or
      // two fills its lower half. (The start looks down the footbridge, its
      // deck and handrails.)
      if (list == &l.world.starts) continue;
      const MoveState spawned = pmove_spawn(MoveVars{}, l.world.solid, s.origin, s.angle);
      const float feet = spawned.origin.z - 36.0f;
      const Vec3 eye = move_state_eye(spawned);
      EXPECT_EQ(lower_view_blocked(seen_within(seen, eye, 96.0f), props, eye, feet, s.angle, 96.0f), 0.0f)
          << at << " faces " << s.angle;
    }
  }
}

// Short rounds, as the yard's bot match plays them.
constexpr const char* SHORT_MATCH =
    "mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 2; mp_freezetime_trolls 0; mp_roundtime 1; "
    "mp_round_restart_delay 1; mp_match_end_time 1; mp_winlimit 2; mp_maxrounds 3; mp_autoteambalance 0";

// A bot match on Jungle Village played to its end once for the file: the
// console's lines, and the navigation grid its server built for the bots,
// taken as the build handed it over.
struct BotMatch {
  std::string error;
  std::vector<std::string> told;
  bool grid_came = false;
  NavGrid grid;
  NavBuildStats stats;
};

const BotMatch& bot_match() {
  static const BotMatch* made = [] {
    auto m = new BotMatch;
    CommandSystem commands;
    command_system_init(commands);
    auto server = std::make_unique<LocalServer>();
    server->seed_override = 0x5EED1234u;
    if (!local_server_start(*server, commands, map_text("jungle_village.map"), &m->error)) return m;
    auto run = [&](const std::string& line) {
      command_execute(commands, line);
      m->told.insert(m->told.end(), commands.log.begin(), commands.log.end());
      commands.log.clear();
    };
    run(SHORT_MATCH);
    run("bot_add_seeker 2");
    run("bot_add_runner 2");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (server->nav_ready->load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m->grid_came = server->nav_ready->load(std::memory_order_acquire) != 0;
    if (!m->grid_came) {
      local_server_stop(*server);
      return m;
    }
    m->stats = server->nav_stats;
    auto over = [&] {
      for (const std::string& line : m->told) {
        if (line.find("the match is over: ") != std::string::npos) return true;
      }
      return false;
    };
    for (int ticks = 0; ticks < 60000 && !over(); ++ticks) {
      MoveInput in;
      in.tick = server->tick;
      (void)local_server_tick(*server, in);
      m->told.insert(m->told.end(), commands.log.begin(), commands.log.end());
      commands.log.clear();
    }
    // The bots' searches leave their marks in the grid's scratch, never in
    // its places, links, areas or islands.
    m->grid = std::move(server->nav);
    local_server_stop(*server);
    return m;
  }();
  return *made;
}

TEST(JungleVillage, TheBotsFindTheirWayFromThePlazaToTheDecksHousesAndCaveAndBack) {
  const Loaded l = load("jungle_village.map");
  ASSERT_TRUE(l.ok);
  const BotMatch& match = bot_match();
  ASSERT_EQ(match.error, "");
  ASSERT_TRUE(match.grid_came) << "the grid took over three minutes";
  const NavGrid& grid = match.grid;
  const NavBuildStats& stats = match.stats;
  EXPECT_GE(stats.ladder_links, 6u) << "the climbs up the tall house, a windmill, the crown and the grove's three";
  const uint32_t plaza = nav_nearest(grid, Vec3{0, -200, 36});
  ASSERT_NE(plaza, NAV_NO_SPOT);
  struct Place {
    const char* name;
    Vec3 at;  // a standing player's centre there
    bool back;  // a way back too, not only a drop
  };
  const Place places[] = {
      {"first deck", {640, 640, 196}, true},        {"second deck", {640, 1000, 356}, true},
      {"third deck", {1000, 1000, 356}, true},      {"fourth deck", {1010, 1100, 596}, true},
      {"tall house upstairs", {-900, 300, 180}, true}, {"stilt house", {900, -200, 148}, true},
      {"shed roof", {300, -700, 156}, true},        {"stall roof", {-300, 250, 140}, true},
      {"cave", {-1250, -500, -268}, true},          {"tunnel", {-720, -680, -110}, true},
      {"landing pit", {-120, 1200, -12}, true},     {"roof terrace", {-900, 300, 308}, false},
      {"standing crown", {1040, 640, 324}, false},  {"windmill top", {-1000, 1000, 388}, false},
      {"stilt house roof", {880, -280, 346}, false},
      {"waterfall rock", {700, -800, 156}, false},  {"longhouse loft", {-150, 800, 122}, false},
  };
  for (const Place& p : places) {
    const uint32_t n = nav_nearest(grid, p.at);
    ASSERT_NE(n, NAV_NO_SPOT) << p.name;
    EXPECT_LT(std::fabs(grid.nodes[n].pos.z - p.at.z), 24.0f) << p.name;
    EXPECT_EQ(grid.nodes[n].island, grid.nodes[plaza].island) << p.name;
    if (p.back) {
      EXPECT_EQ(grid.nodes[n].area, grid.nodes[plaza].area) << p.name;
    }
  }
  for (const std::vector<SpawnPoint>* list : {&l.world.starts, &l.world.hiders, &l.world.seekers}) {
    for (const SpawnPoint& s : *list) {
      const uint32_t n = nav_nearest(grid, s.origin);
      ASSERT_NE(n, NAV_NO_SPOT);
      EXPECT_EQ(grid.nodes[n].area, grid.nodes[plaza].area) << s.origin.x << " " << s.origin.y;
    }
  }
}

TEST(JungleVillage, TheUpdraftLiftsARiderIntoTheWestWindThatSetsThemOnTheTallHouse) {
  const Loaded l = load("jungle_village.map");
  ASSERT_TRUE(l.ok);
  const MoveVars vars;
  MoveState s = pmove_spawn(vars, l.world.solid, Vec3{540, 1060, 37}, 180);
  float top = s.origin.z;
  bool rode_west = false;
  for (uint32_t t = 0; t < 1500; ++t) {
    MoveInput in;
    in.tick = t;
    in.buttons = IN_JUMP;  // riders hold jump and no key: the air carries them
    in.yaw = quantize_angle(180);
    MoveEvents e;
    pmove_tick(vars, l.world.solid, in, s, e, {});
    top = std::max(top, s.origin.z);
    rode_west = rode_west || (e.riding != 0 && s.velocity.x < -400.0f);
  }
  EXPECT_GT(top, 836.0f) << "above the lookout";
  EXPECT_TRUE(rode_west);
  EXPECT_GE(s.ground_entity, 0);
  EXPECT_NEAR(s.origin.z, 272.0f + 36.0f, 1.0f) << "on the roof terrace";
  EXPECT_GT(s.origin.x, -1000.0f);
  EXPECT_LT(s.origin.x, -760.0f);
  EXPECT_GT(s.origin.y, 96.0f);
  EXPECT_LT(s.origin.y, 336.0f);
}

TEST(JungleVillage, EveryLadderTakesAClimberToTheFloorAtItsTop) {
  const Loaded l = load("jungle_village.map");
  ASSERT_TRUE(l.ok);
  struct Climb {
    const char* name;
    Vec3 start;  // in front of the ladder, facing it
    float yaw;
    float top;  // the floor the climber stands on at last
  };
  const Climb climbs[] = {
      {"roof terrace", {-1025, 216, 37}, 0, 272},  {"stilt house roof", {1025, -216, 37}, 180, 232},
      {"first deck", {700, 595, 37}, 90, 160},     {"windmill", {-927, 1000, 37}, 180, 352},
      {"standing crown", {951, 640, 37}, 0, 288},  {"fourth deck", {1145, 1068, 357}, 180, 560},
      {"out of the cenote", {-708, -400, -80}, 0, 0},
  };
  const MoveVars vars;
  for (const Climb& c : climbs) {
    MoveState s = pmove_spawn(vars, l.world.solid, c.start, c.yaw);
    bool stood = false;
    for (uint32_t t = 0; t < 800 && !stood; ++t) {
      MoveInput in;
      in.tick = t;
      in.yaw = quantize_angle(c.yaw);
      in.pitch = quantize_angle(-40.0f);  // looking up the ladder
      in.buttons = IN_FORWARD;
      in.key_quarters = {4, 0, 0, 0};
      MoveEvents e;
      pmove_tick(vars, l.world.solid, in, s, e, {});
      stood = s.ground_entity >= 0 && s.origin.z - 36.0f >= c.top - 1.0f;
    }
    EXPECT_TRUE(stood) << c.name << ": got to " << s.origin.x << " " << s.origin.y << " " << s.origin.z;
  }
}

TEST(JungleVillage, ARunningJumpFromTheTakeOffLineClearsThePitOntoTheStrips) {
  const Loaded l = load("jungle_village.map");
  ASSERT_TRUE(l.ok);
  const MoveVars vars;
  MoveState s = pmove_spawn(vars, l.world.solid, Vec3{-900, 1200, 37}, 0);
  float takeoff = 0.0f;
  bool jumped = false;
  bool landed = false;
  for (uint32_t t = 0; t < 600 && !landed; ++t) {
    MoveInput in;
    in.tick = t;
    in.yaw = quantize_angle(0);
    in.buttons = IN_FORWARD;
    in.key_quarters = {4, 0, 0, 0};
    if (!jumped && s.ground_entity >= 0 && s.origin.x + 16.0f >= -202.0f) {
      in.buttons |= IN_JUMP;
      jumped = true;
      takeoff = s.origin.x;
    }
    const bool airborne = s.ground_entity < 0;
    MoveEvents e;
    pmove_tick(vars, l.world.solid, in, s, e, {});
    landed = jumped && airborne && s.ground_entity >= 0;
  }
  ASSERT_TRUE(landed) << "the run-up along the lane is clear";
  EXPECT_GE(takeoff + 16.0f, -202.0f);
  EXPECT_LE(takeoff + 16.0f, -198.0f) << "the jump left from the line";
  EXPECT_NEAR(s.origin.z, 36.0f, 0.5f) << "on the strips, not down in the pit";
  EXPECT_GT(s.origin.x - takeoff, 150.0f);
}

TEST(JungleVillage, ABotMatchRunsToItsEndToldByTheConsole) {
  const BotMatch& match = bot_match();
  ASSERT_EQ(match.error, "");
  ASSERT_TRUE(match.grid_came) << "the grid took over three minutes";
  auto count = [&](const std::string& part) {
    size_t n = 0;
    for (const std::string& line : match.told) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  };
  EXPECT_EQ(count("the match is over: "), 1u) << ::testing::PrintToString(match.told);
  EXPECT_EQ(count("added BOT"), 4u);
  EXPECT_GE(count(" win ("), 2u);
  EXPECT_EQ(count("bots: navigation ready"), 1u);
}

}  // namespace
}  // namespace qm::generated_maps_test
