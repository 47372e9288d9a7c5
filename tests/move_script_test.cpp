/*
 * Checks the text format for scripted movement and the code that consumes it. parse_move_script
 * turns the lines into a MoveScript. move_replay_build then expands that script against a parsed
 * map into one input per tick, a start state and movement settings, so parsing must come first.
 * move_hashes_text and parse_move_hashes write and read a numbered list of 64-bit per-tick
 * fingerprints. Each failing case checks the exact error text and that the output object keeps
 * what it held before the call.
 */
#include "sim/move_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/angles.h"

namespace qm::move_script_test {
namespace {

// A floor 512 square with its top at z 0, and a player start on it.
constexpr const char* FLOOR_MAP = R"(
{ "classname" "worldspawn"
{
( -256 -256 -16 ) ( -256 -255 -16 ) ( -256 -256 -15 ) dev/grey 0 0 0 1 1
( 256 256 0 ) ( 256 256 1 ) ( 256 257 0 ) dev/grey 0 0 0 1 1
( -256 -256 -16 ) ( -256 -256 -15 ) ( -255 -256 -16 ) dev/grey 0 0 0 1 1
( 256 256 0 ) ( 257 256 0 ) ( 256 256 1 ) dev/grey 0 0 0 1 1
( -256 -256 -16 ) ( -255 -256 -16 ) ( -256 -255 -16 ) dev/grey 0 0 0 1 1
( 256 256 0 ) ( 256 257 0 ) ( 257 256 0 ) dev/grey 0 0 0 1 1
}
}
{ "classname" "info_player_start" "origin" "10 20 37" "angle" "45" }
)";

// Parses FLOOR_MAP for the replay tests. It uses EXPECT rather than ASSERT because a gtest ASSERT
// cannot return from a function that returns a value, so a bad parse is reported and an unfilled
// map comes back.
MapFile floor_map() {
  MapFile map;
  std::string err;
  EXPECT_TRUE(parse_map(FLOOR_MAP, &map, &err)) << err;
  return map;
}

// One script holding every line kind: whole-line and trailing comments, a CRLF ending, a blank
// line, the settings lines and two tick lines. The view line fixes pitch and yaw for every tick
// line after it.
TEST(MoveScript, ReadsEveryKindOfLine) {
  const char* text =
      "# header comment\n"
      "map maps/floor.map\r\n"
      "spawn 1 -2 37.5 90\n"
      "set sv_ducktap 0   # trailing comment\n"
      "body 64 0 37\n"
      "\n"
      "view 10 -30\n"
      "3 forward jump\n"
      "2 forward:2 moveleft:1 walk turn=1.5 af=-1023 as=300\n";
  MoveScript s;
  std::string err;
  ASSERT_TRUE(parse_move_script(text, &s, &err)) << err;
  // The CRLF ending leaves no trailing carriage return in the map path.
  EXPECT_EQ(s.map, "maps/floor.map");
  EXPECT_TRUE(s.has_spawn);
  EXPECT_EQ(s.spawn.y, -2.0f);
  EXPECT_EQ(s.spawn.z, 37.5f);
  EXPECT_EQ(s.spawn_yaw, 90.0f);
  // The trailing comment and the spaces before it are dropped, so the value is just "0".
  ASSERT_EQ(s.settings.size(), 1u);
  EXPECT_EQ(s.settings[0].name, "sv_ducktap");
  EXPECT_EQ(s.settings[0].value, "0");
  ASSERT_EQ(s.bodies.size(), 1u);
  EXPECT_EQ(s.bodies[0].x, 64.0f);
  ASSERT_EQ(s.lines.size(), 2u);

  const MoveScriptLine& a = s.lines[0];
  EXPECT_EQ(a.ticks, 3u);
  EXPECT_EQ(a.buttons, IN_FORWARD | IN_JUMP);
  // Quarter slots are ordered forward, back, moveleft, moveright, the order of the error text
  // below. A bare key name fills its slot with 4 and also sets its button bit.
  EXPECT_EQ(a.key_quarters, (std::array<uint8_t, 4>{4, 0, 0, 0}));
  EXPECT_EQ(a.pitch, 10.0f);
  EXPECT_EQ(a.yaw, -30.0f);

  // Quarter counts carry no held bit; the view carries on from the line above.
  const MoveScriptLine& b = s.lines[1];
  EXPECT_EQ(b.buttons, IN_WALK);
  // forward:2 lands in slot 0 and moveleft:1 in slot 2.
  EXPECT_EQ(b.key_quarters, (std::array<uint8_t, 4>{2, 0, 1, 0}));
  EXPECT_EQ(b.turn, 1.5f);
  // af and as keep their sign; -1023 is the bottom of the range that the malformed-line test
  // enforces.
  EXPECT_EQ(b.analog_forward, -1023);
  EXPECT_EQ(b.analog_side, 300);
  EXPECT_EQ(b.yaw, -30.0f);
}

// Each malformed text must fail with its exact message, which names the 1-based line and counts
// blank lines. The MoveScript must also keep its sentinel map value, so a failed parse commits
// nothing.
TEST(MoveScript, RefusesMalformedLinesWithTheirNumber) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"walk forward\n", "line 1: expected map, spawn, set, body, view or a tick count from 1 to 100000"},
      {"0 forward\n", "line 1: expected map, spawn, set, body, view or a tick count from 1 to 100000"},
      {"100001\n", "line 1: expected map, spawn, set, body, view or a tick count from 1 to 100000"},
      {"-5\n", "line 1: expected map, spawn, set, body, view or a tick count from 1 to 100000"},
      {"\n\n3 forwards\n", "line 3: unknown word \"forwards\""},
      {"3 forward forward:2\n", "line 1: forward given twice"},
      {"3 jump:2\n", "line 1: only forward, back, moveleft and moveright take :0 to :4"},
      {"3 forward:5\n", "line 1: only forward, back, moveleft and moveright take :0 to :4"},
      {"3 af=1024\n", "line 1: af needs a whole number from -1023 to 1023"},
      {"3 as=1.5\n", "line 1: as needs a whole number from -1023 to 1023"},
      {"3 turn=x\n", "line 1: turn needs a number of degrees"},
      {"3 turn=1e40\n", "line 1: turn needs a number of degrees"},
      {"3 speed=2\n", "line 1: unknown word \"speed=2\""},
      {"spawn 1 2 3\n", "line 1: spawn needs x y z yaw"},
      {"spawn 1 2 3 4\nspawn 1 2 3 4\n", "line 2: spawn given twice"},
      {"map a.map\nmap b.map\n", "line 2: map given twice"},
      {"map\n", "line 1: map needs one file name"},
      {"set sv_gravity\n", "line 1: set needs a cvar name and one value"},
      {"view 0\n", "line 1: view needs pitch yaw"},
      {"view 0 nan\n", "line 1: view needs pitch yaw"},
      {"body 1 2 three\n", "line 1: body needs x y z"},
      {"100000\n100000\n100000\n100000\n100000\n100000\n100000\n100000\n100000\n100000\n1\n",
       "line 11: more than 1000000 ticks"},
  };
  for (const Case& c : cases) {
    MoveScript s;
    // Sentinel value: a failed parse must leave this field as it was.
    s.map = "untouched";
    std::string err;
    EXPECT_FALSE(parse_move_script(c.text, &s, &err)) << c.text;
    EXPECT_EQ(err, c.error) << c.text;
    EXPECT_EQ(s.map, "untouched") << c.text;
  }
}

