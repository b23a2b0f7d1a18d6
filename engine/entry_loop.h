// The loop over the archive's entries, in blocks of up to 64 accepted central entries.
#pragma once

int ExtractAllEntries();
