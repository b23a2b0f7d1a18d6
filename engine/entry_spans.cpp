// The starts of all entries, sorted once, so that each entry's span can be checked against its
// neighbours with a binary search. The check is the one that keeps an archive of a few KB
// whose entries all point at the same compressed data from writing gigabytes.
#include "engine/entry_spans.h"
#include "core/input.h"
#include "engine/archive_run.h"
#include "engine/zip64.h"

enum { CENTRAL_HEADER_SIZE = 42 };

namespace {

// Heap sort: no run-time library to call, and no input can make it slow.
void SiftDown(uint64_t *values, uint32_t at, uint32_t count) {
  for (;;) {
    uint32_t child = 2 * at + 1;
    if (child >= count) return;
    if (child + 1 < count && values[child + 1] > values[child]) child++;
    if (values[at] >= values[child]) return;
    uint64_t swap = values[at];
    values[at] = values[child];
    values[child] = swap;
    at = child;
  }
}

void SortAscending(uint64_t *values, uint32_t count) {
  for (uint32_t i = count / 2; i-- > 0;) SiftDown(values, i, count);
  for (uint32_t end = count; end > 1; end--) {
    uint64_t swap = values[0];
    values[0] = values[end - 1];
    values[end - 1] = swap;
    SiftDown(values, 0, end - 1);
  }
}

// The first index whose start is not below value.
uint32_t LowerBound(const uint64_t *values, uint32_t count, uint64_t value) {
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

int SkipBytes(ArchiveInput *in, uint32_t count) {
  uint8_t skipped[256];
  while (count > 0) {
    uint32_t take = count < sizeof(skipped) ? count : uint32_t(sizeof(skipped));
    if (ReadArchiveBytes(in, skipped, take) != take) return 0;
    count -= take;
  }
  return 1;
}

// Reads the name and extra field of a central header whose start or size lies in its ZIP64
// field and takes them from there. 0 when the directory ends first; a missing field leaves
// the values as they were (the entry loop reports the header).
int ReadZip64Values(ArchiveInput *in, uint32_t nameLength, uint32_t extraLength,
                    const uint8_t *fixed, uint64_t *start, uint64_t *size) {
  if (!SkipBytes(in, nameLength)) return 0;
  uint8_t *extra = static_cast<uint8_t *>(MemAlloc(extraLength ? extraLength : 1));
  if (!extra) return SkipBytes(in, extraLength);
  int read = ReadArchiveBytes(in, extra, extraLength) == extraLength;
  uint64_t compressed = GetU32(fixed + 16);
  if (read) TakeZip64Values(in->size, extra, extraLength, size, &compressed, start);
  MemFree(extra);
  return read;
}

}  // namespace

int CollectEntryStarts(ArchiveRun *run) {
  ArchiveRun &s = *run;
  EntryStarts &e = s.entryStarts;
  ReleaseEntryStarts(&e);
  // A directory said to hold no entries must be empty too.
  if (s.centralEntryCount == 0) return s.centralSize == 0 ? ST_OK : ST_FATAL;
  // The count has been checked against the directory's size; a count that still cannot be
  // held in memory is a lack of memory, not a wrapped allocation.
  if (s.centralEntryCount > 0x7FFFFFFFu / sizeof(uint64_t)) return ST_NOMEM;
  uint32_t capacity = static_cast<uint32_t>(s.centralEntryCount);
  e.starts = static_cast<uint64_t *>(MemAlloc(capacity * uint32_t(sizeof(uint64_t))));
  e.taken = static_cast<uint8_t *>(MemAlloc(capacity));
  if (!e.starts || !e.taken) {
    ReleaseEntryStarts(&e);
    return ST_NOMEM;
  }
  // The end record's count and size must be those of the directory read here: the headers
  // all there, one after another, and nothing after the last one. Other archivers would list
  // another set of entries than the count gives, and entries hidden after the counted ones
  // would be extracted by none of them.
  uint32_t count = 0;
  uint64_t consumed = 0;
  uint8_t h[4 + CENTRAL_HEADER_SIZE];
  while (count < capacity && ReadArchiveBytes(&s.input, h, sizeof(h)) == sizeof(h) &&
         CompareTextBounded(h, s.centralSignature, 4) == 0) {
    // A ZIP64 entry keeps its offset and size in its extra field.
    uint64_t start = GetU32(h + 4 + 38);
    uint64_t size = GetU32(h + 4 + 20);
    const uint32_t nameLength = GetU16(h + 4 + 24);
    const uint32_t extraLength = GetU16(h + 4 + 26);
    uint32_t fields = nameLength + extraLength + GetU16(h + 4 + 28);
    consumed += sizeof(h) + fields;
    if (start == 0xFFFFFFFFu || size == 0xFFFFFFFFu) {
      if (!ReadZip64Values(&s.input, nameLength, extraLength, h + 4, &start, &size)) break;
      fields -= nameLength + extraLength;
    }
    if (!SkipBytes(&s.input, fields)) break;  // a header cut short is not counted
    e.starts[count++] = start;
    s.progress.bytesTotal += size;
  }
  SortAscending(e.starts, count);
  MemFill(e.taken, 0, count);
  e.count = count;
  return count == capacity && consumed == s.centralSize ? ST_OK : ST_FATAL;
}

bool ClaimEntrySpan(EntryStarts *starts, uint64_t start, uint64_t end) {
  EntryStarts &s = *starts;
  uint32_t first = LowerBound(s.starts, s.count, start);
  if (first == s.count || s.starts[first] != start) return false;
  uint32_t next = first;
  int taken = 0;
  while (next < s.count && s.starts[next] == start) taken |= s.taken[next++];
  if (taken) return false;  // another entry with the same start was extracted already
  if (next < s.count && end > s.starts[next]) return false;
  s.taken[first] = 1;
  return true;
}

void ReleaseEntryStarts(EntryStarts *starts) {
  MemFree(starts->starts);
  MemFree(starts->taken);
  starts->starts = nullptr;
  starts->taken = nullptr;
  starts->count = 0;
}
