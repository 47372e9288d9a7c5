/*
 * Builds, tears down and serves the client's running map. session_start reads the map text, starts
 * the local server on it, then builds the GPU side through session_restore_render, and derives pad
 * labels, the probe, water areas and cached cvar pointers from the started server. A failure at
 * any step returns null, and GameSessionDeleter frees the half-built session. The deleter releases
 * the render side first, then stops a recording, reports and closes a connection, stops the
 * server, and deletes the session. The render side can be released and restored around a renderer
 * restart while the server keeps running; each restore rebuilds the held-model list and reads the
 * map's effects again.
 */
#include "session/game_session.h"

#include <SDL3/SDL_log.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <cstdio>

#include "audio/ambience.h"
#include "core/config_files.h"
#include "core/number.h"
#include "core/platform.h"
#include "imgui.h"
#include "presentation/character_mirror.h"
#include "server/match_flow.h"
#include "server/participants.h"
#include "server/server_tick.h"
#include "sim/brush.h"
#include "sim/collision.h"
#include "sim/map_file.h"
#include "sim/items.h"
#include "sim/move_input.h"
#include "session/session_sounds.h"
#include "sim/rounds.h"

namespace qm {

namespace {

// How long session_toast keeps its text: 3 s past the time it is given.
constexpr uint64_t TOAST_NS = 3'000'000'000;

// find_all stores each name's lookup at the same index in the session's array of the same size, so
// the order here is the order of those slots.
constexpr std::array<const char*, 16> MOVEMENT_SOUND_CVARS = {
    "snd_fall_time",     "snd_fall_speed",      "snd_surf_hold",     "snd_bush_interval",
    "snd_swim_speed",    "snd_water_step",      "sv_footstep_speed", "snd_surface_hold",
    "snd_splash_speed",  "snd_heartbeat_below", "snd_yahoo_speed",   "snd_yahoo_time",
    "snd_air_surf_hold", "snd_tornado_upright", "snd_jump_voice_chance", "snd_jump_voice_gap"};
constexpr std::array<const char*, 13> RAIN_CVARS = {
    "r_rain",          "cl_rain_count", "cl_rain_radius",  "cl_rain_above",       "cl_rain_below",
    "cl_rain_speed",   "cl_rain_slant", "cl_rain_wind_yaw", "cl_rain_length",     "cl_rain_width",
    "cl_rain_alpha",   "cl_rain_splash_near", "cl_rain_splash_time"};
constexpr std::array<const char*, 13> SNOW_CVARS = {
    "r_snow",         "cl_snow_count",  "cl_snow_radius", "cl_snow_above",       "cl_snow_below",
    "cl_snow_speed",  "cl_snow_drift",  "cl_snow_wind_yaw", "cl_snow_wobble",    "cl_snow_size",
    "cl_snow_alpha",  "cl_snow_settle_near", "cl_snow_settle_time"};
constexpr std::array<const char*, 4> AIR_CURRENT_CVARS = {"cl_aircurrent_density", "cl_aircurrent_flow",
                                                          "cl_aircurrent_spin", "cl_aircurrent_brightness"};
constexpr std::array<const char*, 3> WHISTLE_CVARS = {"snd_whistle_volume", "snd_whistle_far",
                                                      "snd_whistle_freeze_scale"};

// out[i] is always the lookup of names[i], so the two arrays stay parallel index for index.
template <size_t N>
void find_all(const CvarRegistry& cvars, const std::array<const char*, N>& names, std::array<Cvar*, N>& out) {
  for (size_t i = 0; i < N; ++i) out[i] = cvar_find(cvars, names[i]);
}

// Only the pad's visible trigger brushes get a label: a teleport's other
// brushes (a first face of another texture) are its working parts.
std::vector<PadLabel> pad_labels_of(const MapFile& map) {
  std::vector<PadLabel> labels;
  for (const MapEntity& e : map.entities) {
    if (e.value("classname") != "trigger_teleport") continue;
    for (const MapBrush& brush : e.brushes) {
      // The empty check comes first, so faces[0] is read only on a brush that has faces.
      if (brush.faces.empty() || brush.faces[0].texture != "dev/trigger") continue;
      PadLabel label;
      // A brush whose planes yield no bounds gets no label.
      if (!windings_bounds(brush_windings(brush_planes(brush)), &label.mins, &label.maxs)) continue;
      label.text = std::string(e.value("message"));
      labels.push_back(std::move(label));
    }
  }
  return labels;
}

}  // namespace

// One area per brush with CONTENTS_WATER. Its zone is taken at the brush's top centre, and it is
// left out when that zone is a listed cave zone or its top lies below snd_amb_cave_below. For
// example, with a top of 63 and a cave height of 100, the brush is skipped.
std::vector<WaterArea> session_water_areas(const GameSession& s) {
  std::vector<WaterArea> areas;
  float cave_below = 0.0f;
  // False when the cvar is missing or its text doesn't parse, and then no height excludes any
  // water.
  const bool has_cave_below = s.snd_amb_cave_below && parse_number(s.snd_amb_cave_below->text, &cave_below);
  for (const CollisionBrush& b : s.server.world.solid.brushes) {
    if ((b.contents & CONTENTS_WATER) == 0) continue;
    // The zone probe sits 1 unit under the brush's upper face rather than on it.
    const float top = b.maxs.z - 1.0f;
    const Vec3 point{(b.mins.x + b.maxs.x) * 0.5f, (b.mins.y + b.maxs.y) * 0.5f, top};
    const ProbeZone* zone = map_probe_zone(s.probe, point);
    if (zone && s.snd_amb_cave_zones && zone_listed(zone->name, s.snd_amb_cave_zones->text)) continue;
    if (has_cave_below && top < cave_below) continue;
    const bool pool = zone && s.snd_amb_pool_zones && zone_listed(zone->name, s.snd_amb_pool_zones->text);
    areas.push_back(WaterArea{b.mins, b.maxs, pool});
  }
  return areas;
}

// The teardown order matters. The render side goes first and waits for the GPU. The recorder's
// stop line reaches the console while commands is still set, and the connection's counters are
// read before net_play_close. A null pointer does nothing.
void GameSessionDeleter::operator()(GameSession* session) const {
  if (!session) return;
  GameSession& s = *session;
  session_release_render(s);
  if (s.recorder) {
    const std::string line = session_record_stop(s);
    if (s.commands) console_print(*s.commands, line);
  }
  if (s.net) {
    if (s.commands) {
      const NetClient& c = s.net->client;
      // Each counter prints only when it is nonzero, and only when a console exists.
      if (c.unopened_packets != 0) {
        console_print(*s.commands, "QM-NET-01 " + std::to_string(c.unopened_packets) +
                                       " packets from the server's address weren't this connection's");
      }
      if (c.undecodable_packets != 0) {
        console_print(*s.commands,
                      "QM-NET-07 " + std::to_string(c.undecodable_packets) + " packets from the server didn't decode");
      }
    }
    net_play_close(*s.net);
  }
  local_server_stop(s.server);
  delete session;
}

// Order matters here. commands is set before the first failure so the deleter can print. The
// server starts before the render restore, because restore reads server.map and the solid world.
GameSessionPtr session_start(const MapEntry& entry, CommandSystem& commands, Renderer& renderer,
                             const PropLoadOptions& props, uint64_t now_ns, std::string* reason) {
  // Value-initialised: every member at its default. From here on a failure
  // hands the half-built session to the deleter.
  GameSessionPtr s(new GameSession{});
  s->entry = entry;
  s->commands = &commands;
  CvarRegistry& cvars = commands.cvars;
  s->cl_language = cvar_find(cvars, "cl_language");
  s->snd_hex_hit_gap = cvar_find(cvars, "snd_hex_hit_gap");
  s->cl_hex_props = cvar_find(cvars, "cl_hex_props");
  s->cl_hex_prop_spacing = cvar_find(cvars, "cl_hex_prop_spacing");
  s->cl_hex_prop_share = cvar_find(cvars, "cl_hex_prop_share");
  s->cl_hex_prop_rise = cvar_find(cvars, "cl_hex_prop_rise");
  const Localizer loc(s->cl_language ? std::string_view(s->cl_language->text) : std::string_view("en"));
  chat_register_cvars(cvars);
  // The local link's context is the session itself; session_attach_net replaces this link with the
  // connection's own.
  s->chat_link = ChatLink{s.get(), chat_link_send, chat_link_fetch};
  // Milliseconds from nanoseconds: 5'000'000'000 ns gives 5000.
  s->chat_clock_ms = now_ns / 1'000'000;

  std::string text;
  // Each early null return drops s, and its deleter frees everything built so far.
  if (!read_text_file(entry.path, &text)) {
    if (reason) *reason = "couldn't read " + entry.path;
    return nullptr;
  }
  std::string err;
  if (!local_server_start(s->server, commands, text, &err)) {
    if (reason) *reason = err;
    return nullptr;
  }
  s->sv_view_height_stand = cvar_find(cvars, "sv_view_height_stand");
  s->sv_view_height_duck = cvar_find(cvars, "sv_view_height_duck");
  // Restore reads the started server's map for spinners and effects, and its solid world for the
  // lamp traces.
  if (!session_restore_render(*s, renderer, props, &err)) {
    if (reason) *reason = err;
    return nullptr;
  }
  s->pad_labels = pad_labels_of(s->server.map);
  map_probe_build(s->server.map, &s->probe);
  s->mp_firework_time = cvar_find(cvars, "mp_firework_time");
  s->snd_amb_pool_zones = cvar_find(cvars, "snd_amb_pool_zones");
  s->snd_amb_cave_zones = cvar_find(cvars, "snd_amb_cave_zones");
  s->snd_amb_cave_below = cvar_find(cvars, "snd_amb_cave_below");
  // Needs the probe built and the three snd_amb cvars looked up just above.
  s->water_areas = session_water_areas(*s);
  find_all(cvars, MOVEMENT_SOUND_CVARS, s->movement_sound_cvars);
  rain_cover_build(s->server.world.solid, &s->rain_cover);
  s->rain_pieces.assign(RAIN_PIECES_MAX, RainPiece{});
  find_all(cvars, RAIN_CVARS, s->rain_cvars);
  s->snow_pieces.assign(RAIN_PIECES_MAX, SnowPiece{});
  find_all(cvars, SNOW_CVARS, s->snow_cvars);
  find_all(cvars, AIR_CURRENT_CVARS, s->air_current_cvars);
  find_all(cvars, WHISTLE_CVARS, s->whistle_cvars);
  s->hud_streak_time = cvar_find(cvars, "hud_streak_time");
  s->mp_respawn_time = cvar_find(cvars, "mp_respawn_time");
  tick_presentation_cache(*s, commands);
  // Once here, not every frame: a lookup by name allocates.
  s->mp_smoke_troll_clear = cvar_find(cvars, "mp_smoke_troll_clear");
  // Indexed by item - 1, so the item types 1 to 4 fill the four slots. Each slot holds the lookup
  // of "mp_price_" or "mp_limit_" joined with the item's name.
  for (int item = ITEM_STICK; item <= ITEM_SMOKE; ++item) {
    const std::string name = item_info(static_cast<ItemType>(item)).name;
    s->item_prices[item - 1] = cvar_find(cvars, "mp_price_" + name);
    s->item_limits[item - 1] = cvar_find(cvars, "mp_limit_" + name);
  }
  // Both ends of the interpolation start at the server's own move, so the first drawn frame has no
  // jump.
  s->previous_move = s->server.player_move;
  s->current_move = s->server.player_move;
  s->last_ns = now_ns;
  s->toast = entry.title + loc(SESSION_GREETING);
  // The greeting stays for SESSION_GREETING_NS (7 s), longer than an ordinary toast.
  s->toast_until_ns = now_ns + SESSION_GREETING_NS;
  console_print(commands, "map " + entry.name + " started on the local server");
  return s;
}

// Waits for the GPU before the world's resources go. Clearing renderer makes a second call skip
// the wait.
void session_release_render(GameSession& s) {
  if (s.renderer) renderer_wait_idle(*s.renderer);
  world_renderer_shutdown(s.world);
  s.renderer = nullptr;
}

namespace {

// One log line per rejected entity, each prefixed with the given code.
void log_left_out(const char* code, const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) SDL_Log("%s %s (left out)", code, w.c_str());
}

// The map's wildlife marks, lamps, waterfall feet and fires, read again with
// every restore, each rejected entity logged with its code; the lamps fitted
// into their rooms through the server's solid world.
void read_map_effects(GameSession& s) {
  const MapFile& map = s.server.map;
  std::vector<std::string> warnings;
  s.wildlife_marks = wildlife_marks_from_map(map, &warnings);
  log_left_out("QM-PROP-29", warnings);
  warnings.clear();
  s.lamps = lamps_from_map(map, &warnings);
  log_left_out("QM-REN-68", warnings);
  warnings.clear();
  s.waterfall_feet = waterfall_feet_from_map(map, &warnings);
  log_left_out("QM-REN-70", warnings);
  warnings.clear();
  s.fires = fires_from_map(map, &warnings);
  log_left_out("QM-REN-71", warnings);
  SDL_Log("Fires: %zu on this map burn (NIGHT-16)", s.fires.size());
  const CollisionWorld& solid = s.server.world.solid;
  // A point trace (zero-size box) against solid. It returns the distance reached: length 200 at
  // fraction 0.25 gives 50.
  const LampTrace trace = [&solid](Vec3 from, Vec3 dir, float length, bool* startsolid) {
    const Vec3 to{from.x + dir.x * length, from.y + dir.y * length, from.z + dir.z * length};
    const TraceResult t = trace_box(solid, from, to, Vec3{}, CONTENTS_SOLID);
    *startsolid = t.startsolid != 0;
    return length * t.fraction;
  };
  // The count of lamps whose traces start inside solid; they are logged, not removed.
  const int inside = lamps_fit_rooms(&s.lamps, trace);
  if (inside > 0) SDL_Log("QM-REN-69 %d lamps start inside a solid: their light isn't kept to a room (NIGHT-12)", inside);
  SDL_Log("Lamps: %zu on this map light its nights (NIGHT-08)", s.lamps.size());
}

}  // namespace

