// Strict reading of the service's JSON answers: the rules every answer
// decoder shares, and the small readers they are built from.
//
//   JsonDoc doc;
//   yyjson_val* root = read_object(body, &doc);   // null: not a JSON object
//   std::string name;
//   if (!root || !take_string(root, "name", 64, true, &name)) { /* unreadable */ }
//
// The text must be strict JSON (no comments, trailing commas, NaN or
// Infinity; valid UTF-8; nothing after the root). A key is the first one of
// that exact name; later duplicates are ignored. Lengths are in bytes. An
// unsigned integer is one written in digits alone: "-0", "1e3", "1.0" and
// integers past 2^64 are not. A reader given something other than an object
// sees every key as missing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "yyjson.h"

namespace qm {

struct DocFree {
  void operator()(yyjson_doc* doc) const { yyjson_doc_free(doc); }
};
using JsonDoc = std::unique_ptr<yyjson_doc, DocFree>;

// The root object of `text`, kept alive by *doc; null when the text is not
// strict JSON or its root is not an object.
yyjson_val* read_object(std::string_view text, JsonDoc* doc);

// The value of the first key named `key`, or null when there is none (or
// `obj` is not an object). A JSON null is returned as a value.
yyjson_val* json_key(yyjson_val* obj, std::string_view key);
// Missing, or present as JSON null.
bool json_absent(yyjson_val* value);

// A string of at most max_bytes. Missing or null: true with *out untouched
// unless required.
bool take_string(yyjson_val* obj, std::string_view key, size_t max_bytes, bool required, std::string* out);
bool take_string(yyjson_val* obj, std::string_view key, size_t max_bytes, std::string* out);
// true or false. Missing or null: true with *out untouched unless required.
bool take_bool(yyjson_val* obj, std::string_view key, bool required, bool* out);
// An unsigned integer not above `largest`; missing or null fails.
bool take_uint(yyjson_val* obj, std::string_view key, uint64_t largest, uint64_t* out);
// Any JSON integer, signed or unsigned, from `lowest` to `largest`.
bool take_integer(yyjson_val* obj, std::string_view key, int64_t lowest, int64_t largest, int64_t* out);
// take_integer from 0 into a 32-bit field.
bool take_small(yyjson_val* obj, std::string_view key, int32_t largest, int32_t* out);
// Any JSON number from (low - 0.5) / 100 to (high + 0.5) / 100, stored in
// hundredths rounded half away from zero. The limits are in hundredths so
// that the half-hundredth margin is exact.
bool take_hundredths(yyjson_val* obj, std::string_view key, int32_t low, int32_t high, int32_t* out);
// "a" gives 0, "b" gives 1.
bool take_team(yyjson_val* obj, std::string_view key, int32_t* out);

// Every byte from 32 to 126 (an empty text is printable).
bool text_printable(std::string_view text);
// 1 to max_bytes bytes, each a to z.
bool text_lower_code(std::string_view text, size_t max_bytes);

}  // namespace qm
