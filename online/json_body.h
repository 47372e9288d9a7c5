// The JSON bodies of the service's requests: small flat objects of strings,
// compact, keys in a fixed order.
//
//   const std::string body = json_login_body(login, password);
//   if (body.empty()) { /* "Some of those characters can't be sent." */ }
//
// Text that is not valid UTF-8 cannot be sent: the body comes back empty.
// Sign-in bodies end with "client": "game".
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace qm {

// A key (a string constant) and its value; a value with no storage (a
// default string_view) leaves the key out, an empty one writes "".
struct Field {
  const char* key = nullptr;
  std::string_view value;
};

// The fields in order, then `extra_bool_key` (when not null) as a JSON
// boolean, then the client marker when asked for. Empty on failure.
std::string write_object(std::initializer_list<Field> fields, bool client_marker, const char* extra_bool_key,
                         bool extra_bool);

std::string json_login_body(std::string_view login, std::string_view password);
std::string json_register_body(std::string_view nickname, std::string_view email, std::string_view password,
                               std::string_view tos_version, bool newsletter);
std::string json_code_body(std::string_view code);
std::string json_connect_token_body(std::string_view address);
std::string json_forgot_body(std::string_view email);
std::string json_reset_body(std::string_view email, std::string_view code, std::string_view new_password);

}  // namespace qm
