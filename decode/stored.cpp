// A stored entry's bytes go through the same 32 KB window as inflated data, so the writer and
// the progress see one kind of flush whatever the method.
#include "decode/stored.h"
#include "core/app_state.h"
#include "core/front.h"
#include "core/input.h"
#include "output/write_entry.h"

void CopyStoredEntry(Inflater *d) {
  EntryOutput *const output = d->output;
  uint32_t filled = 0;
  for (;;) {
    int c = TakeEntryByte(d->input);
    if (c < 0 || output->writeState != WRITE_OK) break;
    d->window[filled] = static_cast<uint8_t>(c);
    if (++filled == WINDOW_SIZE) {
      PumpMessages();
      if (g_app.stopState != STOP_NONE) break;
      FlushWindow(output, d->window, WINDOW_SIZE);
      if (OutputPastLimit(output)) break;  // more than the entry declares: damaged
      filled = 0;
    }
  }
  if (filled > 0) FlushWindow(output, d->window, filled);
}
