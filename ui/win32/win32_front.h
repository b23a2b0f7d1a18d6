// The Win32 front's own state that the start dialog drives.
#pragma once
#include <windows.h>

// The next line added to the progress list first empties it (the help text gives way).
void ResetProgressList();
