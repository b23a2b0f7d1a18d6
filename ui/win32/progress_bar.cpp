// The progress bar: a common control, so comctl32 is loaded at run time from the system
// folder only, like shell32 (a static import would load it before the program can keep a
// planted DLL out of the search). With the manifest's common controls 6 the bar is themed.
#include <windows.h>
#include <commctrl.h>

#include "engine/run.h"
#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "ui/resources/resource_ids.h"
#include "ui/win32/progress_bar.h"
#include "ui/win32/system_dll.h"
#include "ui/win32/dialog_text.h"

namespace {
// One step per pixel at any width the dialog has; a tenth of it is the percentage.
enum { BAR_STEPS = 1000, STEPS_PER_PERCENT = BAR_STEPS / 100 };
// A script's Title holds up to 259 UTF-16 units, each at most three UTF-8 bytes; the prefix
// "100% - " takes 7 more.
enum { CAPTION_UNITS = 300, CAPTION_BYTES = 3 * CAPTION_UNITS, PREFIX_BYTES = 8 };

// Null when the control could not be made: then only the caption moves (a message to no
// window does nothing).
HWND bar;
HWND owner;
const RunProgress *shownRun;  // the counts of the run in progress
int shownPercent;
char caption[CAPTION_BYTES];  // UTF-8, as the program's texts are
}  // namespace

void LoadProgressBarClass() {
  typedef BOOL(WINAPI * InitControlsFn)(const INITCOMMONCONTROLSEX *);
  InitControlsFn init = (InitControlsFn)SystemFunction("comctl32.dll", "InitCommonControlsEx");
  INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_PROGRESS_CLASS};
  if (init) init(&classes);
}

void StartProgressBar(HWND dialog, const RunProgress *progress) {
  owner = dialog;
  shownRun = progress;
  // The bar stands at 0 until now: the program extracts at most once.
  bar = GetDlgItem(dialog, IDC_PROGRESS_BAR);
  SendMessageW(bar, PBM_SETRANGE32, 0, BAR_STEPS);
  WCHAR wide[CAPTION_UNITS];
  if (SendMessageW(dialog, WM_GETTEXT, CAPTION_UNITS, (LPARAM)wide) <= 0) wide[0] = 0;
  NarrowText(wide, -1, caption, CAPTION_BYTES);
  shownPercent = -1;
}

void ShowProgressBar() {
  const RunProgress &s = *shownRun;
  if (s.bytesTotal == 0) return;  // nothing to measure by (yet)
  // A central directory may understate the sizes: the bar never claims more than all.
  // The product cannot wrap: that would take 18 PB written in one run.
  uint64_t done = s.bytesDone < s.bytesTotal ? s.bytesDone : s.bytesTotal;
  int step = (int)(done * BAR_STEPS / s.bytesTotal);
  SendMessageW(bar, PBM_SETPOS, (WPARAM)step, 0);
  int percent = step / STEPS_PER_PERCENT;
  if (percent == shownPercent) return;
  shownPercent = percent;
  char text[PREFIX_BYTES + CAPTION_BYTES];
  FormatInto(text, sizeof(text), "%d%% - %s", percent, caption);
  ShowItemText(owner, 0, text);
}

void EndProgressBar(HWND dialog, int finished) {
  if (finished) SendMessageW(bar, PBM_SETPOS, BAR_STEPS, 0);
  ShowItemText(dialog, 0, caption);
  owner = NULL;
}
