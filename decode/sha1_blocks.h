// The SHA-1 block function, shared by the hash and the processor's SHA extensions.
#pragma once
#include <stdint.h>

// The SHA extensions are used on x86-64 where the processor has them; the Windows program
// (which must stay small) and other processors hash with the portable rounds.
#if defined(__x86_64__) && !defined(VSFX_WINDOWS_PROGRAM)
#define VSFX_SHA1_EXTENSIONS 1
#else
#define VSFX_SHA1_EXTENSIONS 0
#endif

// Hashes whole 64-byte blocks into state.
void Sha1Blocks(uint32_t state[5], const uint8_t *data, uint32_t blocks);

#if VSFX_SHA1_EXTENSIONS
bool Sha1ExtensionsUsable();
void Sha1BlocksWithExtensions(uint32_t state[5], const uint8_t *data, uint32_t blocks);
#endif
// Tests: true keeps the portable rounds even where the processor has SHA extensions.
void UseSha1PortableOnly(bool portable);
