/*
 * Turns move-script text into a MoveScript, then into a MoveReplay, and writes and reads golden
 * hash lists. parse_move_script reads the text line by line. It sends map, spawn, set, body and
 * view lines to their own cases and treats every other line as a tick line, which read_tick_word
 * fills word by word; the view angles carry over from one tick line to the next. move_replay_build
 * applies the settings to a fresh cvar registry, builds the world and expands each line into one
 * MoveInput per tick. move_replay_hashes runs that replay, and move_hashes_text and
 * parse_move_hashes write and read its hashes in one shared text form.
 */
#include "sim/move_script.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/angles.h"
#include "core/cvar.h"
#include "core/movement_cvars.h"
#include "core/number.h"
#include "sim/brush.h"
#include "sim/game_world.h"

namespace qm {

namespace {

// Largest count a single tick line may give; the whole script is capped separately by
// MOVE_SCRIPT_MAX_TICKS in parse_move_script.
constexpr uint32_t MAX_LINE_TICKS = 100000;
// Cap on body lines, tied to the bodies limit pmove is declared with.
constexpr size_t MAX_BODIES = PMOVE_MAX_BODIES;

// Maps a script word to its MoveInput button bit and, for the four movement keys, to the
// key_quarters slot that word fills.
struct ButtonWord {
  const char* name;
  uint16_t bit;
  int key;  // index into key_quarters, -1 for buttons without one
};

// Searched in order by find_button; the key indices 0 to 3 follow the forward, back, moveleft,
// moveright order of MoveInput::key_quarters.
constexpr ButtonWord BUTTON_WORDS[] = {
    {"forward", IN_FORWARD, 0}, {"back", IN_BACK, 1},   {"moveleft", IN_MOVELEFT, 2}, {"moveright", IN_MOVERIGHT, 3},
    {"jump", IN_JUMP, -1},      {"duck", IN_DUCK, -1},  {"walk", IN_WALK, -1},        {"use", IN_USE, -1},
    {"attack", IN_ATTACK, -1},  {"attack2", IN_ATTACK2, -1},
};

// Splits on runs of spaces and tabs only, so leading, trailing or repeated blanks give no empty
// words; "  20\tforward  jump " gives three words.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Rejects infinities and NaN as well as text parse_number refuses; *out is written only on
// success.
bool read_finite(std::string_view text, float* out) {
  float v = 0.0f;
  if (!parse_number(text, &v) || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// A whole number within [lo, hi]: an optional minus and 1 to 9 digits.
bool script_read_int(std::string_view text, int64_t lo, int64_t hi, int64_t* out) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // Nine digits at most keep v under 10^9, so the sum below cannot overflow int64; empty text or a
  // bare "-" is refused here.
  if (text.empty() || text.size() > 9) return false;
  int64_t v = 0;
  for (char c : text) {
    // Any other character fails, so "+5", "1.0" and "1e3" are refused.
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // The sign is applied before the range check, so "-0" reads as 0 and "-5" fails against lo 0.
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Demands exactly count words after words[first], so a missing or extra word fails like a bad
// number; "spawn 0 0 0" has four words where five are needed.
bool read_floats(const std::vector<std::string_view>& words, size_t first, size_t count, float* out) {
  if (words.size() != first + count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!read_finite(words[first + i], &out[i])) return false;
  }
  return true;
}

const ButtonWord* find_button(std::string_view name) {
  for (const ButtonWord& b : BUTTON_WORDS) {
    if (name == b.name) return &b;
  }
  return nullptr;
}

// Stores the reason and returns false, so a caller can refuse in one return statement.
bool refuse(std::string* why, std::string reason) {
  *why = std::move(reason);
  return false;
}

// One word of a tick line; false with the reason in *why.
bool read_tick_word(std::string_view word, MoveScriptLine* line, uint32_t* seen, std::string* why) {
  const size_t eq = word.find('=');
  const size_t colon = word.find(':');
  // A word with '=' is a key=value setting; any other word is a button name, optionally followed
  // by :N.
  if (eq != std::string_view::npos) {
    const std::string_view key = word.substr(0, eq);
    const std::string_view value = word.substr(eq + 1);
    int64_t n = 0;
    uint32_t bit = 0;
    if (key == "turn") {
      // Bits 16 to 18 of seen track turn, af and as; they lie above any uint16 button bit, so one
      // mask catches repeats of both kinds.
      bit = 1u << 16;
      if (!read_finite(value, &line->turn)) return refuse(why, "turn needs a number of degrees");
    } else if (key == "af" || key == "as") {
      bit = key == "af" ? 1u << 17 : 1u << 18;
      if (!script_read_int(value, -ANALOG_MOVE_MAX, ANALOG_MOVE_MAX, &n)) {
        return refuse(why, std::string(key) + " needs a whole number from -1023 to 1023");
      }
      (key == "af" ? line->analog_forward : line->analog_side) = static_cast<int16_t>(n);
    } else {
      return refuse(why, "unknown word \"" + std::string(word) + "\"");
    }
    // The repeat check comes after the value is parsed, so a bad second value reports its value
    // error rather than the repeat.
    if (*seen & bit) return refuse(why, std::string(key) + " given twice");
    *seen |= bit;
    return true;
  }
  const std::string_view name = colon == std::string_view::npos ? word : word.substr(0, colon);
  const ButtonWord* button = find_button(name);
  if (button == nullptr) return refuse(why, "unknown word \"" + std::string(word) + "\"");
  const uint32_t bit = button->bit;
  // A name counts as given whether bare or with :N, so "forward forward:2" is refused as given
  // twice.
  if (*seen & bit) return refuse(why, std::string(name) + " given twice");
  *seen |= bit;
  // A bare movement name sets the held bit and a full tick of four quarters; jump and the other
  // action names set only the bit.
  if (colon == std::string_view::npos) {
    line->buttons = static_cast<uint16_t>(line->buttons | button->bit);
    if (button->key >= 0) line->key_quarters[button->key] = 4;
    return true;
  }
  // name:N sets only the quarters and not the held bit, so forward:2 leaves buttons unchanged and
  // stores 2; action names and N outside 0 to 4 are refused.
  int64_t quarters = 0;
  if (button->key < 0 || !script_read_int(word.substr(colon + 1), 0, 4, &quarters)) {
    return refuse(why, "only forward, back, moveleft and moveright take :0 to :4");
  }
  line->key_quarters[button->key] = static_cast<uint8_t>(quarters);
  return true;
}

// Prefixes the 1-based line number; err may be null, and then only false is returned.
bool script_fail(std::string* err, int line_number, const std::string& message) {
  if (err != nullptr) *err = "line " + std::to_string(line_number) + ": " + message;
  return false;
}

}  // namespace

bool parse_move_script(std::string_view text, MoveScript* out, std::string* err) {
  // Built in a local and moved into *out only at the end, so any failure leaves *out untouched.
  MoveScript script;
  float pitch = 0.0f;
  float yaw = 0.0f;
  uint64_t total_ticks = 0;
  int line_number = 0;
  size_t pos = 0;
  // Using <= lets the loop read a final line with no newline; text ending in '\n' yields one empty
  // trailing line, which is skipped as blank, and empty text gives an empty script.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    // Cutting at the first '#' also drops a trailing '\r' on a commented CRLF line; an uncommented
    // one is stripped just below.
    const size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> words = split_words(line);
    if (words.empty()) continue;
    const std::string_view head = words[0];

    // map and spawn may appear once each; set and body lines accumulate, and view may repeat to
    // change the angles of later tick lines.
    if (head == "map") {
      if (words.size() != 2) return script_fail(err, line_number, "map needs one file name");
      if (!script.map.empty()) return script_fail(err, line_number, "map given twice");
      script.map = std::string(words[1]);
    } else if (head == "spawn") {
      float v[4];
      if (!read_floats(words, 1, 4, v)) return script_fail(err, line_number, "spawn needs x y z yaw");
      if (script.has_spawn) return script_fail(err, line_number, "spawn given twice");
      script.has_spawn = true;
      script.spawn = Vec3{v[0], v[1], v[2]};
      script.spawn_yaw = v[3];
    } else if (head == "set") {
      if (words.size() != 3) return script_fail(err, line_number, "set needs a cvar name and one value");
      // Names and values are not checked here; move_replay_build applies them and refuses any that
      // fail.
      script.settings.push_back(MoveScriptSetting{std::string(words[1]), std::string(words[2])});
    } else if (head == "body") {
      float v[3];
      if (!read_floats(words, 1, 3, v)) return script_fail(err, line_number, "body needs x y z");
      if (script.bodies.size() >= MAX_BODIES) return script_fail(err, line_number, "more than 64 bodies");
      script.bodies.push_back(Vec3{v[0], v[1], v[2]});
    } else if (head == "view") {
      float v[2];
      if (!read_floats(words, 1, 2, v)) return script_fail(err, line_number, "view needs pitch yaw");
      // view writes no line itself; it only sets the pitch and yaw copied into later tick lines.
      pitch = v[0];
      yaw = v[1];
    } else {
      int64_t ticks = 0;
      // Any other head must be a tick count, so "0 forward" or "abc" fails here with the general
      // message.
      if (!script_read_int(head, 1, MAX_LINE_TICKS, &ticks)) {
        return script_fail(err, line_number, "expected map, spawn, set, body, view or a tick count from 1 to 100000");
      }
      // Summed in 64 bits and checked on each line, so a built replay never holds more than
      // MOVE_SCRIPT_MAX_TICKS inputs.
      total_ticks += static_cast<uint64_t>(ticks);
      if (total_ticks > MOVE_SCRIPT_MAX_TICKS) return script_fail(err, line_number, "more than 1000000 ticks");
      MoveScriptLine tick_line;
      tick_line.ticks = static_cast<uint32_t>(ticks);
      tick_line.pitch = pitch;
      tick_line.yaw = yaw;
      uint32_t seen = 0;
      std::string why;
      for (size_t i = 1; i < words.size(); ++i) {
        if (!read_tick_word(words[i], &tick_line, &seen, &why)) return script_fail(err, line_number, why);
      }
      // The next line looks where this one ended.
      yaw = wrap_angle_180(tick_line.yaw + tick_line.turn * static_cast<float>(tick_line.ticks));
      // The carried yaw is one turn step past this line's last tick: after view 0 90, "20 turn=2"
      // uses yaws 90 to 128, and the next line starts at 90 + 2 * 20 = 130 before wrapping.
      script.lines.push_back(tick_line);
    }
  }
  *out = std::move(script);
  return true;
}

bool move_replay_build(const MoveScript& script, const MapFile& map, MoveReplay* out, std::string* err) {
  // A fresh registry per build, so each script's settings start from the movement defaults and
  // never reach another run.
  CvarRegistry cvars;
  register_movement_cvars(cvars);
  CvarSetOptions options;
  // With cheat and startup restrictions waived, the refusals left are unknown names, clamped or
  // non-numeric values and other set failures.
  options.allow_cheats = true;
  options.allow_startup = true;
  for (const MoveScriptSetting& s : script.settings) {
    const CvarSetResult r = cvar_set(cvars, s.name, s.value, options);
    // The first setting that does not apply exactly stops the build; a clamped value is not kept.
    if (r == CVAR_SET_OK) continue;
    if (err != nullptr) {
      *err = "set " + s.name + " " + s.value +
             (r == CVAR_SET_UNKNOWN   ? ": no movement cvar has that name"
              : r == CVAR_SET_CLAMPED ? ": outside the cvar's range"
              : r == CVAR_SET_NOT_NUMBER ? ": not a number"
                                      : ": refused");
    }
    return false;
  }

  GameWorld game;
  if (!build_game_world(map, &game, err)) return false;
  // A built world always has a player start.
  const Vec3 origin = script.has_spawn ? script.spawn : game.starts[0].origin;
  const float yaw = script.has_spawn ? script.spawn_yaw : game.starts[0].angle;

  MoveReplay replay;
  replay.world = std::move(game.solid);
  replay.vars = movevars_from_cvars(cvars);
  // Spawned after vars is filled, so the start state is made with the script's settings.
  replay.start = pmove_spawn(replay.vars, replay.world, origin, yaw);
  // Each body becomes a brush the size of a standing hull around its point, fixed for the whole
  // run.
  for (const Vec3& centre : script.bodies) replay.bodies.push_back(make_body_brush(centre, HULL_HALF[HULL_STAND]));
  // Ticks are numbered from 1 across all lines, so the last input's tick equals the script's total
  // tick count.
  uint32_t tick = 0;
  for (const MoveScriptLine& line : script.lines) {
    for (uint32_t k = 0; k < line.ticks; ++k) {
      MoveInput in;
      in.tick = ++tick;
      in.buttons = line.buttons;
      in.key_quarters = line.key_quarters;
      in.pitch = quantize_angle(line.pitch);
      // Yaw advances by turn on each tick of the line, so yaw 90 with turn=2 gives 90, 92, 94
      // before quantizing; pitch stays fixed.
      in.yaw = quantize_angle(line.yaw + line.turn * static_cast<float>(k));
      in.analog_forward = line.analog_forward;
      in.analog_side = line.analog_side;
      replay.inputs.push_back(in);
    }
  }
  *out = std::move(replay);
  return true;
}

std::vector<uint64_t> move_replay_hashes(const MoveReplay& replay) {
  std::vector<uint64_t> hashes;
  // Entry i ends up holding the hash after tick i + 1.
  hashes.reserve(replay.inputs.size());
  move_replay_run(replay, [&](const MoveInput&, const MoveState& state, const MoveEvents&) {
    hashes.push_back(move_state_hash(state));
  });
  return hashes;
}

std::string move_hashes_text(std::string_view title, const std::vector<uint64_t>& hashes) {
  std::string text = "# " + std::string(title) + "\n";
  char buf[40];
  for (size_t i = 0; i < hashes.size(); ++i) {
    // Prints the 1-based tick and the hash as 16 zero-padded lower-case hex digits, the form
    // parse_move_hashes accepts; 40 bytes fit a 20-digit tick, the hash, the separators and the
    // terminator.
    std::snprintf(buf, sizeof buf, "%zu %016llx\n", i + 1, static_cast<unsigned long long>(hashes[i]));
    text += buf;
  }
  return text;
}

bool parse_move_hashes(std::string_view text, std::vector<uint64_t>* out, std::string* err) {
  std::vector<uint64_t> hashes;
  int line_number = 0;
  size_t pos = 0;
  // Unlike parse_move_script, < leaves no empty line after a final newline; a blank line anywhere
  // else fails as a missing tick.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Comment lines are allowed only before the first hash, where move_hashes_text puts its title.
    if (!line.empty() && line[0] == '#') {
      if (!hashes.empty()) return script_fail(err, line_number, "comment after the first hash");
      continue;
    }
    const std::vector<std::string_view> words = split_words(line);
    int64_t tick = 0;
    if (words.size() != 2 || !script_read_int(words[0], 1, MOVE_SCRIPT_MAX_TICKS, &tick) ||
        static_cast<uint64_t>(tick) != hashes.size() + 1) {
      return script_fail(err, line_number, "expected tick " + std::to_string(hashes.size() + 1) + " and its hash");
    }
    uint64_t hash = 0;
    const std::string_view hex = words[1];
    // Exactly 16 digits fill all 64 bits with no digit shifted out; upper-case digits such as 'A'
    // are refused below.
    if (hex.size() != 16) return script_fail(err, line_number, "a hash has 16 hex digits");
    for (char c : hex) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (digit < 0) return script_fail(err, line_number, "a hash has 16 lower-case hex digits");
      hash = (hash << 4) | static_cast<uint64_t>(digit);
    }
    hashes.push_back(hash);
  }
  *out = std::move(hashes);
  return true;
}

}  // namespace qm
