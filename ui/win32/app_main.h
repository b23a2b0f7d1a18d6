// The Windows program: shows the start dialog and runs the extraction from it.
#pragma once

// Called by the entry point; the result is the process exit code:
// 0 extracted without errors (and the setup program, if any, started);
// 1 errors were reported (or the destination or the setup program failed);
// 2 cancelled or closed before the extraction ended;
// in TempMode, the exit code of the setup program that was waited for.
int AppMain();
