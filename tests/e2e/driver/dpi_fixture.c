/* Prints how Windows (Wine) set up this process's DPI awareness: from the application manifest
   linked into it, the program's own. "aware <IsProcessDPIAware> awareness <0 unaware,
   1 system, 2 per monitor, -1 not available>" */
#include <windows.h>
#include <stdio.h>

typedef HANDLE(WINAPI *ThreadContextFunction)(void);
typedef int(WINAPI *AwarenessFunction)(HANDLE);

int main(void) {
  HMODULE user32 = GetModuleHandleA("user32.dll");
  ThreadContextFunction threadContext =
      (ThreadContextFunction)(void *)GetProcAddress(user32, "GetThreadDpiAwarenessContext");
  AwarenessFunction awarenessOf =
      (AwarenessFunction)(void *)GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext");
  int awareness = threadContext && awarenessOf ? awarenessOf(threadContext()) : -1;
  printf("aware %d awareness %d\n", IsProcessDPIAware() ? 1 : 0, awareness);
  return 0;
}
