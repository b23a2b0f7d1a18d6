// What a C run-time would otherwise provide: the four memory routines the compiler emits calls
// to for struct copies and zeroing, and on i686 64-bit division. The entry point is the
// program's own (ui/win32/entry_point.cpp).
#include <windows.h>
#include <stdint.h>

// The loops must not be recognised as memset/memcpy patterns, or each would call itself.
#define VSFX_NO_BUILTIN_PATTERNS __attribute__((optimize("no-tree-loop-distribute-patterns")))

extern "C" {

VSFX_NO_BUILTIN_PATTERNS void *memset(void *destination, int value, size_t count) {
  unsigned char *d = (unsigned char *)destination;
  while (count--) *d++ = (unsigned char)value;
  return destination;
}

void *memcpy(void *destination, const void *source, size_t count) {
  void *d = destination;
  __asm__ volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
  return destination;
}

VSFX_NO_BUILTIN_PATTERNS void *memmove(void *destination, const void *source, size_t count) {
  unsigned char *d = (unsigned char *)destination;
  const unsigned char *s = (const unsigned char *)source;
  if (d <= s || d >= s + count) {
    while (count--) *d++ = *s++;
  } else {
    d += count;
    s += count;
    while (count--) *--d = *--s;
  }
  return destination;
}

VSFX_NO_BUILTIN_PATTERNS int memcmp(const void *first, const void *second, size_t count) {
  const unsigned char *a = (const unsigned char *)first;
  const unsigned char *b = (const unsigned char *)second;
  for (; count; --count, ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

#if defined(__i386__)
// 64-bit division on i686, which the compiler turns into calls. libgcc's versions are fast but
// take 750 bytes and bring an unwind-table section of their own (another 512 bytes of file);
// the program divides 64-bit numbers only to show sizes and progress, where a bit at a time is
// plenty. Division by zero gives all ones instead of a fault; the program never divides by a
// number it has not checked.
uint64_t __udivmoddi4(uint64_t dividend, uint64_t divisor, uint64_t *remainder) {
  uint64_t quotient = 0, rest = 0;
  for (int bit = 63; bit >= 0; bit--) {
    rest = rest << 1 | (dividend >> bit & 1);
    quotient <<= 1;
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= 1;
    }
  }
  if (remainder) *remainder = rest;
  return quotient;
}

uint64_t __udivdi3(uint64_t dividend, uint64_t divisor) {
  return __udivmoddi4(dividend, divisor, NULL);
}

uint64_t __umoddi3(uint64_t dividend, uint64_t divisor) {
  uint64_t rest;
  __udivmoddi4(dividend, divisor, &rest);
  return rest;
}
#endif

}  // extern "C"