// 64 body lines are accepted; the 65th is refused with its own line number.
TEST(MoveScript, TooManyBodiesAreRefused) {
  std::string text;
  for (int i = 0; i < 65; ++i) text += "body 0 0 0\n";
  MoveScript s;
  std::string err;
  EXPECT_FALSE(parse_move_script(text, &s, &err));
  EXPECT_EQ(err, "line 65: more than 64 bodies");
}

// Shows how turn accumulates. The first tick uses yaw 170, each turn=10 tick then adds 10, so the
// second tick uses 180. The running yaw of 190 carries into the next line, where it wraps to -170.
TEST(MoveReplay, ExpandsLinesIntoOneCommandPerTick) {
  MoveScript s;
  std::string err;
  ASSERT_TRUE(parse_move_script("view 5 170\n2 forward turn=10\n1 back\n", &s, &err)) << err;
  MoveReplay r;
  ASSERT_TRUE(move_replay_build(s, floor_map(), &r, &err)) << err;
  ASSERT_EQ(r.inputs.size(), 3u);
  const float yaws[] = {170.0f, 180.0f, -170.0f};  // the view carries on, wrapped
  for (size_t i = 0; i < 3; ++i) {
    // Generated ticks are numbered from 1, not 0.
    EXPECT_EQ(r.inputs[i].tick, i + 1);
    // Inputs hold quantized angles, so the expected values go through quantize_angle as well.
    EXPECT_EQ(r.inputs[i].pitch, quantize_angle(5.0f));
    EXPECT_EQ(r.inputs[i].yaw, quantize_angle(yaws[i])) << i;
  }
  EXPECT_EQ(r.inputs[0].buttons, IN_FORWARD);
  EXPECT_EQ(r.inputs[2].buttons, IN_BACK);
  // Slot 1 is back; a bare 'back' gets all four quarters.
  EXPECT_EQ(r.inputs[2].key_quarters[1], 4);
}

