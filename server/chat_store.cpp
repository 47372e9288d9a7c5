#include "server/chat_store.h"

#include "core/cvar_read.h"

#include <cmath>
#include <cstring>

namespace qm {

namespace {

constexpr CvarDef CHAT_CVARS[] = {
    {"sv_chat_keep", "10", 1.0f, 120.0f, 0x8,
     "seconds the chat holds a line after it was sent (then it's deleted; nothing is stored)", nullptr},
    {"sv_chat_burst", "4", 1.0f, 20.0f, 0x8, "chat lines a player may send at once", nullptr},
    {"sv_chat_interval", "1", 0.1f, 10.0f, 0x8, "after the burst, one chat line per this many seconds", nullptr},
};

constexpr size_t TEXT_MAX = CHAT_TEXT_SIZE - 1;

bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// The length of the character at text[i], or 0 when it must be dropped. A
// malformed character loses only its first byte: its continuation bytes then
// fail one by one as strays, and a good character right after is kept.
// Overlong forms, encoded surrogates and code points past U+10FFFF are
// malformed too: lenient decoders further on would turn an overlong form
// back into the control byte that cleaning exists to remove.
size_t char_length(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x20 || lead == 0x7F) return 0;
  if (lead < 0x80) return 1;
  size_t len = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
  } else {
    return 0;  // stray continuation, 0xC0, 0xC1 (always overlong) or 0xF5..0xFF
  }
  if (text.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    if (!is_continuation(static_cast<unsigned char>(text[i + k]))) return 0;
  }
  const auto second = static_cast<unsigned char>(text[i + 1]);
  if (lead == 0xE0 && second < 0xA0) return 0;  // overlong 3-byte form
  if (lead == 0xED && second > 0x9F) return 0;  // surrogate
  if (lead == 0xF0 && second < 0x90) return 0;  // overlong 4-byte form
  if (lead == 0xF4 && second > 0x8F) return 0;  // past U+10FFFF
  if (lead == 0xC2 && second <= 0x9F) return 0;  // C1 control character; its 2nd byte goes as a stray
  return len;
}

// The cleaning walk; writes at most TEXT_MAX bytes into a zero-filled out.
size_t clean_into(std::string_view text, char* out) {
  std::memset(out, 0, CHAT_TEXT_SIZE);
  size_t n = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t len = char_length(text, i);
    if (len == 0) {
      ++i;
      continue;
    }
    if (n + len > TEXT_MAX) break;  // never split a character; the rest is ignored
    if (!(n == 0 && text[i] == ' ')) {
      std::memcpy(out + n, text.data() + i, len);
      n += len;
    }
    i += len;
  }
  while (n > 0 && out[n - 1] == ' ') out[--n] = '\0';
  return n;
}

// Bucket of this sender, or a fresh one: the last never-owned bucket, else the
// one refilled longest ago (the first on equal times), which starts full.
ChatBucket& bucket_for(ChatServer& chat, uint32_t sender, float capacity, uint64_t now_ms) {
  for (ChatBucket& b : chat.buckets) {
    if (b.used && b.sender == sender) return b;
  }
  ChatBucket* pick = nullptr;
  for (int i = CHAT_BUCKETS - 1; i >= 0 && pick == nullptr; --i) {
    if (!chat.buckets[i].used) pick = &chat.buckets[i];
  }
  if (pick == nullptr) {
    pick = &chat.buckets[0];
    for (ChatBucket& b : chat.buckets) {
      if (b.last_ms < pick->last_ms) pick = &b;
    }
  }
  pick->sender = sender;
  pick->tokens = capacity;
  pick->last_ms = now_ms;
  pick->used = 1;
  return *pick;
}

}  // namespace

void chat_register_cvars(CvarRegistry& registry) {
  for (const CvarDef& def : CHAT_CVARS) cvar_register(registry, def);
}

