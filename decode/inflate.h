// The DEFLATE decoder of an entry's data into the output window.
#pragma once
#include <stdint.h>

#include "decode/inflater.h"

InflateResult InflateEntry(Inflater *d);
// Releases the code tables kept during the run, fixed and dynamic (called at the run's end).
void FreeCodeTables(Inflater *d);
