#include "lzma_compress.h"

#include <cstring>

#include "maker.h"

namespace {

const uint32_t kPreset = 6;
// liblzma's least dictionary.
const uint32_t kLeastDictionary = 4096;
// The version of the LZMA encoder that made the stream, as the two version bytes say it:
// liblzma 5.4. Readers do not act on it.
const uint8_t kEncoderMajor = 5, kEncoderMinor = 4;

}  // namespace

lzma_options_lzma LzmaOptionsFor(uint64_t entrySize) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, kPreset);
  options.lc = 3;
  options.lp = 0;
  options.pb = 2;
  if (entrySize < options.dict_size)
    options.dict_size = entrySize < kLeastDictionary ? kLeastDictionary : uint32_t(entrySize);
  return options;
}

std::string LzmaEntryHeader(const lzma_options_lzma &options) {
  std::string b;
  b += char(kEncoderMajor);
  b += char(kEncoderMinor);
  Put16(b, 5);
  b += char((options.pb * 5 + options.lp) * 9 + options.lc);
  Put32(b, options.dict_size);
  return b;
}

uint64_t LzmaEncoderMemory(const lzma_options_lzma &options) {
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, const_cast<lzma_options_lzma *>(&options)},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  return lzma_raw_encoder_memusage(filters);
}

bool LzmaStart(lzma_stream &stream, const lzma_options_lzma &options) {
  // LZMA_FILTER_LZMA1 always ends the stream with the end marker. Written although the
  // entry's size is known, as every reader takes it, while a reader that decodes the raw
  // stream through liblzma (Python's zipfile) learns of the stream's end only from it; it
  // costs about 6 bytes an entry.
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, const_cast<lzma_options_lzma *>(&options)},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  return lzma_raw_encoder(&stream, filters) == LZMA_OK;
}

bool LzmaCompressWhole(const char *data, size_t size, char *out, size_t room, size_t &outSize,
                       std::string &error) {
  if (room <= kLzmaHeader) return false;
  lzma_options_lzma options = LzmaOptionsFor(size);
  std::string header = LzmaEntryHeader(options);
  std::memcpy(out, header.data(), kLzmaHeader);
  lzma_stream stream = LZMA_STREAM_INIT;
  if (!LzmaStart(stream, options)) {
    error = "liblzma could not start (out of memory?)";
    return false;
  }
  stream.next_in = reinterpret_cast<const uint8_t *>(data);
  stream.avail_in = size;
  stream.next_out = reinterpret_cast<uint8_t *>(out + kLzmaHeader);
  stream.avail_out = room - kLzmaHeader;
  lzma_ret status = LZMA_OK;
  // The encoder stops when the room is full (LZMA_OK with nothing left to write into), or at
  // the end of its stream.
  while (status == LZMA_OK && stream.avail_out > 0) status = lzma_code(&stream, LZMA_FINISH);
  outSize = kLzmaHeader + size_t(stream.total_out);
  lzma_end(&stream);
  if (status == LZMA_STREAM_END) return true;
  if (status != LZMA_OK) error = "liblzma failed (" + std::to_string(int(status)) + ")";
  return false;
}
