// The DEFLATE decoder's symbol loops: literals and matches of one block into the window.
#pragma once
#include <stdint.h>

#include "decode/code_entry.h"
#include "decode/huffman_codes.h"
#include "decode/inflater.h"

// Decodes literals and matches until the end-of-block code. INFLATE_DONE at the end of the
// block, INFLATE_DATA_ERROR for bad data or data that ends too early.
InflateResult DecodeSymbols(Inflater *d, const CodeEntry *litTable, uint32_t litBits, CodePlan *litPlan,
                  const CodeEntry *distTable, uint32_t distBits, CodePlan *distPlan);
