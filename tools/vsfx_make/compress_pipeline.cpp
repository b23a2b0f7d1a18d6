#include "compress_pipeline.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "lzma_compress.h"
#include "maker_platform.h"

namespace {

const size_t kWindow = 32768;
// Input bytes of the pieces taken and not yet written. A piece holds at most twice its size
// (its input and its compressed form), the writer one taken piece, the output its buffer:
// with the rest of the maker that stays under 64 MB, and two whole pieces fit at once.
const uint64_t kInFlightLimit = 20 << 20;
// With lzma a piece also counts the memory of its encoder, which is many times its input (about
// 98 MB for an entry of 8 MB, 1.4 MB for a small one): three of the largest pieces, or many
// smaller ones, at once. With the writer's own encoder for a larger file, the maker stays
// under about 450 MB.
const uint64_t kLzmaInFlightLimit = 320 << 20;
// A worker takes consecutive pieces in one go up to this much input (at least one piece), so
// that thousands of small files cost a few hand-overs between the threads, not one each.
const uint64_t kBatchLimit = 1 << 20;
const size_t kBatchPieces = 256;
const int kLevel = 6;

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

std::string CompressPiece(const std::vector<FolderItem> &items, Method method, Piece &piece, Compressors &c) {
  const std::string &path = items[piece.item].path;
  SourceFile file(path);
  if (file.handle == -1) return "cannot read " + path + ": " + LastErrorText();
  size_t window = piece.whole ? 0 : size_t(std::min<uint64_t>(kWindow, piece.offset));
  char *data = Room(c.input, window + piece.length);
  std::string error = ReadFileAt(file, path, piece.offset - window, data, window + piece.length);
  if (!error.empty()) return error;
  piece.crc = Crc(data + window, piece.length);
  if (method == Method::kStore || method == Method::kLzma) {
    // Room for the piece as it is: a stored piece takes the same block.
    piece.out.reset(new char[std::max<size_t>(piece.length, 1)]);
    piece.stored = method == Method::kStore ||
                   !LzmaCompressWhole(data, piece.length, piece.out.get(), piece.length, piece.outSize, error);
    if (!error.empty()) return error + " on " + path;
    if (piece.stored) {
      std::memcpy(piece.out.get(), data, piece.length);
      piece.outSize = piece.length;
    }
    return "";
  }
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

void Work(Pipeline &p) {
  LeaveInterruptsToMainThread();
  Compressors compressors;
  std::unique_lock<std::mutex> held(p.lock);
  for (;;) {
    // The piece the writer waits for is always taken: with nothing in flight it may start.
    uint64_t limit = p.method == Method::kLzma ? kLzmaInFlightLimit : kInFlightLimit;
    auto fits = [&](size_t index) { return p.inFlight + p.pieces[index].cost <= limit; };
    p.roomMade.wait(held, [&] {
      return p.stop || p.nextToStart == p.pieces.size() || p.inFlight == 0 || fits(p.nextToStart);
    });
    if (p.stop || p.nextToStart == p.pieces.size()) return;
    size_t first = p.nextToStart;
    uint64_t batch = 0;
    do {
      batch += p.pieces[p.nextToStart].length;
      p.inFlight += p.pieces[p.nextToStart].cost;
      p.nextToStart++;
    } while (p.nextToStart < p.pieces.size() && p.nextToStart - first < kBatchPieces &&
             batch + p.pieces[p.nextToStart].length <= kBatchLimit && fits(p.nextToStart));
    size_t end = p.nextToStart;
    held.unlock();
    for (size_t index = first; index < end; index++) {
      Piece &piece = p.pieces[index];
      try {
        piece.error = CompressPiece(p.items, p.method, piece, compressors);
      } catch (const std::exception &e) {
        piece.error = std::string("cannot compress ") + p.items[piece.item].path + ": " + e.what();
      }
    }
    held.lock();
    for (size_t index = first; index < end; index++) p.pieces[index].done = true;
    p.piecesDone.notify_one();
  }
}

}  // namespace

char *Room(ReusedBuffer &buffer, size_t size) {
  if (size > buffer.capacity || !buffer.bytes) {
    buffer.capacity = std::max<size_t>(size, 1);
    buffer.bytes.reset(new char[buffer.capacity]);
  }
  return buffer.bytes.get();
}

uint32_t Crc(const char *bytes, size_t size, uint32_t crc) { return libdeflate_crc32(crc, bytes, size); }

uint32_t CombineCrc(uint32_t first, uint32_t second, uint64_t secondLength) {
  return uint32_t(crc32_combine(first, second, z_off_t(secondLength)));
}

void StartPipeline(Pipeline &p, std::vector<size_t> &firstPiece, unsigned threads) {
  const std::vector<FolderItem> &items = p.items;
  firstPiece.assign(items.size(), 0);
  for (size_t i = 0; i < items.size(); i++) {
    firstPiece[i] = p.pieces.size();
    const FolderItem &item = items[i];
    if (item.isFolder || item.isLink || WriterCompresses(p.method, item.size)) continue;
    if (item.size <= kWholeLimit) {
      Piece piece;
      piece.item = i;
      piece.length = size_t(item.size);
      piece.cost = item.size;
      if (p.method == Method::kLzma) piece.cost += LzmaEncoderMemory(LzmaOptionsFor(item.size));
      piece.whole = piece.last = true;
      p.pieces.push_back(std::move(piece));
      continue;
    }
    for (uint64_t at = 0; at < item.size; at += kChunk) {
      Piece piece;
      piece.item = i;
      piece.offset = at;
      piece.length = size_t(std::min<uint64_t>(kChunk, item.size - at));
      piece.cost = piece.length;
      piece.last = at + piece.length == item.size;
      p.pieces.push_back(std::move(piece));
    }
  }
  for (unsigned n = threads; n > 0; n--) p.workers.emplace_back(Work, std::ref(p));
}

bool WriterCompresses(Method method, uint64_t size) { return method != Method::kDeflate && size > kWholeLimit; }

Piece Take(Pipeline &p, size_t index) {
  std::unique_lock<std::mutex> held(p.lock);
  p.piecesDone.wait(held, [&] { return p.pieces[index].done; });
  Piece piece = std::move(p.pieces[index]);
  p.inFlight -= piece.cost;
  p.roomMade.notify_all();
  if (!piece.error.empty()) throw MakerError(piece.error);
  return piece;
}