// Releases first, so it can run on a live render side. Character indices go back to -1 so bodies
// bind to the newly loaded characters. Held models are laid out as the four items, then the
// spinners' models, then the cursed models.
bool session_restore_render(GameSession& s, Renderer& renderer, const PropLoadOptions& props, std::string* reason) {
  session_release_render(s);
  s.renderer = &renderer;
  // Every body binds itself again to the freshly loaded characters.
  s.own_body.character = -1;
  s.creature_models.clear();  // copied again from the fresh creatures
  for (BodyRecord& record : s.bodies) record.body.character = -1;
  s.props = props;
  s.props.held_model_names.assign(std::begin(SESSION_ITEM_MODELS), std::end(SESSION_ITEM_MODELS));
  std::vector<std::string> warnings;
  s.spinners = map_spinners_from(s.server.map, &warnings);
  log_left_out("QM-PROP-28", warnings);
  // Each spinner model loads once, after the items and before the cursed ones.
  s.props.held_model_names.insert(s.props.held_model_names.end(), s.spinners.models.begin(),
                                  s.spinners.models.end());
  // The cursed models start after the items and spinners: 4 items plus 3 spinner models gives a
  // base of 7.
  s.cursed_model_base = static_cast<int32_t>(s.props.held_model_names.size());
  s.props.held_model_names.insert(s.props.held_model_names.end(), std::begin(SESSION_CURSED_MODELS),
                                  std::end(SESSION_CURSED_MODELS));
  // The effects are read before the upload, so a failed upload still leaves them read.
  read_map_effects(s);
  if (!world_renderer_init(s.world, renderer, resource_dir() + "shaders/", reason) ||
      !world_renderer_upload(s.world, s.server.map, s.props, reason)) {
    // The half-built world goes now; the renderer stays the session's, so a
    // later release still waits on it before anything else is freed.
    renderer_wait_idle(renderer);
    world_renderer_shutdown(s.world);
    return false;
  }
  // Left-handed bodies play the mirror images of the authored clips.
  for (WorldCharacter& c : s.world.characters) character_add_left_handed_clips(&c.model);
  return true;
}

