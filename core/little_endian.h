// ZIP's numbers are little-endian, whatever the processor.
#pragma once
#include <stdint.h>

inline uint32_t GetU16(const uint8_t *p) { return p[0] | (uint32_t(p[1]) << 8); }
inline uint32_t GetU32(const uint8_t *p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
