// The kept modes are records in one growing block: four bytes of mode, the path and its NUL,
// and four bytes giving the record's whole length, so that the records can be walked from the
// last: a folder's mode is then set after those of the folders inside it.
#include "output/folder_modes.h"
#include "core/app_state.h"
#include "core/session.h"

// The list never grows past 1 GB, whatever an archive holds.
enum { FIRST_BLOCK_SIZE = 4096, LIST_SIZE_MAX = 1u << 30 };

void DeferFolderMode(const char *path, uint32_t mode) {
  SessionState &s = g_session;
  if (!UnixModeHook()) return;
  uint32_t need = 4 + TextLength(path) + 1 + 4;
  if (s.folderModesUsed + need > LIST_SIZE_MAX) return;
  if (s.folderModesUsed + need > s.folderModesSize) {
    uint32_t size = s.folderModesSize ? s.folderModesSize : uint32_t(FIRST_BLOCK_SIZE);
    while (size < s.folderModesUsed + need) size *= 2;
    uint8_t *grown = static_cast<uint8_t *>(MemAlloc(size));
    if (!grown) return;
    MemCopy(grown, s.folderModes, s.folderModesUsed);
    MemFree(s.folderModes);
    s.folderModes = grown;
    s.folderModesSize = size;
  }
  uint8_t *record = s.folderModes + s.folderModesUsed;
  MemCopy(record, &mode, 4);
  TextCopy(reinterpret_cast<char *>(record + 4), path);
  MemCopy(record + need - 4, &need, 4);
  s.folderModesUsed += need;
}

void ApplyFolderModes() {
  SessionState &s = g_session;
  uint32_t end = s.folderModesUsed;
  while (end > 0) {
    uint32_t length, mode;
    MemCopy(&length, s.folderModes + end - 4, 4);
    end -= length;
    MemCopy(&mode, s.folderModes + end, 4);
    UnixModeHook()(reinterpret_cast<char *>(s.folderModes + end + 4), mode);
  }
  MemFree(s.folderModes);
  s.folderModes = nullptr;
  s.folderModesSize = s.folderModesUsed = 0;
}
