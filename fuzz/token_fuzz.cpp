// Connect tokens arrive as text from the online service: any text must decode,
// read and open without a fault, a token read must write back to the same
// bytes, and an opened private part must hold only what the rules allow. The
// same bytes then drive the bit reader through every field kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "net/bit_stream.h"
#include "net/connect_token.h"

namespace {

// The key the seed writer seals its tokens with.
const uint8_t FUZZ_TOKEN_KEY[32] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A,
                                    0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55,
                                    0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F};

void check_token(std::string_view text) {
  uint8_t bytes[qm::TOKEN_MAX_BYTES];
  size_t n = 0;
  if (!qm::base64url_decode(text, bytes, sizeof bytes, &n)) return;
  if (n > sizeof bytes) std::abort();
  qm::ConnectToken token;
  if (!qm::token_read(bytes, n, &token)) return;
  uint8_t again[qm::TOKEN_MAX_BYTES];
  if (qm::token_write(token, again, sizeof again) != n || std::memcmp(again, bytes, n) != 0) std::abort();
  qm::TokenSecrets secrets;
  if (!qm::token_open(token.value, token.expiry, token.token_id.data(), token.token_nonce.data(), token.sealed.data(),
                      token.sealed_length, token.tag.data(), FUZZ_TOKEN_KEY, &secrets)) {
    return;
  }
  const size_t name_length = strnlen(secrets.name, sizeof secrets.name);
  if (name_length > qm::TOKEN_NAME_MAX) std::abort();
  for (size_t i = 0; i < name_length; ++i) {
    const auto c = static_cast<uint8_t>(secrets.name[i]);
    if (c < 32 || c == 127) std::abort();
  }
  if (secrets.rank != qm::RANK_NONE &&
      (secrets.rank > 8 || secrets.division > 3 || (secrets.rank == 8) != (secrets.division == 0))) {
    std::abort();
  }
}

void check_bit_reads(const uint8_t* data, size_t size) {
  qm::BitReader r = qm::bit_reader(data, size);
  while (!r.overflow) {
    const uint32_t op = qm::read_bits(r, 3);
    const uint32_t n = qm::read_bits(r, 6);  // 0..63: n outside 1..32 must fail cleanly
    switch (op) {
      case 0: qm::read_bits(r, n); break;
      case 1: qm::read_bool(r); break;
      case 2: qm::read_u64(r); break;
      case 3: {
        const float f = qm::read_f32(r);
        if (!r.overflow && f - f != 0.0f) std::abort();  // only finite floats get through
        break;
      }
      case 4: {
        const uint32_t max = (1u << (n & 31)) - 1u + (n >> 5);
        if (qm::read_count(r, max) > max) std::abort();
        break;
      }
      case 5: {
        char text[64];
        const uint32_t max = n;
        const bool ok = qm::read_text(r, text, max < sizeof text ? sizeof text : 1, max);
        const size_t length = strnlen(text, sizeof text);
        if (!ok && length != 0) std::abort();
        for (size_t i = 0; i < length; ++i) {
          const auto c = static_cast<uint8_t>(text[i]);
          if (c < 32 || c == 127) std::abort();
        }
        if (length > max) std::abort();
        break;
      }
      case 6: {
        const int32_t v = qm::read_signed(r, n == 0 ? 1 : (n > 32 ? 32 : n));
        (void)v;
        break;
      }
      default: qm::bit_reader_finished(r); return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_token(std::string_view(reinterpret_cast<const char*>(data), size));
  check_bit_reads(data, size);
  return 0;
}