void session_toast(GameSession& s, std::string_view text, uint64_t now_ns) {
  s.toast.assign(text);
  s.toast_until_ns = now_ns + TOAST_NS;
}

const std::string& session_map_name(const GameSession& s) { return s.entry.name; }

const std::string& session_map_display_name(const GameSession& s) { return s.entry.title; }

const ChatLink& session_chat(const GameSession& s) { return s.chat_link; }

Team session_player_team(const GameSession& s) { return s.server.player_team; }

uint8_t session_player_looks(const GameSession& s) { return s.server.player_looks; }

bool session_in_match(const GameSession& s) { return s.server.rounds.phase != ROUND_PHASE_FREE_PLAY; }

bool session_match_end(const GameSession& s) { return s.server.rounds.phase == ROUND_PHASE_MATCH_OVER; }

uint32_t session_demo_round(const GameSession& s) {
  // Free play gives 0 whatever the stored round number is.
  return s.server.rounds.phase != ROUND_PHASE_FREE_PLAY ? static_cast<uint32_t>(s.server.rounds.round) : 0;
}

bool session_recording(const GameSession& s) { return s.recorder != nullptr; }

DemoPlayback* session_demo(const GameSession& s) { return s.demo.get(); }

// The flag alone isn't enough; a demo must also be attached.
bool session_demo_flying(const GameSession& s) { return s.demo_camera.free && s.demo; }

