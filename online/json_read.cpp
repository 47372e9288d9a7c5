/*
 * Turns an answer body into a yyjson tree and pulls single typed values out of its objects. Each
 * reader finds its key with json_key and checks the value's type and range before it writes *out.
 * read_object must come first: the JsonDoc it fills owns every yyjson_val the readers are given,
 * so those values stay valid only while that doc lives. A reader that fails before writing leaves
 * *out as it was, so a decoder can stop at the first false.
 */
#include "online/json_read.h"

#include <cmath>
#include <limits>

namespace qm {

yyjson_val* read_object(std::string_view text, JsonDoc* doc) {
  // Frees any earlier tree first, so a reused JsonDoc never holds a stale document; an empty text
  // stops here with doc left null.
  doc->reset();
  if (text.empty()) return nullptr;
  // No flags is yyjson's strict reader; it only reads the bytes given.
  doc->reset(yyjson_read_opts(const_cast<char*>(text.data()), text.size(), YYJSON_READ_NOFLAG, nullptr, nullptr));
  // A failed read leaves doc null, and yyjson's root and type checks accept null, so the caller
  // just sees nullptr.
  yyjson_val* root = yyjson_doc_get_root(doc->get());
  return yyjson_is_obj(root) ? root : nullptr;
}

yyjson_val* json_key(yyjson_val* obj, std::string_view key) {
  // The decoders' inner loop: keys are short, so a byte loop beats a call
  // to memcmp, and the length settles most keys at once.
  if (!yyjson_is_obj(obj)) return nullptr;
  yyjson_obj_iter it = yyjson_obj_iter_with(obj);
  // Keys are walked in document order, so the first match returns and a later duplicate is never
  // reached.
  while (yyjson_val* k = yyjson_obj_iter_next(&it)) {
    if (unsafe_yyjson_get_len(k) != key.size()) continue;
    const char* name = unsafe_yyjson_get_str(k);
    size_t i = 0;
    while (i < key.size() && name[i] == key[i]) ++i;
    if (i == key.size()) return yyjson_obj_iter_get_val(k);
  }
  return nullptr;
}

bool json_absent(yyjson_val* value) { return value == nullptr || yyjson_is_null(value); }

bool take_string(yyjson_val* obj, std::string_view key, size_t max_bytes, bool required, std::string* out) {
  yyjson_val* value = json_key(obj, key);
  if (json_absent(value)) return !required;
  // The limit counts bytes, not characters: with max_bytes 5, "ééé" (three characters, six bytes)
  // fails.
  if (!yyjson_is_str(value) || yyjson_get_len(value) > max_bytes) return false;
  out->assign(yyjson_get_str(value), yyjson_get_len(value));
  return true;
}

bool take_string(yyjson_val* obj, std::string_view key, size_t max_bytes, std::string* out) {
  return take_string(obj, key, max_bytes, true, out);
}

bool take_bool(yyjson_val* obj, std::string_view key, bool required, bool* out) {
  yyjson_val* value = json_key(obj, key);
  if (json_absent(value)) return !required;
  if (!yyjson_is_bool(value)) return false;
  *out = yyjson_get_bool(value);
  return true;
}

bool take_uint(yyjson_val* obj, std::string_view key, uint64_t largest, uint64_t* out) {
  yyjson_val* value = json_key(obj, key);
  // A negative number is parsed as a signed integer, not an unsigned one, so -1 fails here even
  // when largest is UINT64_MAX.
  if (!yyjson_is_uint(value) || yyjson_get_uint(value) > largest) return false;
  *out = yyjson_get_uint(value);
  return true;
}

bool take_integer(yyjson_val* obj, std::string_view key, int64_t lowest, int64_t largest, int64_t* out) {
  yyjson_val* value = json_key(obj, key);
  int64_t v = 0;
  // yyjson reads every non-negative integer as unsigned, so they all come this way; 2^63 fails
  // here instead of wrapping to a negative value.
  if (yyjson_is_uint(value)) {
    const uint64_t u = yyjson_get_uint(value);
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    v = static_cast<int64_t>(u);
  } else if (yyjson_is_sint(value)) {
    v = yyjson_get_sint(value);
  } else {
    // Reals such as 1.0 or 1e3, null, and a missing key all end here.
    return false;
  }
  if (v < lowest || v > largest) return false;
  *out = v;
  return true;
}

bool take_small(yyjson_val* obj, std::string_view key, int32_t largest, int32_t* out) {
  int64_t v = 0;
  // With a lowest of 0 and a largest that fits int32_t, the cast below cannot truncate.
  if (!take_integer(obj, key, 0, largest, &v)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool take_hundredths(yyjson_val* obj, std::string_view key, int32_t low, int32_t high, int32_t* out) {
  yyjson_val* value = json_key(obj, key);
  if (!yyjson_is_num(value)) return false;
  // Example: 1.234 gives 123.4, which is stored as 123; with high 180, the value 1.9 gives about
  // 190 and fails.
  const double h = yyjson_get_num(value) * 100.0;
  // Written as a negated range test so that a NaN can never pass.
  if (!(h >= static_cast<double>(low) - 0.5 && h <= static_cast<double>(high) + 0.5)) return false;
  *out = static_cast<int32_t>(std::lround(h));
  return true;
}

bool take_team(yyjson_val* obj, std::string_view key, int32_t* out) {
  yyjson_val* value = json_key(obj, key);
  // A missing key, a null, or any other string (including "A") fails.
  if (yyjson_equals_str(value, "a")) {
    *out = 0;
  } else if (yyjson_equals_str(value, "b")) {
    *out = 1;
  } else {
    return false;
  }
  return true;
}

bool text_printable(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // DEL and every byte above it fail, so any UTF-8 multibyte text fails and printable means
    // plain ASCII.
    if (b < 32 || b > 126) return false;
  }
  return true;
}

bool text_lower_code(std::string_view text, size_t max_bytes) {
  if (text.empty() || text.size() > max_bytes) return false;
  for (const char c : text) {
    // Bytes of 128 and above fall outside 'a'..'z' whether char is signed or not.
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

}  // namespace qm
