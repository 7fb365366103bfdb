/* Run by scripts/wine-run when it starts a prefix's server, writing nowhere.
 * Wine starts the desktop process with the first program that needs the
 * desktop, handing it that program's standard output and error, and ends it
 * when the desktop's last user ends. Started here and held here until the
 * server ends, it never holds a test's output.
 *   wine-desktop.exe          holds the desktop for good
 *   wine-desktop.exe --wait   returns once the holder has it (1: not in 20 s) */
#include <wchar.h>
#include <windows.h>

static const wchar_t kHeld[] = L"Local\\wine-run-desktop-held";

int wmain(int argc, wchar_t** argv) {
    HANDLE held = CreateEventW(NULL, TRUE, FALSE, kHeld);
    if (held == NULL) return 2;
    if (argc > 1 && wcscmp(argv[1], L"--wait") == 0) return WaitForSingleObject(held, 20000) == WAIT_OBJECT_0 ? 0 : 1;
    GetDesktopWindow();
    SetEvent(held);
    Sleep(INFINITE);
    return 0;
}
