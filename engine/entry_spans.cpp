// The starts of all entries, sorted once, so that each entry's span can be checked against its
// neighbours with a binary search. The check is the one that keeps an archive of a few KB
// whose entries all point at the same compressed data from writing gigabytes.
#include "engine/entry_spans.h"
#include "engine/input.h"

enum { CENTRAL_HEADER_SIZE = 42 };

namespace {

// Heap sort: no run-time library to call, and no input can make it slow.
void SiftDown(uint32_t *values, uint32_t at, uint32_t count) {
  for (;;) {
    uint32_t child = 2 * at + 1;
    if (child >= count) return;
    if (child + 1 < count && values[child + 1] > values[child]) child++;
    if (values[at] >= values[child]) return;
    uint32_t swap = values[at];
    values[at] = values[child];
    values[child] = swap;
    at = child;
  }
}

void SortAscending(uint32_t *values, uint32_t count) {
  for (uint32_t i = count / 2; i-- > 0;) SiftDown(values, i, count);
  for (uint32_t end = count; end > 1; end--) {
    uint32_t swap = values[0];
    values[0] = values[end - 1];
    values[end - 1] = swap;
    SiftDown(values, 0, end - 1);
  }
}

// The first index whose start is not below value.
uint32_t LowerBound(const uint32_t *values, uint32_t count, uint32_t value) {
  uint32_t low = 0, high = count;
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    if (values[middle] < value)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

}  // namespace

int CollectEntryStarts() {
  SessionState &s = g_session;
  ReleaseEntryStarts();
  uint32_t capacity = s.centralEntryCount;
  s.entryStarts = static_cast<uint32_t *>(MemAlloc(capacity * 4));
  s.entryStartTaken = static_cast<uint8_t *>(MemAlloc(capacity));
  if (!s.entryStarts || !s.entryStartTaken) {
    ReleaseEntryStarts();
    return ST_NOMEM;
  }
  // The entry loop reports a directory cut short or broken; here it just ends the list.
  uint32_t count = 0;
  uint8_t h[4 + CENTRAL_HEADER_SIZE];
  while (count < capacity && ReadArchiveBytes(h, sizeof(h)) == sizeof(h) &&
         CompareSignature(h, s.centralSignature, 4) == 0) {
    s.entryStarts[count++] = GetU32(h + 4 + 38);
    s.bytesTotal += GetU32(h + 4 + 20);
    uint32_t fields = GetU16(h + 4 + 24) + GetU16(h + 4 + 26) + GetU16(h + 4 + 28);
    uint8_t skipped[256];
    while (fields > 0) {
      uint32_t take = fields < sizeof(skipped) ? fields : uint32_t(sizeof(skipped));
      if (ReadArchiveBytes(skipped, take) != take) break;
      fields -= take;
    }
    if (fields > 0) break;
  }
  SortAscending(s.entryStarts, count);
  MemFill(s.entryStartTaken, 0, count);
  s.entryStartCount = count;
  return ST_OK;
}

int ClaimEntrySpan(uint32_t start, uint64_t end) {
  SessionState &s = g_session;
  uint32_t first = LowerBound(s.entryStarts, s.entryStartCount, start);
  if (first == s.entryStartCount || s.entryStarts[first] != start) return -1;
  uint32_t next = first;
  int taken = 0;
  while (next < s.entryStartCount && s.entryStarts[next] == start) taken |= s.entryStartTaken[next++];
  if (taken) return -1;  // another entry with the same start was extracted already
  if (next < s.entryStartCount && end > s.entryStarts[next]) return -1;
  s.entryStartTaken[first] = 1;
  return 0;
}

void ReleaseEntryStarts() {
  SessionState &s = g_session;
  MemFree(s.entryStarts);
  MemFree(s.entryStartTaken);
  s.entryStarts = nullptr;
  s.entryStartTaken = nullptr;
  s.entryStartCount = 0;
}
