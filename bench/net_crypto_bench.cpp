// Sealing and opening one full data packet (1200 payload bytes, 13 bytes of
// associated data: the frame before the payload), and a server opening a
// connect token's private part.
#include <benchmark/benchmark.h>

#include <cstring>

#include "net/connect_token.h"
#include "net/crypto.h"
#include "tests/net_fixtures.h"

namespace qm::net_crypto_bench {
namespace {

// Each iteration seals the 1200-byte payload and then opens it again under the same key and nonce,
// so one iteration is two AEAD passes over the payload; the 13-byte head goes in only as
// associated data.
void BM_AeadSealOpenDataPacket(benchmark::State& state) {
  const auto key = test::counting_bytes<32>(7);
  uint8_t head[13];
  std::memset(head, 0x33, sizeof head);
  uint8_t plain[1200];
  for (size_t i = 0; i < sizeof plain; ++i) plain[i] = static_cast<uint8_t>(i * 31);
  uint8_t cipher[1200], opened[1200], tag[TAG_BYTES], nonce[NONCE_BYTES];
  uint64_t sequence = 0;
  for (auto _ : state) {
    // The sequence goes up by one each iteration, so no nonce is used twice under the one key.
    nonce_from_sequence(sequence++, nonce);
    aead_seal(cipher, tag, key.data(), nonce, head, sizeof head, plain, sizeof plain);
    const bool ok = aead_open(opened, tag, key.data(), nonce, head, sizeof head, cipher, sizeof cipher);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(opened);
  }
  // Two passes of 1200 bytes an iteration; the head, tag and nonce are not counted.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * 1200);
}
BENCHMARK(BM_AeadSealOpenDataPacket);

// The token is made once before the loop, so only token_open is timed; a fresh output struct each
// iteration keeps earlier results from carrying over.
void BM_TokenOpen(benchmark::State& state) {
  const auto key = test::counting_bytes<32>(0x40);
  const auto id = test::counting_bytes<16>(0xA0);
  const auto nonce = test::counting_bytes<12>(0x10);
  TokenSecrets secrets;
  // Twenty-five characters plus the terminator, so secrets.name must hold at least 26 bytes.
  std::strcpy(secrets.name, "abcdefghijklmnopqrstuvwxy");
  secrets.rank = 3;
  secrets.division = 1;
  ConnectToken token;
  token_make(&token, secrets, 1, 2, id.data(), key.data(), nonce.data());
  for (auto _ : state) {
    TokenSecrets out;
    const bool ok = token_open(token.value, token.expiry, token.token_id.data(), token.token_nonce.data(),
                               token.sealed.data(), token.sealed_length, token.tag.data(), key.data(), &out);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TokenOpen);

}  // namespace
}  // namespace qm::net_crypto_bench
