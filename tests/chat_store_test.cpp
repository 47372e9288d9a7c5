/*
 * Tests the chat store through its free functions, each on a fresh heap store. chat_clean filters
 * any bytes into a zero-filled text buffer. chat_send cleans the text, refuses blank lines,
 * rate-limits each sender with a token bucket from a fixed table, and writes the line into a ring
 * of CHAT_LINES slots with a rising sequence number. chat_fetch reads that ring after a given
 * sequence for one team. chat_prune empties slots older than the keep time. The last tests
 * register the three chat cvars and read them back into ChatVars, and cover fallbacks, clamping
 * and truncation.
 */
#include "server/chat_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace qm::chat_store_test {
namespace {

// Renders each byte outside printable ASCII (0x20 to 0x7E) as \xHH so failure messages show
// control and UTF-8 bytes; a tab comes out as "\x09", which with its NUL fits the 8-byte buffer.
std::string escaped(const std::string& s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// A fresh store on the heap: it is a few kilobytes and tests make several.
std::unique_ptr<ChatServer> make_chat() { return std::make_unique<ChatServer>(); }

// out is sized to room and chat_fetch returns how many entries it filled, so only the first n
// sequence numbers are collected; room 0 gives an empty result.
std::vector<uint32_t> fetch_seqs(const ChatServer& chat, uint32_t after, Team team, size_t room = CHAT_LINES) {
  std::vector<ChatMessage> out(room);
  const int n = chat_fetch(chat, after, team, out);
  std::vector<uint32_t> seqs;
  for (int i = 0; i < n; ++i) seqs.push_back(out[static_cast<size_t>(i)].seq);
  return seqs;
}

// Both ends are included, so range(7, 70) holds 64 values.
std::vector<uint32_t> range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> v;
  for (uint32_t s = first; s <= last; ++s) v.push_back(s);
  return v;
}

// Unused buckets are skipped so that a stale sender value left in a free slot never matches.
const ChatBucket* find_bucket(const ChatServer& chat, uint32_t sender) {
  for (const ChatBucket& b : chat.buckets) {
    if (b.used && b.sender == sender) return &b;
  }
  return nullptr;
}

TEST(ChatClean, TextsOfAnyBytes) {
  struct Case {
    std::string text;
    std::string cleaned;  // empty: nothing left
  };
  // These show the cut at 127 bytes: a126 plus the 2-byte "\xC3\xA9" would be 128, so the
  // character is dropped whole, while a125 plus it is exactly 127 and stays.
  const std::string a126(126, 'a');
  const std::string a127(127, 'a');
  const Case cases[] = {
      {"hello", "hello"},
      {"  hi   there  ", "hi   there"},
      {"", ""},
      {"     ", ""},
      {"\t\n\r\x01\x1F\x7F", ""},
      {" \t \x02 ", ""},
      {"a\tb\nc\x7F" "d", "abcd"},
      {std::string("nul\0byte", 8), "nulbyte"},
      {"\x01 lead", "lead"},  // a blank after a dropped byte is still leading
      {std::string(200, 'x'), std::string(127, 'x')},
      {"Zo\xC3\xAB", "Zo\xC3\xAB"},
      {"\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"abc\xC3", "abc"},                      // a character cut off by the end
      {"a\x80" "b", "ab"},                      // a stray continuation byte
      {"\xE2\x82" "x", "x"},                   // a bad following byte costs only the lead
      {"\xC0\xAF\xC1\xBF" "ok", "ok"},         // 0xC0 and 0xC1 never start a character
      {"\xF5\x80\x80\x80\xFF\xFE", ""},
      {"\xE0\x80\x80", ""},               // overlong NUL
      {"a\xE0\x80\x8A" "b", "ab"},             // overlong line feed
      {"\xF0\x80\x80\x8A", ""},           // overlong 4-byte form
      {"\xED\xA0\x80\xED\xBF\xBF", ""},   // surrogates
      {"\xF4\x90\x80\x80", ""},           // past U+10FFFF
      {"a\xC2\x85" "b\xC2\x9B", "ab"},         // C1 controls (next line, CSI)
      {"\xE0\xA0\x80", "\xE0\xA0\x80"},        // U+0800, the first 3-byte character
      {"\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},  // around the surrogates
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break spaces are not blanks
      {std::string(10, ' ') + a127, a127},  // leading blanks never count
      {a126 + "\xC3\xA9", a126},            // a character is never split
      {a126.substr(1) + "\xC3\xA9", a126.substr(1) + "\xC3\xA9"},
      {a126 + "  b", a126},                 // cut inside trailing blanks
      {a126 + "\x01\x02z", a126 + "z"},           // dropped bytes do not count either
  };
  // out is first filled with 'x', so any byte that chat_clean leaves unwritten shows up in the
  // zero check below.
  for (const Case& c : cases) {
    char out[CHAT_TEXT_SIZE];
    std::memset(out, 'x', sizeof out);
    // left says whether any text survived; it must be false exactly when the expected cleaned text
    // is empty.
    const bool left = chat_clean(c.text, &out);
    const std::string& expected = c.cleaned;
    EXPECT_EQ(left, !expected.empty()) << escaped(c.text);
    EXPECT_EQ(std::string(out), expected) << escaped(c.text);
    // Zero-filled to the end, so the whole buffer can be copied as is.
    for (size_t i = expected.size(); i < sizeof out; ++i) ASSERT_EQ(out[i], '\0') << escaped(c.text) << " at " << i;
  }
}

// A blank line is refused before any rate limiting, so it neither counts as sent nor claims a
// bucket.
TEST(ChatSend, EmptyTextIsRefusedWithoutTouchingABucket) {
  auto chat = make_chat();
  EXPECT_EQ(chat_send(*chat, {}, 0, 7, TEAM_TROLLS, "Ada", " \t\x01 ", false), CHAT_EMPTY);
  EXPECT_EQ(chat->sent, 0u);
  for (const ChatBucket& b : chat->buckets) EXPECT_EQ(b.used, 0);
}

// The 40-byte name is cut to 31 bytes plus a terminator, and the text loses its tab and its outer
// blanks, giving "hithere".
TEST(ChatSend, StoresCleanedTextAndCutName) {
  auto chat = make_chat();
  const std::string long_name(40, 'N');
  ASSERT_EQ(chat_send(*chat, {}, 1234, 9, TEAM_HUNTERS, long_name, "  hi\tthere ", true), CHAT_SENT);
  const ChatMessage& m = chat->messages[0];
  EXPECT_EQ(m.seq, 1u);
  EXPECT_EQ(m.time_ms, 1234u);
  EXPECT_EQ(m.sender, 9u);
  EXPECT_EQ(m.team, TEAM_HUNTERS);
  EXPECT_EQ(m.team_only, 1);
  EXPECT_EQ(std::string(m.name), std::string(31, 'N'));
  EXPECT_EQ(m.name[31], '\0');
  EXPECT_STREQ(m.text, "hithere");

  // A slot reused by a later line keeps nothing of the old one.
  for (uint32_t i = 0; i < CHAT_LINES; ++i) {
    // Each sender is distinct, so no single bucket's burst runs out during the loop; seq 1 was in
    // slot 0 and seq 65 lands there again.
    ASSERT_EQ(chat_send(*chat, {}, 2000 + i, 100 + i, TEAM_TROLLS, "", "x", false), CHAT_SENT);
  }
  EXPECT_EQ(chat->messages[0].seq, 65u);
  EXPECT_EQ(chat->messages[0].team_only, 0);
  // Compares against a default-built message, so the new empty name left none of the old 31 'N'
  // bytes behind.
  EXPECT_EQ(std::memcmp(chat->messages[0].name, ChatMessage{}.name, CHAT_NAME_SIZE), 0);
  EXPECT_STREQ(chat->messages[0].text, "x");
}

// One chat_send call at at_ms and the result code it must give; in these tables 0 marks accepted
// lines and 2 refused ones, as the burst counts show.
struct Attempt {
  uint64_t at_ms;
  int expect;
};

// Every attempt uses the same sender, team, name and text, and checks that the sent counter grows
// by one only for CHAT_SENT.
void run_attempts(ChatServer& chat, const ChatVars& vars, uint32_t sender, const std::vector<Attempt>& attempts) {
  for (size_t i = 0; i < attempts.size(); ++i) {
    const uint32_t sent_before = chat.sent;
    const int got = chat_send(chat, vars, attempts[i].at_ms, sender, TEAM_TROLLS, "p", "line", false);
    EXPECT_EQ(got, attempts[i].expect) << "attempt " << i << " at " << attempts[i].at_ms << " ms";
    EXPECT_EQ(chat.sent, sent_before + (got == CHAT_SENT ? 1u : 0u)) << "a refused line stores nothing";
  }
}

// In the first case four lines go at 0 ms and the fifth is refused; at 999 ms only 0.999 tokens
// have refilled, so it is refused too. At 1000 ms one full token allows a line, and by 3000 ms two
// more tokens allow two more lines.
TEST(ChatSend, RateLimitEdges) {
  struct Case {
    const char* what;
    ChatVars vars;
    std::vector<Attempt> attempts;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The cases show a burst of 0 or less still allowing one line, and an interval of 0 or NaN
  // acting as 10 ms.
  const Case cases[] = {
      {"burst of 4, then one per second",
       {10.0f, 4, 1.0f},
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 2}, {999, 2}, {1000, 0}, {1000, 2}, {3000, 0}, {3000, 0}, {3000, 2}}},
      // A refusal keeps its partial refill: 0.5 at 500 ms plus 0.5 more by 1000 ms.
      {"refusal keeps the refill", {10.0f, 1, 1.0f}, {{0, 0}, {500, 2}, {1000, 0}}},
      {"burst 0 still allows one line", {10.0f, 0, 1.0f}, {{0, 0}, {0, 2}, {1000, 0}}},
      {"negative burst as well", {10.0f, -5, 1.0f}, {{0, 0}, {0, 2}, {999, 2}, {1000, 0}}},
      {"a long wait refills only up to the burst", {10.0f, 2, 1.0f}, {{0, 0}, {0, 0}, {100000, 0}, {100000, 0}, {100000, 2}}},
      {"shortest interval of the range", {10.0f, 1, 0.1f}, {{0, 0}, {99, 2}, {100, 0}}},
      {"interval 0 counts as 10 ms", {10.0f, 1, 0.0f}, {{0, 0}, {5, 2}, {10, 0}}},
      {"a NaN interval is still a limit", {10.0f, 1, nan}, {{0, 0}, {5, 2}, {10, 0}}},
      {"a clock that goes back refills nothing", {10.0f, 1, 1.0f}, {{5000, 0}, {1000, 2}}},
  };
  for (const Case& c : cases) {
    // Tags each failure with the case's name, since the cases share one loop.
    SCOPED_TRACE(c.what);
    // A fresh store for each case, so no bucket carries over from the previous one.
    auto chat = make_chat();
    run_attempts(*chat, c.vars, 3, c.attempts);
  }
}

// After four lines at 0 ms the bucket is empty; the refused try at 500 ms still stores half a
// token, at 1 token per second, and its time.
TEST(ChatSend, RefusalStoresRefillAndTime) {
  auto chat = make_chat();
  const ChatVars vars{10.0f, 4, 1.0f};
  run_attempts(*chat, vars, 1, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {500, 2}});
  const ChatBucket* b = find_bucket(*chat, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->last_ms, 500u);
  EXPECT_FLOAT_EQ(b->tokens, 0.5f);
}

// Sender 2 gets its own full burst even though sender 1 has just drained its bucket.
TEST(ChatSend, SendersHaveTheirOwnBuckets) {
  auto chat = make_chat();
  const ChatVars vars{10.0f, 2, 1.0f};
  run_attempts(*chat, vars, 1, {{0, 0}, {0, 0}, {0, 2}});
  run_attempts(*chat, vars, 2, {{0, 0}, {0, 0}, {0, 2}});
}

// The n-th new sender takes bucket CHAT_BUCKETS − 1 − n. Once the table is full, every bucket was
// refilled at 0 ms, so the tie goes to buckets[0], which held the last sender added.
TEST(ChatBuckets, NewSendersFillFromTheEndThenTakeTheLongestIdle) {
  auto chat = make_chat();
  const ChatVars vars{10.0f, 4, 1.0f};
  for (uint32_t id = 0; id < CHAT_BUCKETS; ++id) {
    ASSERT_EQ(chat_send(*chat, vars, 0, id, TEAM_TROLLS, "p", "hi", false), CHAT_SENT);
    EXPECT_EQ(chat->buckets[CHAT_BUCKETS - 1 - id].sender, id);
  }
  // All refilled at the same moment: the first bucket in the table goes.
  ASSERT_EQ(chat_send(*chat, vars, 0, 1000, TEAM_TROLLS, "p", "hi", false), CHAT_SENT);
  EXPECT_EQ(chat->buckets[0].sender, 1000u);
  EXPECT_EQ(find_bucket(*chat, CHAT_BUCKETS - 1), nullptr);
}

// Sender 0 drains at 0 ms and senders 1 to 63 join at 101 to 163 ms. The refused try at 500 ms
// moves sender 0's time past theirs, which leaves sender 1, at 101 ms, the oldest.
TEST(ChatBuckets, SixtyFifthSenderTakesTheLeastRecentlyRefilledAndStartsFull) {
  auto chat = make_chat();
  const ChatVars vars{10.0f, 4, 1.0f};
  // Sender 0 spends its whole burst first, sender i joins at 100 + i.
  run_attempts(*chat, vars, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}});
  for (uint32_t id = 1; id < CHAT_BUCKETS; ++id) {
    ASSERT_EQ(chat_send(*chat, vars, 100 + id, id, TEAM_TROLLS, "p", "hi", false), CHAT_SENT);
  }
  // Even a refused attempt makes sender 0 recently active.
  run_attempts(*chat, vars, 0, {{500, 2}});
  // 4 lines from sender 0 plus one from each other sender; the refused try added nothing.
  ASSERT_EQ(chat->sent, 4u + CHAT_BUCKETS - 1);

  // The newcomer starts with a full burst of 4 and evicts sender 1.
  run_attempts(*chat, vars, 200, {{1000, 0}, {1000, 0}, {1000, 0}, {1000, 0}, {1000, 2}});
  EXPECT_EQ(find_bucket(*chat, 1), nullptr) << "sender 1 was refilled longest ago";
  EXPECT_NE(find_bucket(*chat, 0), nullptr);
  EXPECT_NE(find_bucket(*chat, 2), nullptr);

  // Sender 1 coming back is a stranger again: a full burst, at sender 2's cost.
  run_attempts(*chat, vars, 1, {{1000, 0}, {1000, 0}, {1000, 0}, {1000, 0}, {1000, 2}});
  // Sender 2, refilled at 102 ms, is now the oldest and is the one evicted.
  EXPECT_EQ(find_bucket(*chat, 2), nullptr);
}

