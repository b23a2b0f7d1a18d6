// Zips a folder the way the stub reads it best: names in code page 437 with host system 0,
// deflated with zlib (stored where that is smaller), DOS times in local time, folders, the
// read-only attribute, and traditional encryption with the project's own cipher.
#include <sys/stat.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "decode/decrypt.h"
#include "engine/session.h"
#include "maker.h"
#include "output/write_entry.h"

namespace fs = std::filesystem;

namespace {

void Put16(std::string &b, uint32_t v) {
  b += char(v & 0xFF);
  b += char((v >> 8) & 0xFF);
}
void Put32(std::string &b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

struct DosTime {
  uint16_t date, time;
};

DosTime ToDosTime(time_t when) {
  struct tm t;
  localtime_r(&when, &t);
  if (t.tm_year < 80) return {uint16_t((0 << 9) | (1 << 5) | 1), 0};  // before 1980: 1980-01-01
  if (t.tm_year > 207) t.tm_year = 207;
  return {uint16_t(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday),
          uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2))};
}

std::string RawDeflate(const std::string &data) {
  z_stream z = {};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw MakerError("zlib could not start");
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef *>(&out[0]);
  z.avail_out = uInt(out.size());
  int status = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw MakerError("zlib could not compress");
  out.resize(z.total_out);
  return out;
}

std::string RandomBytes(size_t count) {
  std::ifstream random("/dev/urandom", std::ios::binary);
  std::string bytes(count, '\0');
  random.read(&bytes[0], std::streamsize(count));
  if (!random) throw MakerError("cannot read /dev/urandom for the encryption header");
  return bytes;
}

// The UTF-8 text in Latin-1, or empty where a character has no Latin-1 byte.
std::string Utf8ToLatin1(const std::string &text) {
  std::string latin;
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      latin += char(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
      latin += char(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    } else {
      return "";
    }
  }
  return latin;
}

// A stub tries the password as typed before its code page 437 form (the key): the UTF-8
// text on Linux and, on a Western Windows, the ANSI text, which is Latin-1 for these
// characters. A form that differs from the key still passes one header check in 256, and
// the stub would then take it and report a CRC error, so the maker draws such headers again.
std::vector<std::string> FormsTriedBeforeKey(const std::string &password, const std::string &key) {
  std::vector<std::string> forms;
  for (const std::string &form : {password, Utf8ToLatin1(password)})
    if (!form.empty() && form != key && std::find(forms.begin(), forms.end(), form) == forms.end())
      forms.push_back(form);
  return forms;
}

uint8_t *BytesOf(std::string &text) { return reinterpret_cast<uint8_t *>(&text[0]); }

// Eleven random bytes and the check byte, the CRC's high byte, as plain text.
std::string EncryptionHeader(char check, const std::string &key, const std::vector<std::string> &otherForms) {
  for (int attempt = 0; attempt < 256; attempt++) {
    std::string plain = RandomBytes(11) + check;
    std::string encrypted = plain;
    SeedKeys(key.c_str());
    EncryptBytes(BytesOf(encrypted), int32_t(encrypted.size()));
    bool passes = false;
    for (const std::string &form : otherForms) {
      std::string tried = encrypted;
      SeedKeys(form.c_str());
      DecryptBytes(BytesOf(tried), int32_t(tried.size()));
      passes = passes || tried.back() == check;
    }
    if (!passes) return plain;
  }
  throw MakerError("cannot draw an encryption header that only the password opens");
}

// The entry name as stored: relative, slash-separated, in code page 437.
std::string StoredName(const fs::path &relative, bool isFolder) {
  std::string name = relative.generic_string();
  if (isFolder) name += '/';
  std::string stored = Utf8ToCp437(name, "the name");
  if (stored.size() > 259)
    throw MakerError("the name \"" + name + "\" is longer than the stub's 259 characters");
  return stored;
}

}  // namespace

