// vsfx-make's calls on Windows: the wide API for every name (UTF-16 there, UTF-8 here),
// handles, a console control handler for Ctrl-C.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "maker.h"
#include "maker_platform.h"
#include "temporary_slots.h"

namespace {

std::wstring Wide(const std::string &text) {
  if (text.empty()) return std::wstring();
  int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], units);
  return wide;
}

std::string Narrow(const wchar_t *wide, int units) {
  if (units == 0) return std::string();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
  std::string text(size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, units, &text[0], bytes, nullptr, nullptr);
  return text;
}

std::string Narrow(const std::wstring &wide) { return Narrow(wide.data(), int(wide.size())); }

HANDLE HandleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// 100-nanosecond ticks since 1601 to seconds since 1970.
int64_t UnixSeconds(const FILETIME &time) {
  int64_t ticks = int64_t(uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime);
  return ticks / 10000000 - 11644473600LL;
}

}  // namespace

std::string LastErrorText() {
  DWORD error = GetLastError();
  wchar_t text[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                    FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                nullptr, error, 0, text, 512, nullptr);
  // One line, without the closing dot, as the other messages end.
  while (length > 0 && (text[length - 1] == L' ' || text[length - 1] == L'.')) length--;
  if (length == 0) return "error " + std::to_string(error);
  return Narrow(text, int(length));
}

std::string JoinPath(const std::string &folder, const std::string &name) {
  bool separated = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
  return separated ? folder + name : folder + "\\" + name;
}

int wmain(int argc, wchar_t **argv) {
  // The messages are UTF-8, as every name in them: the console shows them as they are.
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; i++) arguments.push_back(Narrow(argv[i], int(wcslen(argv[i]))));
  return MakerMain(arguments);
}

std::string ProgramFolder() {
  std::wstring self(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, &self[0], DWORD(self.size()));
  if (length == 0 || length >= self.size()) return "";
  self.resize(length);
  size_t slash = self.find_last_of(L"\\/");
  return slash == std::wstring::npos ? "" : Narrow(self.substr(0, slash));
}

