/*
 * Tests parse_map and the MapEntity accessors on text alone: a whole map read field by field,
 * texts that hold no entities, quoted brackets and numbers, duplicate keys, a table of parse
 * errors with the line each one names, how errors quote unreadable bytes, the entities kept before
 * a failure, and the vec3, vec3_list and number readers over single key-value pairs. Error
 * messages are compared word for word, so a change to any message or to line counting fails here.
 */
#include "sim/map_file.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::map_file_test {
namespace {

// One complete face line in the short form: three points, a texture name and five numbers. Several
// copies of it build a brush.
const std::string FACE = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) tex 0 0 0 1 1\n";
// The three points of a face and nothing after them, for error cases that stop partway through a
// face.
const std::string POINTS = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 )";

TEST(MapFile, GoodMap) {
  // Mixes \r\n and \n line ends, a comment line, a quoted value that holds a line feed, both face
  // forms (bracketed axes and the plain five numbers), a quoted texture name and an empty last
  // entity.
  const std::string text =
      "// a room with a light\r\n"
      "{\r\n"
      "\"classname\" \"worldspawn\"\r\n"
      "\"message\" \"Two\nlines\"\n"
      "{\n"
      "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 ) grass/leaves_02 [ 0 1 0 8 ] [ 0 0 -1 -4 ] 90 0.5 2\n"
      "( 64 64 16 ) ( 64 64 17 ) ( 64 65 16 ) rock 1 2 3 4 5\n"
      "( -64 -64 -16 ) ( -64 -64 -15 ) ( -63 -64 -16 ) rock 0 0 0 1 1\n"
      "( 64 64 16 ) ( 65 64 16 ) ( 64 64 17 ) rock 0 0 0 1 1\n"
      "( -64 -64 -16 ) ( -63 -64 -16 ) ( -64 -63 -16 ) rock 0 0 0 1 1\n"
      "( 64 64 16 ) ( 64 65 16 ) ( 65 64 16 ) \"quoted name\" 0 0 0 1 1\n"
      "}\n"
      "}\n"
      "{ \"classname\" \"info_player_start\" \"origin\" \"8 -16 24.5\" \"angle\" \"90\" }\n"
      "{}";
  MapFile map;
  // A sentinel value: a successful parse must leave err as it was.
  std::string err = "untouched";
  ASSERT_TRUE(parse_map(text, &map, &err));
  EXPECT_EQ(err, "untouched");
  ASSERT_EQ(map.entities.size(), 3u);

  const MapEntity& world = map.entities[0];
  EXPECT_EQ(world.value("classname"), "worldspawn");
  EXPECT_EQ(world.value("message"), "Two\nlines");
  ASSERT_EQ(world.brushes.size(), 1u);
  const MapBrush& brush = world.brushes[0];
  EXPECT_EQ(brush.line, 6);  // the quoted message spans two lines
  ASSERT_EQ(brush.faces.size(), 6u);

  const MapFace& bracketed = brush.faces[0];
  EXPECT_EQ(bracketed.points[1].x, -64.0f);
  EXPECT_EQ(bracketed.points[1].y, -63.0f);
  EXPECT_EQ(bracketed.points[2].z, -15.0f);
  EXPECT_EQ(bracketed.texture, "grass/leaves_02");
  EXPECT_EQ(bracketed.u_axis.y, 1.0f);
  EXPECT_EQ(bracketed.u_offset, 8.0f);
  EXPECT_EQ(bracketed.v_axis.z, -1.0f);
  EXPECT_EQ(bracketed.v_offset, -4.0f);
  EXPECT_EQ(bracketed.rotation, 90.0f);
  EXPECT_EQ(bracketed.scale_u, 0.5f);
  EXPECT_EQ(bracketed.scale_v, 2.0f);

  const MapFace& plain = brush.faces[1];
  EXPECT_EQ(plain.texture, "rock");
  // The plain form gives no axes, yet the parser fills in u = (1,0,0) and v = (0,-1,0) for this
  // face. Its five numbers become offsets, rotation and scales in that order.
  EXPECT_EQ(plain.u_axis.x, 1.0f);
  EXPECT_EQ(plain.u_axis.y, 0.0f);
  EXPECT_EQ(plain.v_axis.y, -1.0f);
  EXPECT_EQ(plain.v_axis.x, 0.0f);
  EXPECT_EQ(plain.u_offset, 1.0f);
  EXPECT_EQ(plain.v_offset, 2.0f);
  EXPECT_EQ(plain.rotation, 3.0f);
  EXPECT_EQ(plain.scale_u, 4.0f);
  EXPECT_EQ(plain.scale_v, 5.0f);
  EXPECT_EQ(brush.faces[5].texture, "quoted name");

  Vec3 origin;
  ASSERT_TRUE(map.entities[1].vec3("origin", &origin));
  EXPECT_EQ(origin.x, 8.0f);
  EXPECT_EQ(origin.y, -16.0f);
  EXPECT_EQ(origin.z, 24.5f);
  EXPECT_EQ(map.entities[1].number("angle", 0.0f), 90.0f);

  EXPECT_TRUE(map.entities[2].pairs.empty());
  EXPECT_TRUE(map.entities[2].brushes.empty());
}

