/*
 * Checks the decoders that turn the API's JSON answers into ApiTos, ApiRefusal, ApiSession, ApiMe
 * and ApiConnectToken records, along with the json_read helpers and the name checks they lean on.
 * Each table-driven case feeds one body through a decoder and compares its ok flag, and, for
 * accepted cases, the fields it read. A refused answer is expected to leave its strings empty. The
 * first group pins the shared reading rules on the smallest decoders, the second each decoder's
 * own fields, and the last the connect refusal wording and the standalone validators.
 */
#include "online/api_answers.h"

#include <gtest/gtest.h>

#include <string>

#include "online/json_read.h"

namespace qm::api_answers_test {
namespace {

// Built from pieces so its length and layout are exact: 3 + 40 + 3 = 46 bytes. The malformed
// tokens below are derived from it by swapping the prefix, cutting it to 45 bytes, or appending a
// 47th.
const std::string TOKEN = "qm_" + std::string(40, 'A') + "z9_";  // 46 bytes, well formed

// Always sets email_verified false, and lets tail splice extra members in before the closing
// brace. Token and nickname go in unescaped, so cases must pass only text that keeps the body
// valid JSON.
std::string session_json(const std::string& token, const std::string& nickname, const std::string& tail) {
  return R"({"token":")" + token + R"(","user":{"nickname":")" + nickname + R"("},"email_verified":false)" + tail +
         "}";
}

// The common reading rules, through the smallest decoder that reads an
// unsigned integer and the one that reads a plain string.
TEST(ApiAnswerRules, StrictJsonOnly) {
  struct Case { const char* body; bool ok; };
  // Each body goes through decode_tos. The table pins strict JSON (no trailing comma, comment or
  // second root), an object root, and a printable UTF-8 version of 1 to 32 bytes. For a duplicated
  // key the first one wins, so the pair with "v\n" passes only when "v3" comes first.
  const Case cases[] = {
      {R"({"version":"v3"})", true},
      {R"( {"version":"v3"} )", true},
      {R"({"version":"v3",})", false},            // trailing comma
      {R"({"version":"v3"} // terms)", false},    // comment
      {R"({"version":"v3"}{})", false},           // bytes after the root
      {R"({"version":"v3"} x)", false},
      {R"(["version","v3"])", false},             // root not an object
      {"", false},
      {R"({"version":"v\u0000"})", false},        // a NUL is not printable
      {"{\"version\":\"v\xff\"}", false},         // invalid UTF-8
      {R"({"version":"v3","version":"v\n"})", true},  // the first key counts
      {R"({"version":"v\n","version":"v3"})", false},
      {R"({"Version":"v3"})", false},
      {R"({"version":""})", false},
      {R"({"version":"0123456789012345678901234567890X"})", true},   // 32 bytes
      {R"({"version":"0123456789012345678901234567890XY"})", false},  // 33
      {R"({"version":null})", false},
      {R"({"version":3})", false},
  };
  for (const Case& c : cases) {
    const ApiTos tos = decode_tos(c.body);
    EXPECT_EQ(tos.ok, c.ok) << c.body;
    if (!c.ok) {
      // A refused answer must not leak a partly read version.
      EXPECT_TRUE(tos.version.empty()) << c.body;
    }
  }
  // Confirms that the duplicate case took the first value, not merely that it passed.
  EXPECT_EQ(decode_tos(R"({"version":"v3","version":"v\n"})").version, "v3");
}

TEST(ApiAnswerRules, UnsignedIntegersAreDigitsAlone) {
  struct Case { const char* value; bool ok; int32_t read; };
  // Each value is spliced into a rate_limited refusal, and a read of -1 means the field counts as
  // not given. Only plain digits up to 2678400 pass, so 2678401 fails by one. Null counts as
  // absent and leaves -1. A sign, fraction, exponent, quoted number, word or value past 2^64
  // refuses the whole answer.
  const Case cases[] = {
      {"0", true, 0},          {"30", true, 30},        {"2678400", true, 2678400}, {"2678401", false, -1},
      {"-0", false, -1},       {"-1", false, -1},       {"1e3", false, -1},         {"1.0", false, -1},
      {"30.5", false, -1},     {"18446744073709551616", false, -1},  // past 2^64
      {"\"30\"", false, -1},   {"true", false, -1},     {"null", true, -1},
      {"NaN", false, -1},      {"Infinity", false, -1},
  };
  for (const Case& c : cases) {
    const std::string body = std::string(R"({"error":"rate_limited","retry_after_s":)") + c.value + "}";
    const ApiRefusal r = decode_refusal(body);
    EXPECT_EQ(r.ok, c.ok) << c.value;
    // retry_after_s is compared only on accepted answers; a refused one carries no promise about
    // it.
    if (c.ok) {
      EXPECT_EQ(r.retry_after_s, c.read) << c.value;
    }
  }
}

TEST(ApiAnswerRules, ReadersOnOtherValues) {
  JsonDoc doc;
  // read_object fills doc and returns the root; this one document, with a value of each kind,
  // serves every helper below.
  yyjson_val* root = read_object(R"({"s":"abc","b":true,"n":null,"u":7,"a":[1]})", &doc);
  ASSERT_NE(root, nullptr);
  std::string s = "kept";
  // With false passed, take_string accepts a missing key or null and leaves the output untouched,
  // as the "kept" check shows.
  EXPECT_TRUE(take_string(root, "missing", 8, false, &s));
  EXPECT_EQ(s, "kept");
  EXPECT_TRUE(take_string(root, "n", 8, false, &s));
  // Without that flag, null is refused.
  EXPECT_FALSE(take_string(root, "n", 8, &s));
  // The number is a byte limit: "abc" fails at 2 and passes at 3.
  EXPECT_FALSE(take_string(root, "s", 2, &s));
  EXPECT_TRUE(take_string(root, "s", 3, &s));
  EXPECT_EQ(s, "abc");
  bool b = false;
  // take_bool refuses null and a number whichever flag is passed; only a real boolean is written.
  EXPECT_FALSE(take_bool(root, "n", true, &b));
  EXPECT_FALSE(take_bool(root, "u", false, &b));
  EXPECT_TRUE(take_bool(root, "b", true, &b));
  EXPECT_TRUE(b);
  uint64_t u = 0;
  // take_uint takes a maximum and refuses null.
  EXPECT_FALSE(take_uint(root, "n", 10, &u));
  // 7 fails against a maximum of 6 and passes against 7.
  EXPECT_FALSE(take_uint(root, "u", 6, &u));
  EXPECT_TRUE(take_uint(root, "u", 7, &u));
  EXPECT_EQ(u, 7u);
  // A value that is not an object has no keys.
  yyjson_val* arr = json_key(root, "a");
  // On an array, a missing key is accepted under the same flag, while take_uint still refuses it.
  EXPECT_TRUE(take_string(arr, "s", 8, false, &s));
  EXPECT_FALSE(take_uint(arr, "u", 10, &u));
}

TEST(ApiAnswerDecoders, Session) {
  struct Case { std::string body; bool ok; bool code_sent; };
  // session_json sets email_verified false, so every accepted case must read it false. code_sent
  // reads true when absent or null and false only from false, and a number refuses the answer.
  // Nicknames of 1 to 25 bytes pass, but not a leading space, a doubled space or a hyphen. The
  // token must match TOKEN's exact shape.
  const Case cases[] = {
      {session_json(TOKEN, "Ada Lovelace", ""), true, true},
      {session_json(TOKEN, "Ada Lovelace", R"(,"code_sent":null)"), true, true},
      {session_json(TOKEN, "Ada Lovelace", R"(,"code_sent":false)"), true, false},
      {session_json(TOKEN, "Ada Lovelace", R"(,"code_sent":0)"), false, true},
      {session_json(TOKEN, "Ada  Lovelace", ""), false, true},  // doubled space
      {session_json(TOKEN, " Ada", ""), false, true},
      {session_json(TOKEN, "Ada-L", ""), false, true},
      {session_json(TOKEN, "", ""), false, true},
      {session_json(TOKEN, std::string(25, 'n'), ""), true, true},
      {session_json(TOKEN, std::string(26, 'n'), ""), false, true},
      {session_json("xx_" + TOKEN.substr(3), "Ada", ""), false, true},  // another prefix
      {session_json(TOKEN.substr(0, 45), "Ada", ""), false, true},
      {session_json(TOKEN + "A", "Ada", ""), false, true},
      {session_json(TOKEN.substr(0, 45) + "=", "Ada", ""), false, true},
      {R"({"token":")" + TOKEN + R"(","nickname":"Ada","email_verified":true})", false, true},  // no "user"
      {R"({"token":")" + TOKEN + R"(","user":{"nickname":"Ada"}})", false, true},  // no email_verified
      {R"({"token":")" + TOKEN + R"(","user":{"nickname":"Ada"},"email_verified":"yes"})", false, true},
  };
  for (const Case& c : cases) {
    const ApiSession s = decode_session(c.body);
    EXPECT_EQ(s.ok, c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(s.token, TOKEN);
      EXPECT_EQ(s.code_sent, c.code_sent) << c.body;
      EXPECT_FALSE(s.email_verified);
    } else {
      // A refused session clears both strings, so a caller can't act on half a sign-in.
      EXPECT_TRUE(s.token.empty() && s.nickname.empty()) << c.body;
    }
  }
}

TEST(ApiAnswerDecoders, Me) {
  struct Case { const char* body; bool ok; const char* email; };
  // "email" must be present but may be null or empty, and both read as "". A given address needs
  // an @ with text after it. An inner space is allowed but a tab is not. A doubled space in the
  // nickname or a null email_verified refuses the answer.
  const Case cases[] = {
      {R"({"nickname":"Ada","email":"ada@example.org","email_verified":true})", true, "ada@example.org"},
      {R"({"nickname":"Ada","email":null,"email_verified":false})", true, ""},
      {R"({"nickname":"Ada","email_verified":false})", false, ""},  // "email" missing
      {R"({"nickname":"Ada","email":"","email_verified":false})", true, ""},
      {R"({"nickname":"Ada","email":"a@","email_verified":false})", false, ""},
      {R"({"nickname":"Ada","email":"ada.example.org","email_verified":false})", false, ""},
      {R"({"nickname":"Ada","email":"ad a@x","email_verified":false})", true, "ad a@x"},
      {R"({"nickname":"Ada","email":"ad\ta@x","email_verified":false})", false, ""},
      {R"({"nickname":"Ada","email":7,"email_verified":false})", false, ""},
      {R"({"nickname":"Ada  B","email":null,"email_verified":false})", false, ""},
      {R"({"nickname":"Ada","email":null,"email_verified":null})", false, ""},
  };
  for (const Case& c : cases) {
    const ApiMe me = decode_me(c.body);
    EXPECT_EQ(me.ok, c.ok) << c.body;
    // Compared on every case, so a refused answer must also leave email empty.
    EXPECT_EQ(me.email, c.email) << c.body;
  }
  // 250 + 4 = 254 bytes is accepted; one more leading 'a' makes 255 and is refused.
  const std::string long_email = std::string(250, 'a') + "@b.c";  // 254 bytes
  EXPECT_TRUE(decode_me(R"({"nickname":"Ada","email":")" + long_email + R"(","email_verified":true})").ok);
  EXPECT_FALSE(decode_me(R"({"nickname":"Ada","email":"a)" + long_email + R"(","email_verified":true})").ok);
}

TEST(ApiAnswerDecoders, Refusal) {
  const ApiRefusal limited = decode_refusal(R"({"error":"rate_limited","retry_after_s":30})");
  EXPECT_TRUE(limited.ok);
  EXPECT_EQ(limited.error, "rate_limited");
  EXPECT_EQ(limited.retry_after_s, 30);
  // tries_left reads -1 when the answer doesn't carry it.
  EXPECT_EQ(limited.tries_left, -1);

  struct Case { const char* body; bool ok; };
  // tries_left must be 0 to 100. error must be a non-empty name, matched case-sensitively, so
  // "Rate_limited" and "rate-limited" fail. current_version must be printable and at most 32 bytes
  // (the 33-byte one fails). expires_at must be a printable string. Null optional fields count as
  // absent.
  const Case cases[] = {
      {R"({"error":"bad_code","tries_left":100})", true},
      {R"({"error":"bad_code","tries_left":101})", false},
      {R"({"error":"bad_code","tries_left":-1})", false},
      {R"({"error":"rate_limited","retry_after_s":-5})", false},
      {R"({"error":"rate_limited","retry_after_s":2.5})", false},
      {R"({"error":"Rate_limited"})", false},
      {R"({"error":"rate-limited"})", false},
      {R"({"error":""})", false},
      {R"({"retry_after_s":3})", false},
      {R"({"error":"tos_not_accepted","current_version":"2026-01"})", true},
      {R"({"error":"tos_not_accepted","current_version":"2026\n01"})", false},
      {R"({"error":"tos_not_accepted","current_version":"012345678901234567890123456789012"})", false},
      {R"({"error":"banned","expires_at":"2027-01-01T00:00:00Z"})", true},
      {R"({"error":"banned","expires_at":"2027\u007f"})", false},
      {R"({"error":"banned","expires_at":12})", false},
      {R"({"error":"banned","reason_text":null,"expires_at":null})", true},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_refusal(c.body).ok, c.ok) << c.body;

  // The reason is shown on one line, also from an answer that is otherwise refused.
  const ApiRefusal banned = decode_refusal(R"({"error":"banned","reason_text":"spam\nand\tabuse\u007f!"})");
  EXPECT_TRUE(banned.ok);
  EXPECT_EQ(banned.reason_text, "spam and abuse !");
  const ApiRefusal bad = decode_refusal(R"({"error":"banned","reason_text":"a\rb","expires_at":"\n"})");
  EXPECT_FALSE(bad.ok);
  // reason_text is still cleaned and kept, even though the bad expires_at refuses the answer.
  EXPECT_EQ(bad.reason_text, "a b");
  const std::string reason500(500, 'r');
  // A 500-byte reason is accepted; 501 bytes are refused.
  EXPECT_TRUE(decode_refusal(R"({"error":"banned","reason_text":")" + reason500 + "\"}").ok);
  EXPECT_FALSE(decode_refusal(R"({"error":"banned","reason_text":"r)" + reason500 + "\"}").ok);
}

