// The files of a folder INPUT cut into pieces that all cores compress while the writing thread
// takes the results in order, so that the bytes written never depend on the number of threads.
// A file of up to kWholeLimit is one piece, compressed whole by libdeflate (faster than zlib,
// and smaller). libdeflate makes only complete streams, so a larger file goes in pieces of
// kChunk through zlib, each primed with the 32 KB before it and ended by a sync flush
// (byte-aligned, not the last block), which joined make one deflate stream: memory stays
// bounded whatever its size. With --method lzma a file of up to kWholeLimit is one piece,
// compressed whole by liblzma (one LZMA1 stream per entry cannot be cut); a larger file is
// left to the writing thread, which compresses it as it reads it (zip_writer.cpp), while the
// workers go on with the files after it. With --method store a file is one piece whose bytes
// are kept as they are, a larger one is copied by the writer.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "maker.h"

const uint64_t kWholeLimit = 8 << 20;
const size_t kChunk = 1 << 20;

// Memory reused from one piece to the next by the thread that owns it: it only grows, and is
// never zeroed, as every byte used is written first (thousands of small files must not cost a
// large allocation, let alone a cleared one, each).
struct ReusedBuffer {
  std::unique_ptr<char[]> bytes;
  size_t capacity = 0;
};
// Never a null pointer, also for an empty file: memcpy and the CRC take it as it is.
char *Room(ReusedBuffer &buffer, size_t size);

// A part of a file, compressed by a worker and written by the writer, in order.
struct Piece {
  size_t item;
  uint64_t offset = 0;
  size_t length = 0;
  bool whole = false, last = false;
  bool done = false;
  bool stored = false;  // a whole piece that compression did not make smaller
  // What the piece holds in memory while in flight: its input, and with lzma what its encoder
  // takes.
  uint64_t cost = 0;
  uint32_t crc = 0;
  // What is written: outSize bytes, made by the worker in a block of its own that the writer
  // frees once they are written.
  std::unique_ptr<char[]> out;
  size_t outSize = 0;
  std::string error;
};

// The workers and the writer share the pieces; whoever ends first, the destructor stops and
// joins the workers, so that an error while writing leaves no thread behind.
struct Pipeline {
  const std::vector<FolderItem> &items;
  Method method;
  std::vector<Piece> pieces;
  std::mutex lock;
  std::condition_variable roomMade;   // the writer took a piece (or all stop): workers may start more
  std::condition_variable piecesDone; // a worker finished its pieces: the writer may take them
  size_t nextToStart = 0;
  uint64_t inFlight = 0;
  bool stop = false;
  std::vector<std::thread> workers;

  Pipeline(const std::vector<FolderItem> &list, Method how) : items(list), method(how) {}
  ~Pipeline() {
    {
      std::lock_guard<std::mutex> held(lock);
      stop = true;
    }
    roomMade.notify_all();
    for (std::thread &worker : workers) worker.join();
  }
};

// Cuts every file into pieces (firstPiece: the index of each item's first) and starts the
// workers. A file that the writer compresses itself has none (see WriterCompresses).
void StartPipeline(Pipeline &p, std::vector<size_t> &firstPiece, unsigned threads);
// A file the writer compresses (or copies) as it reads it, without pieces.
bool WriterCompresses(Method method, uint64_t size);
// Waits for the piece and hands over its result.
Piece Take(Pipeline &p, size_t index);
// The CRC-32 of bytes, as the pieces' are taken.
uint32_t Crc(const char *bytes, size_t size, uint32_t crc = 0);
uint32_t CombineCrc(uint32_t first, uint32_t second, uint64_t secondLength);
