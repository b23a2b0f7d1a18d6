// Runs our decoders on a raw DEFLATE stream or an LZMA entry's data in memory (see
// bench_harness.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

// Returns the number of bytes decoded; *result is InflateEntry's result. With output null the
// bytes are only counted (up to outputSize).
size_t InflateWithVsfx(const uint8_t *stream, size_t streamSize, uint8_t *output, size_t outputSize,
                       int *result);
// The same for an LZMA entry's data (header, properties, a stream with its end marker) of the
// declared size; *result is DecodeLzmaEntry's.
size_t LzmaWithVsfx(const uint8_t *entry, size_t entrySize, uint64_t declared, uint8_t *output,
                    size_t outputSize, int *result);
void ReleaseVsfx();
