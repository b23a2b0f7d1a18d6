// Where an entry goes: the output path and what stands there.
#pragma once

// What the entry loop does next after settling the output path and an existing file.
enum Decision { GO_ON, NEXT_ENTRY, END_BLOCK };

// Maps the name to its output path and settles an existing file with the replace prompt;
// *worst takes ST_ERROR where the entry cannot be extracted.
Decision SettleOutputPath(int *worst);
