// The running map on the client: the local server on the map, ticked in
// fixed 10 ms steps with the player's input, drawn from the player's eyes,
// with the one-line HUD and the small helpers the shell's commands use.
//
//   GameSessionPtr s = session_start(entry, commands, renderer, props, now, &reason);
//   each frame:
//     session_update(*s, buttons, view, input_allowed, now);
//     session_render_world(*s, width, height, view, options);   // inside a begun frame
//   s.reset();                                                    // GameSessionDeleter tears it down
//
// This is the least session the game needs to be playable; the full session
// (world renderer, props, bodies, sounds, demos, online play) replaces the
// inside of these functions. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/angles.h"
#include "core/client_cvars.h"
#include "core/command.h"
#include "core/input_buttons.h"
#include "core/localizer.h"
#include "render/prop_load_options.h"
#include "render/renderer.h"
#include "server/local_server.h"
#include "session/brush_mesh.h"
#include "session/cameras.h"
#include "session/hud_feeds.h"
#include "session/jumpstats_hud.h"
#include "session/map_entry.h"

namespace qm {

// The frame's render and camera settings, each named after its cvar.
struct ViewOptions {
  float r_fov = 90.0f;
  float cl_fp_eye_lift = 0.0f;
  int32_t cl_local_render_mode = 0;
  float r_renderscale = 1.0f;
  float r_gamma = 1.0f;
  float r_brightness = 0.0f;
  float r_contrast = 1.0f;
  float r_saturation = 1.0f;
  float r_night_brightness = 1.0f;
  float r_night_blue = 1.0f;
  float r_night_sky = 1.0f;
  int32_t r_lamps = 32;
  float r_lamp_brightness = 1.6f;
  float r_lamp_reach = 2.25f;
  float r_lamp_fade = 0.0f;
  float r_lightning = 1.0f;
  float r_firework_light = 1.0f;
  float r_firework_light_reach = 1.0f;
  float r_sharpen = 0.0f;
  bool r_props = true;
  float r_prop_distance = 0.0f;
  bool r_smoke_halfres = true;
  float r_smoke_density = 1.0f;
  bool third_person = false;
  float cam_idealdist = 100.0f;
  float cam_height = 0.0f;
  float cam_ease = 0.0f;
  int32_t cl_fish = 0;
  int32_t cl_birds = 0;
  int32_t cl_rabbits = 0;
  int32_t cl_turtles = 0;
  int32_t cl_squirrels = 0;
  int32_t cl_iguanas = 0;
  int32_t cl_butterflies = 0;
  int32_t cl_rats = 0;
  int32_t cl_spiders = 0;
  int32_t cl_bats = 0;
  int32_t cl_drips = 0;
  int32_t cl_perched_birds = 0;
  int32_t cl_hole_squirrels = 0;
  int32_t cl_fireflies = 0;
  int32_t r_firefly_lights = 0;
  float cl_anim_blend = 0.0f;
  float cl_anim_turn = 0.0f;
  float cl_anim_max_rate = 0.0f;
  float cl_anim_twist = 0.0f;
  float cl_anim_ladder_twist = 0.0f;
  float cl_anim_aim = 0.0f;
  float cl_anim_head_pitch = 0.0f;
  float cl_anim_duck_hold = 0.0f;
  float cl_anim_crouch_drop = 0.0f;
  float cl_anim_duck_tap = 0.0f;
  float cl_anim_ladder_tuck = 0.0f;
  float cl_anim_dip_lift = 0.0f;
  float cl_anim_dip_twist = 0.0f;
  float cl_anim_death_fall = 0.0f;
  float cl_anim_death_hold = 0.0f;
  float cl_anim_death_sink = 0.0f;
  float cl_anim_inspect = 0.0f;
  float cl_anim_limp = 0.0f;
  bool cl_viewmodel = true;
  float cl_bob = 0.0f;
  bool left_hand = false;
  float cl_viewmodel_zoom = 0.0f;
  float cl_viewmodel_size = 0.0f;
  bool cl_deathcam = true;
  float cl_deathcam_dist = 0.0f;
  float cl_deathcam_pitch = 0.0f;
  float cl_deathcam_ease = 0.0f;
  float cl_spec_delay = 0.0f;
  int32_t cl_spec_mode = 3;
  uint64_t clock_ns = 0;
};

// A developer's place mark shown on the map.
struct SessionMark {
  Vec3 position;
  std::string name;
};

// Marks kept at once; a new one past this drops the oldest.
constexpr size_t SESSION_MARKS_MAX = 64;

// Ticks one frame may run; the rest of a long stall is dropped.
constexpr uint64_t SESSION_TICK_NS = 10'000'000;
constexpr uint64_t SESSION_CATCH_UP_NS = 250'000'000;

struct GameSession {
  MapEntry entry;
  CommandSystem* commands = nullptr;  // not owned
  Renderer* renderer = nullptr;       // not owned; null while the render side is released
  LocalServer server;                 // the authority of a local game
  std::vector<BrushVertex> mesh;      // kept for rebuilding after a renderer restart
  BrushDraw draw;
  uint64_t last_ns = 0;         // game clock at the previous update; 0 before the first
  uint64_t accumulator_ns = 0;  // time not yet ticked, below SESSION_CATCH_UP_NS
  std::string toast;
  uint64_t toast_until_ns = 0;
  std::vector<SessionMark> marks;
  std::array<float, 12> round_voice_seconds{};
  int32_t slot = -1;           // the inventory slot selected last, -1 none
  int32_t previous_slot = -1;  // the one before it
  // The HUD's stores, taken from the game's rings and reports.
  HitEffects hit_effects;
  KillFeed kill_feed;
  ChatFeed chat_feed;
  JumpstatsHud jumpstats;
};

struct GameSessionDeleter {
  void operator()(GameSession* session) const;
};
using GameSessionPtr = std::unique_ptr<GameSession, GameSessionDeleter>;

// Reads the map, starts the local server on it and builds the render side;
// null and one line in *reason on failure ("couldn't read <path>", the
// parser's or server's line, or the renderer's).
GameSessionPtr session_start(const MapEntry& entry, CommandSystem& commands, Renderer& renderer,
                             const PropLoadOptions& props, uint64_t now_ns, std::string* reason);

// Runs the 10 ms ticks that fit into the time since the last call. Without
// input allowed the player's buttons stay out and the view is the server's.
void session_update(GameSession& session, InputButtons& buttons, ViewAngles& view, bool input_allowed,
                    uint64_t now_ns);

// Clears to the day sky and draws the map from the player's eyes into the
// renderer's begun frame.
void session_render_world(GameSession& session, uint32_t width, uint32_t height, ViewAngles view,
                          const ViewOptions& options);

void session_release_render(GameSession& session);
bool session_restore_render(GameSession& session, Renderer& renderer, const PropLoadOptions& props,
                            std::string* reason);

void session_toast(GameSession& session, std::string_view text, uint64_t now_ns);
const std::string& session_map_name(const GameSession& session);
void session_set_round_voice_seconds(GameSession& session, int index, float seconds);
bool session_is_new_game(const GameSession& session);

// Inventory slots of the player's side's layout ("medicine - - smoke"): the
// item to take, 0 for an empty or unheld slot (select) or 5 when there is
// nothing to take (last, step).
int session_select_slot(GameSession& session, const ClientCvars& cvars, int slot);
int session_last_slot(GameSession& session, const ClientCvars& cvars);
int session_step_slot(GameSession& session, const ClientCvars& cvars, int step);

// "clear", "list", "x y z [name]" or a getpos line; the one reply line.
std::string session_mark(GameSession& session, std::string_view text);
// The getpos line: where the player's eyes are, the view and what the
// crosshair rests on.
void session_describe_location(const GameSession& session, char* buffer, size_t size);

bool session_spectating(const GameSession& session);
int session_spec_next(GameSession& session, int mode);

// The one-line HUD: side, health, money, round phase and time left, and the
// toast under it. Inside a Dear ImGui frame.
void session_draw_hud(const GameSession& session, Localizer loc, uint64_t now_ns);

}  // namespace qm
