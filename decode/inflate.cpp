// Placeholder until the decoder lands: every deflated entry reports damaged data.
#include "decode/inflate.h"

int InflateEntry() { return 1; }
void FreeFixedTables() {}
