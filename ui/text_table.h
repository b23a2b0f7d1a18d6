// The string table for builds without Win32 resources (the console, the maker, the tests).
#pragma once

// Copies text id into buffer (at most size - 1 characters and a NUL); the empty text for a
// number the table does not hold, as the resource loader gives it.
void CopyBuiltInText(int id, char *buffer, int size);
