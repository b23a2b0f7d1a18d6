// Times our LZMA entry decoder (decode/lzma_entry.cpp) and
// liblzma's raw LZMA1 decoder on the same streams in one run. Every output is checked against
// the original bytes.
// Usage: vsfx_lzma_bench LABEL ENTRY ORIGINAL [LABEL ENTRY ORIGINAL ...]; ENTRY is an LZMA
// entry's data as a ZIP archive holds it (4-byte header, 5 property bytes, the stream with its
// end marker). VSFX_BENCH_REPS sets the rounds, as for vsfx_inflate_bench.
#include <lzma.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "bench_harness.h"

namespace {

std::vector<uint8_t> ReadFile(const char *path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<double> BestTimes(const std::vector<std::function<void()>> &works) {
  const char *text = std::getenv("VSFX_BENCH_REPS");
  const int reps = text && std::atoi(text) > 0 ? std::atoi(text) : 5;
  std::vector<double> best(works.size(), 1e30);
  for (int i = 0; i < reps; i++) {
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

size_t Liblzma(const std::vector<uint8_t> &entry, std::vector<uint8_t> &out) {
  lzma_options_lzma options{};
  const uint8_t p = entry[4];
  options.lc = p % 9;
  options.lp = p / 9 % 5;
  options.pb = p / 45;
  options.dict_size = entry[5] | entry[6] << 8 | entry[7] << 16 | uint32_t(entry[8]) << 24;
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return 0;
  stream.next_in = entry.data() + 9;
  stream.avail_in = entry.size() - 9;
  stream.next_out = out.data();
  stream.avail_out = out.size();
  const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
  const size_t produced = ret == LZMA_STREAM_END ? size_t(stream.total_out) : 0;
  lzma_end(&stream);
  return produced;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4 || (argc - 1) % 3 != 0) {
    std::fprintf(stderr, "usage: %s LABEL ENTRY ORIGINAL [...]\n", argv[0]);
    return 2;
  }
  std::printf("%-24s %8s %8s %10s %12s %12s\n", "data set", "MB out", "ratio", "vsfx MB/s", "liblzma MB/s",
              "vsfx/liblzma");
  for (int a = 1; a < argc; a += 3) {
    const char *label = argv[a];
    const std::vector<uint8_t> entry = ReadFile(argv[a + 1]);
    const std::vector<uint8_t> original = ReadFile(argv[a + 2]);
    std::vector<uint8_t> out(original.size() + 64);
    int result = 0;
    size_t produced = LzmaWithVsfx(entry.data(), entry.size(), original.size(), out.data(), out.size(), &result);
    Check(result == 0 && produced == original.size() && std::memcmp(out.data(), original.data(), produced) == 0,
          "vsfx", label);
    std::memset(out.data(), 0, out.size());
    produced = Liblzma(entry, out);
    Check(produced == original.size() && std::memcmp(out.data(), original.data(), produced) == 0, "liblzma", label);
    // Ours only counts what it flushes, as the inflate benchmark does; liblzma writes into out.
    const std::vector<double> times = BestTimes({
        [&] {
          LzmaWithVsfx(entry.data(), entry.size(), original.size(), nullptr, out.size(), &result);
          Check(result == 0, "vsfx", label);
        },
        [&] { Liblzma(entry, out); },
    });
    const double megabytes = double(original.size()) / 1e6;
    std::printf("%-24s %8.1f %8.3f %10.0f %12.0f %12.2f\n", label, megabytes,
                double(entry.size()) / double(original.size()), megabytes / times[0], megabytes / times[1],
                times[0] / times[1]);
  }
  ReleaseVsfx();
  return 0;
}
