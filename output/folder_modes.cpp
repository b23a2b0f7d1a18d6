// The kept modes are records in one growing block: four bytes of mode, the path and its NUL,
// and four bytes giving the record's whole length, so that the records can be walked from the
// last: a folder's mode is then set after those of the folders inside it.
#include "output/folder_modes.h"
#include "platform/platform.h"

// The list never grows past 1 GB, whatever an archive holds.
enum { FIRST_BLOCK_SIZE = 4096, LIST_SIZE_MAX = 1u << 30 };

void DeferFolderMode(OutputFolders *folders, const RunOptions *options, const char *path,
                     uint32_t mode) {
  OutputFolders &s = *folders;
  if (!UnixModeHook(options)) return;
  uint32_t need = 4 + TextLength(path) + 1 + 4;
  if (s.modesUsed + need > LIST_SIZE_MAX) return;
  if (s.modesUsed + need > s.modesSize) {
    uint32_t size = s.modesSize ? s.modesSize : uint32_t(FIRST_BLOCK_SIZE);
    while (size < s.modesUsed + need) size *= 2;
    uint8_t *grown = static_cast<uint8_t *>(MemAlloc(size));
    if (!grown) return;
    MemCopy(grown, s.modes, s.modesUsed);
    MemFree(s.modes);
    s.modes = grown;
    s.modesSize = size;
  }
  uint8_t *record = s.modes + s.modesUsed;
  MemCopy(record, &mode, 4);
  TextCopy(reinterpret_cast<char *>(record + 4), path);
  MemCopy(record + need - 4, &need, 4);
  s.modesUsed += need;
}

void ApplyFolderModes(OutputFolders *folders, const RunOptions *options) {
  OutputFolders &s = *folders;
  uint32_t end = s.modesUsed;
  while (end > 0) {
    uint32_t length, mode;
    MemCopy(&length, s.modes + end - 4, 4);
    end -= length;
    MemCopy(&mode, s.modes + end, 4);
    UnixModeHook(options)(reinterpret_cast<char *>(s.modes + end + 4), mode);
  }
  MemFree(s.modes);
  s.modes = nullptr;
  s.modesSize = s.modesUsed = 0;
}
