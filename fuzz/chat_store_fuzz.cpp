// Chat lines arrive from remote players as any bytes, and the store's settings
// come from cvars that may hold odd numbers. Whatever happens, a stored line
// must be clean, readers must get lines in order and only those they may see,
// and no call may crash.
//
// Input: 12 bytes of ChatVars (raw float bits, so NaN and infinities appear),
// then operations: one byte picks send, fetch or prune; a send takes a sender
// byte (few senders, so the 64 buckets overflow), a team byte, a time step
// and a length-prefixed text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "server/chat_store.h"

namespace {

using qm::FuzzReader;

float float_from_bits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// A strict, independent check: shortest forms, no surrogates, at most
// U+10FFFF, and no C0, DEL or C1 control characters.
bool clean_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0;
    size_t len = 0;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      return false;
    }
    if (s.size() - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    const uint32_t shortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < shortest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
    i += len;
  }
  return true;
}

void check_text(const char (&text)[qm::CHAT_TEXT_SIZE]) {
  const size_t n = strnlen(text, qm::CHAT_TEXT_SIZE);
  if (n >= qm::CHAT_TEXT_SIZE) std::abort();
  for (size_t i = n; i < qm::CHAT_TEXT_SIZE; ++i) {
    if (text[i] != '\0') std::abort();
  }
  const std::string_view s(text, n);
  if (!s.empty() && (s.front() == ' ' || s.back() == ' ')) std::abort();
  if (!clean_utf8(s)) std::abort();
  // Clean text cleans to itself.
  char again[qm::CHAT_TEXT_SIZE];
  if (qm::chat_clean(s, &again) != !s.empty() || std::memcmp(again, text, sizeof again) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in{data, size};
  {
    char out[qm::CHAT_TEXT_SIZE];
    const bool left = qm::chat_clean(std::string_view(reinterpret_cast<const char*>(data), size), &out);
    if (left != (out[0] != '\0')) std::abort();
    check_text(out);
  }

  qm::ChatVars vars;
  vars.keep_seconds = float_from_bits(in.u32());
  vars.burst = static_cast<int32_t>(in.u32());
  vars.interval = float_from_bits(in.u32());

  auto chat = std::make_unique<qm::ChatServer>();
  uint64_t now = in.u32();
  uint32_t last_sent = 0;
  while (!in.empty()) {
    const uint8_t op = in.byte();
    if (op % 3 == 0) {
      const uint32_t sender = in.byte() % 80;
      const auto team = static_cast<qm::Team>(in.byte());
      const bool team_only = (op & 0x80) != 0;
      now += static_cast<uint64_t>(in.byte()) * 37;
      const std::string_view name = in.bytes(in.byte() % 40);
      const std::string_view text = in.bytes(in.byte());
      const int got = qm::chat_send(*chat, vars, now, sender, team, name, text, team_only);
      if (got < qm::CHAT_SENT || got > qm::CHAT_TOO_FAST) std::abort();
      if (chat->sent != last_sent + (got == qm::CHAT_SENT ? 1u : 0u)) std::abort();
      last_sent = chat->sent;
      if (got == qm::CHAT_SENT) {
        const qm::ChatMessage& m = chat->messages[(chat->sent - 1) % qm::CHAT_LINES];
        if (m.seq != chat->sent || m.time_ms != now || m.sender != sender || m.team != team) std::abort();
        if (m.name[qm::CHAT_NAME_SIZE - 1] != '\0' || m.text[0] == '\0') std::abort();
      }
    } else if (op % 3 == 1) {
      const uint32_t after = (op & 0x80) ? in.u32() : chat->sent - (in.byte() % 80);
      const auto team = static_cast<qm::Team>(in.byte());
      qm::ChatMessage out[qm::CHAT_LINES + 2];
      const size_t room = in.byte() % (qm::CHAT_LINES + 3);
      const int n = qm::chat_fetch(*chat, after, team, std::span<qm::ChatMessage>(out, room));
      if (n < 0 || static_cast<size_t>(n) > room || n > qm::CHAT_LINES) std::abort();
      uint32_t prev = after;
      for (int i = 0; i < n; ++i) {
        const qm::ChatMessage& m = out[i];
        if (m.seq <= prev || m.seq > chat->sent || (m.team_only && m.team != team)) std::abort();
        prev = m.seq;
      }
    } else {
      now += static_cast<uint64_t>(in.byte()) * 1000;
      qm::chat_prune(*chat, vars, now);
      if (chat->sent != last_sent) std::abort();
    }
  }

  for (const qm::ChatMessage& m : chat->messages) {
    if (m.seq == 0) continue;
    if (m.seq > chat->sent || (m.seq - 1) % qm::CHAT_LINES != static_cast<uint32_t>(&m - chat->messages)) std::abort();
    check_text(m.text);
  }
  return 0;
}
