// The Windows program: shows the start dialog and runs the extraction from it.
#pragma once

// Called by the entry point; the result is the process exit code:
// 0 extracted without errors, 1 errors were reported, 2 cancelled.
int AppMain();
