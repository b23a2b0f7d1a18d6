// LZMA entries (method 14) as the ZIP format holds them: two version bytes, the size of the
// properties (5), the properties (the lc/lp/pb byte and the dictionary size), then one raw
// LZMA1 stream made by liblzma, ended by its end marker.
#pragma once
#include <lzma.h>

#include <cstdint>
#include <string>

const uint32_t kMethodLzma = 14;
// The entry's first bytes, before the stream.
const size_t kLzmaHeader = 9;
// General-purpose bit 1 of an LZMA entry: its stream ends with the end marker.
const uint32_t kLzmaEndMarkerFlag = 0x02;

// The options for an entry of this size: preset 6, lc/lp/pb 3/0/2, the dictionary no larger
// than the entry (a larger one only costs memory), and no smaller than liblzma's least.
lzma_options_lzma LzmaOptionsFor(uint64_t entrySize);
// The bytes an entry with these options starts with.
std::string LzmaEntryHeader(const lzma_options_lzma &options);
// What one encoder with these options takes (the memory that compressing in parallel adds up).
uint64_t LzmaEncoderMemory(const lzma_options_lzma &options);
// Starts a raw LZMA1 encoder on the stream (LZMA_STREAM_INIT, or one ended); false when
// liblzma cannot (no memory).
bool LzmaStart(lzma_stream &stream, const lzma_options_lzma &options);
// The whole entry (its header and stream) in out when it fits in room bytes; false when it does
// not (the entry is then stored) or liblzma failed (error set).
bool LzmaCompressWhole(const char *data, size_t size, char *out, size_t room, size_t &outSize,
                       std::string &error);
