// Filling and copying memory, the same on every system (the Windows build has no C library).
#include "platform/platform.h"

void *MemFill(void *destination, int value, uint32_t count) {
  uint8_t *d = static_cast<uint8_t *>(destination);
  while (count--) *d++ = static_cast<uint8_t>(value);
  return destination;
}

void *MemCopy(void *destination, const void *source, uint32_t count) {
#if defined(__i386__) || defined(__x86_64__)
  // One string move: on the processors of the last decade as fast as any loop for long runs
  // (a stored block goes through here), and a few bytes of code.
  void *d = destination;
  size_t n = count;
  __asm__ volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(n) : : "memory");
#else
  uint8_t *d = static_cast<uint8_t *>(destination);
  const uint8_t *s = static_cast<const uint8_t *>(source);
  while (count--) *d++ = *s++;
#endif
  return destination;
}
