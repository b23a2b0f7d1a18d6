// Zips a folder the way the stub reads it best: ASCII names as they are, other names in UTF-8
// with general-purpose bit 11, deflated (stored where that is smaller), DOS times in local
// time, folders, made on Unix (host system 3) with each entry's type and permission bits and
// the read-only attribute, symbolic links as link entries (their target as data, never
// followed unless asked), and traditional encryption with the project's own cipher.
//
// The files are cut into pieces that all cores compress while this thread writes the results
// in order, so the bytes written never depend on the number of threads. A file of up to
// kWholeLimit is one piece, compressed whole by libdeflate (faster than zlib, and smaller).
// libdeflate makes only complete streams, so a larger file goes in pieces of kChunk through
// zlib, each primed with the 32 KB before it and ended by a sync flush (byte-aligned, not the
// last block), which joined make one deflate stream: memory stays bounded whatever its size.
#include <fcntl.h>
#include <libdeflate.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "core/cipher.h"
#include "core/crc32.h"
#include "core/session.h"
#include "maker.h"

namespace fs = std::filesystem;

namespace {

const uint64_t kWholeLimit = 8 << 20;
const size_t kChunk = 1 << 20;
const size_t kWindow = 32768;
// Input bytes of the pieces taken and not yet written. A piece holds at most twice its size
// (its input and its compressed form), the writer one taken piece, the output its buffer:
// with the rest of the maker that stays under 64 MB, and two whole pieces fit at once.
const uint64_t kInFlightLimit = 20 << 20;
// A worker takes consecutive pieces in one go up to this much input (at least one piece), so
// that thousands of small files cost a few hand-overs between the threads, not one each.
const uint64_t kBatchLimit = 1 << 20;
const size_t kBatchPieces = 256;
const int kLevel = 6;
const size_t kEncryptionHeader = 12;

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

std::string RandomBytes(size_t count) {
  char bytes[16];
  if (count > sizeof(bytes) || getrandom(bytes, count, 0) != ssize_t(count))
    throw MakerError(std::string("cannot draw random bytes for the encryption header: ") + std::strerror(errno));
  return std::string(bytes, count);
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
    std::string plain = RandomBytes(kEncryptionHeader - 1) + check;
    std::string encrypted = plain;
    CipherKeys keys;
    SeedKeys(&keys, key.c_str());
    EncryptBytes(&keys, BytesOf(encrypted), int32_t(encrypted.size()));
    bool passes = false;
    for (const std::string &form : otherForms) {
      std::string tried = encrypted;
      SeedKeys(&keys, form.c_str());
      DecryptBytes(&keys, BytesOf(tried), int32_t(tried.size()));
      passes = passes || tried.back() == check;
    }
    if (!passes) return plain;
  }
  throw MakerError("cannot draw an encryption header that only the password opens");
}

// Characters as Windows counts them (UTF-16 units), or -1 when the text is no valid UTF-8.
long Utf16Length(const std::string &text) {
  long units = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    if (more == 9 || i + more >= text.size()) return -1;
    uint32_t code = more == 0 ? c : c & (0x3F >> more);
    for (size_t k = 1; k <= more; k++) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return -1;
      code = code << 6 | (next & 0x3F);
    }
    static const uint32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kShortest[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
    units += code >= 0x10000 ? 2 : 1;
    i += more + 1;
  }
  return units;
}

// The entry name as stored: relative and slash-separated; a plain ASCII name as it is, as
// every unzip has always read it (code page 437), any other in UTF-8 with bit 11 set.
std::string StoredName(const fs::path &relative, bool isFolder, bool &utf8) {
  std::string name = relative.generic_string();
  if (isFolder) name += '/';
  long length = Utf16Length(name);
  if (length < 0) throw MakerError("the name \"" + name + "\" is not UTF-8 text");
  utf8 = size_t(length) != name.size();
  if (length > 259)
    throw MakerError("the name \"" + name + "\" is longer than the stub's 259 characters");
  return name;
}

// Memory reused from one piece to the next by the thread that owns it: it only grows, and is
// never zeroed, as every byte used is written first (thousands of small files must not cost a
// large allocation, let alone a cleared one, each).
struct ReusedBuffer {
  std::unique_ptr<char[]> bytes;
  size_t capacity = 0;
};

