// The running map on the client: the local server on the map (the authority
// of a local game, the mirror of an online game or a demo), ticked in fixed
// 10 ms steps with the player's input, drawn from the player's eyes, with the
// HUD, the chat link, the sound hand-off, the developer marks and the small
// helpers the shell's commands use. Nothing outside reads its members but
// through the session_ functions (tests aside).
//
//   GameSessionPtr s = session_start(entry, commands, renderer, props, now, &reason);
//   each frame:
//     session_update(*s, buttons, view, input_allowed, now);
//     session_render_world(*s, width, height, view, options);   // inside a begun frame
//   s.reset();                                                    // GameSessionDeleter tears it down
//
// Main thread only; teardown joins the server's navigation build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/angles.h"
#include "core/binds.h"
#include "core/client_cvars.h"
#include "core/command.h"
#include "core/frame_stats.h"
#include "core/input_buttons.h"
#include "core/localizer.h"
#include "render/prop_load_options.h"
#include "render/renderer.h"
#include "render/world_renderer.h"
#include "net/demo.h"
#include "net/demo_recorder.h"
#include "net/new_game_demo.h"
#include "net/net_play.h"
#include "server/chat_store.h"
#include "server/local_server.h"
#include "presentation/air_wisps.h"
#include "presentation/corpses.h"
#include "presentation/fires.h"
#include "presentation/hex_props.h"
#include "presentation/lamps.h"
#include "presentation/map_spinners.h"
#include "presentation/rain.h"
#include "presentation/waterfalls.h"
#include "presentation/wildlife.h"
#include "presentation/wildlife_draw.h"
#include "presentation/wildlife_marks.h"
#include "session/camera_choice.h"
#include "session/cameras.h"
#include "session/frame_particles.h"
#include "session/hud_blocks.h"
#include "session/hud_feeds.h"
#include "session/hud_memory.h"
#include "session/jumpstats_hud.h"
#include "session/map_entry.h"
#include "session/map_probe.h"
#include "session/scoreboard.h"
#include "session/slot_layout.h"
#include "session/sound_records.h"
#include "session/tick_presentation.h"
#include "audio/hex_sounds.h"
#include "audio/voice_rules.h"