TEST(ChatFetch, RingWindowAndRoom) {
  auto chat = make_chat();
  const ChatVars vars{10.0f, 1000, 1.0f};
  // With a burst of 1000 none of the 70 lines is refused, and the ring keeps only the last 64,
  // seqs 7 to 70.
  for (int i = 0; i < 70; ++i) ASSERT_EQ(chat_send(*chat, vars, 0, 1, TEAM_TROLLS, "p", "x", false), CHAT_SENT);
  struct Case {
    uint32_t after;
    size_t room;
    std::vector<uint32_t> seqs;
  };
  const Case cases[] = {
      {0, CHAT_LINES, range(7, 70)},
      {5, CHAT_LINES, range(7, 70)},
      {65, CHAT_LINES, range(66, 70)},
      {69, CHAT_LINES, {70}},
      {70, CHAT_LINES, {}},
      {1000, CHAT_LINES, {}},
      {0xFFFFFFFFu, CHAT_LINES, {}},  // must not wrap round to the start
      {0, 3, {7, 8, 9}},              // oldest first while there is room
      {0, 0, {}},
  };
  // after = 5 still starts at 7 because seq 6 was overwritten. A room smaller than the window
  // returns the oldest lines first.
  for (const Case& c : cases) {
    EXPECT_EQ(fetch_seqs(*chat, c.after, TEAM_TROLLS, c.room), c.seqs) << "after " << c.after << " room " << c.room;
  }
  // A store that was never written returns nothing for any after value.
  auto empty = make_chat();
  EXPECT_EQ(fetch_seqs(*empty, 0, TEAM_TROLLS), std::vector<uint32_t>{});
  EXPECT_EQ(fetch_seqs(*empty, 0xFFFFFFFFu, TEAM_TROLLS), std::vector<uint32_t>{});
}

