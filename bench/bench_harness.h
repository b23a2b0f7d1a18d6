// Runs our decoder on a raw DEFLATE stream in memory (see bench_harness.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

// Returns the number of bytes decoded; *result is InflateEntry's result. With output null the
// bytes are only counted (up to outputSize).
size_t InflateWithVsfx(const uint8_t *stream, size_t streamSize, uint8_t *output, size_t outputSize,
                       int *result);
void ReleaseVsfx();
