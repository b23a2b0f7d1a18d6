/* Drives the Windows program under test the way a user would, and prints what it saw.

   driver.exe "<command line>" <step>...
   Starts the command line (in the driver's current folder), then runs the steps in order:
     wait <caption>      wait for a visible dialog of the program with this caption; it becomes
                         the current dialog                       prints: window <caption>
     waitnew <caption>   the same, for a dialog other than the current one (the next prompt)
     gone <caption>      wait until no visible dialog has this caption
     list                the lines of list box 103 of the current dialog   prints: list <line>
     waitlist <text>     wait until a line of list box 103 contains text
     text <id>           the text of control id (0 = the dialog's caption)  prints: text <id> <text>
     enabled <id>        prints: enabled <id> 0|1
     bar                 the progress bar 104 of the current dialog: its position and range
                                                  prints: bar <position> <low> <high> | bar none
     barmove             wait until the bar's position differs from what it is when the step
                         starts, then print it as bar does
     set <id> <text>     replace the text of control id
     type <id> <text>    type the text into control id, one character at a time
     click <id>          press button id (a posted WM_COMMAND, so a dialog it opens does not block)
     esc                 press Esc in the focused control of the program
     msgbox              wait for a message box, print it, press its OK and wait until it is gone
                                                                   prints: msgbox <caption>|<text>
     sleep <ms>
     exit                wait for the program to end                   prints: exit <code>
   Every visible dialog caption seen while waiting is printed once: seen <caption>. A caption
   is taken without the percentage the start dialog shows before it while extracting.
   A step that fails after the program ended first prints: ended <code>.
   Line breaks in texts are printed as \n. A step that times out (after 20 s, or
   VSFX_DRIVER_WAIT_MS milliseconds) prints "fail <step>", ends the program and the driver
   with exit code 3.
   Arguments are taken and texts printed in UTF-8; every text goes to and from the program's
   windows through the W API, so that any character arrives and is seen as it is. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STEP_MS 20
/* A machine that emulates the processor needs longer than 20 s: VSFX_DRIVER_WAIT_MS. */
static int WAIT_MS = 20000;

static PROCESS_INFORMATION target;

static void ToWide(const char *text, WCHAR *wide, int units) {
  if (!MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, units)) wide[0] = 0;
}

static void ToUtf8(const WCHAR *wide, char *text, int size) {
  if (!WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, size, NULL, NULL)) text[0] = 0;
}

/* The window's text (WM_GETTEXT, W form) in UTF-8. */
static void WindowText(HWND window, char *text, int size) {
  WCHAR wide[1100];
  wide[0] = 0;
  SendMessageW(window, WM_GETTEXT, 1100, (LPARAM)wide);
  ToUtf8(wide, text, size);
}
static HWND current;

/* Captions seen so far, to report each once. */
static char seen[64][256];
static int seenCount;

static void Print(const char *label, const char *text) {
  printf("%s ", label);
  for (; *text; text++) {
    if (*text == '\n') fputs("\\n", stdout);
    else if (*text != '\r') putchar(*text);
  }
  putchar('\n');
  fflush(stdout);
}

static void NoteSeen(const char *caption) {
  for (int i = 0; i < seenCount; i++)
    if (!strcmp(seen[i], caption)) return;
  if (seenCount < 64) lstrcpynA(seen[seenCount++], caption, 256);
  Print("seen", caption);
}

/* While the program extracts, its caption starts with the percentage done ("42% - "): a dialog
   is known, and reported as seen, by its caption without it. */
static const char *WithoutPercent(const char *caption) {
  const char *p = caption;
  while (*p >= '0' && *p <= '9') p++;
  return p > caption && p - caption <= 3 && !strncmp(p, "% - ", 4) ? p + 4 : caption;
}

struct Search {
  const char *caption; /* NULL: any message box */
  HWND skip;
  HWND found;
};

