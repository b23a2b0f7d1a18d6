// The progress line: on a terminal the maker shows how far it is, rewriting one line in
// place; in a pipe or a log it says nothing, so that scripts see only the result line; with
// --quiet nothing at all.
#include <cstdio>

#include "maker.h"
#include "maker_platform.h"

namespace {
struct Progress {
  bool shown = false;
  uint64_t files = 0, bytes = 0, totalFiles = 0, totalBytes = 0;
  double lastDrawn = -1;
};
Progress progress;

void Draw(bool force) {
  // A few times a second is enough for the eye, and keeps the terminal out of the way.
  double now = MonotonicSeconds();
  if (!force && now - progress.lastDrawn < 0.1) return;
  progress.lastDrawn = now;
  std::fprintf(stderr, "\r\033[K%llu of %llu files, %llu of %llu MB",
               (unsigned long long)progress.files, (unsigned long long)progress.totalFiles,
               (unsigned long long)(progress.bytes >> 20), (unsigned long long)(progress.totalBytes >> 20));
  std::fflush(stderr);
}
}  // namespace

void ProgressStart(uint64_t files, uint64_t bytes, bool quiet) {
  progress = Progress();
  progress.shown = !quiet && ErrorsGoToTerminal();
  progress.totalFiles = files;
  progress.totalBytes = bytes;
  if (progress.shown) Draw(true);
}

void ProgressAdvance(uint64_t files, uint64_t bytes) {
  progress.files += files;
  progress.bytes += bytes;
  if (progress.shown) Draw(false);
}

void ProgressChecking() {
  if (!progress.shown) return;
  std::fprintf(stderr, "\r\033[K%llu files, %llu MB written; checking the result",
               (unsigned long long)progress.totalFiles, (unsigned long long)(progress.totalBytes >> 20));
  std::fflush(stderr);
}

void ProgressEnd() {
  if (!progress.shown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  progress.shown = false;
}
