// AES's S-box and round tables, built at first use (a loop is smaller in the program than the
// tables), shared by the block function and the key expansion.
#pragma once
#include <stdint.h>

struct AesTables {
  uint32_t round[4][256];  // S-box then MixColumns, one table per row the byte lands from
  uint8_t sbox[256];
};

// Built by the first caller; several threads (the maker's) may call it at once: each builds the
// same values, and the flag that says they are built is set after them (release, acquire).
const AesTables *GetAesTables();

// The processor's AES instructions are used on x86-64 where it has them; the Windows program
// (which must stay small) and other processors take the tables.
#if defined(__x86_64__) && !defined(VSFX_WINDOWS_PROGRAM)
#define VSFX_AES_INSTRUCTIONS 1
#else
#define VSFX_AES_INSTRUCTIONS 0
#endif

struct AesKey;
#if VSFX_AES_INSTRUCTIONS
bool AesInstructionsUsable();
void AesEncryptBlockWithInstructions(const AesKey *k, const uint8_t in[16], uint8_t out[16]);
// Counter mode for whole blocks: the 16-byte little-endian counter advanced before each block,
// the keystream XORed into data.
void AesCounterXorWithInstructions(const AesKey *k, uint8_t counter[16], uint8_t *data,
                                   uint32_t blocks);
#endif
// Tests: true keeps the tables even where the processor has AES instructions.
void UseAesTablesOnly(bool tablesOnly);