static BOOL CALLBACK EachWindow(HWND window, LPARAM parameter) {
  struct Search *search = (struct Search *)parameter;
  DWORD process;
  char className[64], caption[800];
  GetWindowThreadProcessId(window, &process);
  if (process != target.dwProcessId || !IsWindowVisible(window)) return TRUE;
  GetClassNameA(window, className, sizeof className);
  if (strcmp(className, "#32770")) return TRUE;
  WCHAR wide[256];
  if (!GetWindowTextW(window, wide, 256)) wide[0] = 0;
  ToUtf8(wide, caption, sizeof caption);
  const char *name = WithoutPercent(caption);
  NoteSeen(name);
  if (window == search->skip) return TRUE;
  /* A message box: its text is static 0xFFFF; the program's own dialogs all have a control 101
     or an edit (the Rename dialog, which may still be closing when a box is waited for). */
  int isMessageBox = GetDlgItem(window, 0xFFFF) != NULL && GetDlgItem(window, 101) == NULL &&
                     FindWindowExA(window, NULL, "Edit", NULL) == NULL;
  if (search->caption ? !strcmp(name, search->caption) : isMessageBox) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

static HWND FindDialog(const char *caption, HWND skip) {
  struct Search search = {caption, skip, NULL};
  EnumWindows(EachWindow, (LPARAM)&search);
  return search.found;
}

static HWND WaitDialog(const char *caption, HWND skip) {
  for (int t = 0; t < WAIT_MS; t += STEP_MS) {
    HWND found = FindDialog(caption, skip);
    if (found) return found;
    if (WaitForSingleObject(target.hProcess, 0) == WAIT_OBJECT_0) return NULL;
    Sleep(STEP_MS);
  }
  return NULL;
}

static void Fail(const char *step, const char *argument) {
  DWORD code = STILL_ACTIVE;
  /* A program that ended on its own says how: that tells a fault of its own from a slow one. */
  if (WaitForSingleObject(target.hProcess, 0) == WAIT_OBJECT_0 && GetExitCodeProcess(target.hProcess, &code))
    printf("ended %lu\n", code);
  printf("fail %s %s\n", step, argument ? argument : "");
  fflush(stdout);
  TerminateProcess(target.hProcess, 99);
  ExitProcess(3);
}

/* Across processes only the wide form returns the list's text whole. */
static int ListLine(HWND list, int index, char *out, int size) {
  WCHAR wide[1100];
  int length = (int)SendMessageW(list, LB_GETTEXTLEN, index, 0);
  if (length < 0 || length >= 1100) return 0;
  SendMessageW(list, LB_GETTEXT, index, (LPARAM)wide);
  ToUtf8(wide, out, size);
  return 1;
}

static int ListHas(const char *text) {
  HWND list = GetDlgItem(current, 103);
  int count = (int)SendMessageW(list, LB_GETCOUNT, 0, 0);
  char line[2200];
  for (int i = 0; i < count; i++)
    if (ListLine(list, i, line, sizeof line) && strstr(line, text)) return 1;
  return 0;
}

#define PROGRESS_BAR 104
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)

/* The bar's position, or -1 when the dialog has none. */
static int BarPosition(void) {
  HWND bar = GetDlgItem(current, PROGRESS_BAR);
  return bar ? (int)SendMessageW(bar, PBM_GETPOS, 0, 0) : -1;
}

static void PrintBar(void) {
  HWND bar = GetDlgItem(current, PROGRESS_BAR);
  if (!bar) {
    puts("bar none");
  } else {
    /* The range's limits one at a time: a structure would not cross the process boundary. */
    int position = (int)SendMessageW(bar, PBM_GETPOS, 0, 0);
    int low = (int)SendMessageW(bar, PBM_GETRANGE, TRUE, 0);
    int high = (int)SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
    printf("bar %d %d %d\n", position, low, high);
  }
  fflush(stdout);
}

static HWND Control(const char *id) {
  int number = (int)strtol(id, NULL, 0);
  return number == 0 ? current : GetDlgItem(current, number);
}

