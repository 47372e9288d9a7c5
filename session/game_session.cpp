#include "session/game_session.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "core/config_files.h"
#include "core/number.h"
#include "imgui.h"
#include "server/match_flow.h"
#include "server/server_tick.h"
#include "sim/collision.h"
#include "sim/items.h"
#include "sim/move_input.h"
#include "sim/rounds.h"

namespace qm {

namespace {

// The day sky the world is cleared to.
constexpr std::array<float, 3> DAY_SKY = {0.53f, 0.68f, 0.84f};
constexpr uint64_t TOAST_NS = 3'000'000'000;
constexpr int SLOT_COUNT = 4;

// The four slots' items of a layout text such as "medicine - - smoke"; "-",
// a missing word or an unknown one is an empty slot (ITEM_NONE).
std::array<int, SLOT_COUNT> slot_layout(const ClientCvars& cvars, Team team) {
  std::array<int, SLOT_COUNT> items = {ITEM_NONE, ITEM_NONE, ITEM_NONE, ITEM_NONE};
  const Cvar* layout = team == TEAM_HUNTERS ? cvars.cl_inventory_hunters : cvars.cl_inventory_trolls;
  if (!layout) return items;
  std::istringstream words(layout->text);
  std::string word;
  for (int i = 0; i < SLOT_COUNT && words >> word; ++i) items[i] = word == "-" ? ITEM_NONE : item_by_name(word.c_str());
  return items;
}

bool holds(const GameSession& s, int item) {
  return item >= 0 && item < ITEM_TYPE_COUNT && s.server.player_inventory.count[item] > 0;
}

void choose_slot(GameSession& s, int slot) {
  if (slot == s.slot) return;
  s.previous_slot = s.slot;
  s.slot = slot;
}

const char* phase_name(uint8_t phase) {
  switch (phase) {
    case ROUND_PHASE_FREEZE:
      return "Freeze";
    case ROUND_PHASE_CHASE:
      return "Chase";
    case ROUND_PHASE_OVER:
      return "Round over";
    case ROUND_PHASE_MATCH_OVER:
      return "Match over";
    default:
      return "Free play";
  }
}

const char* team_word(Team team) {
  switch (team) {
    case TEAM_TROLLS:
      return "Trolls";
    case TEAM_HUNTERS:
      return "Hunters";
    default:
      return "Spectator";
  }
}

Vec3 eye_of(const GameSession& s) {
  const MoveState& m = s.server.player_move;
  return Vec3{m.origin.x, m.origin.y, m.origin.z + m.view_height};
}

}  // namespace

void GameSessionDeleter::operator()(GameSession* session) const {
  if (!session) return;
  session_release_render(*session);
  local_server_stop(session->server);
  delete session;
}

GameSessionPtr session_start(const MapEntry& entry, CommandSystem& commands, Renderer& renderer,
                             const PropLoadOptions& props, uint64_t now_ns, std::string* reason) {
  std::string text;
  if (!read_text_file(entry.path, &text)) {
    if (reason) *reason = "couldn't read " + entry.path;
    return nullptr;
  }
  GameSessionPtr s(new GameSession);
  s->entry = entry;
  s->commands = &commands;
  std::string err;
  if (!local_server_start(s->server, commands, text, &err)) {
    if (reason) *reason = err;
    return nullptr;
  }
  s->mesh = brush_mesh_build(s->server.map);
  if (!session_restore_render(*s, renderer, props, &err)) {
    if (reason) *reason = err;
    return nullptr;
  }
  s->last_ns = now_ns;
  return s;
}

void session_update(GameSession& s, InputButtons& buttons, ViewAngles& view, bool input_allowed, uint64_t now_ns) {
  if (s.last_ns == 0 || now_ns < s.last_ns) {
    s.last_ns = now_ns;
    return;
  }
  s.accumulator_ns += now_ns - s.last_ns;
  s.last_ns = now_ns;
  if (s.accumulator_ns > SESSION_CATCH_UP_NS) s.accumulator_ns = SESSION_CATCH_UP_NS;
  while (s.accumulator_ns >= SESSION_TICK_NS) {
    s.accumulator_ns -= SESSION_TICK_NS;
    MoveInput input = build_move_input(buttons, view, s.server.tick);
    if (!input_allowed) {
      input.buttons = 0;
      move_input_clear_moves(input);
      input.pitch = quantize_angle(s.server.player_move.pitch);
      input.yaw = quantize_angle(s.server.player_move.yaw);
    }
    const ServerTickResult r = local_server_tick(s.server, input);
    if (r.view_reset != 0) view = ViewAngles{0.0f, r.view_yaw};
    if (!r.center_text.empty()) session_toast(s, r.center_text, now_ns);
    if (!r.player_text.empty() && s.commands) console_print(*s.commands, r.player_text);
  }
}

void session_render_world(GameSession& s, uint32_t width, uint32_t height, ViewAngles view,
                          const ViewOptions& options) {
  if (!s.renderer || width == 0 || height == 0) return;
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  const std::array<float, 16> camera = brush_camera_matrix(eye_of(s), view, options.r_fov, aspect);
  brush_draw_frame(s.draw, *s.renderer, width, height, camera, DAY_SKY);
}

void session_release_render(GameSession& s) {
  if (s.renderer) renderer_wait_idle(*s.renderer);
  brush_draw_release(s.draw);
  s.renderer = nullptr;
}

bool session_restore_render(GameSession& s, Renderer& renderer, const PropLoadOptions&, std::string* reason) {
  session_release_render(s);
  if (!brush_draw_create(s.draw, renderer, s.mesh, reason)) return false;
  s.renderer = &renderer;
  return true;
}

void session_toast(GameSession& s, std::string_view text, uint64_t now_ns) {
  s.toast.assign(text);
  s.toast_until_ns = now_ns + TOAST_NS;
}

const std::string& session_map_name(const GameSession& s) { return s.entry.name; }

void session_set_round_voice_seconds(GameSession& s, int index, float seconds) {
  if (index >= 0 && index < static_cast<int>(s.round_voice_seconds.size())) s.round_voice_seconds[index] = seconds;
}

bool session_is_new_game(const GameSession&) { return true; }

int session_select_slot(GameSession& s, const ClientCvars& cvars, int slot) {
  if (slot < 0 || slot >= SLOT_COUNT) return ITEM_HANDS;
  choose_slot(s, slot);
  const int item = slot_layout(cvars, s.server.player_team)[slot];
  return holds(s, item) ? item : ITEM_HANDS;
}

int session_last_slot(GameSession& s, const ClientCvars& cvars) {
  if (s.previous_slot < 0) return ITEM_NONE;
  const int item = slot_layout(cvars, s.server.player_team)[s.previous_slot];
  if (!holds(s, item)) return ITEM_NONE;
  choose_slot(s, s.previous_slot);
  return item;
}

int session_step_slot(GameSession& s, const ClientCvars& cvars, int step) {
  const std::array<int, SLOT_COUNT> items = slot_layout(cvars, s.server.player_team);
  const int from = s.slot < 0 ? (step > 0 ? -1 : SLOT_COUNT) : s.slot;
  for (int k = 1; k <= SLOT_COUNT; ++k) {
    const int slot = ((from + step * k) % SLOT_COUNT + SLOT_COUNT) % SLOT_COUNT;
    if (slot == s.slot) continue;
    if (holds(s, items[slot])) {
      choose_slot(s, slot);
      return items[slot];
    }
  }
  return ITEM_NONE;
}

std::string session_mark(GameSession& s, std::string_view text) {
  if (text == "clear") {
    s.marks.clear();
    return "marks cleared";
  }
  if (text == "list" || text.empty()) {
    if (s.marks.empty()) return "no marks";
    std::string out;
    for (size_t i = 0; i < s.marks.size(); ++i) {
      char line[160];
      std::snprintf(line, sizeof line, "%s%zu: %.0f %.0f %.0f", i ? "\n" : "", i + 1, s.marks[i].position.x,
                    s.marks[i].position.y, s.marks[i].position.z);
      out += line;
      if (!s.marks[i].name.empty()) out += " " + s.marks[i].name;
    }
    return out;
  }
  // A getpos line starts with "pos"; the numbers follow either way.
  std::istringstream words{std::string(text)};
  std::string word;
  words >> word;
  if (word != "pos") words = std::istringstream{std::string(text)};
  float v[3] = {};
  for (float& c : v) {
    if (!(words >> word)) return "usage: mark <x y z> [name] | mark clear | mark list";
    while (!word.empty() && (word.back() == ',' || word.back() == ';')) word.pop_back();
    if (!parse_number(word, &c)) return "usage: mark <x y z> [name] | mark clear | mark list";
  }
  std::string name;
  std::getline(words, name);
  const size_t first = name.find_first_not_of(' ');
  name = first == std::string::npos ? "" : name.substr(first);
  if (name.rfind("view ", 0) == 0) name.clear();  // the rest of a getpos line names nothing
  if (s.marks.size() >= SESSION_MARKS_MAX) s.marks.erase(s.marks.begin());
  s.marks.push_back(SessionMark{Vec3{v[0], v[1], v[2]}, name});
  char reply[160];
  std::snprintf(reply, sizeof reply, "mark %zu at %.0f %.0f %.0f", s.marks.size(), v[0], v[1], v[2]);
  return reply;
}

void session_describe_location(const GameSession& s, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  const Vec3 eye = eye_of(s);
  ViewAngles view{s.server.player_move.pitch, s.server.player_move.yaw};
  Vec3 fwd;
  angle_vectors(view, &fwd, nullptr, nullptr);
  const Vec3 far = {eye.x + fwd.x * 8192.0f, eye.y + fwd.y * 8192.0f, eye.z + fwd.z * 8192.0f};
  const TraceResult t = trace_box(s.server.world.solid, eye, far, Vec3{}, CONTENTS_SOLID);
  const MoveState& m = s.server.player_move;
  if (t.fraction < 1.0f) {
    std::snprintf(buffer, size, "pos %.1f %.1f %.1f, view %.1f %.1f, crosshair on entity %d at %.0f %.0f %.0f",
                  m.origin.x, m.origin.y, m.origin.z, view.pitch, view.yaw, t.entity, t.endpos.x, t.endpos.y,
                  t.endpos.z);
  } else {
    std::snprintf(buffer, size, "pos %.1f %.1f %.1f, view %.1f %.1f, crosshair on the sky", m.origin.x, m.origin.y,
                  m.origin.z, view.pitch, view.yaw);
  }
}

bool session_spectating(const GameSession& s) {
  const LocalServer& sv = s.server;
  return spec_cameras_in_use(sv.player_vitals.dead != 0, sv.rounds.phase != ROUND_PHASE_FREE_PLAY,
                             sv.spectate_target >= 0, false);
}

int session_spec_next(GameSession&, int mode) { return spec_mode_next(mode); }

void session_draw_hud(const GameSession& s, Localizer loc, uint64_t now_ns) {
  const LocalServer& sv = s.server;
  const float left = rounds_time_left(sv.rounds, local_server_round_vars(sv), sv.tick);
  char line[256];
  std::snprintf(line, sizeof line, "%s   %s %.0f   %s %d   %s %d:%02d", loc(team_word(sv.player_team)),
                loc("Health"), std::ceil(sv.player_vitals.hp), loc("Money"), sv.player_inventory.money,
                loc(phase_name(sv.rounds.phase)), static_cast<int>(left) / 60, static_cast<int>(left) % 60);
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  const ImVec2 at(16.0f, ImGui::GetIO().DisplaySize.y - 40.0f);
  draw->AddText(ImVec2(at.x + 1.0f, at.y + 1.0f), IM_COL32(0, 0, 0, 200), line);
  draw->AddText(at, IM_COL32(240, 240, 240, 255), line);
  if (!s.toast.empty() && now_ns < s.toast_until_ns) {
    const ImVec2 size = ImGui::CalcTextSize(s.toast.c_str());
    const ImVec2 t((ImGui::GetIO().DisplaySize.x - size.x) * 0.5f, ImGui::GetIO().DisplaySize.y * 0.3f);
    draw->AddText(ImVec2(t.x + 1.0f, t.y + 1.0f), IM_COL32(0, 0, 0, 200), s.toast.c_str());
    draw->AddText(t, IM_COL32(255, 230, 160, 255), s.toast.c_str());
  }
}

}  // namespace qm
