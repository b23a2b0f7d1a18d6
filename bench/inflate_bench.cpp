// Times our DEFLATE decoder, zlib's inflate and libdeflate on the same raw streams in one run,
// and our CRC-32 against zlib's crc32. Every output is checked against the original bytes.
// Usage: vsfx_inflate_bench LABEL STREAM ORIGINAL [LABEL STREAM ORIGINAL ...]
// The environment variable VSFX_BENCH_REPS sets the rounds (the best time of each counts; the
// decoders take turns within a round);
// VSFX_BENCH_ONLY_VSFX=1 times our decoder alone (for profiling it).
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "core/crc32.h"
#include "output/write_entry.h"

namespace {

std::vector<uint8_t> ReadFile(const char *path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int Reps() {
  const char *text = std::getenv("VSFX_BENCH_REPS");
  const int reps = text ? std::atoi(text) : 5;
  return reps > 0 ? reps : 1;
}

// Best wall time in seconds of each piece of work over reps rounds. The pieces take turns in
// every round, so a slow spell of the machine falls on all of them alike.
std::vector<double> BestTimes(const std::vector<std::function<void()>> &works) {
  std::vector<double> best(works.size(), 1e30);
  for (int i = 0, reps = Reps(); i < reps; i++) {
    for (size_t w = 0; w < works.size(); w++) {
      const auto start = std::chrono::steady_clock::now();
      works[w]();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (seconds < best[w]) best[w] = seconds;
    }
  }
  return best;
}

void Check(bool good, const char *what, const char *label) {
  if (good) return;
  std::fprintf(stderr, "%s: %s gave wrong output\n", label, what);
  std::exit(1);
}

size_t ZlibInflate(const std::vector<uint8_t> &stream, std::vector<uint8_t> &out) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef *>(stream.data());
  z.avail_in = uInt(stream.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  inflate(&z, Z_FINISH);
  const size_t produced = z.total_out;
  inflateEnd(&z);
  return produced;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4 || (argc - 1) % 3 != 0) {
    std::fprintf(stderr, "usage: %s LABEL STREAM ORIGINAL [...]\n", argv[0]);
    return 2;
  }
  std::printf("%-24s %8s %8s %10s %10s %12s %10s %14s\n", "data set", "MB out", "ratio", "vsfx MB/s",
              "zlib MB/s", "libdefl MB/s", "vsfx/zlib", "vsfx/libdefl");
  libdeflate_decompressor *decompressor = libdeflate_alloc_decompressor();
  std::vector<uint8_t> crcData;
  for (int a = 1; a < argc; a += 3) {
    const char *label = argv[a];
    const std::vector<uint8_t> stream = ReadFile(argv[a + 1]);
    const std::vector<uint8_t> original = ReadFile(argv[a + 2]);
    if (crcData.empty()) crcData = original;
    std::vector<uint8_t> out(original.size() + 64);

    int result = 0;
    size_t produced = 0;
    produced = InflateWithVsfx(stream.data(), stream.size(), out.data(), out.size(), &result);
    Check(result == 0 && produced == original.size() && std::memcmp(out.data(), original.data(), produced) == 0, "vsfx", label);
    auto timeOurs = [&] {
      size_t made = InflateWithVsfx(stream.data(), stream.size(), nullptr, out.size(), &result);
      Check(result == 0 && made == original.size(), "vsfx", label);
    };
    if (std::getenv("VSFX_BENCH_ONLY_VSFX")) {
      const double ours = BestTimes({timeOurs})[0];
      std::printf("%-24s %8.1f %8.3f %10.0f\n", label, double(original.size()) / 1e6,
                  double(stream.size()) / double(original.size()), double(original.size()) / 1e6 / ours);
      continue;
    }
    std::memset(out.data(), 0, out.size());
    produced = ZlibInflate(stream, out);
    Check(produced == original.size() && std::memcmp(out.data(), original.data(), produced) == 0, "zlib", label);
    std::memset(out.data(), 0, out.size());
    libdeflate_deflate_decompress(decompressor, stream.data(), stream.size(), out.data(), original.size(), &produced);
    Check(produced == original.size() && std::memcmp(out.data(), original.data(), produced) == 0, "libdeflate", label);
    const std::vector<double> times = BestTimes({
        timeOurs,
        [&] { ZlibInflate(stream, out); },
        [&] {
          libdeflate_deflate_decompress(decompressor, stream.data(), stream.size(), out.data(), original.size(),
                                        &produced);
        },
    });
    const double ours = times[0], zlib = times[1], libdeflate = times[2];

    const double megabytes = double(original.size()) / 1e6;
    std::printf("%-24s %8.1f %8.3f %10.0f %10.0f %12.0f %10.2f %14.2f\n", label, megabytes,
                double(stream.size()) / double(original.size()), megabytes / ours, megabytes / zlib,
                megabytes / libdeflate, ours / zlib, ours / libdeflate);
  }
  libdeflate_free_decompressor(decompressor);
  ReleaseVsfx();
  if (std::getenv("VSFX_BENCH_ONLY_VSFX")) return 0;

  // In runs of 32 KB, as the output window hands them over.
  uint32_t ourCrc = 0;
  uLong zlibCrc = 0;
  const size_t run = 32768;
  const std::vector<double> times = BestTimes({
      [&] {
        ourCrc = 0;
        for (size_t at = 0; at < crcData.size(); at += run)
          ourCrc = Crc32Update(ourCrc, crcData.data() + at, uint32_t(std::min(run, crcData.size() - at)));
      },
      [&] {
        zlibCrc = 0;
        for (size_t at = 0; at < crcData.size(); at += run)
          zlibCrc = crc32(zlibCrc, crcData.data() + at, uInt(std::min(run, crcData.size() - at)));
      },
  });
  const double ours = times[0], zlib = times[1];
  Check(ourCrc == uint32_t(zlibCrc), "Crc32Update", "CRC-32");
  const double megabytes = double(crcData.size()) / 1e6;
  std::printf("\nCRC-32 over %.1f MB in 32 KB runs: vsfx %.0f MB/s, zlib %.0f MB/s, vsfx/zlib time %.2f\n", megabytes,
              megabytes / ours, megabytes / zlib, ours / zlib);
  return 0;
}
