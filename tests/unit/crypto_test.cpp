// The portable crypto against the published known answers: AES (FIPS-197 appendix C), SHA-1
// (RFC 3174's messages), HMAC-SHA1 (RFC 2202), PBKDF2-HMAC-SHA1 (RFC 6070), each with the
// processor's instructions and with the portable code; then WinZip AES encrypted and decrypted
// again in pieces of every awkward size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/aes.h"
#include "decode/aes_tables.h"
#include "decode/hmac_sha1.h"
#include "decode/pbkdf2_sha1.h"
#include "decode/sha1.h"
#include "decode/sha1_blocks.h"
#include "decode/zip_aes.h"

namespace {

// Reads two hex digits at a time. A final odd digit is dropped by the i + 1 bound, and a pair that
// is not hex makes std::stoul throw, which fails the test.
std::vector<uint8_t> FromHex(const std::string &hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Uses lower-case digits, high nibble first, so results compare directly with the lower-case
// expected strings below.
std::string ToHex(const uint8_t *data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; i++) text += {digits[data[i] >> 4], digits[data[i] & 15]};
  return text;
}

// The pointer points into s itself, so it is valid only while s lives and is unchanged. Every call
// here passes a string that outlives the call.
const uint8_t *Bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// Every case runs with the processor's AES and SHA instructions allowed (where it has them)
// and with the portable code only.
class Crypto : public testing::TestWithParam<bool> {
 protected:
  // Both switches are process-wide, so the parameter picks the path for every case. True forces
  // the portable AES and SHA-1 code; false lets the processor's instructions be used.
  void SetUp() override {
    UseAesTablesOnly(GetParam());
    UseSha1PortableOnly(GetParam());
  }
  // Setting both back to false keeps a PortableOnly run from carrying over into tests that run
  // after it.
  void TearDown() override {
    UseAesTablesOnly(false);
    UseSha1PortableOnly(false);
  }
};

TEST_P(Crypto, AesMatchesTheStandardsExamples) {
  struct Case {
    const char *key, *cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  const std::vector<uint8_t> plain = FromHex("00112233445566778899aabbccddeeff");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    const std::vector<uint8_t> key = FromHex(c.key);
    AesKey k;
    AesExpandKey(&k, key.data(), uint32_t(key.size()));
    // The round count follows the key length: 16 bytes give 10 rounds, 24 give 12 and 32 give 14.
    EXPECT_EQ(k.rounds, key.size() / 4 + 6);
    uint8_t out[16];
    AesEncryptBlock(&k, plain.data(), out);
    EXPECT_EQ(ToHex(out, 16), c.cipher);
  }
}

TEST_P(Crypto, Sha1MatchesTheKnownDigests) {
  struct Case {
    std::string message;
    const char *digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message.substr(0, 20));
    // In one piece, and in pieces of 1, 63, 64 and 65 bytes: every way a block is filled.
    for (size_t piece : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65)}) {
      Sha1 s;
      Sha1Start(&s);
      // Piece 0 stands for one Sha1Add of the whole message, even when the message is empty and
      // the size passed is 0.
      if (!piece) {
        Sha1Add(&s, Bytes(c.message), uint32_t(c.message.size()));
      } else {
        // For the empty message this loop never runs, so Sha1Finish works on a state that had no
        // Add. The last piece is cut short by std::min: 1,000,000 bytes in pieces of 63 end after
        // 15,873 full pieces with a piece of 1 byte.
        for (size_t at = 0; at < c.message.size(); at += piece) {
          size_t n = std::min(piece, c.message.size() - at);
          Sha1Add(&s, Bytes(c.message) + at, uint32_t(n));
        }
      }
      uint8_t digest[20];
      Sha1Finish(&s, digest);
      EXPECT_EQ(ToHex(digest, 20), c.digest) << "pieces of " << piece;
    }
  }
}