TEST(MapFile, EmptyTexts) {
  // Whitespace, comments alone, and one empty entity followed by a trailing comment all parse
  // without error.
  for (const char* text : {"", " \t\r\n", "// only a comment", "// one\n  // two\n", "{ } // last"}) {
    MapFile map;
    map.entities.resize(3);  // a reused MapFile starts over
    EXPECT_TRUE(parse_map(text, &map, nullptr)) << text;
    // Only "{ } // last" starts with '{', so it yields one entity. The other texts yield none, and
    // the three entities put in beforehand are gone either way.
    EXPECT_EQ(map.entities.size(), std::string(text).find('{') == 0 ? 1u : 0u) << text;
  }
}

TEST(MapFile, BracketsAndNumbersMayBeQuoted) {
  // A quoted "(" and a quoted "0" act like the bare tokens, so this is still a valid face.
  const std::string face = "\"(\" \"0\" 0 0 \")\" ( 0 1 0 ) ( 1 0 0 ) tex 0 0 0 1 1\n";
  MapFile map;
  std::string err;
  ASSERT_TRUE(parse_map("\"{\" \"{\"" + face + face + face + face + "\"}\" \"}\"", &map, &err)) << err;
  ASSERT_EQ(map.entities.size(), 1u);
  EXPECT_EQ(map.entities[0].brushes.size(), 1u);
}

TEST(MapFile, DuplicateKeysAnswerTheFirst) {
  MapFile map;
  ASSERT_TRUE(parse_map("{ \"a\" \"1\" \"a\" \"2\" \"b\" \"\" }", &map, nullptr));
  const MapEntity& e = map.entities[0];
  // Every pair is kept in order, duplicates included; value() returns the first match.
  EXPECT_EQ(e.pairs.size(), 3u);
  EXPECT_EQ(e.value("a"), "1");
  EXPECT_EQ(e.value("A"), "");  // keys are case-sensitive
  EXPECT_EQ(e.value("b"), "");
  EXPECT_EQ(e.value("missing"), "");
  // A missing key returns an empty view that still points at storage rather than at null.
  EXPECT_NE(e.value("missing").data(), nullptr);
}

