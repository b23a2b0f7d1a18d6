// Zips a folder the way the stub reads it best: ASCII names as they are, other names in UTF-8
// with general-purpose bit 11, deflated or LZMA-compressed (stored where that is smaller), or
// all stored, DOS times in local time, folders, made on Unix (host system 3) with each entry's
// type and permission bits and the read-only attribute, symbolic links as link entries (their
// target as data, never followed unless asked), and AES-256 (WinZip AE-2) or traditional
// encryption. The files are compressed by all cores (compress_pipeline.cpp) and written here
// in order.
#include <algorithm>
#include <thread>

#include "compress_pipeline.h"
#include "core/crc32.h"
#include "core/zip_records.h"
#include "encryption.h"
#include "lzma_compress.h"
#include "maker.h"
#include "maker_platform.h"

namespace {

struct DosTime {
  uint16_t date, time;
};

DosTime ToDosTime(int64_t when) {
  LocalTime t = LocalTimeOf(when);
  if (t.year < 1980) return {uint16_t((0 << 9) | (1 << 5) | 1), 0};  // before 1980: 1980-01-01
  if (t.year > 2107) t.year = 2107;
  return {uint16_t(((t.year - 1980) << 9) | (t.month << 5) | t.day),
          uint16_t((t.hour << 11) | (t.minute << 5) | (t.second / 2))};
}

struct EntryRecord {
  uint16_t flags = 0;
  uint16_t method = 0;  // the compression method, inside the encryption where there is one
  bool aes = false;     // AE-2: method 99 in the headers, the compression in its extra field
  DosTime when = {};
  uint32_t crc = 0;
  uint64_t compressed = 0, size = 0;
  // The local header carries a ZIP64 field: the entry could pass 4 GB, and its sizes are only
  // known once it is written, when the header is rewritten in the same room.
  bool zip64Local = false;
};

// The version needed to extract: 2.0, 4.5 for the ZIP64 fields, 5.1 for AES, 6.3 for LZMA.
const uint32_t kVersion = 20, kVersionZip64 = 45, kVersionAes = 51, kVersionLzma = 63;

uint32_t VersionNeeded(const EntryRecord &e, bool zip64) {
  if (e.method == kMethodLzma) return kVersionLzma;
  if (e.aes) return kVersionAes;
  return zip64 ? kVersionZip64 : kVersion;
}

// AE-2 leaves the CRC out (0): the authentication code checks the data instead, and a CRC of
// the plain text would tell about it.
uint32_t HeaderCrc(const EntryRecord &e) { return e.aes ? 0 : e.crc; }
uint32_t HeaderMethod(const EntryRecord &e) { return e.aes ? uint32_t(METHOD_AES) : e.method; }
std::string ExtraFields(const EntryRecord &e, const std::string &zip64) {
  return zip64 + (e.aes ? AesExtraField(e.method) : "");
}

uint32_t Classic32(uint64_t v) { return v >= kUnset32 ? uint32_t(kUnset32) : uint32_t(v); }

std::string LocalHeaderBytes(const EntryRecord &e, const std::string &name) {
  std::string extra = ExtraFields(e, e.zip64Local ? Zip64LocalField(e.size, e.compressed) : "");
  std::string b = "PK\x03\x04";
  Put16(b, VersionNeeded(e, e.zip64Local));
  Put16(b, e.flags);
  Put16(b, HeaderMethod(e));
  Put16(b, e.when.time);
  Put16(b, e.when.date);
  Put32(b, HeaderCrc(e));
  Put32(b, e.zip64Local ? uint32_t(kUnset32) : uint32_t(e.compressed));
  Put32(b, e.zip64Local ? uint32_t(kUnset32) : uint32_t(e.size));
  Put16(b, uint32_t(name.size()));
  Put16(b, uint32_t(extra.size()));
  return b + name + extra;
}

// Made on Unix (host system 3), so that every unzip reads the type and mode in the high 16
// bits of the external attributes; the low byte keeps the MS-DOS attributes for Windows. The
// host changes nothing for the names: a stored one is ASCII or flagged UTF-8.
const uint32_t kMadeOnUnix = 3 << 8;

void AddCentralRecord(std::string &central, const EntryRecord &e, const std::string &name,
                      uint32_t attributes, uint64_t offset) {
  std::string zip64 = Zip64CentralField(e.size, e.compressed, offset);
  std::string extra = ExtraFields(e, zip64);
  uint32_t version = VersionNeeded(e, !zip64.empty());
  central += "PK\x01\x02";
  Put16(central, kMadeOnUnix | version);
  Put16(central, version);
  Put16(central, e.flags);
  Put16(central, HeaderMethod(e));
  Put16(central, e.when.time);
  Put16(central, e.when.date);
  Put32(central, HeaderCrc(e));
  Put32(central, Classic32(e.compressed));
  Put32(central, Classic32(e.size));
  Put16(central, uint32_t(name.size()));
  Put16(central, uint32_t(extra.size()));
  Put16(central, 0);
  Put16(central, 0);
  Put16(central, 0);
  Put32(central, attributes);
  Put32(central, Classic32(offset));
  central += name + extra;
}

// Encrypts the bytes in place where a password is given, and writes them.
void WriteData(OutputFile &out, Encryption &enc, char *bytes, size_t size) {
  if (enc.on && size > 0) EncryptInPlace(enc, bytes, size);
  OutputWrite(out, bytes, size);
}

// Hands the whole file to use a piece of at most kChunk at a time, in order, so that memory
// stays small whatever its size; returns the CRC of all of it.
template <typename Use>
uint32_t ForEachPiece(const FolderItem &item, ReusedBuffer &buffer, Use use) {
  SourceFile file(item.path);
  if (file.handle == -1) throw MakerError("cannot read " + item.path + ": " + LastErrorText());
  uint32_t crc = 0;
  char *bytes = Room(buffer, size_t(std::min<uint64_t>(kChunk, item.size)));
  for (uint64_t at = 0; at < item.size; at += kChunk) {
    size_t size = size_t(std::min<uint64_t>(kChunk, item.size - at));
    std::string error = ReadFileAt(file, item.path, at, bytes, size);
    if (!error.empty()) throw MakerError(error);
    crc = Crc(bytes, size, crc);
    use(bytes, size);
  }
  return crc;
}

// The CRC of a whole file: an encrypted entry's header needs it before the data.
uint32_t FileCrc(const FolderItem &item, ReusedBuffer &buffer) {
  return ForEachPiece(item, buffer, [](char *, size_t) {});
}

// A large file stored: copied as it is (also when compressing it did not make it smaller),
// the encryption started, and finished after it. The CRC is that of the bytes read, which
// must be expected where the encryption header holds it. counted: the progress line counts
// its bytes (not when written again after compressing it).
uint32_t WriteStored(OutputFile &out, const FolderItem &item, Encryption &enc, uint32_t expected,
                     ReusedBuffer &buffer, bool counted) {
  if (enc.on) OutputWrite(out, StartEncryption(enc, expected));
  uint32_t crc =
      ForEachPiece(item, buffer, [&](char *bytes, size_t size) {
        WriteData(out, enc, bytes, size);
        if (counted) ProgressAdvance(0, size);
      });
  if (enc.on) OutputWrite(out, FinishEncryption(enc));
  if (EncryptionNeedsCrc(enc) && crc != expected)
    throw MakerError("\"" + item.path + "\" changed while it was read");
  return crc;
}

// A large file compressed by this thread into one LZMA stream as it is read, its output
// written as it comes: the stream cannot be cut for the workers, and the memory stays that of
// one encoder and a piece. Returns its CRC.
uint32_t WriteLzmaStreamed(OutputFile &out, const FolderItem &item, Encryption &enc, uint32_t expected,
                           ReusedBuffer &buffer) {
  lzma_options_lzma options = LzmaOptionsFor(item.size);
  std::string header = LzmaEntryHeader(options);
  if (enc.on) OutputWrite(out, StartEncryption(enc, expected));
  WriteData(out, enc, &header[0], header.size());
  struct Encoder {
    lzma_stream stream = LZMA_STREAM_INIT;
    ~Encoder() { lzma_end(&stream); }
  } encoder;
  if (!LzmaStart(encoder.stream, options)) throw MakerError("liblzma could not start (out of memory?)");
  std::string room(kChunk, '\0');
  auto run = [&](const char *bytes, size_t size, lzma_action action) {
    lzma_stream &s = encoder.stream;
    s.next_in = reinterpret_cast<const uint8_t *>(bytes);
    s.avail_in = size;
    for (;;) {
      s.next_out = reinterpret_cast<uint8_t *>(&room[0]);
      s.avail_out = room.size();
      lzma_ret status = lzma_code(&s, action);
      if (status != LZMA_OK && status != LZMA_STREAM_END)
        throw MakerError("liblzma failed (" + std::to_string(int(status)) + ") on " + item.path);
      WriteData(out, enc, &room[0], room.size() - s.avail_out);
      if (status == LZMA_STREAM_END || (action == LZMA_RUN && s.avail_in == 0)) return;
    }
  };
  uint32_t crc = ForEachPiece(item, buffer, [&](char *bytes, size_t size) {
    run(bytes, size, LZMA_RUN);
    ProgressAdvance(0, size);
  });
  run(nullptr, 0, LZMA_FINISH);
  if (enc.on) OutputWrite(out, FinishEncryption(enc));
  if (EncryptionNeedsCrc(enc) && crc != expected)
    throw MakerError("\"" + item.path + "\" changed while it was read");
  return crc;
}

unsigned ThreadCount(const MakerOptions &options) {
  if (options.threads > 0) return options.threads;
  unsigned cores = std::thread::hardware_concurrency();
  return cores ? cores : 1;
}

// The method of an entry whose data was made smaller.
uint16_t CompressedMethod(Method method) { return method == Method::kLzma ? uint16_t(kMethodLzma) : 8; }

}  // namespace

