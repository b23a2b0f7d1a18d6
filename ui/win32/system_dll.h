// Functions of system DLLs that the program needs only now and then (the shell's folder
// picker, file icons and folder deletion), loaded when first used.
#pragma once

// The exported function name of the system DLL dll ("shell32.dll"), or null when either is
// missing. The DLL comes from the system folder only, never from beside the program.
void *SystemFunction(const char *dll, const char *name);

// Only system folders serve DLLs to this process from now on.
void RestrictDllSearch();