TEST(ChatFetch, TeamOnlyLinesReachOnlyTheirSide) {
  auto chat = make_chat();
  const ChatVars vars{10.0f, 100, 1.0f};
  // The trailing numbers are the sequence each send gets.
  ASSERT_EQ(chat_send(*chat, vars, 0, 1, TEAM_TROLLS, "t", "all", false), CHAT_SENT);         // 1
  ASSERT_EQ(chat_send(*chat, vars, 0, 1, TEAM_TROLLS, "t", "trolls only", true), CHAT_SENT);  // 2
  ASSERT_EQ(chat_send(*chat, vars, 0, 2, TEAM_HUNTERS, "h", "hunters only", true), CHAT_SENT);  // 3
  ASSERT_EQ(chat_send(*chat, vars, 0, 2, TEAM_HUNTERS, "h", "all too", false), CHAT_SENT);      // 4
  EXPECT_EQ(fetch_seqs(*chat, 0, TEAM_TROLLS), (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_EQ(fetch_seqs(*chat, 0, TEAM_HUNTERS), (std::vector<uint32_t>{1, 3, 4}));
  // TEAM_NONE matches no team-only line, so it sees only the public lines.
  EXPECT_EQ(fetch_seqs(*chat, 0, TEAM_NONE), (std::vector<uint32_t>{1, 4}));
  // Skipped lines do not take room from the ones a reader may see.
  EXPECT_EQ(fetch_seqs(*chat, 1, TEAM_TROLLS, 2), (std::vector<uint32_t>{2, 4}));

  // After seq 1, hunters see 3 and 4, so the count is 2 even with room for 4; the first entry
  // carries the text, name and sender of seq 3.
  std::vector<ChatMessage> out(4);
  ASSERT_EQ(chat_fetch(*chat, 1, TEAM_HUNTERS, out), 2);
  EXPECT_STREQ(out[0].text, "hunters only");
  EXPECT_STREQ(out[0].name, "h");
  EXPECT_EQ(out[0].sender, 2u);
}

// With keep at 10 s, the line sent at 1000 ms survives a prune at 11000 ms and goes at 11001 ms.
// The line at 5000 ms goes at 15001 ms.
TEST(ChatPrune, ForgetsOldLinesStrictlyAfterKeep) {
  auto chat = make_chat();
  const ChatVars vars{10.0f, 100, 1.0f};
  ASSERT_EQ(chat_send(*chat, vars, 1000, 1, TEAM_TROLLS, "p", "old", false), CHAT_SENT);
  ASSERT_EQ(chat_send(*chat, vars, 5000, 1, TEAM_TROLLS, "p", "new", false), CHAT_SENT);
  chat_prune(*chat, vars, 11000);  // exactly time + keep: kept
  EXPECT_EQ(fetch_seqs(*chat, 0, TEAM_TROLLS), (std::vector<uint32_t>{1, 2}));
  chat_prune(*chat, vars, 11001);
  EXPECT_EQ(fetch_seqs(*chat, 0, TEAM_TROLLS), (std::vector<uint32_t>{2}));
  // A pruned slot is left with seq 0 and empty text, which is how the tests tell a free slot.
  EXPECT_EQ(chat->messages[0].seq, 0u);
  EXPECT_EQ(chat->messages[0].text[0], '\0');
  EXPECT_EQ(chat->sent, 2u) << "pruning never renumbers";
  chat_prune(*chat, vars, 15001);
  EXPECT_EQ(fetch_seqs(*chat, 0, TEAM_TROLLS), std::vector<uint32_t>{});
}

// The fractional case keeps 0.0015 s as 1 ms, so an age of 2 ms is past it. A line at top − 20000
// is 20000 ms old against a 10000 ms keep. A prune time earlier than the send keeps the line.
TEST(ChatPrune, OddKeepTimesAndClockEnds) {
  struct Case {
    const char* what;
    float keep_seconds;
    uint64_t sent_at;
    uint64_t prune_at;
    bool kept;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const uint64_t top = UINT64_MAX;
  const Case cases[] = {
      {"zero keep: same moment stays", 0.0f, 100, 100, true},
      {"zero keep: a millisecond later goes", 0.0f, 100, 101, false},
      {"negative keep counts as zero", -5.0f, 100, 101, false},
      {"NaN keep counts as zero", nan, 100, 101, false},
      {"infinite keep holds forever", inf, 0, top, true},
      {"huge keep holds forever", 1e30f, 0, top, true},
      {"line near the end of the clock is not wrapped away", 10.0f, top - 5, top, true},
      {"line near the end of the clock still ages", 10.0f, top - 20000, top, false},
      {"a clock that went back keeps the line", 10.0f, 50000, 0, true},
      {"fractional keep truncates", 0.0015f, 100, 102, false},
  };
  for (const Case& c : cases) {
    auto chat = make_chat();
    const ChatVars vars{c.keep_seconds, 4, 1.0f};
    ASSERT_EQ(chat_send(*chat, vars, c.sent_at, 1, TEAM_TROLLS, "p", "x", false), CHAT_SENT) << c.what;
    chat_prune(*chat, vars, c.prune_at);
    // Only one line was sent, so slot 0 holds it, and seq 0 there means it was pruned.
    EXPECT_EQ(chat->messages[0].seq != 0, c.kept) << c.what;
  }
}

TEST(ChatCvars, RegisterAndRead) {
  CvarRegistry reg;
  // Before registration the reads fall back to keep 10, burst 4 and interval 1.
  EXPECT_EQ(chat_vars_from_cvars(reg).keep_seconds, 10.0f);
  EXPECT_EQ(chat_vars_from_cvars(reg).burst, 4);
  EXPECT_EQ(chat_vars_from_cvars(reg).interval, 1.0f);

  chat_register_cvars(reg);
  struct Row {
    const char* name;
    const char* def;
    float min, max;
    const char* help;
  };
  const Row rows[] = {
      {"sv_chat_keep", "10", 1.0f, 120.0f,
       "seconds the chat holds a line after it was sent (then it's deleted; nothing is stored)"},
      {"sv_chat_burst", "4", 1.0f, 20.0f, "chat lines a player may send at once"},
      {"sv_chat_interval", "1", 0.1f, 10.0f, "after the burst, one chat line per this many seconds"},
  };
  ASSERT_EQ(reg.list.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Cvar& c = *reg.list[i];
    EXPECT_EQ(c.name, rows[i].name);
    EXPECT_EQ(c.default_text, rows[i].def);
    EXPECT_TRUE(c.has_range);
    EXPECT_EQ(c.min, rows[i].min);
    EXPECT_EQ(c.max, rows[i].max);
    EXPECT_EQ(c.flags, 0x8u);
    EXPECT_EQ(c.help, rows[i].help);
  }

  // Values survive the next map start's registration.
  cvar_set(reg, "sv_chat_burst", "7.9", {});
  cvar_set(reg, "sv_chat_keep", "0.5", {});  // clamped to 1
  cvar_set(reg, "sv_chat_interval", "fast", {});
  chat_register_cvars(reg);
  ASSERT_EQ(reg.list.size(), 3u);
  const ChatVars v = chat_vars_from_cvars(reg);
  EXPECT_EQ(v.burst, 7);
  EXPECT_EQ(v.keep_seconds, 1.0f);
  EXPECT_EQ(v.interval, 1.0f) << "not a number: the fallback";
}

// Without a range, the burst text is truncated toward zero and saturates at the int32 limits;
// empty text gives the default 4.
TEST(ChatCvars, BurstTruncatesTowardZeroAndStaysInRange) {
  struct Case {
    const char* text;
    int32_t burst;
  };
  const Case cases[] = {{"-3.7", -3}, {"2.99", 2}, {"1e30", INT32_MAX}, {"-1e30", INT32_MIN}, {"", 4}};
  for (const Case& c : cases) {
    CvarRegistry reg;
    // A min of 1 above a max of 0 registers without a range, so the bounds don't clamp the values
    // under test.
    cvar_register(reg, {"sv_chat_burst", c.text, 1.0f, 0.0f, 0, "", nullptr});  // unranged on purpose
    EXPECT_EQ(chat_vars_from_cvars(reg).burst, c.burst) << c.text;
  }
}

}  // namespace
}  // namespace qm::chat_store_test
