// The DEFLATE decoder of an entry's data into the output window.
#pragma once

// 0 success, 1 data error or stop, 2 invalid block type or over-subscribed code, 3 no memory.
int InflateEntry();
// Releases the fixed-code tables built during the run (called at the run's end).
void FreeFixedTables();
