// The one seam between the extraction engine and the operating system.
// engine/, output/ and decode/ include this header and nothing system-specific.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// ---- Memory: fixed blocks from the system heap, contents not initialised.
void *MemAlloc(uint32_t size);
void MemFree(void *block);  // null is allowed and does nothing

// ---- Files. A file value is the system handle plus 1, so that 0 means "no file".
typedef uintptr_t FileValue;
enum { SEEK_FROM_BEGIN = 0, SEEK_FROM_END = 2 };

// Modes: "r"/"rb" open an existing file for reading; "wb" creates or truncates for writing.
FileValue FileOpen(const char *path, const char *mode);
// Creates a new file for writing; 0 when anything is at the path already (a link included) or
// the file cannot be made. On Linux it takes the permission bits of modelPath when that is a
// regular file, so that a file replaced by it keeps them (modelPath may be null).
FileValue FileCreateNew(const char *path, const char *modelPath);
int FileClose(FileValue file);                                        // 0, or 1 on failure
uint32_t FileRead(void *buffer, uint32_t size, uint32_t count, FileValue file);
uint32_t FileWrite(const void *buffer, uint32_t size, uint32_t count, FileValue file);
// Positions are 64-bit: an archive may lie beyond 4 GB in its file.
int FileSeek(FileValue file, int64_t offset, int method);            // 0, or 1 on failure
int64_t FileTell(FileValue file);                                    // -1 on failure

// ---- Bytes and texts (platform/text.cpp; the same on every system).
void *MemFill(void *destination, int value, uint32_t count);
void *MemCopy(void *destination, const void *source, uint32_t count);
uint32_t TextLength(const char *text);
char *TextCopy(char *destination, const char *source);              // returns the NUL written
char *TextAppend(char *destination, const char *source);
char *TextCopyBounded(char *destination, const char *source, uint32_t limit);
// 0 when the two texts agree up to their NUL or for count bytes, whichever comes first, else -1
// (strncmp's test of equality): for names, paths, passwords and signatures.
int CompareTextBounded(const void *first, const void *second, uint32_t count);
// Where to cut text, which has at least limit bytes, to keep at most limit of them without
// splitting a UTF-8 sequence: limit, or the start of the sequence that would not fit whole.
// Only the bytes before limit are read (a formatted text cut short has nothing after them).
uint32_t Utf8CutLength(const char *text, uint32_t limit);
// The bytes of the UTF-8 character at text when it only changes how the text around it reads
// or is not seen at all, else 0: a format character of Unicode (IsFormatCharacter), among them
// the bidirectional marks, embeddings, overrides and isolates (U+061C, U+200E, U+200F, U+202A
// to U+202E, U+2066 to U+2069), the zero-width ones (U+200B to U+200D, U+2060, U+FEFF) and the
// soft hyphen. With U+202E "invoice<U+202E>txt.sh" reads "invoicehs.txt"; with U+200B
// "..<U+200B>" reads "..". The text ends with a NUL (no byte past it is read).
uint32_t MisleadingLength(const char *text);
// 1 when the code point is a format character (Unicode's general category Cf), else 0.
int IsFormatCharacter(uint32_t c);

// Formats with %s and %d (and %u, %x) into buffer; never writes more than size bytes,
// always NUL-terminates (size >= 1). Returns the length written.
int FormatText(char *buffer, uint32_t size, const char *format, va_list arguments);

// The same with its arguments given directly.
int FormatInto(char *buffer, uint32_t size, const char *format, ...);

// ---- File system operations the engine needs.
enum {
  ATTR_READONLY = 0x01,
  ATTR_HIDDEN = 0x02,
  ATTR_SYSTEM = 0x04,
  ATTR_FOLDER = 0x10,
  ATTR_ARCHIVE = 0x20,
  ATTR_NONE = 0xFFFFFFFFu,  // the path does not exist
};

