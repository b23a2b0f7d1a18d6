// One progress line on stderr, redrawn in place while the engine produces bytes. Only on a
// terminal: in a log or a pipe the carriage returns would be noise, and the entry lines on
// stdout already tell how far the run is.
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "engine/run.h"
#include "ui/console/console.h"

namespace {

struct ProgressState {
  const RunProgress *counts;  // the run's
  int enabled;
  int drawn;  // the line stands on the terminal now
  int lastPercent;
  double started;
  double lastDrawn;
};
ProgressState progress;

// Redraws at least this often while the percentage stands still, so the rate keeps moving.
const double kRedrawSeconds = 0.2;

double Now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

void FormatBytes(uint64_t bytes, char *out, size_t size) {
  static const char *const kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    unit++;
  }
  if (unit == 0)
    snprintf(out, size, "%llu bytes", static_cast<unsigned long long>(bytes));
  else
    snprintf(out, size, "%.1f %s", value, kUnits[unit]);
}

void Draw(double now) {
  uint64_t done = progress.counts->bytesDone, total = progress.counts->bytesTotal;
  // A central directory may understate the sizes; the line never claims more than all.
  int percent = total == 0 ? 100 : done >= total ? 100 : static_cast<int>(done * 100 / total);
  char doneText[32], totalText[32], rateText[32];
  FormatBytes(done, doneText, sizeof(doneText));
  FormatBytes(total, totalText, sizeof(totalText));
  double elapsed = now - progress.started;
  FormatBytes(elapsed > 0 ? static_cast<uint64_t>(done / elapsed) : 0, rateText, sizeof(rateText));
  char line[160];
  int length = snprintf(line, sizeof(line), "\r%3d%%  %s of %s  %s/s\x1b[K", percent, doneText,
                        totalText, rateText);
  if (length > 0 && write(STDERR_FILENO, line, static_cast<size_t>(length)) < 0) progress.enabled = 0;
  progress.drawn = 1;
  progress.lastPercent = percent;
  progress.lastDrawn = now;
}

}  // namespace

void ProgressStart(const RunProgress *counts) {
  memset(&progress, 0, sizeof(progress));
  progress.counts = counts;
  progress.enabled = !g_options.quiet && isatty(STDERR_FILENO);
  progress.lastPercent = -1;
  progress.started = Now();
}

void ProgressUpdate() {
  if (!progress.enabled) return;
  const RunProgress &s = *progress.counts;
  uint64_t total = s.bytesTotal;
  int percent = total == 0 || s.bytesDone >= total ? 100 : static_cast<int>(s.bytesDone * 100 / total);
  double now = Now();
  if (progress.drawn && percent == progress.lastPercent && now - progress.lastDrawn < kRedrawSeconds)
    return;
  Draw(now);
}

void ProgressClear() {
  if (!progress.enabled || !progress.drawn) return;
  static const char kClear[] = "\r\x1b[K";
  if (write(STDERR_FILENO, kClear, sizeof(kClear) - 1) < 0) progress.enabled = 0;
  progress.drawn = 0;
}

// The final state stays on the screen as the run's summary.
void ProgressEnd() {
  if (!progress.enabled) return;
  Draw(Now());
  if (write(STDERR_FILENO, "\n", 1) < 0) progress.enabled = 0;
  progress.drawn = 0;
  progress.enabled = 0;
}