// Never a null pointer, also for an empty file: memcpy and the CRC take it as it is.
char *Room(ReusedBuffer &buffer, size_t size) {
  if (size > buffer.capacity || !buffer.bytes) {
    buffer.capacity = std::max<size_t>(size, 1);
    buffer.bytes.reset(new char[buffer.capacity]);
  }
  return buffer.bytes.get();
}

// Reads size bytes at at; an error text, empty when all were read.
std::string ReadPiece(const SourceFile &file, const std::string &path, uint64_t at, char *bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(file.fd, bytes + done, size - done, off_t(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "cannot read " + path + ": " + std::strerror(errno);
    if (n == 0) return "\"" + path + "\" got shorter while it was read";
    done += size_t(n);
  }
  return "";
}

uint32_t Crc(const std::string &bytes) { return libdeflate_crc32(0, bytes.data(), bytes.size()); }

// A part of a file, compressed by a worker and written by the writer, in order.
struct Piece {
  size_t item;
  uint64_t offset = 0;
  size_t length = 0;
  bool whole = false, last = false;
  bool done = false;
  bool stored = false;  // a whole piece that deflate did not make smaller
  uint32_t crc = 0;
  // What is written: outSize bytes, made by the worker in a block of its own that the writer
  // frees once they are written.
  std::unique_ptr<char[]> out;
  size_t outSize = 0;
  std::string error;
};

// A worker's compressors and its input buffer, made once and used for every piece it takes.
struct Compressors {
  libdeflate_compressor *whole = nullptr;
  z_stream chunk = {};
  bool chunkReady = false;
  ReusedBuffer input;
  ~Compressors() {
    if (whole) libdeflate_free_compressor(whole);
    if (chunkReady) deflateEnd(&chunk);
  }
};

std::string CompressPiece(const std::vector<FolderItem> &items, Piece &piece, Compressors &c) {
  const std::string &path = items[piece.item].path;
  SourceFile file(path);
  if (file.fd < 0) return "cannot read " + path + ": " + std::strerror(errno);
  size_t window = piece.whole ? 0 : size_t(std::min<uint64_t>(kWindow, piece.offset));
  char *data = Room(c.input, window + piece.length);
  std::string error = ReadPiece(file, path, piece.offset - window, data, window + piece.length);
  if (!error.empty()) return error;
  piece.crc = libdeflate_crc32(0, data + window, piece.length);
  if (piece.whole) {
    if (!c.whole && !(c.whole = libdeflate_alloc_compressor(kLevel))) return "libdeflate could not start";
    size_t bound = libdeflate_deflate_compress_bound(c.whole, piece.length);
    // Room for the piece as it is too: a stored piece takes the same block.
    piece.out.reset(new char[std::max(bound, piece.length)]);
    size_t size = libdeflate_deflate_compress(c.whole, data, piece.length, piece.out.get(), bound);
    piece.stored = size == 0 || size >= piece.length;
    if (piece.stored) std::memcpy(piece.out.get(), data, piece.length);
    piece.outSize = piece.stored ? piece.length : size;
    return "";
  }
  z_stream &z = c.chunk;
  if (!c.chunkReady) {
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "zlib could not start";
    c.chunkReady = true;
  } else if (deflateReset(&z) != Z_OK) {
    return "zlib could not start";
  }
  if (window && deflateSetDictionary(&z, reinterpret_cast<const Bytef *>(data), uInt(window)) != Z_OK)
    return "zlib could not take the window";
  size_t room = deflateBound(&z, piece.length) + 64;
  piece.out.reset(new char[room]);
  z.next_in = reinterpret_cast<Bytef *>(data + window);
  z.avail_in = uInt(piece.length);
  z.next_out = reinterpret_cast<Bytef *>(piece.out.get());
  z.avail_out = uInt(room);
  int status = deflate(&z, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
  bool complete = piece.last ? status == Z_STREAM_END : status == Z_OK && z.avail_in == 0 && z.avail_out > 0;
  if (!complete) return "zlib could not compress " + path;
  piece.outSize = room - z.avail_out;
  return "";
}

// The workers and the writer share the pieces; whoever ends first, the destructor stops and
// joins the workers, so that an error while writing leaves no thread behind.
struct Pipeline {
  const std::vector<FolderItem> &items;
  std::vector<Piece> pieces;
  std::mutex lock;
  std::condition_variable roomMade;   // the writer took a piece (or all stop): workers may start more
  std::condition_variable piecesDone; // a worker finished its pieces: the writer may take them
  size_t nextToStart = 0;
  uint64_t inFlight = 0;
  bool stop = false;
  std::vector<std::thread> workers;

  explicit Pipeline(const std::vector<FolderItem> &list) : items(list) {}
  ~Pipeline() {
    {
      std::lock_guard<std::mutex> held(lock);
      stop = true;
    }
    roomMade.notify_all();
    for (std::thread &worker : workers) worker.join();
  }
};

void Work(Pipeline &p) {
  // SIGINT, SIGTERM and SIGHUP go to the main thread, which keeps the temporaries' names.
  sigset_t signals;
  sigemptyset(&signals);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, number);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  Compressors compressors;
  std::unique_lock<std::mutex> held(p.lock);
  for (;;) {
    // The piece the writer waits for is always taken: with nothing in flight it may start.
    auto fits = [&](size_t index) { return p.inFlight + p.pieces[index].length <= kInFlightLimit; };
    p.roomMade.wait(held, [&] {
      return p.stop || p.nextToStart == p.pieces.size() || p.inFlight == 0 || fits(p.nextToStart);
    });
    if (p.stop || p.nextToStart == p.pieces.size()) return;
    size_t first = p.nextToStart;
    uint64_t batch = 0;
    do {
      batch += p.pieces[p.nextToStart].length;
      p.inFlight += p.pieces[p.nextToStart].length;
      p.nextToStart++;
    } while (p.nextToStart < p.pieces.size() && p.nextToStart - first < kBatchPieces &&
             batch + p.pieces[p.nextToStart].length <= kBatchLimit && fits(p.nextToStart));
    size_t end = p.nextToStart;
    held.unlock();
    for (size_t index = first; index < end; index++) {
      Piece &piece = p.pieces[index];
      try {
        piece.error = CompressPiece(p.items, piece, compressors);
      } catch (const std::exception &e) {
        piece.error = std::string("cannot compress ") + p.items[piece.item].path + ": " + e.what();
      }
    }
    held.lock();
    for (size_t index = first; index < end; index++) p.pieces[index].done = true;
    p.piecesDone.notify_one();
  }
}

// Waits for the piece and hands over its result.
Piece Take(Pipeline &p, size_t index) {
  std::unique_lock<std::mutex> held(p.lock);
  p.piecesDone.wait(held, [&] { return p.pieces[index].done; });
  Piece piece = std::move(p.pieces[index]);
  p.inFlight -= piece.length;
  p.roomMade.notify_all();
  if (!piece.error.empty()) throw MakerError(piece.error);
  return piece;
}

struct EntryRecord {
  uint16_t flags = 0, method = 0;
  DosTime when = {};
  uint32_t crc = 0;
  uint64_t compressed = 0, size = 0;
  // The local header carries a ZIP64 field: the entry could pass 4 GB, and its sizes are only
  // known once it is written, when the header is rewritten in the same room.
  bool zip64Local = false;
};

// Version 2.0 needed, or 4.5 for the ZIP64 fields.
const uint32_t kVersion = 20, kVersionZip64 = 45;

uint32_t Classic32(uint64_t v) { return v >= kUnset32 ? uint32_t(kUnset32) : uint32_t(v); }

std::string LocalHeaderBytes(const EntryRecord &e, const std::string &name) {
  std::string extra = e.zip64Local ? Zip64LocalField(e.size, e.compressed) : "";
  std::string b = "PK\x03\x04";
  Put16(b, e.zip64Local ? kVersionZip64 : kVersion);
  Put16(b, e.flags);
  Put16(b, e.method);
  Put16(b, e.when.time);
  Put16(b, e.when.date);
  Put32(b, e.crc);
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
  std::string extra = Zip64CentralField(e.size, e.compressed, offset);
  uint32_t version = extra.empty() ? kVersion : kVersionZip64;
  central += "PK\x01\x02";
  Put16(central, kMadeOnUnix | version);
  Put16(central, version);
  Put16(central, e.flags);
  Put16(central, e.method);
  Put16(central, e.when.time);
  Put16(central, e.when.date);
  Put32(central, e.crc);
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

// The password's keys run through an entry's header and data in order, on the thread that
// writes the archive: they are its own.
struct Encryption {
  bool on = false;
  CipherKeys keys;
  std::string key;
  std::vector<std::string> otherForms;
};

// Seeds the keys and returns the encrypted header for an entry of this CRC.
std::string StartEncryption(Encryption &enc, uint32_t crc) {
  std::string header = EncryptionHeader(char(crc >> 24), enc.key, enc.otherForms);
  SeedKeys(&enc.keys, enc.key.c_str());
  EncryptBytes(&enc.keys, BytesOf(header), int32_t(header.size()));
  return header;
}

// Encrypts the bytes in place where a password is given, and writes them.
void WriteData(OutputFile &out, Encryption &enc, char *bytes, size_t size) {
  if (enc.on && size > 0) EncryptBytes(&enc.keys, reinterpret_cast<uint8_t *>(bytes), int32_t(size));
  OutputWrite(out, bytes, size);
}

// Hands the whole file to use a piece of at most kChunk at a time, in order, so that memory
// stays small whatever its size; returns the CRC of all of it.
template <typename Use>
uint32_t ForEachPiece(const FolderItem &item, ReusedBuffer &buffer, Use use) {
  SourceFile file(item.path);
  if (file.fd < 0) throw MakerError("cannot read " + item.path + ": " + std::strerror(errno));
  uint32_t crc = 0;
  char *bytes = Room(buffer, size_t(std::min<uint64_t>(kChunk, item.size)));
  for (uint64_t at = 0; at < item.size; at += kChunk) {
    size_t size = size_t(std::min<uint64_t>(kChunk, item.size - at));
    std::string error = ReadPiece(file, item.path, at, bytes, size);
    if (!error.empty()) throw MakerError(error);
    crc = libdeflate_crc32(crc, bytes, size);
    use(bytes, size);
  }
  return crc;
}

// The CRC of a whole file: an encrypted entry's header needs it before the data.
uint32_t FileCrc(const FolderItem &item, ReusedBuffer &buffer) {
  return ForEachPiece(item, buffer, [](char *, size_t) {});
}

// A large file that deflate did not make smaller, written again as it is.
void WriteStored(OutputFile &out, const FolderItem &item, Encryption &enc, uint32_t crc, ReusedBuffer &buffer) {
  if (enc.on) OutputWrite(out, StartEncryption(enc, crc));
  uint32_t check =
      ForEachPiece(item, buffer, [&](char *bytes, size_t size) { WriteData(out, enc, bytes, size); });
  if (check != crc) throw MakerError("\"" + item.path + "\" changed while it was read");
}

unsigned ThreadCount(const MakerOptions &options) {
  if (options.threads > 0) return options.threads;
  unsigned cores = std::thread::hardware_concurrency();
  return cores ? cores : 1;
}

}  // namespace

namespace {

// The folders being listed, by device and inode: one met again below itself is a loop.
struct FolderWalk {
  std::string root;
  bool dereference = false;
  std::vector<std::pair<dev_t, ino_t>> open;
  std::vector<FolderItem> items;
};

FolderItem ItemOf(const FolderWalk &walk, const fs::path &path, const struct stat &st) {
  FolderItem item;
  item.path = path.string();
  item.isFolder = S_ISDIR(st.st_mode);
  item.name = StoredName(path.lexically_relative(walk.root), item.isFolder, item.utf8);
  item.size = item.isFolder ? 0 : uint64_t(st.st_size);
  item.modified = st.st_mtime;
  // The permission bits only: set-user-id, set-group-id and sticky have no place in a copy
  // that anybody may extract.
  item.mode = (st.st_mode & S_IFMT) | (st.st_mode & 0777);
  item.readOnly = !(st.st_mode & S_IWUSR);
  return item;
}

FolderItem LinkItem(const FolderWalk &walk, const fs::path &path, const struct stat &st) {
  // Not by st_size, which some file systems leave 0 for a link: a target fills at most
  // PATH_MAX bytes, and one that fills the whole buffer may have been cut.
  std::string target(PATH_MAX + 1, '\0');
  ssize_t length = readlink(path.c_str(), &target[0], target.size());
  if (length < 0)
    throw MakerError("cannot read the symbolic link " + path.string() + ": " + std::strerror(errno));
  if (size_t(length) == target.size())
    throw MakerError("the symbolic link " + path.string() + " has a target longer than " +
                     std::to_string(PATH_MAX) + " bytes");
  target.resize(size_t(length));
  FolderItem item = ItemOf(walk, path, st);
  item.isLink = true;
  item.linkTarget = target;
  item.size = target.size();
  item.mode = S_IFLNK | 0777;
  item.readOnly = false;
  return item;
}

void ListInto(FolderWalk &walk, const fs::path &folder) {
  std::vector<fs::path> children;
  std::error_code error;
  for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
    children.push_back(it->path());
  if (error) throw MakerError("cannot read the folder " + folder.string() + ": " + error.message());
  std::sort(children.begin(), children.end());
  for (const fs::path &path : children) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) throw MakerError("cannot read " + path.string() + ": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode)) {
      if (!walk.dereference) {
        walk.items.push_back(LinkItem(walk, path, st));
        continue;
      }
      if (stat(path.c_str(), &st) != 0) {
        if (errno == ELOOP)
          throw MakerError("the symbolic link " + path.string() + " leads round in a loop of links");
        if (errno == ENOENT || errno == ENOTDIR)
          throw MakerError("the symbolic link " + path.string() + " leads to nothing: with --dereference "
                           "a link must lead to a file or a folder");
        throw MakerError("cannot follow the symbolic link " + path.string() + ": " + std::strerror(errno));
      }
    }
    if (S_ISREG(st.st_mode)) {
      walk.items.push_back(ItemOf(walk, path, st));
    } else if (S_ISDIR(st.st_mode)) {
      std::pair<dev_t, ino_t> id(st.st_dev, st.st_ino);
      if (std::find(walk.open.begin(), walk.open.end(), id) != walk.open.end())
        throw MakerError("the symbolic link " + path.string() + " leads back to a folder that holds it: "
                         "followed, it would never end");
      walk.items.push_back(ItemOf(walk, path, st));
      walk.open.push_back(id);
      ListInto(walk, path);
      walk.open.pop_back();
    } else {
      throw MakerError("\"" + path.string() + "\" is neither a file nor a folder");
    }
  }
}