TEST_P(Crypto, HmacSha1MatchesRfc2202) {
  struct Case {
    std::vector<uint8_t> key;
    std::string data;
    const char *mac;
  } cases[] = {
      {std::vector<uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::vector<uint8_t>(20, 0xaa), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::vector<uint8_t>(20, 0x0c), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::vector<uint8_t>(80, 0xaa),
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  // Keys run from 4 bytes to 80, so keys both within and beyond one 64-byte block are hashed. The
  // data always goes in as a single HmacSha1Add.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.data.substr(0, 20));
    HmacSha1 h;
    HmacSha1Start(&h, c.key.data(), uint32_t(c.key.size()));
    HmacSha1Add(&h, Bytes(c.data), uint32_t(c.data.size()));
    uint8_t mac[20];
    HmacSha1Finish(&h, mac);
    EXPECT_EQ(ToHex(mac, 20), c.mac);
  }
}

// RFC 6070's vectors, less the one of 16,777,216 iterations.
TEST_P(Crypto, Pbkdf2Sha1MatchesRfc6070) {
  struct Case {
    std::string password, salt;
    uint32_t iterations;
    const char *key;
  } cases[] = {
      {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  // The last case's password and salt each hold a zero byte, kept by building them with explicit
  // lengths. Sizes come from size(), never from a terminator.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.password + " " + std::to_string(c.iterations));
    // The output length is half the expected digit count: 40 digits ask for 20 bytes, 50 for 25
    // and 32 for 16. This also checks lengths that are not a whole number of 20-byte blocks.
    std::vector<uint8_t> key(std::string(c.key).size() / 2);
    Pbkdf2Sha1(Bytes(c.password), uint32_t(c.password.size()), Bytes(c.salt), uint32_t(c.salt.size()),
               c.iterations, key.data(), uint32_t(key.size()));
    EXPECT_EQ(ToHex(key.data(), key.size()), c.key);
  }
}

// Encrypting with one cipher and decrypting with another, each fed in its own pieces (cutting
// keystream blocks anywhere), gives the text back, equal verifiers and equal codes; a wrong
// password gives another verifier and another code.
TEST_P(Crypto, WinZipAesDecryptsWhatItEncrypts) {
  const std::string password = "correct horse";
  std::string text;
  // Each byte is i * 7 + i / 13 truncated to a char, a fixed text that changes from byte to byte;
  // the first three are 0, 7 and 14.
  for (int i = 0; i < 5000; i++) text += char(i * 7 + i / 13);
  for (int strength = 1; strength <= 3; strength++) {
    // Strengths 1, 2 and 3 give salts of 8, 12 and 16 bytes and, in the trace text, AES-128, -192
    // and -256.
    const uint32_t saltSize = ZipAesSaltSize(strength);
    ASSERT_EQ(saltSize, uint32_t(4 + 4 * strength));
    std::vector<uint8_t> salt(saltSize);
    for (uint32_t i = 0; i < saltSize; i++) salt[i] = uint8_t(0x40 + i * strength);
    for (size_t length : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(129), size_t(5000)}) {
      for (size_t piece : {size_t(1), size_t(7), size_t(16), size_t(100), size_t(5000)}) {
        SCOPED_TRACE("AES-" + std::to_string(64 + 64 * strength) + ", " + std::to_string(length) +
                     " bytes in pieces of " + std::to_string(piece));
        std::vector<uint8_t> data(text.begin(), text.begin() + length);
        ZipAesCipher writer, reader;
        uint8_t writerVerifier[2], readerVerifier[2], writerCode[10], readerCode[10];
        ZipAesStart(&writer, Bytes(password), uint32_t(password.size()), salt.data(), strength, writerVerifier);
        // The writer always works in 113-byte pieces (7 blocks and 1 byte), while the reader uses
        // piece. The two therefore cut the 16-byte keystream blocks at different places.
        for (size_t at = 0; at < length; at += 113) ZipAesEncrypt(&writer, data.data() + at, uint32_t(std::min<size_t>(113, length - at)));
        ZipAesFinish(&writer, writerCode);
        // The check starts at 16 bytes. An empty text equals itself either way, and a very short
        // one can come out unchanged by chance.
        if (length >= 16) {
          EXPECT_FALSE(std::string(data.begin(), data.end()) == text.substr(0, length)) << "not encrypted";
        }
        ZipAesStart(&reader, Bytes(password), uint32_t(password.size()), salt.data(), strength, readerVerifier);
        for (size_t at = 0; at < length; at += piece) ZipAesDecrypt(&reader, data.data() + at, uint32_t(std::min(piece, length - at)));
        ZipAesFinish(&reader, readerCode);
        EXPECT_TRUE(std::string(data.begin(), data.end()) == text.substr(0, length)) << "not decrypted";
        EXPECT_EQ(ToHex(writerVerifier, 2), ToHex(readerVerifier, 2));
        EXPECT_EQ(ToHex(writerCode, 10), ToHex(readerCode, 10));
      }
    }
    ZipAesCipher right, wrong;
    uint8_t rightVerifier[2], wrongVerifier[2], rightCode[10], wrongCode[10];
    ZipAesStart(&right, Bytes(password), uint32_t(password.size()), salt.data(), strength, rightVerifier);
    // The wrong password has the same length, 13 bytes, and differs from the right one only in its
    // last letter.
    ZipAesStart(&wrong, Bytes(std::string("correct horsf")), 13, salt.data(), strength, wrongVerifier);
    std::vector<uint8_t> a(text.begin(), text.begin() + 100), b = a;
    ZipAesDecrypt(&right, a.data(), 100);
    ZipAesDecrypt(&wrong, b.data(), 100);
    ZipAesFinish(&right, rightCode);
    ZipAesFinish(&wrong, wrongCode);
    EXPECT_NE(ToHex(rightVerifier, 2) + ToHex(rightCode, 10), ToHex(wrongVerifier, 2) + ToHex(wrongCode, 10));
    // a and b started equal, so differing after decryption shows that the two passwords gave
    // different keystreams.
    EXPECT_NE(a, b);
  }
  // Strengths outside 1 to 3 give a salt size of 0.
  EXPECT_EQ(ZipAesSaltSize(0), 0u);
  EXPECT_EQ(ZipAesSaltSize(4), 0u);
}

// The counter and keystream against a second computation from the standard's primitives: the
// keys from PBKDF2, then block i of keystream = AES(key, i as 16 bytes little-endian).
TEST_P(Crypto, WinZipAesKeystreamIsTheCounterEncrypted) {
  const std::string password = "pw";
  const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t derived[66];
  // For strength 3, the 66 bytes split as the lines below use them: 32 for the AES key, the next
  // 32 at derived + 32 for the HMAC key, and 2 at derived + 64 for the verifier.
  Pbkdf2Sha1(Bytes(password), 2, salt, 16, 1000, derived, 66);
  AesKey key;
  AesExpandKey(&key, derived, 32);
  std::vector<uint8_t> expected(16 * 300);
  for (uint32_t i = 0; i < 300; i++) {
    // The counter starts at 1, and only its two low bytes are set. With 300 blocks, i = 255 gives
    // counter 256, bytes 0 and 1, which checks the carry into the second byte.
    uint8_t counter[16] = {uint8_t(i + 1), uint8_t((i + 1) >> 8)};
    AesEncryptBlock(&key, counter, expected.data() + 16 * i);
  }
  HmacSha1 h;
  HmacSha1Start(&h, derived + 32, 32);
  // The code is this HMAC over the ciphertext, here the keystream itself, cut to its first 10
  // bytes by the comparison at the end.
  HmacSha1Add(&h, expected.data(), uint32_t(expected.size()));
  uint8_t mac[20];
  HmacSha1Finish(&h, mac);

  ZipAesCipher c;
  uint8_t verifier[2], code[10];
  ZipAesStart(&c, Bytes(password), 2, salt, 3, verifier);
  EXPECT_EQ(ToHex(verifier, 2), ToHex(derived + 64, 2));
  // Zeros encrypt to the keystream itself, so the result can be compared with expected. The 5-byte
  // first piece leaves the first block partly used when the rest arrives.
  std::vector<uint8_t> zeros(expected.size());
  ZipAesEncrypt(&c, zeros.data(), 5);
  ZipAesEncrypt(&c, zeros.data() + 5, uint32_t(zeros.size() - 5));
  ZipAesFinish(&c, code);
  EXPECT_TRUE(zeros == expected) << "another keystream";
  EXPECT_EQ(ToHex(code, 10), ToHex(mac, 10));
}

INSTANTIATE_TEST_SUITE_P(Paths, Crypto, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                           // The suffix names which path each instantiated run took, so a failure
                           // report shows it.
                           return info.param ? std::string("PortableOnly") : std::string("ProcessorInstructions");
                         });

}  // namespace
