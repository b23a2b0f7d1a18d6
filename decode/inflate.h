// The DEFLATE decoder of an entry's data into the output window.
#pragma once

// 0 success, 1 data error or stop, 2 invalid block type or over-subscribed code, 3 no memory.
int InflateEntry();
// Releases the code tables kept during the run, fixed and dynamic (called at the run's end).
void FreeFixedTables();
