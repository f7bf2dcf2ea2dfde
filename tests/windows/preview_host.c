/* A stand-in for the preview box of the Windows screen-saver settings, for
 * the Wine tests of "/p HWND":
 *
 *   preview_host.exe SAVER.scr [MORE ARGUMENTS FOR THE SAVER...]
 *
 * 1. Makes a 320x240 parent window at 40,40 and starts
 *    "SAVER.scr /p <parent> [MORE...]", as the settings dialog does.
 * 2. Waits up to 20 s for the saver's child window (class "MirovelPreview")
 *    to fill the parent's client area, then lets it draw for 2 s.
 * 3. Destroys the parent, as closing the dialog does, and measures how long
 *    the saver takes to end once the parent is gone:
 *    "ENDED <milliseconds> <exit code>". Under Wine, DestroyWindow itself
 *    waits for the foreign child for a while; "DESTROYED <milliseconds>"
 *    says how long, and ENDED counts from its return.
 *
 * Exit code 0 when every step happened, 1 otherwise (with a line on stderr).
 * The parent's own thread keeps pumping messages throughout: the child lives
 * in the saver's process but its parent is ours. */
#define WIN32_LEAN_AND_MEAN
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

enum { PARENT_X = 40, PARENT_Y = 40, PARENT_W = 320, PARENT_H = 240 };

static LRESULT CALLBACK host_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

static void pump(void) {
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

/* Pumps messages for up to `ms` milliseconds or until `process` ends;
 * returns 1 when it ended. */
static int wait_for_process(HANDLE process, DWORD ms) {
    ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        if (now >= end) return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, (DWORD)(end - now), QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) return 1;
        pump();
    }
}

static int fail(const char* what) {
    fprintf(stderr, "preview_host: %s\n", what);
    return 1;
}

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc < 2) return fail("usage: preview_host.exe SAVER.scr [ARGUMENTS...]");

    HINSTANCE instance = GetModuleHandleW(NULL);
    WNDCLASSW wc;
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = host_proc;
    wc.hInstance = instance;
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = L"MirovelTestPreviewHost";
    if (!RegisterClassW(&wc)) return fail("RegisterClassW failed");

    /* A borderless popup, so that the client area sits exactly at 40,40. */
    HWND parent = CreateWindowExW(0, wc.lpszClassName, L"Preview host",
                                  WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, PARENT_X, PARENT_Y,
                                  PARENT_W, PARENT_H, NULL, NULL, instance, NULL);
    if (!parent) return fail("CreateWindowExW failed");
    UpdateWindow(parent);
    pump();

    wchar_t command[4096];
    _snwprintf(command, 4096, L"\"%ls\" /p %llu", argv[1], (unsigned long long)(ULONG_PTR)parent);
    for (int i = 2; i < argc; i++) {
        size_t used = wcslen(command);
        _snwprintf(command + used, 4096 - used, L" %ls", argv[i]);
    }
    command[4095] = 0;
    STARTUPINFOW si;
    PROCESS_INFORMATION pi;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        return fail("the saver could not be started");
    }

    /* The child appears once the saver has loaded its fonts and set up. */
    HWND child = NULL;
    for (int i = 0; i < 200 && !child; i++) {
        if (wait_for_process(pi.hProcess, 100))
            return fail("the saver ended before the parent closed");
        child = FindWindowExW(parent, NULL, L"MirovelPreview", NULL);
    }
    if (!child) return fail("no MirovelPreview child window in the parent");
    RECT rc;
    GetClientRect(child, &rc);
    if (rc.right - rc.left != PARENT_W || rc.bottom - rc.top != PARENT_H) {
        fprintf(stderr, "preview_host: child is %ldx%ld, parent %dx%d\n", rc.right - rc.left,
                rc.bottom - rc.top, PARENT_W, PARENT_H);
        return 1;
    }
    if (wait_for_process(pi.hProcess, 2000))
        return fail("the saver ended before the parent closed");

    LARGE_INTEGER frequency, before, start, stop;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&before);
    DestroyWindow(parent);
    QueryPerformanceCounter(&start);
    printf("DESTROYED %lld\n", (start.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart);
    int ended = wait_for_process(pi.hProcess, 10000);
    QueryPerformanceCounter(&stop);
    if (!ended) {
        TerminateProcess(pi.hProcess, 3);
        return fail("the saver still ran 10 s after its parent was destroyed");
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    printf("ENDED %lld %lu\n", (stop.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart,
           (unsigned long)code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}