CentralDirectory ZipFolder(const std::vector<FolderItem> &items, const MakerOptions &options,
                           OutputFile &out, Archive &archive) {
  Encryption enc = EncryptionOf(options);
  const size_t overhead = EncryptionOverhead(enc);

  Pipeline pipeline(items, options.method);
  std::vector<size_t> firstPiece;
  StartPipeline(pipeline, firstPiece, ThreadCount(options));

  std::string central;
  ReusedBuffer reread;  // this thread's, for a large file read again (its CRC, or stored)
  archive.zipped = true;
  for (size_t i = 0; i < items.size(); i++) {
    const FolderItem &item = items[i];
    EntryRecord e;
    e.when = ToDosTime(item.modified);
    uint32_t attributes = item.mode << 16 | (item.isFolder ? 0x10 : 0x20);
    if (item.readOnly) attributes |= 0x01;
    if (item.utf8) e.flags |= 0x800;
    if (enc.on && !item.isFolder) {
      e.flags |= 0x01;
      e.aes = enc.aes;
    }
    uint64_t localAt = OutputPosition(out);
    if (item.isFolder) {
      OutputWrite(out, LocalHeaderBytes(e, item.name));
    } else if (item.isLink) {
      // The target, stored: a few bytes that compression would not make smaller.
      std::string data = item.linkTarget;
      e.crc = Crc(data.data(), data.size());
      e.size = data.size();
      e.compressed = overhead + data.size();
      OutputWrite(out, LocalHeaderBytes(e, item.name));
      if (enc.on) OutputWrite(out, StartEncryption(enc, e.crc));
      WriteData(out, enc, &data[0], data.size());
      if (enc.on) OutputWrite(out, FinishEncryption(enc));
    } else if (item.size <= kWholeLimit) {
      Piece piece = Take(pipeline, firstPiece[i]);
      e.method = piece.stored ? 0 : CompressedMethod(options.method);
      if (e.method == kMethodLzma) e.flags |= kLzmaEndMarkerFlag;
      e.crc = piece.crc;
      e.size = item.size;
      e.compressed = overhead + piece.outSize;
      OutputWrite(out, LocalHeaderBytes(e, item.name));
      if (enc.on) OutputWrite(out, StartEncryption(enc, e.crc));
      WriteData(out, enc, piece.out.get(), piece.outSize);
      if (enc.on) OutputWrite(out, FinishEncryption(enc));
    } else {
      // Sizes and CRC go into the local header once the data is written.
      uint32_t expected = EncryptionNeedsCrc(enc) ? FileCrc(item, reread) : 0;
      e.method = options.method == Method::kStore ? 0 : CompressedMethod(options.method);
      if (e.method == kMethodLzma) e.flags |= kLzmaEndMarkerFlag;
      e.size = item.size;
      // Stored again when compression does not help, the data is at most the file and what
      // the encryption adds.
      e.zip64Local = item.size + overhead >= kUnset32;
      OutputWrite(out, LocalHeaderBytes(e, item.name));
      uint64_t dataAt = OutputPosition(out);
      if (options.method == Method::kStore) {
        e.crc = WriteStored(out, item, enc, expected, reread, true);
      } else if (options.method == Method::kLzma) {
        e.crc = WriteLzmaStreamed(out, item, enc, expected, reread);
      } else {
        if (enc.on) OutputWrite(out, StartEncryption(enc, expected));
        uint32_t crc = 0;
        for (size_t index = firstPiece[i];; index++) {
          Piece piece = Take(pipeline, index);
          crc = CombineCrc(crc, piece.crc, piece.length);
          WriteData(out, enc, piece.out.get(), piece.outSize);
          ProgressAdvance(0, piece.length);
          if (piece.last) break;
        }
        if (enc.on) OutputWrite(out, FinishEncryption(enc));
        if (EncryptionNeedsCrc(enc) && crc != expected)
          throw MakerError("\"" + item.path + "\" changed while it was read");
        e.crc = crc;
      }
      if (e.method != 0 && OutputPosition(out) - dataAt >= item.size + overhead) {
        OutputTruncate(out, dataAt);
        uint32_t crc = WriteStored(out, item, enc, e.crc, reread, false);
        if (crc != e.crc) throw MakerError("\"" + item.path + "\" changed while it was read");
        e.method = 0;
        e.flags &= ~kLzmaEndMarkerFlag;
      }
      e.compressed = OutputPosition(out) - dataAt;
      OutputPatch(out, localAt, LocalHeaderBytes(e, item.name));
      ProgressAdvance(1, 0);
    }
    if (!item.isFolder && item.size <= kWholeLimit) ProgressAdvance(1, item.size);
    AddCentralRecord(central, e, item.name, attributes, localAt);

    ExpectedEntry entry;
    entry.name = item.name;
    entry.isFolder = item.isFolder;
    entry.isLink = item.isLink;
    entry.crc = HeaderCrc(e);
    entry.size = e.size;
    archive.entries.push_back(std::move(entry));
  }
  CentralDirectory directory;
  directory.offset = OutputPosition(out);
  directory.size = central.size();
  directory.count = items.size();
  OutputWrite(out, central);
  return directory;
}