// The bots are kicked and the team is cleared even for a null net. A null net then just drops any
// connection held, and leaves the chat link as it was.
void session_attach_net(GameSession& s, std::unique_ptr<NetPlay> net) {
  local_server_kick_bots(s.server, "all");
  s.server.player_team = TEAM_NONE;
  if (net) {
    net_play_attach(*net, s.server);
    s.chat_link = net_play_chat_link(*net);
  }
  s.net = std::move(net);
}

uint8_t session_net_status(const GameSession& s) { return s.net ? s.net->client.state : 0; }

int session_ping_ms(const GameSession& s) {
  // The negated comparison also treats a NaN round trip as unknown. lround rounds half away from
  // zero, so 12.5 ms gives 13.
  if (!s.net || !(s.net->client.rtt_ms >= 0.0f)) return -1;
  return static_cast<int>(std::lround(s.net->client.rtt_ms));
}

void session_lightning(GameSession& s, uint64_t start_ns, uint32_t seed) {
  s.lightning_ns = start_ns;
  s.lightning_seed = seed;
}

// Works without a console: the vars come from an empty registry and nothing is printed. A null
// text is sent as an empty line. The chat result goes back to the caller unchanged, after the
// empty and too-fast cases leave their console lines.
int chat_link_send(void* ctx, const char* text, bool team_only) {
  GameSession& s = *static_cast<GameSession*>(ctx);
  static const CvarRegistry no_cvars;
  const ChatVars vars = chat_vars_from_cvars(s.commands ? s.commands->cvars : no_cvars);
  const int result = chat_send(s.chat, vars, s.chat_clock_ms, 0, s.server.player_team, s.server.player_name,
                               text ? std::string_view(text) : std::string_view(), team_only);
  if (s.commands && result == CHAT_EMPTY) console_print(*s.commands, CHAT_EMPTY_LINE);
  if (s.commands && result == CHAT_TOO_FAST) console_print(*s.commands, CHAT_TOO_FAST_LINE);
  return result;
}

