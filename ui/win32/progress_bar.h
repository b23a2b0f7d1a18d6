// The start dialog's progress bar, and the percentage in its caption while the engine runs.
#pragma once
#include <windows.h>

struct RunProgress;  // engine/archive_run.h

// Loads the common controls from the system folder and registers the progress bar's class,
// before the start dialog is made. Should the class be missing all the same, the dialog shows
// no bar (its template lets that control fail) and works as before.
void LoadProgressBarClass();

// Before the engine runs: the bar at its start, the dialog's caption kept to be put back, and
// the counts of the run it will show.
void StartProgressBar(HWND dialog, const RunProgress *progress);

// While the engine runs: moves the bar to the bytes produced out of all the central directory
// announces, and shows the percentage before the caption (set only when it changed). The
// message pump calls it, at most every 50 ms.
void ShowProgressBar();

// After the engine ran: the caption as it was, and the bar at its end when the run went
// through all entries (a stopped run leaves it where it stopped).
void EndProgressBar(HWND dialog, int finished);