// Whether the Linux stub makes this link: a relative target whose ".." parts come first and
// climb no higher than the link's own folder, shorter than the 1024 bytes it takes.
bool LinkStaysInside(const std::string &target, const std::string &name) {
  if (target.empty() || target.size() >= 1024 || target.find('\0') != std::string::npos || target[0] == '/')
    return false;
  long depth = long(std::count(name.begin(), name.end(), '/'));
  bool named = false;
  for (size_t at = 0; at <= target.size();) {
    size_t end = std::min(target.find('/', at), target.size());
    std::string part = target.substr(at, end - at);
    if (part == "..") {
      if (named || --depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      named = true;
    }
    at = end + 1;
  }
  return true;
}

}  // namespace

std::vector<FolderItem> ListFolder(const std::string &folder, bool dereference) {
  FolderWalk walk;
  walk.root = folder;
  walk.dereference = dereference;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) throw MakerError("cannot read the folder " + folder + ": " + std::strerror(errno));
  walk.open.push_back({st.st_dev, st.st_ino});
  ListInto(walk, folder);
  return walk.items;
}

void CheckLinksForStub(const std::vector<FolderItem> &items, bool windowsStub) {
  size_t links = 0;
  const FolderItem *first = nullptr;
  for (const FolderItem &item : items) {
    if (!item.isLink) continue;
    if (!first) first = &item;
    links++;
    if (!windowsStub && !LinkStaysInside(item.linkTarget, item.name))
      throw MakerError("the symbolic link " + item.path + " leads to \"" + item.linkTarget +
                       "\", outside the folder it would be extracted to: the stub would refuse it as an "
                       "unsafe name (give --dereference to store what it points to, or make it relative)");
  }
  if (windowsStub && links > 0)
    std::fprintf(stderr,
                 "vsfx-make: warning: %zu symbolic link%s (the first: %s) stored as link%s; the Windows "
                 "program writes each as a small file holding its target (--dereference stores what "
                 "they point to)\n",
                 links, links == 1 ? "" : "s", ShownText(first->path).c_str(), links == 1 ? "" : "s");
}