// Looks a path up without opening it. Returns 0 when found, -1 when not.
// isFolder and size describe what was found.
int FindPath(const char *path, int *isFolder, uint64_t *size);
uint32_t GetPathAttributes(const char *path);       // ATTR_NONE when absent
int SetPathAttributes(const char *path, uint32_t attributes);  // 0 ok, -1 failed
int CreateFolder(const char *path);                 // 0 ok, -1 failed
int DeletePath(const char *path);                   // 0 ok, -1 failed
// Puts the file at from in the place of to in one step, replacing a file there (also a
// read-only one, whose attribute is put back if the step fails). 0 ok, -1 failed.
int ReplacePath(const char *from, const char *to);
// What is at a path, the last component not followed when it is a link. A link is a symbolic
// link on Linux and any reparse point (junction, symbolic link) on Windows; KIND_OTHER is
// anything that is neither a file, a folder nor a link (a FIFO, a device, a socket).
enum { KIND_REFUSED = -1, KIND_ABSENT = 0, KIND_FILE = 1, KIND_FOLDER = 2, KIND_LINK = 3, KIND_OTHER = 4 };
int GetPathKind(const char *path);
// Gives a written file, still open, its last-write and last-access time from a DOS date and
// time taken as local time and, on Linux, its permission bits through the open file: unixMode
// (0777 at most) when not 0, else the entry's read-only attribute when applyAttributes. When
// durable, the file's data reach the disk before it is closed: a file that is to be renamed
// over another must never replace it with an empty or partial one after a crash. Then closes
// it, and on Windows applies the entry's attributes at path (when applyAttributes). Returns 0,
// or -1 when the times could not be set (the file is still closed and its attributes applied).
int FinishOutputFile(FileValue file, const char *path, int applyAttributes, uint32_t attributes,
                     uint32_t unixMode, int durable, uint16_t dosDate, uint16_t dosTime);
// What is at a path, as GetPathKind says (KIND_ABSENT also when a folder on the way is
// missing), or KIND_REFUSED when the file system refuses the name itself (invalid characters,
// a component or the path too long). One look-up serves both questions: each costs a search
// of the folder when nothing is there.
int ProbePathKind(const char *path);
// 1 when the system cannot hold the component (length bytes, no separator) as a name of its
// own however it is written: on Windows a device name (CON, NUL, COM1...) with or without an
// extension, one of <>:"|?* or a trailing dot or space, which Windows would drop or turn into
// another file. Linux holds every such name: 0 there.
int SystemRefusesName(const char *component, uint32_t length);

// ---- Why a call failed.
// The system's own short text for the error of the last call that failed (on Linux the text
// of errno, on Windows the system's message for GetLastError without its closing dot), as
// UTF-8 into size bytes, NUL included; empty when no error is recorded. Call it right after
// the call that failed: any other call between may replace the error.
// Returns 1 when the error says that the folder the call worked in takes nothing at all: no
// permission, a read-only file system or medium. Else 0. (A destination that is no folder
// is found when the front enters it.)
int SystemReason(char *buffer, uint32_t size);

// ---- Places the comment script refers to.
// The program-files folder, or the empty text when the system does not say (at most size bytes).
void GetProgramFilesFolder(char *buffer, uint32_t size);
// The temp folder, ending with a separator. Returns 0, or -1 when there is none that fits. On
// Linux the first of $TMPDIR, /tmp, /var/tmp and the program's own folder that this user may
// write in and that is not mounted noexec; each one passed over is named on stderr with why.
int GetTempFolder(char *buffer, uint32_t size);
// Makes a new folder named stem and a few random characters that no other process can guess
// or have taken before (a name there already, a link included, is never used), that only this
// user may enter (0700 on Linux) and, where the Windows program runs elevated, in which only
// Administrators and SYSTEM may write. 0 with its path in out (size bytes); -1 when it cannot
// be made, out then holding a path that was tried (or the empty text).
int CreatePrivateFolder(const char *stem, char *out, uint32_t size);
// Turns a folder path written for Windows into this system's form, in place.
// Returns 0, or -1 when the result would not fit size bytes.
int NativeFolderPath(char *path, uint32_t size);

// ---- Code pages. The OEM code page holds archive names of MS-DOS origin.
// Converts text in place (bounded by capacity, NUL included) from OEM to the program's UTF-8.
void OemToUtf8InPlace(char *text, uint32_t capacity);
// Convert source into destination, which has room for 3 × length + 1 bytes (a conversion
// to UTF-8 may grow the text): from the ANSI/system set (UTF-8 on Linux) to OEM, and from
// OEM to UTF-8.
void ConvertAnsiToOem(const char *source, char *destination);
void ConvertOemToUtf8(const char *source, char *destination);
// Text typed in the ANSI/system set as UTF-8 (the same room): the bytes archivers on Linux
// encrypt with. Text typed on Linux is UTF-8 already and is copied.
void ConvertAnsiToUtf8(const char *source, char *destination);
