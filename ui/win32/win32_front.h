// The Win32 front's own state that the start dialog drives.
#pragma once
#include <windows.h>

// The next line added to the progress list first empties it (the help text gives way).
void ResetProgressList();

// While the engine runs, lines go into the list without drawing it (scrolling each into view
// cost more than a small file's writing): this draws the list again with its last line in view.
// The pump calls it; so does what shows something over the list (the end of the run, a prompt).
void ShowHeldLines();