// Messages are filtered by the player's team; only those after the given sequence are asked for.
int chat_link_fetch(void* ctx, uint32_t after_sequence, std::span<ChatMessage> out) {
  const GameSession& s = *static_cast<const GameSession*>(ctx);
  return chat_fetch(s.chat, after_sequence, s.server.player_team, out);
}

void cue(GameSession& s, uint64_t due_ns, int sound, uint32_t actor, int kind, Vec3 position, uint32_t link,
         float gain, float far, bool flat) {
  // A slot whose sound is negative is free. The first free one is overwritten, and with none free
  // the cue is dropped silently.
  for (SoundCue& c : s.cues) {
    if (c.sound >= 0) continue;
    c = SoundCue{due_ns, sound, actor, kind, position, link, gain, far, flat};
    return;
  }
}

// Searches the active records first so one actor never holds two. Only then does it claim the
// first inactive slot, reset to defaults.
ActorSound* actor_sound(GameSession& s, uint32_t actor_id) {
  for (ActorSound& a : s.actor_sounds) {
    if (a.active && a.id == actor_id) return &a;
  }
  for (ActorSound& a : s.actor_sounds) {
    if (a.active) continue;
    a = ActorSound{};
    a.id = actor_id;
    a.active = true;
    return &a;
  }
  return nullptr;
}

void session_set_round_voice_seconds(GameSession& s, int index, float seconds) {
  // An index outside the array is ignored.
  if (index >= 0 && index < static_cast<int>(s.round_voice_seconds.size())) s.round_voice_seconds[index] = seconds;
}

bool session_is_new_game(const GameSession& s) { return !s.net && !s.demo; }