TEST(ApiAnswerDecoders, ConnectToken) {
  // 298 characters is the longest token accepted and 299 fails. Per the cases, letters, digits,
  // '-' and '_' pass, while '=', '+', '/' and a space are refused.
  const std::string t298(298, 'A');
  struct Case { std::string token; bool ok; };
  const Case cases[] = {
      {"AbC-_09", true}, {t298, true}, {t298 + "A", false}, {"", false}, {"AbC=", false}, {"Ab+/", false},
      {"Ab C", false},
  };
  for (const Case& c : cases) {
    const ApiConnectToken t = decode_connect_token(R"({"token":")" + c.token + "\"}");
    EXPECT_EQ(t.ok, c.ok) << c.token;
    // A refused token is never handed back.
    EXPECT_EQ(t.token, c.ok ? c.token : "") << c.token;
  }
  EXPECT_FALSE(decode_connect_token(R"({"token":null})").ok);
  EXPECT_FALSE(decode_connect_token("{}").ok);
}

TEST(ApiAnswerDecoders, ConnectRefusalWords) {
  struct Case { int32_t status; const char* body; const char* error; const char* line; };
  // The line depends on the status, the body and the transport error. 401 reads as an expired
  // sign-in even with a banned body. Status 0 with an error text reads as no answer. A body that
  // doesn't decode reads as unreadable with its status, which is why "Banned" lands there. A
  // well-formed but unlisted error is named with its status.
  const Case cases[] = {
      {401, R"({"error":"banned"})", "", "your sign-in has expired: sign in again (Ranked & PvP in the main menu)"},
      {0, "", "Connection refused", "the API didn't answer (Connection refused)"},
      {502, "<html>bad gateway</html>", "", "the API's answer wasn't readable (HTTP 502)"},
      {403, R"({"error":"Banned"})", "", "the API's answer wasn't readable (HTTP 403)"},
      {403, R"({"error":"banned"})", "", "this account is banned (for good)"},
      {403, R"({"error":"banned","reason_text":"cheating\nagain","expires_at":"2027-01-01"})", "",
       "this account is banned: cheating again (until 2027-01-01)"},
      {404, R"({"error":"server_not_found"})", "", "no registered server there (API-47)"},
      {409, R"({"error":"server_not_ready"})", "",
       "that server can't take connects yet (it has no token key: its admin's to fix)"},
      {403, R"({"error":"tos_not_accepted","retry_after_s":5})", "",
       "accept the new Terms of Service first (Ranked & PvP in the main menu)"},
      {403, R"({"error":"email_not_verified"})", "",
       "verify your e-mail first (Ranked & PvP in the main menu): online play needs it (API-43)"},
      {429, R"({"error":"slow_down","retry_after_s":12})", "", "too many connects: try again in 12 s"},
      {429, R"({"error":"slow_down","retry_after_s":0})", "", "too many connects: try again in 0 s"},
      {400, R"({"error":"bad_address"})", "", "the API refused: bad_address (HTTP 400)"},
  };
  for (const Case& c : cases) EXPECT_EQ(connect_refusal_words(c.status, c.body, c.error), c.line) << c.body;
}

TEST(ApiAnswerChecks, Names) {
  // Both the "qm_" prefix (checked case-sensitively) and the character set count, not just the
  // length: a '.' as the 46th byte fails.
  EXPECT_TRUE(token_well_formed(TOKEN));
  EXPECT_FALSE(token_well_formed("QM_" + TOKEN.substr(3)));
  EXPECT_FALSE(token_well_formed(TOKEN.substr(0, 45) + "."));
  EXPECT_TRUE(valid_nickname("Ada 2"));
  // A trailing space is refused, like a leading one.
  EXPECT_FALSE(valid_nickname("Ada 2 "));
  // A non-ASCII letter is refused.
  EXPECT_FALSE(valid_nickname("Åda"));
  EXPECT_TRUE(valid_email("a@b"));
  EXPECT_FALSE(valid_email("ab"));
  EXPECT_TRUE(valid_error_name("rate_limited_2"));
  EXPECT_FALSE(valid_error_name(""));
  EXPECT_FALSE(valid_error_name("a b"));
}

}  // namespace
}  // namespace qm::api_answers_test
