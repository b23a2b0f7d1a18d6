// The process starts here (linker option -e; plain C linkage, so its name is exactly
// _WinMainCRTStartup on i686 and WinMainCRTStartup on x86-64). There are no static
// constructors to run, and it never returns.
#include <windows.h>

#include "ui/win32/app_main.h"

extern "C" void WinMainCRTStartup() { ExitProcess((UINT)AppMain()); }