TEST(MapFile, Errors) {
  const std::string brush3 = "{ {\n" + FACE + FACE + FACE + "}";
  struct Case { std::string text; const char* err; };
  const Case cases[] = {
      {"x", "line 1: expected '{' to start an entity, got 'x'"},
      {"{ }\n}", "line 2: expected '{' to start an entity, got '}'"},
      {"{", "line 1: unexpected end of file in an entity"},
      {"{\n\n", "line 3: unexpected end of file in an entity"},
      {"{ \"a\" \"b\"", "line 1: unexpected end of file in an entity"},
      {"{ \"a\" \"unterminated\n", "line 2: unexpected end of file in an entity"},
      {"{ key \"v\" }", "line 1: expected a \"key\", got 'key'"},
      {"{ a//b }", "line 1: expected a \"key\", got 'a//b'"},
      {"{ ab\"cd\" }", "line 1: expected a \"key\", got 'ab\"cd\"'"},
      {"{ \"classname\" worldspawn }", "line 1: expected a \"value\" for key classname"},
      {"{ \"classname\"\n", "line 2: expected a \"value\" for key classname"},
      {"{ {", "line 1: unexpected end of file in a brush"},
      {"{ {\n" + FACE, "line 3: unexpected end of file in a brush"},
      {"{ { x", "line 1: expected '(' or '}' in a brush, got 'x'"},
      {"{ { [", "line 1: expected '(' or '}' in a brush, got '['"},
      {"{ { }", "line 1: a brush needs at least 4 faces"},
      {brush3, "line 5: a brush needs at least 4 faces"},
      {"{ { ( 0 0 x", "line 1: expected a number, got 'x'"},
      {"{ { ( 0 0 0x10", "line 1: expected a number, got '0x10'"},
      {"{ { ( 0 0", "line 1: expected a number, got ''"},
      {"{ { ( 0 0 0 (", "line 1: expected ')', got '('"},
      {"{ { ( 0 0 0 ) 0", "line 1: expected '(', got '0'"},
      {"{ { ( 0 0 0 ) ( 0 1 0 ) ( 1 0 0", "line 1: expected ')', got ''"},
      {"{ { " + POINTS, "line 1: expected a texture name"},
      {"{ { " + POINTS + " \"\" 0 0 0 1 1", "line 1: expected a texture name"},
      {"{ { " + POINTS + " tex\n", "line 2: unexpected end of file in a face"},
      {"{ { " + POINTS + " tex 0 0 0 1", "line 1: expected a number, got ''"},
      {"{ { " + POINTS + " tex 0 0 0 1 nan", "line 1: expected a number, got 'nan'"},
      {"{ { " + POINTS + " tex [ 1 0 0 0 )", "line 1: expected ']', got ')'"},
      {"{ { " + POINTS + " tex [ 1 0 0 0 ] 0 1 0 0 ]", "line 1: expected '[', got '0'"},
      {"{ { " + POINTS + " tex [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1", "line 1: expected a number, got ''"},
      // Line feeds inside quoted text and ending comments are counted.
      {"{\n\"a\nb\" \"c\nd\"\n oops }", "line 5: expected a \"key\", got 'oops'"},
      {"// { x\n{ // } y\n\n bad }", "line 4: expected a \"key\", got 'bad'"},
      {"\r\n\r\n{ bad }", "line 3: expected a \"key\", got 'bad'"},
      // Only the first of two faults is reported.
      {"{ x }\n{ y }\n z", "line 1: expected a \"key\", got 'x'"},
  };
  // Each text is parsed twice, once with an error string and once with null. Both must fail, so a
  // null err only silences the message.
  for (const Case& c : cases) {
    MapFile map;
    std::string err;
    EXPECT_FALSE(parse_map(c.text, &map, &err)) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
    EXPECT_FALSE(parse_map(c.text, &map, nullptr)) << c.text;  // err is optional
  }
}

// A binary file handed over as a map: the error line quotes what it met
// without raw bytes, cut short, and keeps a real name readable.
TEST(MapFile, ErrorsQuoteWhatTheyMetSafely) {
  // Bytes outside readable text come back as \xNN escapes. A word longer than 32 characters is cut
  // to 32 and followed by "...", while exactly 32 is quoted whole. The last case's name passes
  // through unescaped.
  struct Case { std::string text; const char* err; };
  const Case cases[] = {
      {"\x89PNG\x1A\x0A", "line 1: expected '{' to start an entity, got '\\x89PNG\\x1A'"},
      {std::string("{ a\0b }", 8), "line 1: expected a \"key\", got 'a\\x00b'"},
      {"{ " + std::string(100, 'k') + " }",
       "line 1: expected a \"key\", got 'kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk...'"},
      {"{ " + std::string(32, 'k') + " }", "line 1: expected a \"key\", got 'kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk'"},
      {"\xC0\xAF\xED\xA0\x80x\xC3", "line 1: expected '{' to start an entity, got '\\xC0\\xAF\\xED\\xA0\\x80x\\xC3'"},
      {"{ \"k\xFF\x01\" oops }", "line 1: expected a \"value\" for key k\\xFF\\x01"},
      {"{ { ( 0 0 \xC2\x85 ", "line 1: expected a number, got '\\xC2\\x85'"},
      {"{ H\xC3\xBCgel_\xD0\x9A }", "line 1: expected a \"key\", got 'H\xC3\xBCgel_\xD0\x9A'"},
  };
  for (const Case& c : cases) {
    MapFile map;
    std::string err;
    EXPECT_FALSE(parse_map(c.text, &map, &err));
    EXPECT_EQ(err, c.err);
  }
}

