/*
 * Parses map text with a small recursive-descent parser. A Lexer splits the bytes into bracket
 * tokens, quoted strings and bare words, skips white space and // comments, and counts lines.
 * Parser wraps it with the current token and the first error. parse_map reads entities,
 * parse_entity reads key/value pairs and brushes, and parse_brush reads faces. The MapEntity
 * accessors parse values only when asked, splitting them on spaces.
 */
#include "sim/map_file.h"

#include <cstring>

#include "core/number.h"
#include "core/text.h"

namespace qm {

namespace {

// Only these four count as white space; any other control byte becomes part of a bare word.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_bracket(char c) {
  return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}';
}

struct Lexer {
  const char* data = nullptr;
  uint64_t size = 0;
  uint64_t pos = 0;
  // Counts every line feed passed, including those inside quoted tokens and after comments, so
  // errors name the line the lexer stands on.
  int32_t line = 1;
};

// Saturates instead of overflowing on a text of more than 2^31 lines.
void lexer_newline(Lexer& lx) {
  if (lx.line < INT32_MAX) ++lx.line;
}

// Fills token and quoted; false at the end of the text. An unterminated
// quoted token runs to the end and is still returned.
bool lexer_next(Lexer& lx, std::string& token, bool& quoted) {
  token.clear();
  quoted = false;
  for (;;) {
    if (lx.pos >= lx.size) return false;
    const char c = lx.data[lx.pos];
    if (is_space(c)) {
      if (c == '\n') lexer_newline(lx);
      ++lx.pos;
      continue;
    }
    // Comments are recognised only where a token would start; "a//b" stays one bare word.
    if (c == '/' && lx.pos + 1 < lx.size && lx.data[lx.pos + 1] == '/') {
      // The comment's line feed is left for the white-space skip to count.
      const void* lf = std::memchr(lx.data + lx.pos, '\n', lx.size - lx.pos);
      // A comment with no line feed after it runs to the end of the text.
      if (lf == nullptr) {
        lx.pos = lx.size;
        return false;
      }
      lx.pos = static_cast<uint64_t>(static_cast<const char*>(lf) - lx.data);
      continue;
    }
    break;
  }

  const char c = lx.data[lx.pos];
  // A bracket is always a one-byte token, even when it touches a word, so "(1" gives "(" and then
  // "1".
  if (is_bracket(c)) {
    token.assign(1, c);
    ++lx.pos;
    return true;
  }
  // No escapes: the token is every byte up to the next quote, possibly empty and possibly spanning
  // lines.
  if (c == '"') {
    quoted = true;
    const uint64_t start = lx.pos + 1;
    uint64_t end = start;
    while (end < lx.size && lx.data[end] != '"') {
      if (lx.data[end] == '\n') lexer_newline(lx);
      ++end;
    }
    token.assign(lx.data + start, end - start);
    // The closing quote is stepped over only when there is one.
    lx.pos = end < lx.size ? end + 1 : end;
    return true;
  }
  const uint64_t start = lx.pos;
  uint64_t end = start;
  while (end < lx.size && !is_space(lx.data[end]) && !is_bracket(lx.data[end])) ++end;
  token.assign(lx.data + start, end - start);
  lx.pos = end;
  return true;
}

struct Parser {
  Lexer lexer;
  std::string token;
  bool quoted = false;
  std::string error;  // the first failure; later ones are dropped
};

bool next(Parser& p) { return lexer_next(p.lexer, p.token, p.quoted); }

// Always returns false so callers can `return map_fail(...)`.
bool map_fail(Parser& p, std::string_view message) {
  if (p.error.empty()) {
    p.error = "line ";
    p.error += std::to_string(p.lexer.line);
    p.error += ": ";
    p.error += message;
  }
  return false;
}

bool read_number(Parser& p, float* out) {
  next(p);  // at the end of the text the token is empty and fails below
  if (parse_number(p.token, out)) return true;
  return map_fail(p, "expected a number, got '" + text_excerpt(p.token) + "'");
}

bool expect(Parser& p, std::string_view text) {
  next(p);
  if (p.token == text) return true;
  return map_fail(p, "expected '" + std::string(text) + "', got '" + text_excerpt(p.token) + "'");
}

bool read_vec3(Parser& p, Vec3* out) {
  // Short-circuits, so reading stops at the first bad number and the later components keep their
  // old values.
  return read_number(p, &out->x) && read_number(p, &out->y) && read_number(p, &out->z);
}

// After the face's opening "(".
bool parse_face(Parser& p, MapFace* face) {
  // The caller has already consumed the first "(".
  if (!read_vec3(p, &face->points[0]) || !expect(p, ")")) return false;
  for (int i = 1; i < 3; ++i) {
    if (!expect(p, "(") || !read_vec3(p, &face->points[i]) || !expect(p, ")")) return false;
  }
  // A quoted "" texture gives an empty token and is rejected as well.
  if (!next(p) || p.token.empty()) return map_fail(p, "expected a texture name");
  face->texture = p.token;

  // The lexer is copied to peek at one token. Without "[", it is restored so that the peeked token
  // is read again as u_offset; in "tex 0 0 0 1 1" the first 0 is read twice this way.
  const Lexer before = p.lexer;
  if (!next(p)) return map_fail(p, "unexpected end of file in a face");
  if (p.token == "[") {
    return read_vec3(p, &face->u_axis) && read_number(p, &face->u_offset) && expect(p, "]") &&
           expect(p, "[") && read_vec3(p, &face->v_axis) && read_number(p, &face->v_offset) &&
           expect(p, "]") && read_number(p, &face->rotation) && read_number(p, &face->scale_u) &&
           read_number(p, &face->scale_v);
  }
  p.lexer = before;
  return read_number(p, &face->u_offset) && read_number(p, &face->v_offset) &&
         read_number(p, &face->rotation) && read_number(p, &face->scale_u) &&
         read_number(p, &face->scale_v);
}