Archive ZipFolder(const std::string &folder, const MakerOptions &options) {
  std::vector<fs::path> items;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status))
      throw MakerError("\"" + it->path().string() + "\" is a symbolic link, which the stub cannot make");
    if (!fs::is_regular_file(status) && !fs::is_directory(status))
      throw MakerError("\"" + it->path().string() + "\" is neither a file nor a folder");
    items.push_back(it->path());
  }
  if (error) throw MakerError("cannot read the folder " + folder + ": " + error.message());
  std::sort(items.begin(), items.end());

  g_session.crcTable = GetCrcTable();
  // The key is the password in code page 437: the one form that both stubs try, the
  // Windows one as the OEM form of what is typed, the Linux one as the UTF-8 text converted.
  std::string key = options.hasPassword ? Utf8ToCp437(options.password, "the password") : "";
  std::vector<std::string> otherForms = FormsTriedBeforeKey(options.password, key);
  Archive archive;
  std::string central;
  for (const fs::path &item : items) {
    struct stat st;
    if (lstat(item.c_str(), &st) != 0) throw MakerError("cannot read " + item.string());
    bool isFolder = S_ISDIR(st.st_mode);
    fs::path relative = item.lexically_relative(folder);
    std::string name = StoredName(relative, isFolder);
    DosTime when = ToDosTime(st.st_mtime);
    uint32_t attributes = isFolder ? 0x10 : 0x20;
    if (!(st.st_mode & S_IWUSR)) attributes |= 0x01;

    std::string data, payload;
    uint32_t crc = 0;
    uint16_t method = 0, flags = 0;
    if (!isFolder) {
      if (uint64_t(st.st_size) >= 0x7FFFFFFF)
        throw MakerError("\"" + item.string() + "\" is 2 GB or larger, too large for the stub");
      data = ReadFileBytes(item.string());
      crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
      payload = RawDeflate(data);
      method = 8;
      if (payload.size() >= data.size()) {
        payload = data;
        method = 0;
      }
      if (options.hasPassword) {
        payload = EncryptionHeader(char(crc >> 24), key, otherForms) + payload;
        SeedKeys(key.c_str());
        EncryptBytes(BytesOf(payload), int32_t(payload.size()));
        flags |= 0x01;
      }
    }
    if (archive.bytes.size() + payload.size() + 1024 >= 0x7FFFFFFF)
      throw MakerError("the archive would be 2 GB or larger, too large for the stub");

    uint32_t offset = uint32_t(archive.bytes.size());
    std::string &b = archive.bytes;
    b += "PK\x03\x04";
    Put16(b, 20);
    Put16(b, flags);
    Put16(b, method);
    Put16(b, when.time);
    Put16(b, when.date);
    Put32(b, crc);
    Put32(b, uint32_t(payload.size()));
    Put32(b, uint32_t(data.size()));
    Put16(b, uint32_t(name.size()));
    Put16(b, 0);
    b += name;
    b += payload;

    central += "PK\x01\x02";
    Put16(central, 20);  // made by MS-DOS: the stub converts the names from code page 437
    Put16(central, 20);
    Put16(central, flags);
    Put16(central, method);
    Put16(central, when.time);
    Put16(central, when.date);
    Put32(central, crc);
    Put32(central, uint32_t(payload.size()));
    Put32(central, uint32_t(data.size()));
    Put16(central, uint32_t(name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, attributes);
    Put32(central, offset);
    central += name;

    ExpectedEntry entry;
    entry.name = name;
    entry.source = isFolder ? "" : item.string();
    entry.isFolder = isFolder;
    archive.entries.push_back(entry);
  }
  if (archive.entries.size() > 0xFFFE) throw MakerError("more than 65534 entries: the stub reads no ZIP64");
  uint32_t centralOffset = uint32_t(archive.bytes.size());
  archive.bytes += central;
  std::string &b = archive.bytes;
  b += "PK\x05\x06";
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, uint32_t(archive.entries.size()));
  Put16(b, uint32_t(archive.entries.size()));
  Put32(b, uint32_t(central.size()));
  Put32(b, centralOffset);
  Put16(b, 0);
  return archive;
}
