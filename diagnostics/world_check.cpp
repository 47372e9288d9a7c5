/*
 * Renders the Test map offscreen on one started backend and judges the pictures by numbers: the
 * share of non-sky pixels in fixed views, grass brightness spread, and how much of a view changes
 * when a body, character, creature, held item, cursed model or smoke is added. world_check uploads
 * the map into a WorldRenderer, takes the base views and the character and creature renders, then
 * runs the items-in-hands, cursed-model and smoke steps through a shared CheckState. Only then
 * does it shut the world renderer down and apply every threshold. Pictures are also saved when the
 * QM_SELFTEST_SHOTS variable is set.
 */
#include "diagnostics/world_check.h"

#include <SDL3/SDL_error.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/angles.h"
#include "core/platform.h"
#include "diagnostics/render_probe.h"
#include "presentation/character_animator.h"
#include "presentation/character_pose.h"
#include "presentation/wildlife_draw.h"
#include "render/creature_model.h"
#include "render/model_files.h"
#include "render/prop_instance.h"
#include "render/world_renderer.h"
#include "session/held_items.h"
#include "session/view_model.h"
#include "sim/items.h"

namespace qm {

namespace {

// The test map is built for these views: ground below the start, the street's
// horizon at eye height, open sky above, grass to the north and a tree west.
const Vec3 START_EYE{0.0f, 0.0f, 53.0f};
const Vec3 GRASS_EYE{0.0f, 1760.0f, 53.0f};
const Vec3 LEAVES_EYE{-1856.0f, -1024.0f, 84.0f};
const Vec3 BODY_EYE{-64.0f, 0.0f, 69.0f};
const Vec3 HANDS_EYE{58.0f, -34.0f, 52.0f};
// world_check's horizon view and smoke_step both use this pitch and yaw.
constexpr float HORIZON_PITCH = 0.0f;
constexpr float WORLD_HORIZON_YAW = 90.0f;

// world.held_models keeps the held items in slots 0 to 3, and the five cursed models come after
// them in slots 4 to 8.
constexpr uint32_t HELD_ITEMS = 4;
constexpr uint32_t CURSED_MODELS = 5;

// species indexes world.creatures and is also the draw's model id. z is the height at which the
// creature is placed in front of the body view.
struct CreatureTest {
  uint32_t species;
  const char *name;
  float z;
};
// The first entry spreads its wings; the other fliers among the species that
// don't stand take the fish pose.
constexpr std::array<CreatureTest, 8> CREATURE_TESTS = {
    {{3, "macaw", 62.0f},
     {1, "fish", 62.0f},
     {4, "rabbit", 46.0f},
     {5, "turtle", 46.0f},
     {6, "squirrel", 46.0f},
     {7, "iguana", 46.0f},
     {8, "butterfly", 62.0f},
     {14, "toucan", 46.0f}}};

// role becomes the motion's action and names the saved shot. seconds is how long the action
// animates. other_hand and upright go straight to held_item_third_person.
struct UseShot {
  uint8_t role;
  ItemType item;
  float seconds;
  bool other_hand;
  bool upright;
};
constexpr std::array<UseShot, 5> USE_SHOTS = {
    {{14, ITEM_STICK, 0.25f, false, false},
     {15, ITEM_SMOKE, 0.2f, false, false},
     {16, ITEM_MEDICINE, 1.6f, true, false},
     {17, ITEM_FIREWORK, 0.3f, false, true},
     {18, ITEM_STICK, 1.5f, false, false}}};
// First-person item actions and how long each use shot animates, stick to
// smoke.
constexpr std::array<uint8_t, 4> FIRST_PERSON_ACTION = {1, 4, 3, 2};
// Both arrays are indexed by item - 1, for items 1 to 4.
constexpr std::array<float, 4> FIRST_PERSON_SECONDS = {0.12f, 0.22f, 1.2f,
                                                       0.16f};

// The animation settings' defaults with no cross-fade, so a pose is reached at
// once.
CharacterAnimSettings check_anim_settings() {
  CharacterAnimSettings settings;
  settings.blend = 0.0f;
  return settings;
}

// Only on_ground is set. Every other field keeps its default, so the character stands still.
CharacterMotion standing_motion() {
  CharacterMotion motion;
  motion.on_ground = 1;
  return motion;
}

// Only presence matters: the variable must be set and non-empty, and its value isn't read here.
bool shots_on() {
  const char *folder = std::getenv("QM_SELFTEST_SHOTS");
  return folder && *folder;
}

// p + d x k
Vec3 step(Vec3 p, Vec3 d, float k) {
  return Vec3{p.x + d.x * k, p.y + d.y * k, p.z + d.z * k};
}

// Every key is reset, not just the count, so no transform from an earlier pose is left behind in
// the unused keys.
void fresh_pose(CharacterPose *pose) {
  for (CharacterKey &key : pose->keys)
    key = CharacterKey{};
  pose->count = 0;
}

// translations must not be longer than pose->keys. Rotations stay at the reset value.
void translated_keys(std::span<const Vec3> translations, CharacterPose *pose) {
  fresh_pose(pose);
  for (size_t i = 0; i < translations.size(); ++i)
    pose->keys[i].translation = translations[i];
  pose->count = static_cast<uint32_t>(translations.size());
}

// The pose is chosen from the species or the entry index. Species 8, 9 and 12 take the rest pose
// with opposite rotations on keys 1 and 2. The standing species and the last entry take the plain
// rest pose. Entry 0 sets five translated keys, and any other entry sets three. In this table,
// entry 0 (species 3) gets the five keys, entry 1 (species 1) gets three, and the last entry
// (species 14) gets the rest pose.
void creature_test_pose(size_t entry, const CharacterModel &model,
                        CharacterPose *pose) {
  const uint32_t species = CREATURE_TESTS[entry].species;
  fresh_pose(pose);
  if (species == 8 || species == 9 || species == 12) {
    creature_rest_pose(model, pose);
    pose->keys[1].rotation = {0.43496552f, 0.0f, 0.0f, 0.90044713f};
    pose->keys[2].rotation = {-0.43496552f, 0.0f, 0.0f, 0.90044713f};
  } else if (species == 4 || species == 5 || species == 6 || species == 7 ||
             species == 10 || species == 11 ||
             entry + 1 == CREATURE_TESTS.size()) {
    creature_rest_pose(model, pose);
  } else if (entry == 0) {
    const Vec3 wings[5] = {{0, 0, 0},
                           {0, 1.2f, 0.6f},
                           {0, 5.3f, 0},
                           {0, -1.2f, 0.6f},
                           {0, -5.3f, 0}};
    translated_keys(wings, pose);
  } else {
    const Vec3 fish[3] = {{2, 0, 0}, {-3, 0, 0}, {-2.5f, 0, 0}};
    translated_keys(fish, pose);
  }
}

// A character at the origin in a pose, its palette into joints.
uint32_t pose_character(const WorldCharacter &character,
                        const CharacterMotion &motion, float dt, bool look,
                        PropInstance *joints) {
  // A fresh animator for each call, so no state carries over between poses. With blend at zero, a
  // single animate step reaches the pose.
  CharacterAnimator animator{};
  CharacterPose pose;
  character_animate(&animator, character.model, motion, check_anim_settings(),
                    dt, &pose);
  // The animator goes to character_palette only when look is set, and nullptr is passed otherwise.
  character_palette(character.model, pose, prop_instance({0, 0, 0}, 0, 0, 0, 1),
                    joints, look ? &animator : nullptr);
  return pose.count;
}

PropOptions with_models(std::span<const CharacterDraw> characters,
                        std::span<const HeldDraw> held) {
  PropOptions options = probe_options();
  options.character_draws = characters;
  options.held_draws = held;
  return options;
}

// Shared by the three steps: the backend tag used in printed lines, the uploaded world, and
// whether extra use shots are taken.
struct CheckState {
  const char *tag;
  WorldRenderer &world;
  bool shots;
};

// Every character with every item in its hand, seen from the side and
// through its own eyes.
bool items_in_hands_step(const CheckState &s) {
  WorldRenderer &world = s.world;
  if (world.characters.empty())
    return true;
  size_t loaded = 0;
  // A slot counts as loaded when it exists and its model_row isn't -1. Any missing slot fails the
  // whole step before anything renders.
  for (uint32_t slot = 0; slot < HELD_ITEMS; ++slot) {
    loaded += slot < world.held_models.size() &&
              world.held_models[slot].model_row != -1;
  }
  if (loaded != HELD_ITEMS) {
    std::printf("selftest: [%s] held items: %zu of %zu loaded (see QM-PROP-27 "
                "in the log)\n",
                s.tag, loaded, size_t{HELD_ITEMS});
    return false;
  }
  bool ok = true;
  const CameraView hands_view = probe_camera(HANDS_EYE, 8.0f, 150.0f);
  // tp keeps the smallest changed share over every character and item, so the weakest picture
  // decides the threshold below.
  float tp = 1.0f;
  std::vector<uint8_t> bare;
  std::vector<uint8_t> picture;
  PropInstance joints[kPoseMaxJoints];
  for (uint32_t c = 0; c < world.characters.size(); ++c) {
    const WorldCharacter &character = world.characters[c];
    if (!character.hands.complete) {
      std::printf("selftest: [%s] character %s: hands not found\n", s.tag,
                  character.name.c_str());
      ok = false;
      continue;
    }
    const uint32_t count =
        pose_character(character, standing_motion(), 0.0f, true, joints);
    const CharacterDraw body{c, joints, count};
    // The character alone, as the baseline for each of its items.
    render_view(world, hands_view, with_models({&body, 1}, {}), &bare);
    for (uint8_t item = 1; item <= HELD_ITEMS; ++item) {
      HeldDraw held;
      // An item that can't be placed fails the step, but the character's other items are still
      // tried.
      if (!held_item_third_person(world.held_models, character, joints,
                                  ItemType(item), false, &held, false)) {
        ok = false;
        continue;
      }
      const PropOptions options = with_models({&body, 1}, {&held, 1});
      render_view(world, hands_view, options, &picture);
      tp = std::min(tp, changed_share(picture, bare));
      save_shot(world, hands_view, options, s.tag,
                character.name + "_3p_" + item_info(ItemType(item)).name);
    }
    if (!s.shots)
      continue;
    for (const UseShot &use : USE_SHOTS) {
      CharacterAnimator animator{};
      CharacterPose pose;
      CharacterMotion motion = standing_motion();
      motion.inspect_ok = 1;
      // A first step with dt 0 settles the standing pose before the action is set. After that,
      // fixed 0.05 s steps run until use.seconds is reached, for example about 5 steps for 0.25 s.
      character_animate(&animator, character.model, motion,
                        check_anim_settings(), 0.0f, &pose);
      motion.action = use.role;
      motion.action_count = 1;
      for (float t = 0.0f; t < use.seconds; t += 0.05f) {
        character_animate(&animator, character.model, motion,
                          check_anim_settings(), 0.05f, &pose);
      }
      character_palette(character.model, pose,
                        prop_instance({0, 0, 0}, 0, 0, 0, 1), joints,
                        &animator);
      const CharacterDraw used{c, joints, pose.count};
      HeldDraw held;
      const bool placed =
          held_item_third_person(world.held_models, character, joints, use.item,
                                 use.other_hand, &held, use.upright);
      // When the item couldn't be placed, the shot is still saved, showing only the animated body.
      save_shot(
          world, hands_view,
          with_models({&used, 1}, placed ? std::span<const HeldDraw>(&held, 1)
                                         : std::span<const HeldDraw>()),
          s.tag,
          character.name + "_3p_use_" +
              character_role_name(CharacterRole(use.role)));
    }
  }

  // The world alone from the start eye, as the first-person baseline.
  const CameraView eyes = probe_camera(START_EYE, 0.0f, 0.0f);
  float fp = 1.0f;
  render_view(world, eyes, probe_options(), &bare);
  ViewModelSettings settings;
  for (uint32_t c = 0; c < world.characters.size(); ++c) {
    for (uint8_t item = 1; item <= HELD_ITEMS; ++item) {
      ViewModel vm;
      vm.shown_item = item;
      vm.draw_time = 10.0f;
      vm.action_time = 1e9f;
      vm.inspect_time = 1e9f;
      ViewModelInput input;
      input.item = item;
      input.action_item = 0;
      input.on_ground = true;
      input.eye = START_EYE;
      input.inspect_delay = 8.0f;
      input.corner_x = 1.3333334f;
      input.corner_y = 0.75f;
      CharacterDraw arm;
      HeldDraw held;
      bool drawn = false;
      // Either a failed update or a model that didn't draw fails the step, and that item is
      // skipped.
      if (!view_model_update(vm, world.characters, world.held_models,
                             int32_t(c), input, settings, &arm, &held,
                             &drawn) ||
          !drawn) {
        ok = false;
        continue;
      }
      const std::string item_name = item_info(ItemType(item)).name;
      const PropOptions options = with_models({&arm, 1}, {&held, 1});
      render_view(world, eyes, options, &picture);
      fp = std::min(fp, changed_share(picture, bare));
      save_shot(world, eyes, options, s.tag,
                world.characters[c].name + "_1p_" + item_name);
      // The use animations are shot only for the first character and only when shots are on.
      if (!s.shots || c != 0)
        continue;
      ViewModel use = vm;
      input.action = FIRST_PERSON_ACTION[item - 1];
      input.action_item = item;
      input.action_serial = 1;
      drawn = false;
      // The first update starts the action with serial 1. The fixed 0.02 s steps that follow run
      // for the item's FIRST_PERSON_SECONDS, for example about 6 steps for 0.12 s.
      view_model_update(use, world.characters, world.held_models, int32_t(c),
                        input, settings, &arm, &held, &drawn);
      input.dt = 0.02f;
      for (float t = 0.0f; t < FIRST_PERSON_SECONDS[item - 1]; t += 0.02f) {
        drawn = false;
        view_model_update(use, world.characters, world.held_models, int32_t(c),
                          input, settings, &arm, &held, &drawn);
      }
      save_shot(world, eyes,
                with_models({&arm, 1}, drawn
                                           ? std::span<const HeldDraw>(&held, 1)
                                           : std::span<const HeldDraw>()),
                s.tag, world.characters[c].name + "_1p_use_" + item_name);
    }
  }
  std::printf("selftest: [%s] items in hands: third person least %.4f of the "
              "view, first person least %.4f\n",
              s.tag, tp, fp);
  // The first-person floor is ten times the third-person one. For example, a least third-person
  // share of 0.0004 fails even when every model placed.
  return ok && fp > 0.005f && tp > 0.0005f;
}

bool cursed_models_step(const CheckState &s) {
  WorldRenderer &world = s.world;
  const CameraView view = probe_camera(HANDS_EYE, 8.0f, 150.0f);
  std::vector<uint8_t> bare;
  std::vector<uint8_t> picture;
  render_view(world, view, probe_options(), &bare);
  bool ok = true;
  std::string cover;
  for (uint32_t j = 0; j < CURSED_MODELS; ++j) {
    // Cursed models follow the four held items in both world.held_models and PROBE_HELD_MODELS.
    const uint32_t slot = HELD_ITEMS + j;
    const char *name = PROBE_HELD_MODELS[slot];
    if (slot >= world.held_models.size() ||
        world.held_models[slot].model_row == -1) {
      std::printf("selftest: [%s] cursed model %s didn't load (see QM-PROP-27 "
                  "in the log)\n",
                  s.tag, name);
      ok = false;
      continue;
    }
    // Each model is drawn alone at the origin, with no character, and compared against the empty
    // view.
    const HeldDraw held{slot, prop_instance({0, 0, 0}, 0, 0, 0, 1)};
    const PropOptions options = with_models({}, {&held, 1});
    render_view(world, view, options, &picture);
    const float share = changed_share(picture, bare);
    // snprintf cuts an entry that is longer than 63 characters, so a long name can shorten the
    // cover line but never overflows the buffer.
    char entry[64];
    std::snprintf(entry, sizeof entry, "%s%s %.3f", cover.empty() ? "" : ", ",
                  name, share);
    cover += entry;
    save_shot(world, view, options, s.tag, name);
    // Each model must change more than 0.3% of the view. A model that fails to load also sets ok
    // false.
    ok = ok && share > 0.003f;
  }
  std::printf("selftest: [%s] cursed models cover: %s\n", s.tag, cover.c_str());
  return ok;
}

bool smoke_step(const CheckState &s) {
  // The array lives for the process and is rewritten on each call.
  static WorldVertex puffs[SMOKE_PUFF_VERTICES];
  smoke_puff_vertices(START_EYE, HORIZON_PITCH, WORLD_HORIZON_YAW, puffs);
  const CameraView view = probe_camera(START_EYE, HORIZON_PITCH, WORLD_HORIZON_YAW);
  std::vector<uint8_t> clear;
  std::vector<uint8_t> full;
  std::vector<uint8_t> half;
  PropOptions options = probe_options();
  render_view(s.world, view, options, &clear);
  options.particles = puffs;
  options.particle_count = SMOKE_PUFF_VERTICES;
  render_view(s.world, view, options, &full);
  // The same puffs are rendered a second time with the half-size smoke option, and that picture is
  // compared against both the clear view and the full-size one.
  options.half_size_smoke = true;
  render_view(s.world, view, options, &half);
  const float cover = changed_share(full, clear);
  const float cover_half = changed_share(half, clear);
  const float differ = changed_share(full, half);
  std::printf("selftest: [%s] smoke covers %.3f of the view, at half "
              "resolution %.3f (they differ on %.3f)\n",
              s.tag, cover, cover_half, differ);
  // Both smoke pictures must cover more than 5% of the view, and they must differ from each other
  // on less than 10%.
  return cover > 0.05f && cover_half > 0.05f && differ < 0.1f;
}

} // namespace

// Builds SMOKE_PUFFS camera-facing squares, writing six vertices (two triangles) per puff at out[i
// * 6 + k]. Puff i sits 160 + 4i units ahead, -90 + 8i to the right and (i % 7) * 2 - 20 up. Puff
// 3, for example, sits 172 ahead, 66 left and 14 down. Each corner is 60 units along right and up,
// so every square is 120 units wide. The normal carries the corner signs and 0.37 * i rather than
// a surface direction.
void smoke_puff_vertices(Vec3 eye, float pitch, float yaw,
                         WorldVertex out[SMOKE_PUFF_VERTICES]) {
  Vec3 forward;
  Vec3 right;
  Vec3 up;
  angle_vectors(ViewAngles{pitch, yaw}, &forward, &right, &up);
  constexpr float CORNERS[6][2] = {{-1, -1}, {1, -1}, {1, 1},
                                   {-1, -1}, {1, 1},  {-1, 1}};
  for (uint32_t i = 0; i < SMOKE_PUFFS; ++i) {
    const float fi = static_cast<float>(i);
    const Vec3 centre = step(
        step(step(eye, forward, 160.0f + 4.0f * fi), right, -90.0f + 8.0f * fi),
        up, static_cast<float>(i % 7) * 2.0f - 20.0f);
    for (uint32_t k = 0; k < 6; ++k) {
      const float cx = CORNERS[k][0];
      const float cy = CORNERS[k][1];
      WorldVertex &v = out[i * 6 + k];
      v.position = step(step(centre, right, 60.0f * cx), up, 60.0f * cy);
      v.normal = Vec3{cx, cy, 0.37f * fi};
      v.c[0] = 0.7f;
      v.c[1] = 0.7f;
      v.c[2] = 0.7f;
      v.c[3] = 0.6f;
      v.pattern = 21.0f;
    }
  }
}

bool world_check(Renderer &renderer, const MapFile &test_map, const char *tag) {
  WorldRenderer world;
  std::string err;
  if (!world_renderer_init(world, renderer, resource_dir() + "shaders/",
                           &err) ||
      !world_renderer_upload(world, test_map, prop_options(), &err)) {
    std::printf("selftest: [%s] renderer setup failed: %s %s\n", tag,
                err.c_str(), SDL_GetError());
    renderer_wait_idle(renderer);
    world_renderer_shutdown(world);
    return false;
  }
  const CheckState s{tag, world, shots_on()};
  const PropOptions probe = probe_options();

  // ViewStats are captured now and judged only at the end, after the world renderer is gone.
  const ViewStats down =
      render_view(world, probe_camera(START_EYE, 89.0f, 0.0f), probe);
  const ViewStats horizon = render_view(
      world, probe_camera(START_EYE, HORIZON_PITCH, WORLD_HORIZON_YAW), probe);
  const ViewStats up =
      render_view(world, probe_camera(START_EYE, -89.0f, 0.0f), probe);
  const ViewStats grass =
      render_view(world, probe_camera(GRASS_EYE, 89.0f, 0.0f), probe);
  const ViewStats leaves =
      render_view(world, probe_camera(LEAVES_EYE, -89.0f, 0.0f), probe);
  const CameraView body_view = probe_camera(BODY_EYE, 10.0f, 0.0f);
  std::vector<uint8_t> body_picture;
  std::vector<uint8_t> stage;
  {
    // The same body view is rendered once with a body at the origin and once without it. The empty
    // render, stage, is the baseline for the body, characters and creatures alike.
    const BodyDraw body{{0, 0, 0}, 0.0f, 0};
    PropOptions options = probe;
    options.bodies = {&body, 1};
    render_view(world, body_view, options, &body_picture);
  }
  render_view(world, body_view, probe, &stage);

  // Characters.
  const std::vector<std::string> index =
      character_index(resource_dir() + "characters/");
  // Fails when no character is installed or when fewer loaded than the directory lists. The
  // matching message is printed after the creatures.
  bool characters_ok =
      !index.empty() && index.size() == world.characters.size();
  std::vector<uint8_t> standing;
  std::vector<uint8_t> crouching;
  PropInstance joints[kPoseMaxJoints];
  for (uint32_t c = 0; c < world.characters.size(); ++c) {
    const WorldCharacter &character = world.characters[c];
    uint32_t count =
        pose_character(character, standing_motion(), 0.0f, false, joints);
    CharacterDraw draw{c, joints, count};
    render_view(world, body_view, with_models({&draw, 1}, {}), &standing);
    CharacterMotion crouch = standing_motion();
    // The crouch moves at 80 along x for 0.3 s in a single step, and must change more than 1% of
    // the standing picture.
    crouch.velocity = Vec3{80.0f, 0.0f, 0.0f};
    crouch.ducked = 1;
    draw.joint_count = pose_character(character, crouch, 0.3f, false, joints);
    render_view(world, body_view, with_models({&draw, 1}, {}), &crouching);
    const float cover = changed_share(standing, stage);
    const float crouch_change = changed_share(crouching, standing);
    std::printf("selftest: [%s] character %s covers %.3f of the view; "
                "crouching changes %.3f\n",
                tag, character.name.c_str(), cover, crouch_change);
    characters_ok = characters_ok && cover > 0.02f && crouch_change > 0.01f;
  }

  // Creatures.
  float shares[CREATURE_TESTS.size()] = {};
  // When creatures can't be drawn, every share stays 0, so models_ok fails through the loop below.
  if (world_renderer_creatures_drawable(world)) {
    std::vector<uint8_t> picture;
    for (size_t e = 0; e < CREATURE_TESTS.size(); ++e) {
      const CreatureTest &test = CREATURE_TESTS[e];
      const CharacterModel &model = world.creatures[test.species].model;
      CharacterPose pose;
      creature_test_pose(e, model, &pose);
      // Each creature is placed 40 ahead of the origin at its test height, turned 90 degrees and
      // scaled by 4.
      character_palette(model, pose,
                        prop_instance({40.0f, 0.0f, test.z}, 0, 90.0f, 0, 4.0f),
                        joints, nullptr);
      const CharacterDraw draw{test.species, joints, pose.count};
      PropOptions options = probe;
      options.creature_draws = {&draw, 1};
      render_view(world, body_view, options, &picture);
      shares[e] = changed_share(picture, stage);
    }
  }
  std::printf(
      "selftest: [%s] wildlife: a macaw covers %.3f of the view, a fish %.3f, "
      "a rabbit %.3f, a turtle %.3f, a "
      "squirrel %.3f, an iguana %.3f, a butterfly %.3f, a toucan %.3f\n",
      tag, shares[0], shares[1], shares[2], shares[3], shares[4], shares[5],
      shares[6], shares[7]);
  bool models_ok = characters_ok;
  for (float share : shares)
    models_ok = models_ok && share > 0.003f;
  if (index.empty() || index.size() != world.characters.size()) {
    std::printf("selftest: [%s] characters: %zu of %zu installed loaded (see "
                "the QM-CHAR code in the log)\n",
                tag, world.characters.size(), index.size());
  }

  // All three steps run, even after earlier failures, before the world renderer is shut down.
  const bool hands_ok = items_in_hands_step(s);
  const bool cursed_ok = cursed_models_step(s);
  const bool smoke_ok = smoke_step(s);

  // The body's cover is computed after shutdown, from pixels that were already copied out.
  renderer_wait_idle(renderer);
  world_renderer_shutdown(world);
  const float body_cover = changed_share(body_picture, stage);
  // Any failed base render fails the backend before the numbers are printed.
  if (!down.ok || !horizon.ok || !up.ok || !grass.ok || !leaves.ok) {
    std::printf("selftest: [%s] offscreen rendering failed (see the QM-REN "
                "code in the log)\n",
                tag);
    return false;
  }
  std::printf("selftest: [%s] world non-sky pixels: down %.2f, horizon %.2f, "
              "up %.2f, in leaves looking up %.2f\n",
              tag, down.non_sky, horizon.non_sky, up.non_sky, leaves.non_sky);
  std::printf("selftest: [%s] grass brightness variation %.3f\n", tag,
              grass.luminance_dev);
  std::printf("selftest: [%s] third-person body covers %.3f of the view\n", tag,
              body_cover);
  // The horizon and leaves views must each show both world and sky. Down must be almost all world,
  // up almost all sky, the grass must vary in brightness, and every model and step check must have
  // passed.
  return down.non_sky > 0.95f && horizon.non_sky > 0.45f &&
         horizon.non_sky < 0.97f && up.non_sky < 0.05f &&
         grass.luminance_dev > 0.015f && leaves.non_sky > 0.2f &&
         leaves.non_sky < 0.97f && body_cover > 0.02f && models_ok &&
         hands_ok && cursed_ok && smoke_ok;
}

} // namespace qm
