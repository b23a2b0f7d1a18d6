// A stored entry's data, copied through the output window.
#pragma once
#include "decode/inflater.h"

void CopyStoredEntry(Inflater *d);