// After the brush's opening "{".
bool parse_brush(Parser& p, MapEntity* entity) {
  MapBrush brush;
  brush.line = p.lexer.line;
  for (;;) {
    if (!next(p)) return map_fail(p, "unexpected end of file in a brush");
    if (p.token == "(") {
      MapFace face;
      if (!parse_face(p, &face)) return false;
      brush.faces.push_back(std::move(face));
    } else if (p.token == "}") {
      // Fewer than four planes cannot close a volume.
      if (brush.faces.size() < 4) return map_fail(p, "a brush needs at least 4 faces");
      entity->brushes.push_back(std::move(brush));
      return true;
    } else {
      return map_fail(p, "expected '(' or '}' in a brush, got '" + text_excerpt(p.token) + "'");
    }
  }
}

// After the entity's opening "{".
bool parse_entity(Parser& p, MapEntity* entity) {
  // One token is read before the loop and one at the end of each pass, so every pass looks at a
  // fresh token.
  if (!next(p)) return map_fail(p, "unexpected end of file in an entity");
  for (;;) {
    if (p.token == "}") return true;
    if (p.token == "{") {
      if (!parse_brush(p, entity)) return false;
    } else if (p.quoted) {
      std::string key = p.token;
      if (!next(p) || !p.quoted) return map_fail(p, "expected a \"value\" for key " + text_excerpt(key));
      entity->pairs.emplace_back(std::move(key), p.token);
    } else {
      return map_fail(p, "expected a \"key\", got '" + text_excerpt(p.token) + "'");
    }
    if (!next(p)) return map_fail(p, "unexpected end of file in an entity");
  }
}

// The next space-separated part of text from *pos (tabs belong to parts);
// empty when only spaces are left.
std::string_view next_part(std::string_view text, size_t* pos) {
  // Only spaces separate parts, so "1\t2" is a single part and then fails to parse as a number.
  size_t i = *pos;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t end = text.find(' ', i);
  if (end == std::string_view::npos) end = text.size();
  *pos = end;
  return text.substr(i, end - i);
}

}  // namespace

std::string_view MapEntity::value(std::string_view key) const {
  for (const auto& [k, v] : pairs) {
    if (k == key) return v;
  }
  return std::string_view("");  // non-null, for callers that hand .data() on
}

bool MapEntity::vec3(std::string_view key, Vec3* out) const {
  const std::string_view text = value(key);
  // A missing key and an empty value both give false.
  if (text.empty()) return false;
  float xyz[3];
  size_t pos = 0;
  // Each of the three parts must parse. *out is assigned only after the loop, so it is unchanged
  // on failure. For "1 2 3 junk", the result is (1, 2, 3).
  for (float& f : xyz) {
    const std::string_view part = next_part(text, &pos);
    if (part.empty() || !parse_number(part, &f)) return false;
  }
  *out = Vec3{xyz[0], xyz[1], xyz[2]};
  return true;
}

bool MapEntity::vec3_list(std::string_view key, std::vector<Vec3>* out) const {
  out->clear();
  const std::string_view text = value(key);
  float triple[3];
  size_t count = 0;
  size_t pos = 0;
  for (;;) {
    const std::string_view part = next_part(text, &pos);
    if (part.empty()) break;
    // The three slots are reused cyclically. For "1 2 3 4 5 6 7", two triples are pushed and count
    // ends at 7; 7 % 3 is 1, so the call returns false but keeps both triples.
    if (!parse_number(part, &triple[count % 3])) return false;
    ++count;
    if (count % 3 == 0) out->push_back(Vec3{triple[0], triple[1], triple[2]});
  }
  return count % 3 == 0 && !out->empty();
}

float MapEntity::number(std::string_view key, float fallback) const {
  float v;
  return parse_number(value(key), &v) ? v : fallback;
}

bool parse_map(std::string_view text, MapFile* out, std::string* err) {
  // Cleared first, so after a failure *out holds only the entities of this text that were
  // completed.
  out->entities.clear();
  Parser p;
  p.lexer.data = text.data();
  p.lexer.size = text.size();

  // Text that is empty or holds only comments succeeds with no entities.
  while (next(p)) {
    if (p.token != "{") {
      // map_fail only records the message here; the break then ends parsing.
      map_fail(p, "expected '{' to start an entity, got '" + text_excerpt(p.token) + "'");
      break;
    }
    MapEntity entity;
    // A failed entity is not appended; the entities before it are kept.
    if (!parse_entity(p, &entity)) break;
    out->entities.push_back(std::move(entity));
  }
  // Success is decided by the error text, since map_fail always stores a non-empty message.
  if (p.error.empty()) return true;
  if (err != nullptr) *err = p.error;
  return false;
}

}  // namespace qm
