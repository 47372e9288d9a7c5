/*
 * Chooses each frame's eye and lists the bodies, hands and held items that go with it.
 * camera_choose takes one of three paths: dead with the death camera on, spectate decides whom to
 * watch and how; in third person or a demo's free flight a boom is placed behind the pre-camera
 * eye and the own body is listed once the boom is far enough out; otherwise the eye is lifted for
 * first person and the hands are listed. own_body animates the player's body whenever a character
 * model exists, even when it is not drawn. The session's SpectateState, DeathCam and
 * ThirdPersonCamera carry the choice from frame to frame, and leaving death clears them.
 */
#include "session/camera_choice.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/draw_math.h"
#include "net/demo.h"
#include "presentation/corpses.h"
#include "server/match_flow.h"
#include "server/spectate.h"
#include "session/animated_body.h"
#include "session/game_session.h"
#include "session/held_items.h"

namespace qm {

namespace {

constexpr float OWN_BODY_MIN_DISTANCE = 24.0f;  // a boom pushed closer would look into the own head
// Used when the session's view height cvars give no number.
constexpr float VIEW_HEIGHT_STAND = 17.0f;
constexpr float VIEW_HEIGHT_DUCK = 12.0f;

// Alive gives -1, dead with the death tick still ahead gives 0, otherwise ticks since death plus
// the frame fraction at 0.01 s a tick; e.g. 150 ticks and alpha 0.5 give 1.505 s.
float seconds_since_death(const LocalServer& sv, const Vitals& vitals, float alpha) {
  if (!vitals.dead || sv.tick < vitals.death_tick) return vitals.dead ? 0.0f : -1.0f;
  return (static_cast<float>(sv.tick - vitals.death_tick) + alpha) * 0.01f;
}

ThirdPersonSettings third_person_settings(const ViewOptions& o) {
  return ThirdPersonSettings{o.cam_idealdist, o.cam_height, o.cam_ease};
}

DeathCamSettings death_cam_settings(const ViewOptions& o) {
  return DeathCamSettings{o.cl_deathcam, o.cl_deathcam_dist, o.cl_deathcam_pitch, o.cl_deathcam_ease};
}

ViewModelSettings view_model_settings(const ViewOptions& o) {
  return ViewModelSettings{o.cl_viewmodel, o.cl_bob, o.left_hand, o.cl_viewmodel_zoom, o.cl_viewmodel_size};
}

// The hands and item of a first-person view into the frame's lists.
void list_view_model(GameSession& s, ViewModel& vm, int32_t character, const Inventory& inventory,
                     const ItemHands& hands, const MoveState& move, Vec3 eye, float pitch, float yaw,
                     const CameraFrame& f, const CameraView& camera) {
  ViewModelInput in;
  // The corner placement comes from fov and aspect before the item and motion fields are filled
  // in.
  view_model_corner(camera.fov, camera.aspect, in);
  in.item = inventory.selected;
  in.action = hands.use_motion;
  in.action_item = hands.used_item;
  in.action_serial = hands.use_count;
  in.velocity[0] = move.velocity.x;
  in.velocity[1] = move.velocity.y;
  // A ground entity of -1 means off the ground.
  in.on_ground = move.ground_entity != -1;
  in.eye = eye;
  in.pitch = pitch;
  in.yaw = yaw;
  in.dt = f.dt;
  in.inspect_delay = f.options->cl_anim_inspect;
  CharacterDraw arm;
  HeldDraw item;
  bool item_drawn = false;
  // The arm is listed only when the update reports something to draw, and the item only when it
  // also reports item_drawn.
  if (view_model_update(vm, s.world.characters, s.world.held_models, character, in,
                        view_model_settings(*f.options), &arm, &item, &item_drawn)) {
    s.character_draws.push_back(arm);
    if (item_drawn) s.held_draws.push_back(item);
  }
}

uint32_t joint_count_of(const GameSession& s, int32_t character) {
  const size_t joints = s.world.characters[static_cast<size_t>(character)].model.joints.size();
  // Capped so a draw never names more joints than a pose can hold.
  return static_cast<uint32_t>(std::min<size_t>(joints, kPoseMaxJoints));
}

// Animates the local player's own body and lists it when `shown`; a side
// without a character model stands as a grey box instead.
void own_body(GameSession& s, const CameraFrame& f, BodyItems items, bool shown, float yaw) {
  const LocalServer& sv = s.server;
  const Vitals& vitals = sv.player_vitals;
  const float dead_seconds = seconds_since_death(sv, vitals, f.alpha);
  const int32_t character = scene_character(s, sv.player_team, sv.player_looks);
  if (character < 0) {
    if (!shown || !grey_box_shown(vitals.dead != 0, dead_seconds, f.anim)) return;
    // The box stands on the hull's floor: origin is the hull centre, lowered by the interpolated
    // half height (36 standing, 18 ducked).
    const float half = hull_half_between(*f.previous, *f.current, f.alpha);
    s.body_draws.push_back(BodyDraw{Vec3{f.origin.x, f.origin.y, f.origin.z - half}, yaw,
                                    static_cast<uint8_t>(f.current->ducked ? 1 : 0)});
    return;
  }
  // Death variant in the low two bits, the death tick's parity in bit 2; e.g. variant 5 at tick
  // 101 gives 1 | 4 = 5.
  const uint8_t flags = static_cast<uint8_t>((vitals.death_variant & 3) | ((vitals.death_tick & 1) << 2));
  // Animated before the shown check so the body's state keeps moving on frames where it is not
  // drawn.
  animate_body(s.own_body, s.world, sv.world.solid, character, *f.previous, *f.current, f.alpha, f.origin, f.view,
               f.anim, f.dt, dead_seconds, flags, &s.corpses, items);
  if (!shown) return;
  // A dead body stops being listed once death_gone reports its death, timed past the body's
  // death_offset, as over.
  if (vitals.dead && death_gone(dead_seconds - s.own_body.death_offset, s.own_body.floor_depth, f.anim)) return;
  s.character_draws.push_back(CharacterDraw{static_cast<uint32_t>(character), s.own_body.joints.data(),
                                            joint_count_of(s, character)});
  if (!vitals.dead) {
    const ItemHands& hands = sv.player_hands;
    // With no use yet, or a use tick still ahead, 1e9 s makes any use motion read as long
    // finished.
    const float since = hands.use_count > 0 && sv.tick >= hands.use_tick
                            ? (static_cast<float>(sv.tick - hands.use_tick) + f.alpha) * 0.01f
                            : 1e9f;
    add_held(s, s.own_body, hands, sv.player_inventory, since, body_items_left_handed(items));
  }
}

// Linear search; null when the id has no record.
const BodyRecord* record_of(const GameSession& s, uint32_t id) {
  for (const BodyRecord& r : s.bodies) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// Dead with the death camera on: the death camera, or a teammate watched
// through its eyes or from behind.
void spectate(GameSession& s, const CameraFrame& f, CameraView& camera) {
  SpectateState& ss = s.spectate;
  const LocalServer& sv = s.server;
  const ViewOptions& o = *f.options;
  const float r = third_person_radius(camera.fov, camera.aspect, 4.0f);
  // The previous frame's camera, from which a starting death camera glides.
  const CameraPose last{s.camera.eye, s.camera.pitch, s.camera.yaw};
  // On the first dead frame the death camera starts from that pose, the server's switch count is
  // noted so only later switch requests count, and nobody is watched yet.
  if (!s.death_cam.active) {
    death_cam_start(s.death_cam, last, f.view);
    ss.requests_seen = sv.spectate_switches;
    ss.watched = -1;
  }
  const ServerBot* candidate = local_server_spectated(sv);
  const bool demo_follows = s.demo && s.demo_camera.follow_id >= 0;
  if (demo_follows) candidate = local_server_present(sv, s.demo_camera.follow_id);
  // A local game's demo shows whom its dead recording player watched, after
  // the delay the game itself waited; its body until then.
  if (const ServerBot* theirs = session_demo_recorder_watched(s);
      theirs && seconds_since_death(sv, candidate->vitals, f.alpha) >= o.cl_spec_delay) {
    candidate = theirs;
  }
  const float dead_seconds = seconds_since_death(sv, sv.player_vitals, f.alpha);
  // Someone is watched once the spectate delay has passed, while a demo follows someone, or as
  // soon as a switch is requested, even before the delay.
  const bool watch = candidate && (dead_seconds >= o.cl_spec_delay || demo_follows ||
                                   sv.spectate_switches != ss.requests_seen);
  const int32_t watched = watch ? static_cast<int32_t>(candidate->id) : -1;
  const bool id_changed = watched != ss.watched;
  if (id_changed) ss.changed = true;
  ss.watched = watched;
  const ServerBot* bot = watched >= 0 ? candidate : nullptr;
  const BodyRecord* record = bot ? record_of(s, bot->id) : nullptr;

  // A demo may override the mode; mode 3 resolves to 1 or 2 from the watched player's own camera,
  // and demo free flight forces mode 0.
  SpecMode mode = s.demo ? demo_spec_mode(*s.demo, o.cl_spec_mode) : o.cl_spec_mode;
  mode = spec_mode_resolve(mode, s.demo && bot ? demo_their_third_person(*s.demo, bot->id) : false);
  if (session_demo_flying(s)) mode = 0;
  const bool watched_dead = bot && bot->vitals.dead != 0;
  bool restarted = false;
  if (watched_dead) {
    // A teammate who dies is shown through the death camera, which starts
    // from wherever its view was.
    if (mode != 0 && !id_changed && !ss.watched_was_dead) {
      death_cam_start(s.death_cam, last, f.view);
      restarted = true;
    }
    mode = 0;
  }
  if (mode != ss.mode) ss.changed = true;
  ss.watched_was_dead = watched_dead;
  ss.mode = mode;

  Vec3 eye = camera.eye;
  float pitch = 0.0f;
  float yaw = 0.0f;
  if (bot && record) {
    const MoveState& a = record->previous;
    const MoveState& b = record->current;
    const Vec3 origin = vec3_lerp(a.origin, b.origin, f.alpha);
    eye = Vec3{origin.x, origin.y, origin.z + float_lerp(a.view_height, b.view_height, f.alpha)};
    pitch = float_lerp(a.pitch, b.pitch, f.alpha);
    // Yaw takes the short way: turn - 180 is the difference wrapped into -180..180; e.g. 350 to 10
    // gives 200 - 180 = 20, so yaw runs from 350 to 370.
    float turn = std::fmod(b.yaw - a.yaw + 540.0f, 360.0f);
    if (turn < 0.0f) turn += 360.0f;
    yaw = a.yaw + f.alpha * (turn - 180.0f);
  }
  if (bot && record && mode == 1) {
    camera.eye = eye;
    camera.pitch = pitch;
    camera.yaw = yaw;
    list_view_model(s, ss.view_model, scene_character(s, bot->team, bot->looks), bot->inventory, bot->hands,
                    record->current, eye, pitch, yaw, f, camera);
    // Marks this body for the body loop to skip, since its eyes are the camera.
    ss.first_person_body = static_cast<int32_t>(bot->id);
  } else if (bot && record && mode >= 2) {
    // On a new target or mode the boom snaps to the ideal distance instead of easing out from
    // zero.
    if (ss.changed) third_person_snap(ss.camera, o.cam_idealdist, eye.z);
    camera.eye = third_person_place(ss.camera, sv.world.solid, eye, ViewAngles{pitch, yaw}, third_person_settings(o),
                                    r, f.dt);
    camera.pitch = pitch;
    camera.yaw = yaw;
    ss.first_person_body = -1;
  } else {
    const DeathCamSettings settings = death_cam_settings(o);
    // A retarget counts the glide as done: after a restart it would make the
    // view jump to the orbit instead of gliding there from where it was.
    if (ss.changed && bot && record && !restarted) death_cam_retarget(s.death_cam, eye, settings);
    // With nobody watched the orbit goes round the own pre-camera eye.
    const Vec3 around = bot && record ? eye : s.camera_pre.eye;
    const CameraPose pose = death_cam_update(s.death_cam, sv.world.solid, around, f.view, settings, r, f.dt);
    camera.eye = pose.position;
    camera.pitch = pose.pitch;
    camera.yaw = pose.yaw;
    ss.first_person_body = -1;
  }
  ss.changed = false;
  // Resets the own boom so third person after respawn starts over.
  s.own_camera = ThirdPersonCamera{};
  // The own body is always listed here, holding nothing, turned by the view's yaw.
  own_body(s, f, body_items_none(sv.player_looks), true, f.view.yaw);
}

}  // namespace

int32_t scene_character(const GameSession& s, uint8_t team, uint8_t looks) {
  const std::string_view name = team_body(static_cast<Team>(team), looks);
  // An empty body name means the side and looks have no model.
  if (name.empty()) return -1;
  // The names are short: the string stays in place without a heap block.
  return world_renderer_find_character(s.world, std::string(name));
}

bool grey_box_shown(bool dead, float dead_seconds, const CharacterAnimSettings& anim) {
  if (!dead) return true;
  // The box lasts as long as fall, hold and sink together.
  return dead_seconds < anim.death_fall + anim.death_hold + anim.death_sink;
}

void camera_choose(GameSession& s, const CameraFrame& f, CameraView& camera) {
  const LocalServer& sv = s.server;
  const ViewOptions& o = *f.options;
  const bool dead = sv.player_vitals.dead != 0;
  const bool flying = session_demo_flying(s);
  camera.pitch = f.view.pitch;
  camera.yaw = f.view.yaw;
  // Only a spectator camera looks through another body's eyes; from any
  // other eye every body is seen, the one last looked through too.
  s.spectate.first_person_body = -1;
  // The death camera cvar decides spectating before third person is considered.
  if (dead && o.cl_deathcam) {
    spectate(s, f, camera);
  } else if (o.third_person || flying) {
    s.third_person = true;
    const float r = third_person_radius(camera.fov, camera.aspect, 4.0f);
    camera.eye = third_person_place(s.own_camera, sv.world.solid, s.camera_pre.eye, f.view, third_person_settings(o),
                                    r, f.dt);
    const BodyItems items = body_items(s.own_body, sv.player_hands, sv.player_inventory, sv.player_vitals,
                                       sv.player_team, sv.player_looks, sv.dance_count);
    // The own body is listed only once the boom is 24 or more out, so a boom pulled in by a wall
    // hides it.
    own_body(s, f, items, s.own_camera.distance >= OWN_BODY_MIN_DISTANCE, f.view.yaw);
  } else {
    camera.eye.z += first_person_lift_between(*f.previous, *f.current, f.alpha, o.cl_fp_eye_lift,
                                              cvar_number_or(s.sv_view_height_stand, VIEW_HEIGHT_STAND),
                                              cvar_number_or(s.sv_view_height_duck, VIEW_HEIGHT_DUCK));
    // Also runs while the animated body still counts as dead after the server's dead flag has
    // cleared.
    if (dead || s.own_body.dead) {
      // Still played, unseen, so that the respawn hands the death to the corpses.
      if (scene_character(s, sv.player_team, sv.player_looks) >= 0)
        own_body(s, f, body_items_none(sv.player_looks), false, f.view.yaw);
    } else {
      list_view_model(s, s.view_model, scene_character(s, sv.player_team, sv.player_looks), sv.player_inventory,
                      sv.player_hands, *f.current, camera.eye, f.view.pitch, f.view.yaw, f, camera);
    }
  }
  // Alive, the spectating state is cleared so the next death starts the death camera afresh.
  if (!dead) {
    s.death_cam.active = false;
    s.spectate.watched = -1;
    s.spectate.first_person_body = -1;
  }
  // Applied last: the demo free camera's position wins over any eye chosen above, while the bodies
  // listed on the way stay listed.
  if (flying) {
    camera.eye = s.demo_camera.cam.position;
    camera.pitch = f.view.pitch;
    camera.yaw = f.view.yaw;
    s.spectate.first_person_body = -1;
  }
}

}  // namespace qm