TEST(MapFile, ErrorKeepsTheEntitiesBeforeIt) {
  MapFile map;
  std::string err;
  // The first two entities close properly. The third fails at x, so it is not added while the ones
  // before it stay.
  const std::string text = "{ \"n\" \"0\" }\n{ \"n\" \"1\" { " + FACE + FACE + FACE + FACE + "} }\n{ \"n\" \"2\" x";
  EXPECT_FALSE(parse_map(text, &map, &err));
  ASSERT_EQ(map.entities.size(), 2u);
  EXPECT_EQ(map.entities[1].value("n"), "1");
  EXPECT_EQ(map.entities[1].brushes.size(), 1u);
}

// Builds an entity from one pair without parsing, so the accessor tests see the value exactly as
// written.
MapEntity entity_with(const std::string& key, const std::string& value) {
  MapEntity e;
  e.pairs.emplace_back(key, value);
  return e;
}

TEST(MapFile, Vec3Accessor) {
  struct Case { const char* value; bool ok; Vec3 v; };
  // Numbers are split on spaces only: runs of spaces and extra words after the third number are
  // accepted, but commas, a tab or fewer than three numbers fail.
  const Case cases[] = {
      {"8 -16 24.5", true, {8, -16, 24.5f}},
      {"8  -16 24.5", true, {8, -16, 24.5f}},
      {"  1 2 3  ", true, {1, 2, 3}},
      {"1 2 3 x", true, {1, 2, 3}},
      {"1e1 .5 -0", true, {10, 0.5f, -0.0f}},
      {"1,2,3", false, {}},
      {"1, 2, 3", false, {}},
      {"1 2", false, {}},
      {"1 2 ", false, {}},
      {"1\t2 3", false, {}},
      {"nan 1 2", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    const MapEntity e = entity_with("origin", c.value);
    // The 7s are a sentinel: on failure vec3 must leave out untouched.
    Vec3 out{7, 7, 7};
    EXPECT_EQ(e.vec3("origin", &out), c.ok) << c.value;
    const Vec3 want = c.ok ? c.v : Vec3{7, 7, 7};
    EXPECT_EQ(out.x, want.x) << c.value;
    EXPECT_EQ(out.y, want.y) << c.value;
    EXPECT_EQ(out.z, want.z) << c.value;
  }
  Vec3 out;
  EXPECT_FALSE(entity_with("origin", "1 2 3").vec3("absent", &out));
}

TEST(MapFile, Vec3ListAccessor) {
  struct Case { const char* value; bool ok; size_t points; };
  // Numbers are read in groups of three. A leftover of one or two numbers, or a bad word, fails,
  // but the points read before it stay in out.
  const Case cases[] = {
      {"0 0 0 10 20 30", true, 2},
      {"  1 2  3 ", true, 1},
      {"1 2 3 4", false, 1},
      {"1 2 3 x 4 5 6", false, 1},  // stops at the bad word
      {"1 2", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    const MapEntity e = entity_with("path", c.value);
    // out starts with five elements, so a size check shows it was replaced and not appended to.
    std::vector<Vec3> out(5);
    EXPECT_EQ(e.vec3_list("path", &out), c.ok) << c.value;
    EXPECT_EQ(out.size(), c.points) << c.value;
  }
  std::vector<Vec3> out;
  ASSERT_TRUE(entity_with("path", "0 0 0 10 20 30").vec3_list("path", &out));
  EXPECT_EQ(out[1].x, 10.0f);
  EXPECT_EQ(out[1].y, 20.0f);
  EXPECT_EQ(out[1].z, 30.0f);
}

TEST(MapFile, NumberAccessor) {
  struct Case { const char* value; float want; };
  // The whole value must be a number: a leading or trailing space, an empty value or letters all
  // give the fallback 99.
  const Case cases[] = {
      {"-2.5e1", -25.0f}, {"3", 3.0f}, {"", 99.0f}, {"abc", 99.0f}, {" 5", 99.0f}, {"5 ", 99.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entity_with("k", c.value).number("k", 99.0f), c.want) << c.value;
  }
  EXPECT_EQ(entity_with("k", "1").number("absent", 99.0f), 99.0f);
}

}  // namespace
}  // namespace qm::map_file_test
