/*
 * Checks the exact JSON text of the request bodies built by the online json_body helpers. It
 * covers each body's key order, which bodies end with "client":"game", how string values are
 * escaped, and that input which is not valid UTF-8 yields an empty body. Each test compares the
 * builder's whole output with a literal, so any change of spacing, order or escaping fails.
 */
#include "online/json_body.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::json_body_test {
namespace {

// Bodies are compared whole. Login, register and reset end with the "client":"game" key, while the
// code, connect-token and forgot bodies carry none. Empty fields such as the second register row's
// email and password are still written, as empty strings.
TEST(JsonBody, EachBodyKeysInOrder) {
  struct Case { std::string body; const char* want; };
  const Case cases[] = {
      {json_login_body("ada", "pw"), R"({"login":"ada","password":"pw","client":"game"})"},
      {json_register_body("Ada", "ada@example.org", "pw", "2026-01", false),
       R"({"nickname":"Ada","email":"ada@example.org","password":"pw","tos_version":"2026-01",)"
       R"("newsletter":false,"client":"game"})"},
      {json_register_body("Ada", "", "", "v", true),
       R"({"nickname":"Ada","email":"","password":"","tos_version":"v","newsletter":true,"client":"game"})"},
      {json_code_body("123456"), R"({"code":"123456"})"},
      {json_connect_token_body("10.0.0.1:27100"), R"({"address":"10.0.0.1:27100"})"},
      {json_forgot_body("ada@example.org"), R"({"email":"ada@example.org"})"},
      {json_reset_body("ada@example.org", "123456", "new pw"),
       R"({"email":"ada@example.org","code":"123456","new_password":"new pw","client":"game"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.body, c.want);
}

TEST(JsonBody, Escaping) {
  struct Case { std::string value; const char* want; };
  const Case cases[] = {
      {"a\"b", R"({"code":"a\"b"})"},
      {"back\\slash", R"({"code":"back\\slash"})"},
      {"line\nfeed\ttab", R"({"code":"line\nfeed\ttab"})"},
      {std::string("nul\0byte", 8), R"({"code":"nul\u0000byte"})"},
      {"\x01", R"({"code":"\u0001"})"},
      {"caf\xc3\xa9 \xe2\x82\xac /", "{\"code\":\"caf\xc3\xa9 \xe2\x82\xac /\"}"},  // UTF-8 and '/' unchanged
      {"\xff", ""},                 // not UTF-8: nothing is sent
      {"ok\xc3", ""},               // a cut sequence
      {"\xed\xa0\x80", ""},         // an encoded surrogate
  };
  // The input value is streamed after the assertion so a failing row names its input.
  for (const Case& c : cases) EXPECT_EQ(json_code_body(c.value), c.want) << c.value;
  // Invalid UTF-8 in any one field empties the whole body, not only that field.
  EXPECT_EQ(json_login_body("ada", "p\xfe"), "");
}

TEST(JsonBody, WriteObject) {
  // A pair holding a default-constructed string_view is left out, while "b" with an empty literal
  // is kept as an empty string.
  EXPECT_EQ(write_object({{"a", std::string_view()}, {"b", ""}}, false, nullptr, false), R"({"b":""})");
  // The boolean key follows the pairs; when the client key is asked for it comes last.
  EXPECT_EQ(write_object({}, false, "flag", true), R"({"flag":true})");
  EXPECT_EQ(write_object({}, true, "flag", false), R"({"flag":false,"client":"game"})");
  // With nothing to write the result is an empty object, not an empty string.
  EXPECT_EQ(write_object({}, false, nullptr, false), "{}");
}

}  // namespace
}  // namespace qm::json_body_test