static void Click(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

static void PressEsc(void) {
  GUITHREADINFO info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  HWND focus = GetGUIThreadInfo(target.dwThreadId, &info) && info.hwndFocus ? info.hwndFocus : current;
  PostMessageA(focus, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  PostMessageA(focus, WM_KEYUP, VK_ESCAPE, 0xC0010001);
}

int main(void) {
  /* The arguments in UTF-8, from the wide command line (the ANSI one loses characters). */
  int argc = 0;
  WCHAR **wideArguments = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!wideArguments) return 2;
  char **argv = calloc((size_t)argc + 1, sizeof *argv);
  for (int n = 0; n < argc; n++) {
    argv[n] = malloc(4 * wcslen(wideArguments[n]) + 1);
    ToUtf8(wideArguments[n], argv[n], 4 * (int)wcslen(wideArguments[n]) + 1);
  }
  const char *wait = getenv("VSFX_DRIVER_WAIT_MS");
  if (wait && atoi(wait) > 0) WAIT_MS = atoi(wait);
  if (argc < 2) {
    fputs("usage: driver.exe \"<command line>\" <step>...\n", stderr);
    return 2;
  }
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  /* Under load Wine now and then refuses a start with an internal error (1359) that the next
     try does not meet: a few tries before the start counts as failed. */
  BOOL started = FALSE;
  DWORD startError = 0;
  for (int attempt = 0; attempt < 5 && !started; attempt++) {
    if (attempt) Sleep(200);
    started = CreateProcessW(NULL, wideArguments[1], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &target);
    startError = started ? 0 : GetLastError();
    if (startError == ERROR_FILE_NOT_FOUND || startError == ERROR_PATH_NOT_FOUND) break;
  }
  if (!started) {
    printf("fail start %lu\n", startError);
    return 3;
  }
  for (int i = 2; i < argc; i++) {
    const char *step = argv[i];
    const char *a = i + 1 < argc ? argv[i + 1] : "";
    const char *b = i + 2 < argc ? argv[i + 2] : "";
    if (!strcmp(step, "wait") || !strcmp(step, "waitnew")) {
      current = WaitDialog(a, strcmp(step, "wait") ? current : NULL);
      if (!current) Fail(step, a);
      Print("window", a);
      i++;
    } else if (!strcmp(step, "gone")) {
      int t = 0;
      while (FindDialog(a, NULL) && t < WAIT_MS) { Sleep(STEP_MS); t += STEP_MS; }
      if (t >= WAIT_MS) Fail(step, a);
      i++;
    } else if (!strcmp(step, "list")) {
      HWND list = GetDlgItem(current, 103);
      int count = (int)SendMessageW(list, LB_GETCOUNT, 0, 0);
      char line[2200];
      for (int n = 0; n < count; n++)
        if (ListLine(list, n, line, sizeof line)) Print("list", line);
    } else if (!strcmp(step, "waitlist")) {
      int t = 0;
      while (!ListHas(a) && t < WAIT_MS) { Sleep(5); t += 5; }
      if (t >= WAIT_MS) Fail(step, a);
      i++;
    } else if (!strcmp(step, "text")) {
      char text[3300], label[32];
      WindowText(Control(a), text, sizeof text);
      snprintf(label, sizeof label, "text %s", a);
      Print(label, text);
      i++;
    } else if (!strcmp(step, "enabled")) {
      printf("enabled %s %d\n", a, IsWindowEnabled(Control(a)) ? 1 : 0);
      fflush(stdout);
      i++;
    } else if (!strcmp(step, "bar")) {
      PrintBar();
    } else if (!strcmp(step, "barmove")) {
      int start = BarPosition(), t = 0;
      if (start < 0) Fail(step, "no bar");
      while (BarPosition() == start && t < WAIT_MS) { Sleep(5); t += 5; }
      if (t >= WAIT_MS) Fail(step, "");
      PrintBar();
    } else if (!strcmp(step, "set")) {
      WCHAR wide[1100];
      ToWide(b, wide, 1100);
      SendMessageW(Control(a), WM_SETTEXT, 0, (LPARAM)wide);
      i += 2;
    } else if (!strcmp(step, "type")) {
      HWND control = Control(a);
      WCHAR wide[1100];
      ToWide(b, wide, 1100);
      for (const WCHAR *c = wide; *c; c++) SendMessageW(control, WM_CHAR, *c, 1);
      i += 2;
    } else if (!strcmp(step, "click")) {
      Click(current, (int)strtol(a, NULL, 0));
      i++;
    } else if (!strcmp(step, "esc")) {
      PressEsc();
    } else if (!strcmp(step, "msgbox")) {
      HWND box = WaitDialog(NULL, NULL);
      if (!box) Fail(step, "");
      char caption[800], text[3300], line[4200];
      WindowText(box, caption, sizeof caption);
      WindowText(GetDlgItem(box, 0xFFFF), text, sizeof text);
      snprintf(line, sizeof line, "%s|%s", caption, text);
      Print("msgbox", line);
      HWND ok = GetDlgItem(box, IDOK);
      PostMessageA(ok ? ok : GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0);
      for (int t = 0; IsWindow(box) && IsWindowVisible(box); t += STEP_MS) {
        if (t >= WAIT_MS) Fail(step, "still open");
        Sleep(STEP_MS);
      }
    } else if (!strcmp(step, "sleep")) {
      Sleep((DWORD)atoi(a));
      i++;
    } else if (!strcmp(step, "exit")) {
      int t = 0;
      while (WaitForSingleObject(target.hProcess, STEP_MS) == WAIT_TIMEOUT) {
        FindDialog("", NULL);
        if ((t += STEP_MS) >= WAIT_MS) Fail(step, "");
      }
      DWORD code = 0;
      GetExitCodeProcess(target.hProcess, &code);
      printf("exit %lu\n", code);
      fflush(stdout);
    } else {
      Fail("unknown", step);
    }
  }
  return 0;
}