CentralDirectory ZipFolder(const std::vector<FolderItem> &items, const MakerOptions &options,
                           OutputFile &out, Archive &archive) {
  Encryption enc;
  enc.on = options.hasPassword;
  // The key is the password in code page 437: the one form that both stubs try, the
  // Windows one as the OEM form of what is typed, the Linux one as the UTF-8 text converted.
  enc.key = enc.on ? Utf8ToCp437(options.password, "the password") : "";
  enc.otherForms = FormsTriedBeforeKey(options.password, enc.key);

  Pipeline pipeline(items);
  std::vector<size_t> firstPiece(items.size(), 0);
  for (size_t i = 0; i < items.size(); i++) {
    firstPiece[i] = pipeline.pieces.size();
    const FolderItem &item = items[i];
    if (item.isFolder || item.isLink) continue;
    if (item.size <= kWholeLimit) {
      Piece piece;
      piece.item = i;
      piece.length = size_t(item.size);
      piece.whole = piece.last = true;
      pipeline.pieces.push_back(std::move(piece));
      continue;
    }
    for (uint64_t at = 0; at < item.size; at += kChunk) {
      Piece piece;
      piece.item = i;
      piece.offset = at;
      piece.length = size_t(std::min<uint64_t>(kChunk, item.size - at));
      piece.last = at + piece.length == item.size;
      pipeline.pieces.push_back(std::move(piece));
    }
  }
  for (unsigned n = ThreadCount(options); n > 0; n--) pipeline.workers.emplace_back(Work, std::ref(pipeline));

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
    uint64_t localAt = OutputPosition(out);
    if (item.isFolder) {
      OutputWrite(out, LocalHeaderBytes(e, item.name));
    } else if (item.isLink) {
      // The target, stored: a few bytes that deflate would not make smaller.
      std::string data = item.linkTarget;
      e.crc = Crc(data);
      e.size = data.size();
      std::string header = enc.on ? StartEncryption(enc, e.crc) : "";
      if (enc.on) e.flags |= 0x01;
      e.compressed = header.size() + data.size();
      OutputWrite(out, LocalHeaderBytes(e, item.name));
      OutputWrite(out, header);
      WriteData(out, enc, &data[0], data.size());
    } else if (item.size <= kWholeLimit) {
      Piece piece = Take(pipeline, firstPiece[i]);
      e.method = piece.stored ? 0 : 8;
      e.crc = piece.crc;
      e.size = item.size;
      std::string header = enc.on ? StartEncryption(enc, e.crc) : "";
      if (enc.on) e.flags |= 0x01;
      e.compressed = header.size() + piece.outSize;
      OutputWrite(out, LocalHeaderBytes(e, item.name));
      OutputWrite(out, header);
      WriteData(out, enc, piece.out.get(), piece.outSize);
    } else {
      // Sizes and CRC go into the local header once the last piece is written.
      uint32_t expected = enc.on ? FileCrc(item, reread) : 0;
      e.method = 8;
      e.size = item.size;
      if (enc.on) e.flags |= 0x01;
      // Stored again when deflate does not help, the data is at most the file and the
      // encryption header.
      e.zip64Local = item.size + (enc.on ? kEncryptionHeader : 0) >= kUnset32;
      OutputWrite(out, LocalHeaderBytes(e, item.name));
      uint64_t dataAt = OutputPosition(out);
      if (enc.on) OutputWrite(out, StartEncryption(enc, expected));
      uint32_t crc = 0;
      for (size_t index = firstPiece[i];; index++) {
        Piece piece = Take(pipeline, index);
        crc = uint32_t(crc32_combine(crc, piece.crc, z_off_t(piece.length)));
        WriteData(out, enc, piece.out.get(), piece.outSize);
        ProgressAdvance(0, piece.length);
        if (piece.last) break;
      }
      if (enc.on && crc != expected) throw MakerError("\"" + item.path + "\" changed while it was read");
      e.crc = crc;
      if (OutputPosition(out) - dataAt >= item.size + (enc.on ? kEncryptionHeader : 0)) {
        OutputTruncate(out, dataAt);
        WriteStored(out, item, enc, crc, reread);
        e.method = 0;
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
    entry.crc = e.crc;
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
