// libsodium seals and opens with IETF ChaCha20-Poly1305 (RFC 8439, 2.8.2) and
// checks an Ed25519 signature (RFC 8032, 7.1 test 2).
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qm {
namespace {

// Sized for the longest possible result, then cut to the byte count sodium_hex2bin reports.
std::vector<uint8_t> from_hex(const std::string& hex) {
  std::vector<uint8_t> out(hex.size() / 2);
  size_t len = 0;
  // EXPECT rather than ASSERT, since gtest allows ASSERT only in functions returning void.
  EXPECT_EQ(sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &len, nullptr), 0);
  out.resize(len);
  return out;
}

class Sodium : public ::testing::Test {
 protected:
  // sodium_init returns 0 on first setup and 1 when already set up; only a negative value is a
  // failure.
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(Sodium, ChaCha20Poly1305IetfMatchesRfc8439) {
  std::vector<uint8_t> key(32);
  // Key bytes run 0x80 to 0x9F.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x80 + i);
  const std::vector<uint8_t> nonce = from_hex("070000004041424344454647");
  const std::vector<uint8_t> aad = from_hex("50515253c0c1c2c3c4c5c6c7");
  const std::string text =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  // The hex counts to 114 bytes of ciphertext, the length of text, followed by a 16-byte tag.
  const std::vector<uint8_t> want = from_hex(
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d6"
      "3dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b36"
      "92ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
      "3ff4def08e4b7a9de576d26586cec64b6116"
      "1ae10b594f09e26a7e902ecbd0600691");
  // The nonce must be exactly the IETF size, which the 24 hex digits give as 12 bytes.
  ASSERT_EQ(nonce.size(), crypto_aead_chacha20poly1305_IETF_NPUBBYTES);

  // Room for the ciphertext plus the appended tag.
  std::vector<uint8_t> sealed(text.size() + crypto_aead_chacha20poly1305_IETF_ABYTES);
  unsigned long long sealed_len = 0;
  // The null argument is the unused secret nonce.
  ASSERT_EQ(crypto_aead_chacha20poly1305_ietf_encrypt(
                sealed.data(), &sealed_len, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                aad.data(), aad.size(), nullptr, nonce.data(), key.data()),
            0);
  // Trims to the length the call reports.
  sealed.resize(sealed_len);
  EXPECT_EQ(sealed, want);

  std::vector<uint8_t> opened(text.size());
  unsigned long long opened_len = 0;
  ASSERT_EQ(crypto_aead_chacha20poly1305_ietf_decrypt(opened.data(), &opened_len, nullptr, sealed.data(),
                                                      sealed.size(), aad.data(), aad.size(), nonce.data(),
                                                      key.data()),
            0);
  // The cast gives the iterator arithmetic a signed offset.
  EXPECT_EQ(std::string(opened.begin(), opened.begin() + static_cast<long>(opened_len)), text);

  // Any flipped bit in the text, the tag or the associated data must be refused.
  struct Tamper {
    const char* what;
    size_t index;
    bool in_aad;
  };
  // sealed.size() - 1 is 129 here, the last tag byte.
  const Tamper tampers[] = {{"first text byte", 0, false},
                            {"last tag byte", sealed.size() - 1, false},
                            {"associated data", 3, true}};
  for (const Tamper& t : tampers) {
    // Fresh copies per case, so each attempt differs from the valid input by exactly one bit.
    std::vector<uint8_t> c = sealed, a = aad;
    (t.in_aad ? a : c)[t.index] ^= 0x01;
    EXPECT_NE(crypto_aead_chacha20poly1305_ietf_decrypt(opened.data(), &opened_len, nullptr, c.data(),
                                                        c.size(), a.data(), a.size(), nonce.data(),
                                                        key.data()),
              0)
        << t.what;
  }
}

TEST_F(Sodium, Ed25519MatchesRfc8032) {
  const std::vector<uint8_t> seed = from_hex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
  const std::vector<uint8_t> want_pk = from_hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  const std::vector<uint8_t> want_sig = from_hex(
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
      "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  const uint8_t message[1] = {0x72};

  uint8_t pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  // The key pair is derived deterministically from the seed, so pk can be compared with the fixed
  // value.
  ASSERT_EQ(crypto_sign_seed_keypair(pk, sk, seed.data()), 0);
  EXPECT_EQ(std::vector<uint8_t>(pk, pk + sizeof pk), want_pk);

  uint8_t sig[crypto_sign_BYTES];
  // Ed25519 signing has no randomness, so the signature must equal want_sig byte for byte; the
  // length output is not needed for a fixed-size detached signature.
  ASSERT_EQ(crypto_sign_detached(sig, nullptr, message, sizeof message, sk), 0);
  EXPECT_EQ(std::vector<uint8_t>(sig, sig + sizeof sig), want_sig);

  // Verifying against the expected key and signature rather than the computed ones tests
  // verification on its own.
  EXPECT_EQ(crypto_sign_verify_detached(want_sig.data(), message, sizeof message, want_pk.data()), 0);
  const uint8_t other[1] = {0x73};
  EXPECT_NE(crypto_sign_verify_detached(want_sig.data(), other, sizeof other, want_pk.data()), 0);
  std::vector<uint8_t> bad_sig = want_sig;
  // A single flipped bit inside the signature must make verification fail.
  bad_sig[10] ^= 0x40;
  EXPECT_NE(crypto_sign_verify_detached(bad_sig.data(), message, sizeof message, want_pk.data()), 0);
}

}  // namespace
}  // namespace qm
