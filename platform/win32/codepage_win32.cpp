// Password forms in the other code page: Windows converts between ANSI and OEM one byte
// for one byte, so the destination's room is always enough.
#include <windows.h>

#include "platform/platform.h"

void ConvertAnsiToOem(const char *source, char *destination) { CharToOemA(source, destination); }
void ConvertOemToAnsi(const char *source, char *destination) { OemToCharA(source, destination); }