// With no spawn line the start comes from info_player_start (x 10, angle 45); a spawn line
// overrides x and yaw. Either way the start z of 37 drops to 36.03125: 36 is the standing hull's
// half height, plus 0.03125 above the floor top at z 0. ground_entity 0 means the start is on the
// ground.
TEST(MoveReplay, SpawnsAtTheScriptSpawnElseTheMapStart) {
  struct Case {
    const char* text;
    float x;
    float yaw;
  };
  const Case cases[] = {{"1\n", 10.0f, 45.0f}, {"spawn -30 0 37 7\n1\n", -30.0f, 7.0f}};
  for (const Case& c : cases) {
    MoveScript s;
    std::string err;
    ASSERT_TRUE(parse_move_script(c.text, &s, &err)) << err;
    MoveReplay r;
    ASSERT_TRUE(move_replay_build(s, floor_map(), &r, &err)) << err;
    EXPECT_EQ(r.start.origin.x, c.x) << c.text;
    EXPECT_EQ(r.start.yaw, c.yaw) << c.text;
    EXPECT_EQ(r.start.origin.z, 36.03125f) << c.text;  // on the floor
    EXPECT_EQ(r.start.ground_entity, 0) << c.text;
  }
}

// Cvar names in set lines match regardless of case, as SV_GRAVITY shows. An unknown name or an
// out-of-range value passes the parse and fails only in move_replay_build, with the line's own
// text in front of the error. Unlike a console set, the out-of-range value is refused, not
// clamped. Fields the script doesn't set keep their MoveVars defaults.
TEST(MoveReplay, SettingsGoThroughTheMovementCvars) {
  struct Case {
    const char* text;
    bool ok;
    const char* error;
  };
  const Case cases[] = {
      {"set sv_ducktap 0\nset SV_GRAVITY 600\n", true, ""},
      {"set sv_nosuch 1\n", false, "set sv_nosuch 1: no movement cvar has that name"},
      {"set sv_bhop_cap_factor 0.5\n", false, "set sv_bhop_cap_factor 0.5: outside the cvar's range"},
  };
  for (const Case& c : cases) {
    MoveScript s;
    std::string err;
    ASSERT_TRUE(parse_move_script(c.text, &s, &err)) << err;
    MoveReplay r;
    EXPECT_EQ(move_replay_build(s, floor_map(), &r, &err), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r.vars.duck_tap, 0);
      EXPECT_EQ(r.vars.gravity, 600.0f);
      EXPECT_EQ(r.vars.jump_height, MoveVars{}.jump_height);
    } else {
      EXPECT_EQ(err, c.error);
    }
  }
}

// A default MoveScript has no spawn, so the builder needs the map's info_player_start; a map with
// only worldspawn is refused.
TEST(MoveReplay, MapWithoutAPlayerStartIsRefused) {
  MapFile map;
  std::string err;
  ASSERT_TRUE(parse_map("{ \"classname\" \"worldspawn\" }", &map, &err)) << err;
  MoveScript s;
  MoveReplay r;
  EXPECT_FALSE(move_replay_build(s, map, &r, &err));
  EXPECT_EQ(err, "map has no info_player_start");
}

// The output is a '# ' title line, then one line per tick numbered from 1, each with its hash as
// 16 zero-padded lower-case hex digits. Reading that text back must give the same values,
// including 0 and all ones.
TEST(MoveHashes, WriteAndReadBack) {
  const std::vector<uint64_t> hashes = {0x0123456789abcdefull, 0, 0xffffffffffffffffull};
  const std::string text = move_hashes_text("title line", hashes);
  EXPECT_EQ(text, "# title line\n1 0123456789abcdef\n2 0000000000000000\n3 ffffffffffffffff\n");
  std::vector<uint64_t> back;
  std::string err;
  ASSERT_TRUE(parse_move_hashes(text, &back, &err)) << err;
  EXPECT_EQ(back, hashes);
}

// The reader is strict. Tick numbers must run 1, 2, 3 with no gap or repeat. Extra words, blank
// lines, upper-case hex and short hashes are refused, and a comment may not follow the first hash.
// On failure the output vector keeps its earlier contents.
TEST(MoveHashes, RefusesAnythingElse) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"2 0123456789abcdef\n", "line 1: expected tick 1 and its hash"},
      {"1 0123456789abcdef\n1 0123456789abcdef\n", "line 2: expected tick 2 and its hash"},
      {"1 0123456789ABCDEF\n", "line 1: a hash has 16 lower-case hex digits"},
      {"1 0123456789abcde\n", "line 1: a hash has 16 hex digits"},
      {"1 0123456789abcdef extra\n", "line 1: expected tick 1 and its hash"},
      {"1 0123456789abcdef\n\n", "line 2: expected tick 2 and its hash"},
      {"1 0123456789abcdef\n# late\n", "line 2: comment after the first hash"},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> out = {7};
    std::string err;
    EXPECT_FALSE(parse_move_hashes(c.text, &out, &err)) << c.text;
    EXPECT_EQ(err, c.error) << c.text;
    EXPECT_EQ(out, std::vector<uint64_t>{7}) << c.text;
  }
}

}  // namespace
}  // namespace qm::move_script_test
