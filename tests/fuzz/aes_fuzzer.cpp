// AES entries (WinZip AE-1, AE-2) through a whole extraction run. The input is an options byte
// and an entry's data before encryption; the target encrypts it with the password the test
// double types in, so every run passes the verifier and the decoders, the input's fence, the
// reading of the rest and the authentication code see the fuzzer's data. The options pick the
// key length, the method, AE-1 or AE-2, a damaged code, a compressed size cut or lengthened, a
// local AES field that disagrees, and a plain entry after it (read from where the code ends).
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "decode/zip_aes.h"
#include "engine/run.h"
#include "support/front_double.h"

namespace fs = std::filesystem;

namespace {

const char kPassword[] = "fuzz";

std::string scratchRoot;

void RemoveScratch() {
  std::error_code error;
  fs::current_path(fs::temp_directory_path(error), error);
  fs::remove_all(scratchRoot, error);
}

struct Scratch {
  std::string out, module;
  Scratch() {
    const char *temp = getenv("TMPDIR");
    std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/vsfx-fuzz-aes-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
      std::perror(pattern.c_str());
      abort();
    }
    scratchRoot = fs::absolute(pattern).string();
    atexit(RemoveScratch);
    out = scratchRoot + "/out";
    module = scratchRoot + "/module.zip";
    fs::create_directory(out);
    fs::current_path(out);
  }
  void Empty() const {
    std::error_code error;
    for (const auto &item : fs::directory_iterator(out, error)) fs::remove_all(item.path(), error);
  }
};

void Put16(std::string &s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string &s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// The size and CRC of what the entry's data makes: a deflated one as zlib inflates it (up to
// 1 MB); data zlib refuses gets its own length and CRC 0, which the program must refuse too.
void Plain(const std::string &data, int deflated, uint32_t *size, uint32_t *crc) {
  *size = uint32_t(data.size());
  *crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
  if (!deflated) return;
  z_stream z = {};
  static unsigned char out[1 << 20];
  if (inflateInit2(&z, -15) != Z_OK) abort();
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = out;
  z.avail_out = sizeof out;
  const int r = inflate(&z, Z_FINISH);
  if (r == Z_STREAM_END) {
    *size = uint32_t(z.total_out);
    *crc = uint32_t(crc32(0, out, uInt(z.total_out)));
  } else {
    *crc = 0;
  }
  inflateEnd(&z);
}

struct Header {
  uint32_t method, crc, compressedSize, size;
  std::string name, extra;
};

std::string Fields(const Header &h) {
  std::string s;
  Put16(s, h.method == METHOD_AES ? 51 : 20);
  Put16(s, h.method == METHOD_AES ? 1 : 0);
  Put16(s, h.method);
  Put16(s, 0);
  Put16(s, 0x5A21);
  Put32(s, h.crc);
  Put32(s, h.compressedSize);
  Put32(s, h.size);
  Put16(s, uint32_t(h.name.size()));
  Put16(s, uint32_t(h.extra.size()));
  return s;
}

std::string AesExtra(int version, int strength, int method) {
  std::string s;
  Put16(s, ZIP_AES_EXTRA_ID);
  Put16(s, 7);
  Put16(s, uint32_t(version));
  s += "AE";
  s += char(strength);
  Put16(s, uint32_t(method));
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const Scratch scratch;
  if (size < 2) return 0;
  const uint8_t options = data[0], amount = data[1];
  const std::string payload(reinterpret_cast<const char *>(data + 2), size - 2);
  const int strength = (options & 3) ? (options & 3) : 1;
  const int deflated = (options >> 2) & 1;
  const int version = (options & 8) ? 1 : 2;

  uint8_t salt[16];
  for (int i = 0; i < 16; i++) salt[i] = uint8_t(0xA0 + i);
  const uint32_t saltSize = ZipAesSaltSize(strength);
  ZipAesCipher cipher;
  uint8_t verifier[ZIP_AES_VERIFIER_SIZE], code[ZIP_AES_MAC_SIZE];
  ZipAesStart(&cipher, reinterpret_cast<const uint8_t *>(kPassword), sizeof kPassword - 1, salt, strength, verifier);
  std::string encrypted = payload;
  ZipAesEncrypt(&cipher, reinterpret_cast<uint8_t *>(&encrypted[0]), uint32_t(encrypted.size()));
  ZipAesFinish(&cipher, code);
  if (options & 0x10) code[amount % ZIP_AES_MAC_SIZE] ^= uint8_t(1 << (amount % 8));
  const std::string body = std::string(reinterpret_cast<const char *>(salt), saltSize) +
                           std::string(reinterpret_cast<const char *>(verifier), 2) + encrypted +
                           std::string(reinterpret_cast<const char *>(code), ZIP_AES_MAC_SIZE);

  Header aes;
  aes.method = METHOD_AES;
  Plain(payload, deflated, &aes.size, &aes.crc);
  if (version == 2) aes.crc = 0;
  aes.compressedSize = uint32_t(body.size());
  if (options & 0x20) aes.compressedSize = amount & 0x80 ? aes.compressedSize + (amount & 0x7F) : (aes.compressedSize > amount ? aes.compressedSize - amount : 0);
  aes.name = "secret.bin";
  aes.extra = AesExtra(version, strength, deflated ? 8 : 0);
  Header local = aes;
  if (options & 0x40) local.extra = AesExtra(version, amount % 4, amount & 1 ? 8 : 0);

  std::string archive = "PK\3\4" + Fields(local) + local.name + local.extra + body;
  std::string central = "PK\1\2" + std::string("\x14\x03", 2) + Fields(aes);
  Put16(central, 0);
  Put16(central, 0);
  Put16(central, 0);
  Put32(central, 0100644u << 16);
  Put32(central, 0);
  central += aes.name + aes.extra;
  int entries = 1;
  if (options & 0x80) {  // a plain entry after the code
    Header plain = {0, uint32_t(crc32(0, reinterpret_cast<const Bytef *>("after"), 5)), 5, 5, "after.txt", ""};
    const uint32_t offset = uint32_t(archive.size());
    archive += "PK\3\4" + Fields(plain) + plain.name + "after";
    central += "PK\1\2" + std::string("\x14\x03", 2) + Fields(plain);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0100644u << 16);
    Put32(central, offset);
    central += plain.name;
    entries++;
  }
  const uint32_t directory = uint32_t(archive.size());
  archive += central + "PK\5\6";
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, uint32_t(entries));
  Put16(archive, uint32_t(entries));
  Put32(archive, uint32_t(central.size()));
  Put32(archive, directory);
  Put16(archive, 0);

  FILE *file = std::fopen(scratch.module.c_str(), "wb");
  if (!file || std::fwrite(archive.data(), 1, archive.size(), file) != archive.size() || std::fclose(file) != 0) {
    std::perror(scratch.module.c_str());
    abort();
  }
  ResetFrontAndApp();
  g_front.passwords.push_back(kPassword);
  ResetRun(&g_run, &g_runOptions);
  g_run.archivePath = scratch.module.c_str();
  RunExtraction(&g_run);
  // What the run kept must be whole: AES data that was changed is never kept.
  if ((options & 0x10) && fs::exists(scratch.out + "/secret.bin")) {
    std::fprintf(stderr, "an AES entry with a damaged code was kept\n");
    abort();
  }
  scratch.Empty();
  return 0;
}