bool ErrorsGoToTerminal() {
  // A console that takes the escape that clears the line (Windows 10 on) shows the progress.
  HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return GetConsoleMode(errors, &mode) &&
         SetConsoleMode(errors, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

double MonotonicSeconds() { return double(GetTickCount64()) / 1000.0; }

bool DrawRandomBytes(void *bytes, size_t count) {
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(bytes), ULONG(count),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

LocalTime LocalTimeOf(int64_t seconds) {
  uint64_t ticks = uint64_t(seconds + 11644473600LL) * 10000000;
  FILETIME universal = {DWORD(ticks), DWORD(ticks >> 32)};
  SYSTEMTIME utc, local;
  // The zone's rule for that day, summer time included, as localtime applies it on Linux.
  if (!FileTimeToSystemTime(&universal, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    local = {1980, 1, 0, 1, 0, 0, 0, 0};
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

// ---- What is at a path

const bool kLinksKept = false;

bool LookAtPath(const std::string &path, bool follow, PathInfo &info, bool &loop) {
  info = PathInfo();
  loop = false;
  // Opened for no access at all, which any file allows, only to ask about it; a folder needs
  // backup semantics to open.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    loop = error == ERROR_CANT_RESOLVE_FILENAME;
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || loop;
  }
  BY_HANDLE_FILE_INFORMATION about;
  bool known = GetFileInformationByHandle(file, &about);
  DWORD error = GetLastError();
  CloseHandle(file);
  if (!known) {
    SetLastError(error);
    return false;
  }
  DWORD attributes = about.dwFileAttributes;
  bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  info.kind = !follow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? PathKind::kLink
              : folder                                              ? PathKind::kFolder
                                                                    : PathKind::kFile;
  info.size = folder ? 0 : uint64_t(about.nFileSizeHigh) << 32 | about.nFileSizeLow;
  info.modified = UnixSeconds(about.ftLastWriteTime);
  // A folder's read-only attribute only marks it as customised in Explorer.
  info.readOnly = !folder && (attributes & FILE_ATTRIBUTE_READONLY);
  info.permissions = folder ? 0755 : info.readOnly ? 0444 : 0644;
  info.identity = {about.dwVolumeSerialNumber, uint64_t(about.nFileIndexHigh) << 32 | about.nFileIndexLow};
  return true;
}

bool ReadLinkTarget(const std::string &, std::string &, std::string &error) {
  error = "links are followed on Windows";
  return false;
}

bool FolderNames(const std::string &folder, std::vector<std::string> &names) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Wide(JoinPath(folder, "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Narrow(name));
  } while (FindNextFileW(search, &found));
  DWORD error = GetLastError();
  FindClose(search);
  SetLastError(error);
  return error == ERROR_NO_MORE_FILES;
}

// ---- Files read

SourceFile::SourceFile(const std::string &path)
    : handle(reinterpret_cast<intptr_t>(CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                                    nullptr))) {
  // INVALID_HANDLE_VALUE is -1 already.
}

SourceFile::~SourceFile() {
  if (handle != -1) CloseHandle(HandleOf(handle));
}

std::string ReadFileAt(const SourceFile &file, const std::string &path, uint64_t at, char *bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    OVERLAPPED place = {};
    place.Offset = DWORD(at + done);
    place.OffsetHigh = DWORD((at + done) >> 32);
    DWORD got = 0;
    DWORD wanted = DWORD(std::min<size_t>(size - done, 1u << 30));
    if (!ReadFile(HandleOf(file.handle), bytes + done, wanted, &got, &place)) {
      if (GetLastError() == ERROR_HANDLE_EOF) return "\"" + path + "\" got shorter while it was read";
      return "cannot read " + path + ": " + LastErrorText();
    }
    if (got == 0) return "\"" + path + "\" got shorter while it was read";
    done += got;
  }
  return "";
}

bool SourceFileSize(const SourceFile &file, uint64_t &size) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(HandleOf(file.handle), &length)) return false;
  size = uint64_t(length.QuadPart);
  return true;
}

// ---- The result

bool WriteFileAt(intptr_t handle, const char *data, size_t size, uint64_t at) {
  while (size > 0) {
    OVERLAPPED place = {};
    place.Offset = DWORD(at);
    place.OffsetHigh = DWORD(at >> 32);
    DWORD wrote = 0;
    DWORD wanted = DWORD(std::min<size_t>(size, 1u << 30));
    if (!WriteFile(HandleOf(handle), data, wanted, &wrote, &place) || wrote == 0) return false;
    data += wrote;
    size -= wrote;
    at += wrote;
  }
  return true;
}

bool TruncateFile(intptr_t handle, uint64_t size) {
  LARGE_INTEGER at;
  at.QuadPart = LONGLONG(size);
  return SetFilePointerEx(HandleOf(handle), at, nullptr, FILE_BEGIN) && SetEndOfFile(HandleOf(handle));
}

bool FinishTemporaryFile(intptr_t handle) {
  bool written = FlushFileBuffers(HandleOf(handle));
  DWORD error = GetLastError();
  bool closed = CloseHandle(HandleOf(handle));
  if (!written) SetLastError(error);
  return written && closed;
}

void CloseFile(intptr_t handle) { CloseHandle(HandleOf(handle)); }

// Ctrl-C, Ctrl-Break and a closed console call the handler on a thread of its own while the
// maker goes on. The lock keeps the handler and the maker from changing a slot and its file
// at once: the handler takes it, removes the files and ends the process without giving it
// back, so that nothing is moved into place after it. Every handle on a temporary file, the
// engine's in the check too, lets it be removed while open (it goes when the last closes).
namespace {

// One per process, as the handler takes no parameter.
CRITICAL_SECTION g_temporariesLock;

struct TemporariesHeld {
  TemporariesHeld() { EnterCriticalSection(&g_temporariesLock); }
  ~TemporariesHeld() { LeaveCriticalSection(&g_temporariesLock); }
};

BOOL WINAPI OnInterrupt(DWORD) {
  EnterCriticalSection(&g_temporariesLock);
  for (const TemporarySlot &slot : g_temporarySlots)
    if (slot.used) DeleteFileW(Wide(slot.path).c_str());
  // The status a console program ended by Ctrl-C has.
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

void RemoveTemporariesOnInterrupt() {
  InitializeCriticalSection(&g_temporariesLock);
  SetConsoleCtrlHandler(OnInterrupt, TRUE);
}

void LeaveInterruptsToMainThread() {}

intptr_t CreateTemporaryFile(std::string &pattern) {
  std::wstring absolute(32768, L'\0');
  DWORD length = GetFullPathNameW(Wide(pattern).c_str(), DWORD(absolute.size()), &absolute[0], nullptr);
  if (length == 0 || length >= absolute.size()) return -1;
  absolute.resize(length);
  pattern = Narrow(absolute);
  TemporarySlot *slot = FreeTemporarySlot(pattern);
  const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; attempt++) {
    unsigned char random[6];
    if (!DrawRandomBytes(random, sizeof(random))) return -1;
    for (size_t i = 0; i < sizeof(random); i++)
      pattern[pattern.size() - sizeof(random) + i] = kLetters[random[i] % (sizeof(kLetters) - 1)];
    TemporariesHeld held;
    HANDLE file = CreateFileW(Wide(pattern).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      KeepTemporary(slot, pattern);
      return reinterpret_cast<intptr_t>(file);
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return -1;
  }
  return -1;
}

void RemoveTemporary(const std::string &path) {
  TemporariesHeld held;
  TemporarySlot *slot = TemporarySlotOf(path);
  if (!slot) return;
  DeleteFileW(Wide(slot->path).c_str());
  slot->used = 0;
}

bool MoveTemporary(const std::string &path, const std::string &target) {
  TemporariesHeld held;
  if (!MoveFileExW(Wide(path).c_str(), Wide(target).c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
  if (TemporarySlot *slot = TemporarySlotOf(path)) slot->used = 0;
  return true;
}

// ---- The check

TempFolderSetting BlockTempFolder(const std::string &file) {
  // GetTempPathW takes TMP first.
  TempFolderSetting setting;
  setting.variable = "TMP";
  wchar_t old[32768];
  DWORD length = GetEnvironmentVariableW(L"TMP", old, 32768);
  setting.had = length > 0 && length < 32768;
  if (setting.had) setting.old = Narrow(old, int(length));
  SetEnvironmentVariableW(L"TMP", Wide(file).c_str());
  return setting;
}

void RestoreTempFolder(const TempFolderSetting &setting) {
  std::wstring name = Wide(setting.variable);
  SetEnvironmentVariableW(name.c_str(), setting.had ? Wide(setting.old).c_str() : nullptr);
}
