// The LZMA entry decoder alone: the input is a declared size (3 bytes, the low 20 bits: up to
// 1 MB, so that arbitrary streams, which LZMA mostly decodes, end soon), a byte
// whose lowest bit is general-purpose bit 1 (the end marker), then one entry's data (header,
// properties, stream), read through the engine's buffered input from a file as from an
// archive. Whenever ours decodes the whole declared size and liblzma (which takes lc + lp <= 4
// only) decodes as many bytes of the same stream, both must give the same bytes.
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/input.h"
#include "decode/lzma_entry.h"
#include "engine/run.h"
#include "output/write_entry.h"
#include "support/front_double.h"
#include "scratch_file.h"

namespace {

enum { PREFIX = 4, HEADER = 9 };

// The CRC-32 of what liblzma makes of the stream, when it makes size bytes; else -1.
int64_t LiblzmaCrc(const uint8_t *entry, size_t length, uint32_t size, bool marker) {
  if (length < HEADER || entry[2] != 5 || entry[3] != 0 || entry[4] >= 225) return -1;
  lzma_options_lzma options{};
  options.lc = entry[4] % 9;
  options.lp = entry[4] / 9 % 5;
  options.pb = entry[4] / 45;
  if (options.lc + options.lp > LZMA_LCLP_MAX) return -1;
  options.dict_size = entry[5] | entry[6] << 8 | entry[7] << 16 | uint32_t(entry[8]) << 24;
  // No distance reaches back past the declared size: liblzma need not allocate more.
  const uint32_t needed = size < 4096 ? 4096 : size;
  if (options.dict_size > needed) options.dict_size = needed;
  if (options.dict_size < 4096) options.dict_size = 4096;
  options.ext_flags = marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_set_ext_size(options, size);
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return -1;
  std::vector<uint8_t> out(size ? size : 1);
  stream.next_in = entry + HEADER;
  stream.avail_in = length - HEADER;
  stream.next_out = out.data();
  stream.avail_out = size;
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK && stream.avail_out > 0 && stream.avail_in > 0) ret = lzma_code(&stream, LZMA_FINISH);
  const bool whole = stream.total_out == size;
  lzma_end(&stream);
  return whole ? int64_t(crc32(0, out.data(), uInt(size))) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < PREFIX) return 0;
  const uint32_t declared = (data[0] | data[1] << 8 | uint32_t(data[2]) << 16) & 0xFFFFF;
  const bool marker = data[3] & 1;
  const uint8_t *entryData = data + PREFIX;
  const size_t entryLength = size - PREFIX;
  static const std::string inPath = ScratchFile("lzma", "in.bin");
  FILE *file = std::fopen(inPath.c_str(), "wb");
  std::fwrite(entryData, 1, entryLength, file);
  std::fclose(file);

  ResetFrontAndApp();
  ResetRun(&g_run, &g_runOptions);
  AllocateInputBuffer(&g_run.input);
  g_run.input.file = FileOpen(inPath.c_str(), "rb");
  g_run.input.blockOffset = -INPUT_BLOCK_SIZE;
  StartEntryData(&g_run.input, int64_t(entryLength));
  EntryOutput *const output = &g_run.output;
  StartEntryOutput(output, declared);
  output->file = FileOpen("/dev/null", "wb");
  const LzmaEntry entry = {&g_run.input, output, declared, marker};
  const LzmaResult result = DecodeLzmaEntry(&entry);
  FileClose(output->file);
  FileClose(g_run.input.file);
  FreeInputBuffer(&g_run.input);
  if (result != LZMA_DONE && result != LZMA_DAMAGED && result != LZMA_NO_MEMORY) std::abort();
  // Never more than the declared size, but for the one byte that shows a stream with an end
  // marker too long.
  if (output->produced > uint64_t(declared) + marker) std::abort();

  if (result == LZMA_DONE && output->produced == declared) {
    const int64_t theirs = LiblzmaCrc(entryData, entryLength, declared, marker);
    if (theirs >= 0 && uint32_t(theirs) != output->crc) std::abort();
  }
  return 0;
}
