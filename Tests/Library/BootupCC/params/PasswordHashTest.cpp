// The password hash: PBKDF2 over the salt text, the salt's generator and
// its entropy source, the hex encoding.
#include <gtest/gtest.h>

#include <string>

#include "ParamsTestSupport.h"
#include "params/PasswordHash.h"

namespace paramtest {
namespace {

// hashlib.pbkdf2_hmac('sha256', b'RouterBoot#860',
//   b'00112233445566778899aabbccddeeff', 10000, 128).hex()[:255]
constexpr const char *kKnownHash =
    "e4e0e6f7f873830466c8a351ef1dace2d2bca34b43496d760911740bcdd59eea93712552693854ea540354983902b4185c5d592940c"
    "2055f6c5aa8554cdaa20c645685cb9ee174bfb94fce7cc495ac207c9c0f4d6b3f1c6e5b8098e1f8e57242a7b4e881d257e63de880f"
    "bcbed2ddd476838e3e2613ad527fbc77dd593f5823";

using PasswordHashTest = ParamsTest;

TEST_F(PasswordHashTest, AFixedSaltTextGivesTheKnownPbkdf2Output) {
  char hash[257] = {};
  const char salt[] = "00112233445566778899aabbccddeeff";
  // The password is 14 bytes, the salt is its 32-character text, up to 256 hash characters are
  // asked for, and 10000 iterations are run.
  ASSERT_EQ(PasswordHashFromSalt(reinterpret_cast<const UINT8 *>(SYS_PARAM_DEFAULT_PASSWORD), 14, salt, 32, hash, 256,
                                 10000),
            0);
  // kKnownHash holds 255 characters, so only that many are compared.
  hash[255] = '\0';  // as the parameter area stores it
  EXPECT_EQ(std::string(hash), kKnownHash);
}

TEST_F(PasswordHashTest, TwoHashesOfOnePasswordDrawDifferentSalts) {
  char salt1[32], salt2[32], hash1[256], hash2[256];
  const UINT8 *pw = reinterpret_cast<const UINT8 *>(SYS_PARAM_DEFAULT_PASSWORD);
  ASSERT_EQ(CreatePasswordHash(pw, 14, salt1, 32, hash1, 256, 10000), 0);
  ASSERT_EQ(CreatePasswordHash(pw, 14, salt2, 32, hash2, 256, 10000), 0);
  // Each salt is 32 characters with no terminator, so it is compared by length and not as a C
  // string.
  EXPECT_NE(std::string(salt1, 32), std::string(salt2, 32));
  EXPECT_NE(std::string(hash1, 255), std::string(hash2, 255));
  // Each generator starts reading the seed at its beginning (this library
  // version asks for 32 + 16 bytes at instantiation, 32 per reseed).
  const std::string first = "in hmac_drbg_self_test_entropy, len is 32, test_offset is 0\n";
  size_t at = Console().find(first);
  ASSERT_NE(at, std::string::npos) << Console();
  // The same trace line must appear a second time after the first, which means each of the two
  // hashes started its generator at seed offset 0.
  EXPECT_NE(Console().find(first, at + 1), std::string::npos) << Console();
}

TEST_F(PasswordHashTest, TheEntropySourceNeverReadsPastTheSeed) {
  PASSWORD_ENTROPY entropy;
  for (uint32_t i = 0; i < PASSWORD_SEED_SIZE; ++i) entropy.aucSeed[i] = uint8_t(0xA0 + i);
  struct {
    uint32_t position;
    size_t length;
    uint32_t from;  // where in the seed the output starts
  } const cases[] = {{0, 48, 0}, {0, 32, 0}, {3, 32, 3}, {4, 32, 0}, {35, 1, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + "+" + std::to_string(c.length));
    entropy.ulPosition = c.position;
    // One extra byte of 0x5C sits behind the requested length, and it must survive the call.
    std::vector<uint8_t> out(c.length + 1, 0x5C);
    ASSERT_EQ(PasswordEntropySource(&entropy, out.data(), c.length), 0);
    // Only the bytes that fit between from and the end of the seed are compared. For example,
    // length 48 from 0 checks min(48, PASSWORD_SEED_SIZE) bytes.
    size_t fromSeed = std::min<size_t>(c.length, PASSWORD_SEED_SIZE - c.from);
    for (size_t i = 0; i < fromSeed; ++i) ASSERT_EQ(out[i], uint8_t(0xA0 + c.from + i)) << i;
    EXPECT_EQ(out[c.length], 0x5C);
    EXPECT_EQ(entropy.ulPosition, c.from + 1);
  }
}

TEST_F(PasswordHashTest, HexEncodingIsLowerCaseAndRefusesAShortOutput) {
  const uint8_t bytes[] = {0x00, 0x9F, 0xA5, 0xFF};
  char out[9];
  std::memset(out, '#', sizeof(out));
  // Four bytes need eight hex characters, so a length of 7 is refused and the buffer is left
  // untouched.
  EXPECT_EQ(HexEncode(bytes, 4, out, 7), -1);
  EXPECT_EQ(std::string(out, 9), "#########");
  EXPECT_NE(Console().find("length is too short\n"), std::string::npos);
  ASSERT_EQ(HexEncode(bytes, 4, out, 8), 0);
  // No terminator is written: the ninth byte still holds '#'.
  EXPECT_EQ(std::string(out, 9), "009fa5ff#");
}

}  // namespace
}  // namespace paramtest
