/*
 * Builds each request body as one flat JSON object in a fresh yyjson mutable document.
 * write_object adds the string fields in the order given, then the optional boolean, then the
 * "client" marker, and serialises the result; the json_*_body helpers only choose the keys and
 * flags. Every failure along the way comes back as an empty string, including text the writer
 * refuses.
 */
#include "online/json_body.h"

#include <cstdlib>
#include <memory>

#include "yyjson.h"

namespace qm {

namespace {

// Deleter that lets the unique_ptr free the document, and every value copied into it, on each
// early return below.
struct MutDocFree {
  void operator()(yyjson_mut_doc* doc) const { yyjson_mut_doc_free(doc); }
};

}  // namespace

std::string write_object(std::initializer_list<Field> fields, bool client_marker, const char* extra_bool_key,
                         bool extra_bool) {
  const std::unique_ptr<yyjson_mut_doc, MutDocFree> doc(yyjson_mut_doc_new(nullptr));
  if (!doc) return {};
  yyjson_mut_val* root = yyjson_mut_obj(doc.get());
  if (root == nullptr) return {};
  yyjson_mut_doc_set_root(doc.get(), root);
  for (const Field& f : fields) {
    // A default string_view has a null data pointer, so that field is left out; an empty view over
    // real storage still writes "".
    if (f.value.data() == nullptr) continue;
    // The key is a constant; the value is copied into the document.
    if (!yyjson_mut_obj_add_strncpy(doc.get(), root, f.key, f.value.data(), f.value.size())) return {};
  }
  if (extra_bool_key != nullptr && !yyjson_mut_obj_add_bool(doc.get(), root, extra_bool_key, extra_bool)) return {};
  if (client_marker && !yyjson_mut_obj_add_str(doc.get(), root, "client", "game")) return {};

  // The default writer is compact and refuses invalid UTF-8.
  size_t length = 0;
  char* text = yyjson_mut_write_opts(doc.get(), YYJSON_WRITE_NOFLAG, nullptr, &length, nullptr);
  // Null also covers text the writer refuses. With a null allocator the buffer comes from the
  // default allocator, so it is released with std::free once it is copied.
  if (text == nullptr) return {};
  std::string body(text, length);
  std::free(text);
  return body;
}

std::string json_login_body(std::string_view login, std::string_view password) {
  // With the marker added last this gives {"login":...,"password":...,"client":"game"}.
  return write_object({{"login", login}, {"password", password}}, true, nullptr, false);
}

std::string json_register_body(std::string_view nickname, std::string_view email, std::string_view password,
                               std::string_view tos_version, bool newsletter) {
  // The boolean lands before the marker: ...,"tos_version":...,"newsletter":true,"client":"game"}.
  return write_object(
      {{"nickname", nickname}, {"email", email}, {"password", password}, {"tos_version", tos_version}}, true,
      "newsletter", newsletter);
}

std::string json_code_body(std::string_view code) { return write_object({{"code", code}}, false, nullptr, false); }

std::string json_connect_token_body(std::string_view address) {
  return write_object({{"address", address}}, false, nullptr, false);
}

std::string json_forgot_body(std::string_view email) { return write_object({{"email", email}}, false, nullptr, false); }

std::string json_reset_body(std::string_view email, std::string_view code, std::string_view new_password) {
  return write_object({{"email", email}, {"code", code}, {"new_password", new_password}}, true, nullptr, false);
}

}  // namespace qm
