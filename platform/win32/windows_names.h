// The names Windows cannot hold, as a rule of its own: the Windows platform refuses them, and
// vsfx-make (on Linux) warns when it puts them into a program for Windows.
#pragma once
#include <stdint.h>

// 1 when Windows would not create a file or folder of this name (length bytes of UTF-8, one
// component, no separator) as it is written: a device name CON, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9 or COM and LPT with a superscript 1, 2 or 3 (COM\u00b9) in any case, with any extension and spaces before it ("nul.txt", "con .txt"),
// which opens the device; one of <>:"|?*; or a trailing dot or space, which Windows drops, so
// that "a." would become "a".
int WindowsRefusesName(const char *component, uint32_t length);
