// A stored entry's bytes go through the same 32 KB window as inflated data, so the writer and
// the progress see one kind of flush whatever the method.
#include "decode/stored.h"
#include "core/app_state.h"
#include "core/front.h"
#include "core/input.h"
#include "output/write_entry.h"

void CopyStoredEntry() {
  SessionState &s = g_session;
  s.copyPtr = s.window;
  s.copyCount = 0;
  for (;;) {
    int c = TakeEntryByte();
    if (c < 0 || s.writeState != 0) break;
    *s.copyPtr++ = static_cast<uint8_t>(c);
    if (++s.copyCount == WINDOW_SIZE) {
      PumpMessages();
      if (g_app.stopState != STOP_NONE) break;
      FlushWindow(s.window, WINDOW_SIZE);
      if (s.bytesDone > s.outputLimit) break;  // more than the entry declares: damaged
      s.copyPtr = s.window;
      s.copyCount = 0;
    }
  }
  if (s.copyCount > 0) FlushWindow(s.window, static_cast<uint32_t>(s.copyCount));
}
