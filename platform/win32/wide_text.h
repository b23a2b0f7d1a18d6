// Inside the program every name and text is UTF-8; the system's W API takes UTF-16. These are
// the only crossings between the two, with the few UTF-16 text routines the W calls need.
#pragma once
#include <windows.h>
#include <stdint.h>

// A path for the W API, in MAX_PATH units. 0 when it does not fit (more than 259 characters)
// or is no valid UTF-8: such a path is refused whole, never cut or guessed at.
int WidenPath(const char *path, WCHAR *wide);

// A text to show, in capacity units; invalid bytes and the characters that change how text
// reads or are not seen at all (Unicode's format characters: bidirectional controls, zero-width
// ones, U+FEFF) show as U+FFFD, and a text too long for the room ends at the last whole
// character that fits.
void WidenText(const char *text, WCHAR *wide, int capacity);

// UTF-16 text (count units, or up to its NUL when count is -1) as UTF-8 into capacity bytes,
// NUL included: the longest prefix of whole characters that fits. Returns 1 when the whole
// text fitted, 0 when it was cut (or capacity is 0).
int NarrowText(const WCHAR *wide, int count, char *text, uint32_t capacity);

// Text in the system's OEM code page (archive names and comments of MS-DOS origin) as UTF-8
// into capacity bytes, NUL included, ending at the last whole character that fits. source
// and destination may be the same buffer. An empty text when memory for a long text runs out.
void OemToUtf8(const char *source, char *destination, uint32_t capacity);

// UTF-16 counterparts of TextLength and TextCopy: ours, not the system's lstr* functions, whose
// imports cost more than these loops.
int WideLength(const WCHAR *text);
WCHAR *WideCopy(WCHAR *destination, const WCHAR *source);  // returns the NUL written