namespace qm {

struct BotLine;

// The frame's render and camera settings, each named after its cvar.
struct ViewOptions {
  float r_fov = 90.0f;
  float cl_fp_eye_lift = 10.0f;
  int32_t cl_local_render_mode = 0;
  float r_renderscale = 1.0f;
  float r_gamma = 1.0f;
  float r_brightness = 1.0f;
  float r_contrast = 1.0f;
  float r_saturation = 1.0f;
  float r_night_brightness = 1.0f;
  float r_night_blue = 1.0f;
  float r_night_sky = 1.0f;
  int32_t r_lamps = 32;
  float r_lamp_brightness = 1.6f;
  float r_lamp_reach = 2.25f;
  float r_lamp_fade = 200.0f;
  float r_lightning = 1.0f;
  float r_firework_light = 1.0f;
  float r_firework_light_reach = 800.0f;
  float r_sharpen = 0.0f;
  bool r_props = true;
  float r_prop_distance = 1.0f;
  bool r_smoke_halfres = true;
  float r_smoke_density = 1.0f;
  bool third_person = false;  // cl_thirdperson, unless the server forbids it
  float cam_idealdist = 64.0f;
  float cam_height = 16.0f;
  float cam_ease = 0.15f;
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
  int32_t r_firefly_lights = 4;
  float cl_anim_blend = 0.15f;
  float cl_anim_turn = 540.0f;
  float cl_anim_max_rate = 2.5f;
  float cl_anim_twist = 90.0f;
  float cl_anim_ladder_twist = 70.0f;
  float cl_anim_aim = 0.9f;
  float cl_anim_head_pitch = 50.0f;
  float cl_anim_duck_hold = 0.3f;
  float cl_anim_crouch_drop = 13.0f;
  float cl_anim_duck_tap = 0.03f;
  float cl_anim_ladder_tuck = 5.0f;
  float cl_anim_dip_lift = 12.0f;
  float cl_anim_dip_twist = 25.0f;
  float cl_anim_death_fall = 0.7f;
  float cl_anim_death_hold = 0.0f;
  float cl_anim_death_sink = 10.0f;
  float cl_anim_inspect = 8.0f;
  float cl_anim_limp = 1.5f;
  bool cl_viewmodel = true;
  float cl_bob = 1.0f;
  bool left_hand = false;
  float cl_viewmodel_zoom = 1.0f;
  float cl_viewmodel_size = 1.0f;
  bool cl_deathcam = true;
  float cl_deathcam_dist = 110.0f;
  float cl_deathcam_pitch = 40.0f;
  float cl_deathcam_ease = 0.8f;
  float cl_spec_delay = 2.0f;
  int32_t cl_spec_mode = 3;
  uint64_t clock_ns = 0;
};

// Ticks one frame may run; the rest of a long stall is dropped.
constexpr uint64_t SESSION_TICK_NS = 10'000'000;
constexpr uint64_t SESSION_CATCH_UP_NS = 250'000'000;

// Marks kept at once: the newest ones.
constexpr size_t SESSION_MARKS_MAX = 16;
constexpr size_t SESSION_CUES = 32;
constexpr size_t SESSION_ACTOR_SOUNDS = 64;
constexpr size_t SESSION_TRAVELLERS = 64;
constexpr uint64_t SESSION_GREETING_NS = 7'000'000'000;
// What the greeting says after the map's title (the catalogue's key).
inline constexpr const char* SESSION_GREETING =
    ": look at the pads behind you to see where they go.  ` console, ESC menu";
// How long the screen flashes red after a hit.
constexpr uint64_t SESSION_HURT_FLASH_NS = 400'000'000;

// The held models the world renderer loads: the four carried items, then the
// map's spinner models, then the cursed ones of the Hex.
constexpr const char* SESSION_ITEM_MODELS[4] = {"item_stick", "item_firework", "item_medicine", "item_smoke"};
constexpr const char* SESSION_CURSED_MODELS[5] = {"hex_obelisk", "hex_runestone", "hex_candle_shrine", "hex_bonfire",
                                                  "hex_skull_ruins"};

// A teleport pad's box and what it says where it leads.
struct PadLabel {
  Vec3 mins;
  Vec3 maxs;
  std::string text;
};

// A water brush the ambience listens for; pool water sounds unlike a river.
struct WaterArea {
  Vec3 mins;
  Vec3 maxs;
  bool pool = false;
};

// A landing puff or splash the particles show; no strength is an empty slot.
struct ParticleBurst {
  Vec3 position;
  uint32_t tick = 0;
  float strength = 0.0f;
};

// The demo viewer's own camera.
struct DemoCamera {
  FreeCam cam;
  bool free = false;
  bool placed = false;
  bool take_last_view = false;
  uint64_t last_ns = 0;
  int32_t follow_id = -1;
  int32_t left_id = -1;  // the player followed when the free camera was turned on
  uint8_t attack_latch = 0;
  uint8_t attack2_latch = 0;
};

struct GameSession {
  // Looked up at start; null when missing.
  Cvar* cl_language = nullptr;
  Cvar* snd_hex_hit_gap = nullptr;
  Cvar* cl_hex_props = nullptr;
  Cvar* cl_hex_prop_spacing = nullptr;
  Cvar* cl_hex_prop_share = nullptr;
  Cvar* cl_hex_prop_rise = nullptr;
  MapEntry entry;
  CommandSystem* commands = nullptr;  // not owned
  // The player's keys, for the HUD's texts that name one; not owned. Null:
  // those texts name no key.
  const Binds* binds = nullptr;
  Renderer* renderer = nullptr;       // not owned; null while the render side is released
  LocalServer server;                 // the authority of a local game, the mirror online and in demos
  std::unique_ptr<NetPlay> net;
  std::unique_ptr<DemoRecorder> recorder;
  std::unique_ptr<NewGameDemo> new_game_demo;
  uint16_t recorded_message_sequence = 0;
  uint32_t recorded_chat_id = 0;
  std::unique_ptr<DemoPlayback> demo;
  DemoCamera demo_camera;
  BodyHealthWatch body_health;
  Cvar* cl_freecam_speed = nullptr;
  Cvar* cl_freecam_fast = nullptr;
  Cvar* cl_freecam_smooth = nullptr;
  WorldRenderer world;  // the map on the GPU; empty while the render side is released
  PropLoadOptions props;  // as last loaded, with the session's held models
  int32_t cursed_model_base = 4;
  // The map's effects, read again with every restore of the render side
  // (the waterfall feet and fires with the frame's particles below).
  MapSpinners spinners;  // their models are held models from index 4
  WildlifeMarks wildlife_marks;
  std::vector<Lamp> lamps;  // fitted into their rooms
  // The local player's own body (seen from behind, or dying), the cameras
  // that carry from frame to frame and the hands in front of the eyes.
  AnimatedBody own_body;
  ThirdPersonCamera own_camera;
  DeathCam death_cam;
  ViewModel view_model;
  SpectateState spectate;
  LampFrame lamp_frame;  // the frame's lights, read by the world draw
  // The wildlife, built again whenever its counts change (all 0 before the
  // first build, so no counts build nothing), and its creature models copied
  // once from the world renderer: the drawing reads them side by side.
  Wildlife wildlife;
  WildlifeCounts wildlife_counts{};
  std::vector<CharacterModel> creature_models;
  std::vector<CharacterDraw> creature_draws;
  // The cursed models of a Hex round: the plan, built 16 cells a frame, the
  // time each spot was passed by the circle (below 0 not yet) and the frame's
  // candidates.
  struct HexCandidate {
    float distance2 = 0.0f;
    uint16_t spot = 0;
  };
  HexPropPlan hex_plan;
  bool hex_planning = false;
  bool hex_planned_active = false;
  HexGroundMap hex_ground;
  std::array<float, HEX_PROP_SPOTS> hex_times{};
  std::array<HexCandidate, HEX_PROP_SPOTS> hex_candidates{};
  std::vector<HeldDraw> held_draws;  // the frame's items in hands; cleared, not freed, each frame
  // The frame's other bodies: grey boxes and skinned characters (the corpses
  // among them), cleared, not freed, each frame; and the corpse pool, made
  // on the first frame.
  std::vector<BodyDraw> body_draws;
  std::vector<CharacterDraw> character_draws;
  Corpses corpses;
  uint64_t frame_ns = 0;  // game clock of the last drawn frame, 0 before the first
  // The last frame's camera, and the one built from the own eye before the
  // camera choice.
  CameraView camera;
  CameraView camera_pre;
  // The HUD's ranked result memory.
  uint32_t ranked_seen = 0;
  uint64_t ranked_shown_ns = 0;
  RankedResult ranked;
  // The pair the view interpolates between.
  MoveState previous_move;
  MoveState current_move;
  Cvar* sv_view_height_stand = nullptr;
  Cvar* sv_view_height_duck = nullptr;
  uint64_t accumulator_ns = 0;  // time not yet ticked, below SESSION_CATCH_UP_NS
  uint64_t last_ns = 0;         // game clock at the previous update
  uint32_t session_tick = 0;
  std::vector<PadLabel> pad_labels;
  // The last drawn camera.
  Vec3 camera_eye;
  ViewAngles camera_view;
  uint64_t lightning_ns = 0;
  uint32_t lightning_seed = 0;
  ChatServer chat{};
  ChatLink chat_link;
  uint64_t chat_clock_ms = 0;
  bool third_person = false;  // this frame was seen from behind (the HUD reads it)
  Cvar* mp_firework_time = nullptr;
  MapProbe probe;
  std::string toast;
  uint64_t toast_until_ns = 0;
  uint64_t hurt_flash_until_ns = 0;
  float hurt_flash = 0.0f;
  std::array<Cvar*, 4> item_prices{};  // mp_price_<item> of item types 1 to 4
  std::array<Cvar*, 4> item_limits{};
  // The number keys' layouts of the Trolls and the Hunters, the change
  // counts of their cvars when last parsed (-1: never, so the first use
  // parses), and the pick of the slot commands.
  std::array<SlotLayout, 2> slot_layouts{};
  std::array<int32_t, 2> slot_layout_changes{-1, -1};
  SlotPick slot_pick;
  // The HUD's stores, taken from the game's rings and reports.
  HitEffects hit_effects;
  KillFeed kill_feed;
  ChatFeed chat_feed;
  JumpstatsHud jumpstats;
  HudMemory hud;
  // The sound hand-off.
  bool spawn_sound = false;
  bool chat_sound = false;
  uint8_t buy_sound = 0;
  int32_t jump_call = -1;
  bool jump_call_own = false;
  int32_t kill_streak = -1;
  int32_t survive_call = -1;
  std::array<float, 12> round_voice_seconds{};
  std::vector<ProbeMark> marks;  // oldest first
  std::array<SoundCue, SESSION_CUES> cues{};
  // Rings the movement sound hand-off writes: slot = count mod size.
  std::array<ParticleBurst, 8> leaf_bursts{};
  std::array<ParticleBurst, 16> water_splashes{};
  float shown_health_from = -1.0f;
  uint64_t shown_health_start_ns = 0;
  uint64_t shown_health_end_ns = 0;
  std::array<ActorSound, SESSION_ACTOR_SOUNDS> actor_sounds{};
  using Traveller = SoundTraveller;
  std::array<Traveller, SESSION_TRAVELLERS> travellers{};
  RoundSounds round_sounds;
  bool last_troll = false;
  uint64_t last_troll_due = 0;
  bool round_voice_pending = false;
  int32_t round_voice_second = -1;
  uint64_t hunter_voice_due = 0;
  uint64_t troll_voice_due = 0;
  uint64_t survive_due = 0;
  uint64_t survive_shown = 0;
  uint64_t survive_hud_until = 0;
  int32_t winner_pending = -1;
  uint64_t winner_due = 0;
  VoiceQuiet voice_quiet;
  HexSoundState hex_sound;
  CountdownWatch countdown;
  uint32_t listener_id = 0xFFFFFFFFu;
  uint32_t cue_key_counter = 0;
  uint32_t leaf_burst_count = 0;    // slot of leaf_bursts = count mod 8
  uint32_t water_splash_count = 0;  // slot of water_splashes = count mod 16
  SoundHandoff handoff;  // what the ticks remember between them for the hand-off
  std::vector<WaterArea> water_areas;
  Cvar* snd_amb_pool_zones = nullptr;
  Cvar* snd_amb_cave_zones = nullptr;
  Cvar* snd_amb_cave_below = nullptr;
  std::array<Cvar*, 16> movement_sound_cvars{};  // in the order of SESSION_MOVEMENT_SOUND_CVARS
  std::array<Cvar*, 3> whistle_cvars{};          // snd_whistle_volume, _far, _freeze_scale
  std::array<Cvar*, 13> rain_cvars{};
  std::array<Cvar*, 13> snow_cvars{};
  std::array<Cvar*, 4> air_current_cvars{};
  // The scoreboard's two tables' row orders and the Dear ImGui frame it was
  // last drawn in.
  std::array<ScoreboardOrder, 2> scoreboard_orders{};
  int32_t scoreboard_frame = -2;
  Cvar* mp_smoke_troll_clear = nullptr;
  // The frame's particles: the pool, this frame's draw order and vertices
  // (sized on the first frame), and what their sources read.
  std::vector<SmokeParticle> smoke_particles;
  std::vector<SmokeOrder> smoke_order;
  std::vector<SmokeVertex> smoke_vertices;
  uint32_t smoke_particles_used = 0;  // pool slots the last frame took
  std::vector<AirWisp> air_wisps;
  std::vector<WaterfallFoot> waterfall_feet;
  std::vector<Fire> fires;
  std::array<FireflyMote, FIREFLY_MOTES_MAX> firefly_motes{};
  int32_t firefly_count = 0;
  RainCover rain_cover;
  std::vector<RainPiece> rain_pieces;  // RAIN_PIECES_MAX, sized at start
  std::vector<SnowPiece> snow_pieces;
  Cvar* hud_streak_time = nullptr;
  Cvar* mp_respawn_time = nullptr;
  // The tick presentation (session/tick_presentation.h).
  std::vector<BodyRecord> bodies;  // one per server bot, in its order and with its id
  TickLines lines;
  uint64_t hit_confirm_ns = 0;  // the hit confirm shows until then
  std::array<HeardTraveller, SESSION_HEARD_TRAVELLERS> heard_travellers{};
};

struct GameSessionDeleter {
  void operator()(GameSession* session) const;
};
using GameSessionPtr = std::unique_ptr<GameSession, GameSessionDeleter>;

// Reads the map, starts the local server on it and builds the render side;
// null and one line in *reason on failure ("couldn't read <path>", the
// parser's or server's line, or the renderer's), with nothing left behind.
GameSessionPtr session_start(const MapEntry& entry, CommandSystem& commands, Renderer& renderer,
                             const PropLoadOptions& props, uint64_t now_ns, std::string* reason);

// Water the ambience hears, and whether it lies in a pool, from the started
// map and the session's snd_amb_pool_zones, snd_amb_cave_zones and
// snd_amb_cave_below (each may be missing); cave water (by zone or below the
// cave height) is the cave's own sound. The start keeps it in water_areas.
std::vector<WaterArea> session_water_areas(const GameSession& session);

// Runs the 10 ms ticks that fit into the time since the last call (at most
// 25; the rest of a longer stall is dropped), each through the demo, the
// connection or the local server and then the tick presentation; then steers
// a demo's camera. Without input allowed the ticks run with no buttons and no
// moves. Lives in session/session_update.cpp.
void session_update(GameSession& session, InputButtons& buttons, ViewAngles& view, bool input_allowed,
                    uint64_t now_ns);

// A bot's chat line of a local game into the session's chat at the chat
// clock; a line the chat refuses (too fast, or nothing left after cleaning)
// leaves one QM-CHAT-01 line on the console and the game goes on.
void session_bot_line(GameSession& session, const BotLine& line);

// Draws the map from the player's eyes into the renderer's begun frame: the
// world renderer with the round's weather and time of day; nothing while the
// render side is released.
void session_render_world(GameSession& session, uint32_t width, uint32_t height, ViewAngles view,
                          const ViewOptions& options);

// Drops the GPU side before a renderer restart; the simulation runs on. A
// second call waits on nothing.
void session_release_render(GameSession& session);
// Builds the GPU side on the (restarted) renderer with the session's own
// held models; false with the world renderer's line.
bool session_restore_render(GameSession& session, Renderer& renderer, const PropLoadOptions& props,
                            std::string* reason);

// Online: the bots go, the player's side is none, the connection feeds the
// server as its mirror and carries the chat. Replaces a connection held.
void session_attach_net(GameSession& session, std::unique_ptr<NetPlay> net);
// The connection's state (NET_CLIENT_), 0 without one.
uint8_t session_net_status(const GameSession& session);
// The smoothed round trip in whole milliseconds; -1 offline or while unknown.
int session_ping_ms(const GameSession& session);
void session_lightning(GameSession& session, uint64_t start_ns, uint32_t seed);

// The local chat link's callbacks; ctx is the session.
int chat_link_send(void* ctx, const char* text, bool team_only);
int chat_link_fetch(void* ctx, uint32_t after_sequence, std::span<ChatMessage> out);

void session_toast(GameSession& session, std::string_view text, uint64_t now_ns);
const std::string& session_map_name(const GameSession& session);
const std::string& session_map_display_name(const GameSession& session);
const ChatLink& session_chat(const GameSession& session);
Team session_player_team(const GameSession& session);
uint8_t session_player_looks(const GameSession& session);
bool session_in_match(const GameSession& session);
bool session_match_end(const GameSession& session);
// The round number while a match runs, else 0.
uint32_t session_demo_round(const GameSession& session);
void session_set_round_voice_seconds(GameSession& session, int index, float seconds);
// Neither online nor a demo.
bool session_is_new_game(const GameSession& session);
bool session_recording(const GameSession& session);
DemoPlayback* session_demo(const GameSession& session);
bool session_demo_flying(const GameSession& session);

// Starts recording this game into path; false with one QM-DEMO-03 line (a
// recording runs, a demo plays, the connection isn't in yet, nothing changed)
// or the recorder's QM-DEMO-04 line. Online the commands the connection still
// keeps go first.
bool session_record_start(GameSession& session, const std::string& path, const std::string& title,
                          std::string* err);
// An online recording's header: title and player name cut to 64 bytes, every
// byte outside 32..126 a '?'.
DemoHeader session_online_demo_header(const std::string& map, const std::string& title, const std::string& player,
                                      int64_t time);
// Stops the recording (joining its writer) and gives the line that reports
// it; empty when nothing was recording.
std::string session_record_stop(GameSession& session);
// "demo saved: <path> (<s> s, <MB> MB[, some frames dropped: QM-DEMO-01])",
// then "; `playdemo <name>` plays it" for a file named as demos are, a close
// error on a second line.
std::string session_demo_saved_line(const std::string& path, uint32_t first_tick, uint32_t last_tick, uint64_t bytes,
                                    bool dropped, const std::string& error);
// The demo plays on this session: a demo-mode connection, no bots of our
// own, no side, the demo camera as its header says.
void session_attach_demo(GameSession& session, std::unique_ptr<DemoPlayback> demo);
void session_demo_free_toggle(GameSession& session);
// A signed step in seconds; the mirror, the accumulator and the HUD feeds
// start over.
void session_demo_seek(GameSession& session, int seconds);
// The demo camera follows a bot the mirror holds.
bool session_demo_follows_present(const GameSession& session);
// While a local game's demo follows its recording player and that player is
// dead: the teammate it watched then (the mirror repeats its spectating).
// Null otherwise.
const ServerBot* session_demo_recorder_watched(const GameSession& session);

// Stores a timed cue in the first free slot; dropped when all are busy.
void cue(GameSession& session, uint64_t due_ns, int sound, uint32_t actor, int kind, Vec3 position, uint32_t link,
         float gain, float far, bool flat);
// The player's sound record, found or newly claimed; null when all are taken.
ActorSound* actor_sound(GameSession& session, uint32_t actor_id);

// "clear", "list" (or nothing), "x y z [name]" or a pasted location line;
// the reply for the console.
std::string session_mark(GameSession& session, const std::string& text);
// The location line: where the player stands and what the last drawn view
// points at. Returns what map_probe_describe returns.
int session_describe_location(const GameSession& session, char* buffer, size_t size);
// Where along dir (in its lengths) the ray enters the box; 0 from inside, -1
// on a miss.
float ray_box(Vec3 origin, Vec3 dir, Vec3 min, Vec3 max);

bool session_spectating(const GameSession& session);
int session_spec_next(GameSession& session, int mode);

// One frame of the HUD over the running map, inside a Dear ImGui frame,
// into the main viewport's background draw list (session/hud_frame.h). The
// caller draws nothing when the plan's show flag is clear or hud_draw is 0;
// in_play is true only while the game screen holds the input (no console,
// menu or chat entry over it): without it the name over a head, the
// crosshair, the hit marker and the pad label stay hidden.
void session_draw_hud(GameSession& session, const ClientCvars& cvars, const FrameStats& stats, bool in_play,
                      uint64_t now_ns, const DemoHudPlan& plan);

}  // namespace qm