std::string session_mark(GameSession& s, const std::string& text) {
  // Only leading spaces and tabs are trimmed, so "list " with a trailing space is parsed as a
  // position.
  const size_t first = text.find_first_not_of(" \t");
  const std::string line = first == std::string::npos ? std::string() : text.substr(first);
  if (line.empty() || line == "list") {
    if (s.marks.empty()) return "no marks: mark <a line from F6 (getpos)> or mark <x y z> [name]";
    std::string out;
    // Numbered from 1, one mark per line, with coordinates rounded to whole units.
    for (size_t i = 0; i < s.marks.size(); ++i) {
      const ProbeMark& m = s.marks[i];
      // snprintf cuts a row that would pass 160 bytes, so a long name is shortened.
      char row[160];
      std::snprintf(row, sizeof row, "%s%zu %s (%.0f %.0f %.0f)", i ? "\n" : "", i + 1, m.name.c_str(),
                    m.position.x, m.position.y, m.position.z);
      out += row;
    }
    return out;
  }
  if (line == "clear") {
    s.marks.clear();
    return "marks cleared";
  }
  std::string map_name;
  std::vector<ProbeMark> added = map_probe_parse_marks(line, &map_name);
  if (added.empty()) return "mark: no position in that (paste a line from F6, or give x y z)";
  const size_t count = added.size();
  for (ProbeMark& m : added) s.marks.push_back(std::move(m));
  // Keeps the newest SESSION_MARKS_MAX. With 14 held and 5 added there are 19, so the oldest 3 are
  // erased.
  if (s.marks.size() > SESSION_MARKS_MAX) {
    s.marks.erase(s.marks.begin(), s.marks.end() - static_cast<std::ptrdiff_t>(SESSION_MARKS_MAX));
  }
  std::string reply = "marked " + std::to_string(count) + (count == 1 ? " place" : " places") +
                      " (mark clear to remove)";
  // Only warns; the marks from another map's line are kept.
  if (!map_name.empty() && map_name != s.entry.name) {
    reply += "; note: that line is from " + map_name + ", this map is " + s.entry.name;
  }
  return reply;
}

int session_describe_location(const GameSession& s, char* buffer, size_t size) {
  return map_probe_describe(s.probe, s.entry.name, s.current_move.origin, s.camera_eye, s.camera_view.pitch,
                            s.camera_view.yaw, buffer, size);
}

// The slab test. near starts at 0, so a ray starting inside returns 0. Example: from the origin
// along +x, a box with x from 2 to 4 and y, z from -1 to 1 gives y and z parallel and inside, and
// x entry 2, exit 4, so it returns 2. The same box at x from -4 to -2 gives far -2 below near 0,
// so it returns -1.
float ray_box(Vec3 origin, Vec3 dir, Vec3 min, Vec3 max) {
  float near = 0.0f;
  float far = std::numeric_limits<float>::max();
  const float o[3] = {origin.x, origin.y, origin.z};
  const float d[3] = {dir.x, dir.y, dir.z};
  const float lo[3] = {min.x, min.y, min.z};
  const float hi[3] = {max.x, max.y, max.z};
  for (int axis = 0; axis < 3; ++axis) {
    // On an axis the ray runs parallel to, it hits only if the origin already lies within that
    // slab.
    if (std::fabs(d[axis]) < 1e-8f) {
      if (o[axis] < lo[axis] || o[axis] > hi[axis]) return -1.0f;
      continue;
    }
    const float t1 = (lo[axis] - o[axis]) / d[axis];
    const float t2 = (hi[axis] - o[axis]) / d[axis];
    near = std::max(near, std::min(t1, t2));
    far = std::min(far, std::max(t1, t2));
    if (near > far) return -1.0f;
  }
  return near;
}

bool session_spectating(const GameSession& s) {
  const LocalServer& sv = s.server;
  // Death, a running match, a chosen spectate target or a demo following a present bot each feed
  // the camera check.
  return spec_cameras_in_use(sv.player_vitals.dead != 0, sv.rounds.phase != ROUND_PHASE_FREE_PLAY,
                             sv.spectate_target >= 0, session_demo_follows_present(s));
}

int session_spec_next(GameSession& s, int mode) {
  if (!s.demo) return spec_mode_next(mode);
  // From what the demo shows; from then on it shows the viewer's choice.
  const int next = spec_mode_next(demo_spec_mode(*s.demo, mode));
  s.demo->own_camera = true;
  return next;
}

}  // namespace qm