ChatVars chat_vars_from_cvars(const CvarRegistry& registry) {
  ChatVars v;
  cvar_read_float(registry, "sv_chat_keep", &v.keep_seconds);
  cvar_read_float(registry, "sv_chat_interval", &v.interval);
  float burst = 0.0f;
  const Cvar* cvar = cvar_find(registry, "sv_chat_burst");
  if (cvar != nullptr && cvar->has_number) {
    burst = std::trunc(cvar->value);
    // An unranged cvar may hold an infinity; keep the conversion defined.
    if (burst >= 2147483647.0f) {
      v.burst = INT32_MAX;
    } else if (burst <= -2147483648.0f) {
      v.burst = INT32_MIN;
    } else {
      v.burst = static_cast<int32_t>(burst);
    }
  }
  return v;
}

bool chat_clean(std::string_view text, char (*out)[CHAT_TEXT_SIZE]) { return clean_into(text, *out) != 0; }

int chat_send(ChatServer& chat, const ChatVars& vars, uint64_t now_ms, uint32_t sender, Team team,
              std::string_view name, std::string_view text, bool team_only) {
  char cleaned[CHAT_TEXT_SIZE];
  const size_t length = clean_into(text, cleaned);
  if (length == 0) return CHAT_EMPTY;

  const float capacity = static_cast<float>(vars.burst > 1 ? vars.burst : 1);
  ChatBucket& bucket = bucket_for(chat, sender, capacity, now_ms);
  const float elapsed = now_ms > bucket.last_ms ? static_cast<float>(now_ms - bucket.last_ms) : 0.0f;
  // Written so that a NaN interval counts as the shortest one, not as no limit.
  const float interval = vars.interval >= 0.01f ? vars.interval : 0.01f;
  const float refilled = bucket.tokens + elapsed / (interval * 1000.0f);
  bucket.tokens = refilled < capacity ? refilled : capacity;
  bucket.last_ms = now_ms;
  if (bucket.tokens < 1.0f) return CHAT_TOO_FAST;
  bucket.tokens -= 1.0f;

  ChatMessage& m = chat.messages[chat.sent % CHAT_LINES];
  m = ChatMessage{};
  ++chat.sent;
  m.seq = chat.sent;
  m.time_ms = now_ms;
  m.sender = sender;
  m.team = team;
  m.team_only = team_only ? 1 : 0;
  const size_t name_length = name.size() < CHAT_NAME_SIZE - 1 ? name.size() : CHAT_NAME_SIZE - 1;
  if (name_length > 0) std::memcpy(m.name, name.data(), name_length);
  std::memcpy(m.text, cleaned, length);
  return CHAT_SENT;
}

int chat_fetch(const ChatServer& chat, uint32_t after, Team team, std::span<ChatMessage> out) {
  // In 64 bits, so that after = 0xFFFFFFFF means "nothing newer" rather than
  // wrapping round to line 0.
  const uint64_t end = chat.sent;
  uint64_t first = static_cast<uint64_t>(after) + 1;
  if (end > CHAT_LINES && first < end - (CHAT_LINES - 1)) first = end - (CHAT_LINES - 1);
  if (end < first || out.empty()) return 0;
  size_t count = 0;
  for (uint64_t s = first; s <= end && count < out.size(); ++s) {
    const ChatMessage& m = chat.messages[(s - 1) % CHAT_LINES];
    if (m.seq != s) continue;  // pruned or overwritten
    if (m.team_only && m.team != team) continue;
    out[count++] = m;
  }
  return static_cast<int>(count);
}

void chat_prune(ChatServer& chat, const ChatVars& vars, uint64_t now_ms) {
  const float keep_ms = (vars.keep_seconds > 0.0f ? vars.keep_seconds : 0.0f) * 1000.0f;
  // NaN reads as 0 above; anything past the 64-bit range keeps lines forever.
  const uint64_t keep = keep_ms < 18446744073709551616.0f ? static_cast<uint64_t>(keep_ms) : UINT64_MAX;
  for (ChatMessage& m : chat.messages) {
    // now - time > keep is time + keep < now without the overflow.
    if (m.seq != 0 && now_ms > m.time_ms && now_ms - m.time_ms > keep) m = ChatMessage{};
  }
}

}  // namespace qm
