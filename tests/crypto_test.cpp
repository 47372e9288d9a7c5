// The crypto layer against published vectors: RFC 8439's AEAD (also sealed in
// place), RFC 8032's Ed25519, FIPS 180's SHA-512 and SHA-256 "abc"; and a failed open
// leaves nothing decrypted behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/crypto.h"
#include "tests/net_fixtures.h"

namespace qm::crypto_test {
namespace {

using test::from_hex;

// Builds the AEAD key as a vector so the tamper cases below can copy it and flip one byte of their
// own copy.
std::vector<uint8_t> rfc_key() {
  const auto key = test::counting_bytes<32>(0x80);
  return std::vector<uint8_t>(key.begin(), key.end());
}
const std::vector<uint8_t> RFC_NONCE = from_hex("070000004041424344454647");
const std::vector<uint8_t> RFC_AD = from_hex("50515253c0c1c2c3c4c5c6c7");
const std::string RFC_TEXT =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
    "future, sunscreen would be it.";
// The expected cipher text is exactly as long as RFC_TEXT: the seal adds no bytes to the message
// and writes the tag to a separate array.
const std::vector<uint8_t> RFC_CIPHER = from_hex(
    "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d6"
    "3dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b36"
    "92ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
    "3ff4def08e4b7a9de576d26586cec64b6116");
// The tag is 16 bytes, so the tag comparisons below only pass when TAG_BYTES is 16.
const std::vector<uint8_t> RFC_TAG = from_hex("1ae10b594f09e26a7e902ecbd0600691");

TEST(Crypto, AeadMatchesRfc8439) {
  const std::vector<uint8_t> key = rfc_key();
  const auto* plain = reinterpret_cast<const uint8_t*>(RFC_TEXT.data());
  // Sized to the plain text alone, because aead_seal returns the tag through its own pointer
  // rather than appending it.
  std::vector<uint8_t> cipher(RFC_TEXT.size());
  uint8_t tag[TAG_BYTES];
  aead_seal(cipher.data(), tag, key.data(), RFC_NONCE.data(), RFC_AD.data(), RFC_AD.size(), plain, RFC_TEXT.size());
  EXPECT_EQ(cipher, RFC_CIPHER);
  EXPECT_EQ(std::vector<uint8_t>(tag, tag + TAG_BYTES), RFC_TAG);

  // Opening with the tag just produced must succeed and give back the exact text.
  std::vector<uint8_t> opened(cipher.size());
  ASSERT_TRUE(aead_open(opened.data(), tag, key.data(), RFC_NONCE.data(), RFC_AD.data(), RFC_AD.size(),
                        cipher.data(), cipher.size()));
  EXPECT_EQ(std::string(opened.begin(), opened.end()), RFC_TEXT);

  // In place: one buffer is the plain text, then the cipher text, then the plain text again.
  std::vector<uint8_t> buf(RFC_TEXT.begin(), RFC_TEXT.end());
  // The same pointer as output and input: the in-place result must match the cipher text sealed
  // into a separate buffer above.
  aead_seal(buf.data(), tag, key.data(), RFC_NONCE.data(), RFC_AD.data(), RFC_AD.size(), buf.data(), buf.size());
  EXPECT_EQ(buf, RFC_CIPHER);
  ASSERT_TRUE(
      aead_open(buf.data(), tag, key.data(), RFC_NONCE.data(), RFC_AD.data(), RFC_AD.size(), buf.data(), buf.size()));
  EXPECT_EQ(std::string(buf.begin(), buf.end()), RFC_TEXT);
}

TEST(Crypto, FailedOpenLeavesZeros) {
  const std::vector<uint8_t> key = rfc_key();
  struct Case {
    const char* what;
    // SIZE_MAX in a field leaves that input intact; each case below sets exactly one byte index,
    // so each case tampers with one input only.
    size_t tag_byte = SIZE_MAX, ad_byte = SIZE_MAX, cipher_byte = SIZE_MAX, key_byte = SIZE_MAX;
    bool in_place = false;
  };
  const Case cases[] = {
      {"tag", 15},
      {"tag, first byte", 0},
      {"associated data", SIZE_MAX, 11},
      {"cipher text", SIZE_MAX, SIZE_MAX, 40},
      {"cipher text in place", SIZE_MAX, SIZE_MAX, 0, SIZE_MAX, true},
      {"other key", SIZE_MAX, SIZE_MAX, SIZE_MAX, 31},
  };
  for (const Case& c : cases) {
    // Fresh copies on every pass, so one case's flipped byte never carries into the next case.
    std::vector<uint8_t> cipher = RFC_CIPHER, tag = RFC_TAG, ad = RFC_AD, k = key;
    if (c.tag_byte != SIZE_MAX) tag[c.tag_byte] ^= 0x80;
    if (c.ad_byte != SIZE_MAX) ad[c.ad_byte] ^= 0x01;
    if (c.cipher_byte != SIZE_MAX) cipher[c.cipher_byte] ^= 0x04;
    if (c.key_byte != SIZE_MAX) k[c.key_byte] ^= 0x10;
    // Prefilled with 0xEE so the zero check proves aead_open wrote zeros rather than leaving the
    // buffer as it was; in the in-place case the target is the cipher text itself, which must be
    // zeroed too.
    std::vector<uint8_t> out(cipher.size(), 0xEE);
    uint8_t* target = c.in_place ? cipher.data() : out.data();
    EXPECT_FALSE(aead_open(target, tag.data(), k.data(), RFC_NONCE.data(), ad.data(), ad.size(), cipher.data(),
                           cipher.size()))
        << c.what;
    // ASSERT_EQ returns from the test at the first nonzero byte, so the later cases then don't
    // run.
    for (size_t i = 0; i < cipher.size(); ++i) ASSERT_EQ(target[i], 0) << c.what << " byte " << i;
  }

  // An empty message still authenticates its associated data.
  uint8_t tag[TAG_BYTES];
  // With zero length both text pointers are null; the tag then covers the associated data only,
  // which is why flipping one of its bytes must fail the open.
  aead_seal(nullptr, tag, key.data(), RFC_NONCE.data(), RFC_AD.data(), RFC_AD.size(), nullptr, 0);
  EXPECT_TRUE(aead_open(nullptr, tag, key.data(), RFC_NONCE.data(), RFC_AD.data(), RFC_AD.size(), nullptr, 0));
  std::vector<uint8_t> ad = RFC_AD;
  ad[0] ^= 1;
  EXPECT_FALSE(aead_open(nullptr, tag, key.data(), RFC_NONCE.data(), ad.data(), ad.size(), nullptr, 0));
}

TEST(Crypto, NonceForms) {
  uint8_t nonce[NONCE_BYTES];
  // The sequence 0x0102030405060708 gives four zero bytes, then the sequence low byte first (08 07
  // ... 01).
  nonce_from_sequence(0x0102030405060708ull, nonce);
  EXPECT_EQ(std::vector<uint8_t>(nonce, nonce + NONCE_BYTES), from_hex("000000000807060504030201"));
  const uint8_t random8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A random nonce is four 0xff bytes, then the eight given bytes in order; the differing prefix
  // keeps it from ever equalling a sequence nonce.
  nonce_from_random(random8, nonce);
  EXPECT_EQ(std::vector<uint8_t>(nonce, nonce + NONCE_BYTES), from_hex("ffffffff0102030405060708"));
}

TEST(Crypto, Ed25519MatchesRfc8032) {
  struct Case {
    const char* what;
    const char* seed;
    const char* public_key;
    std::vector<uint8_t> message;
    const char* signature;
  };
  const Case cases[] = {
      {"test 1, empty message", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", {},
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"test 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", {0x72},
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> seed = from_hex(c.seed), want_pk = from_hex(c.public_key), want_sig = from_hex(c.signature);
    // The empty message is passed as nullptr, so sign and verify are run with a null pointer and
    // zero length.
    const uint8_t* message = c.message.empty() ? nullptr : c.message.data();
    uint8_t pk[ED25519_PUBLIC_BYTES], sig[ED25519_SIGNATURE_BYTES];
    ed25519_public_key(seed.data(), pk);
    EXPECT_EQ(std::vector<uint8_t>(pk, pk + sizeof pk), want_pk) << c.what;
    ed25519_sign(seed.data(), message, c.message.size(), sig);
    EXPECT_EQ(std::vector<uint8_t>(sig, sig + sizeof sig), want_sig) << c.what;
    // Verifies the expected key and signature rather than the computed ones, so verification is
    // checked apart from key derivation and signing.
    EXPECT_TRUE(ed25519_verify(want_sig.data(), want_pk.data(), message, c.message.size())) << c.what;

    std::vector<uint8_t> bad = want_sig;
    bad[7] ^= 0x02;
    // One flipped bit in byte 7 of the signature must make verification fail.
    EXPECT_FALSE(ed25519_verify(bad.data(), want_pk.data(), message, c.message.size())) << c.what;
    const uint8_t other[1] = {0x73};
    // For test 2 the message 0x73 differs from 0x72 by one bit; for test 1 it is a one-byte
    // message against the empty message's signature.
    EXPECT_FALSE(ed25519_verify(want_sig.data(), want_pk.data(), other, 1)) << c.what;
  }
  // A null message with a length is still the empty message.
  const std::vector<uint8_t> pk = from_hex(cases[0].public_key), sig = from_hex(cases[0].signature);
  // The length 5 is ignored when the pointer is null: the empty message's signature must still
  // verify.
  EXPECT_TRUE(ed25519_verify(sig.data(), pk.data(), nullptr, 5));
}

TEST(Crypto, Sha512MatchesFips) {
  const std::string want =
      "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
      "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";
  const uint8_t abc[3] = {'a', 'b', 'c'};
  uint8_t digest[SHA512_BYTES];
  sha512(abc, 3, digest);
  EXPECT_EQ(sha512_hex(digest), want);

  // Splits 0 and 3 make the first or last add empty, and the null zero-length add in between must
  // change nothing.
  for (size_t split = 0; split <= 3; ++split) {
    Sha512 ctx;
    sha512_start(ctx);
    sha512_add(ctx, abc, split);
    sha512_add(ctx, nullptr, 0);
    sha512_add(ctx, abc + split, 3 - split);
    // Cleared so a digest left by the previous call can't pass for this one.
    std::memset(digest, 0, sizeof digest);
    sha512_finish(ctx, digest);
    EXPECT_EQ(sha512_hex(digest), want) << "split at " << split;
  }

  // The empty message, through a null pointer.
  sha512(nullptr, 10, digest);
  // The length 10 is ignored for a null pointer; only the first 16 hex digits of the empty
  // message's digest are compared.
  EXPECT_EQ(sha512_hex(digest).substr(0, 16), "cf83e1357eefb8bd");
  // Only the first byte is 0xAB and the rest are zero: the hex must be 128 lower-case digits, two
  // per byte, keeping the leading zero of each.
  uint8_t ab[SHA512_BYTES] = {0xAB};
  const std::string hex = sha512_hex(ab);
  EXPECT_EQ(hex.size(), 128u);
  EXPECT_EQ(hex.substr(0, 4), "ab00");
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Crypto, Sha256MatchesFips) {
  const uint8_t abc[3] = {'a', 'b', 'c'};
  uint8_t digest[SHA256_BYTES];
  sha256(abc, 3, digest);
  EXPECT_EQ(sha256_hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // As with SHA-512, a null pointer hashes as the empty message whatever the length.
  sha256(nullptr, 4, digest);
  EXPECT_EQ(sha256_hex(digest), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Crypto, WipeZeroes) {
  uint8_t secret[40];
  std::memset(secret, 0x5A, sizeof secret);
  secret_wipe(secret, sizeof secret);
  // Every one of the 40 bytes must be zero after the wipe.
  for (const uint8_t b : secret) EXPECT_EQ(b, 0);
  secret_wipe(nullptr, 4);  // nothing to wipe is no fault
}

}  // namespace
}  // namespace qm::crypto_test
