// The DEFLATE decoder alone: the input is one entry's compressed data, read through the
// engine's buffered input from a file as from an archive. Whenever zlib decodes the same bytes
// to the end of a stream and our decoder succeeds too, both must give the same bytes.
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/input.h"
#include "decode/inflate.h"
#include "engine/run.h"
#include "output/write_entry.h"
#include "support/front_double.h"
#include "scratch_file.h"

namespace {

struct ZlibResult {
  bool complete = false;
  uint32_t crc = 0;
};

ZlibResult ZlibInflate(const uint8_t *data, size_t size) {
  ZlibResult result;
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return result;
  stream.next_in = const_cast<Bytef *>(data);
  stream.avail_in = uInt(size);
  uint8_t chunk[32768];
  uLong crc = crc32(0, nullptr, 0);
  int status;
  do {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    crc = crc32(crc, chunk, uInt(sizeof chunk - stream.avail_out));
  } while (status == Z_OK && stream.total_out < (64u << 20));
  result.complete = status == Z_STREAM_END;
  result.crc = uint32_t(crc);
  inflateEnd(&stream);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string inPath = ScratchFile("inflate", "in.bin");
  FILE *file = std::fopen(inPath.c_str(), "wb");
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  ResetFrontAndApp();
  ResetRun(&g_run, &g_runOptions);
  AllocateInputBuffer(&g_run.input);
  g_run.input.file = FileOpen(inPath.c_str(), "rb");
  g_run.input.blockOffset = -INPUT_BLOCK_SIZE;
  StartEntryData(&g_run.input, int32_t(size));
  EntryOutput *const output = &g_run.output;
  StartEntryOutput(output, ~uint64_t(0));  // the decoder alone has no limit
  output->file = FileOpen("/dev/null", "wb");
  const int result = InflateEntry(&g_run.decoder);
  FileClose(output->file);
  FileClose(g_run.input.file);
  FreeCodeTables(&g_run.decoder);
  FreeInputBuffer(&g_run.input);
  if (result < 0 || result > 3) std::abort();

  const ZlibResult zlib = ZlibInflate(data, size);
  if (zlib.complete && result == 0 && zlib.crc != output->crc) std::abort();
  return 0;
}
