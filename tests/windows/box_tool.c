/* Reads and answers a message box of another process, for the Wine tests of
 * the about, warning and error boxes:
 *
 *   box_tool.exe TITLE TIMEOUT_MS [BUTTON_ID]
 *
 * Waits up to TIMEOUT_MS for a top-level dialog whose title is exactly TITLE,
 * writes the text of each of its static controls to standard output as UTF-8
 * (one "TEXT " line each, line breaks inside the text written as "\n"), then
 * presses the button BUTTON_ID (1 OK, 6 Yes, 7 No) if one is given; 0 asks
 * the window to close instead (for the text editor the shell opened). After
 * the press it waits up to 10 s for the window to go, so that a box that
 * follows under the same title is not mistaken for this one.
 * Exit code 0 when the box was found (and the button exists), 1 otherwise.
 * When no dialog has that title, any top-level window of that title counts. */
#define WIN32_LEAN_AND_MEAN
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static void print_utf8_escaped(const wchar_t* text) {
    char utf8[8192];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8, NULL, NULL);
    if (n <= 0) return;
    fputs("TEXT ", stdout);
    for (const char* p = utf8; *p; p++) {
        if (*p == '\n') {
            fputs("\\n", stdout);
        } else if (*p != '\r') {
            fputc(*p, stdout);
        }
    }
    fputc('\n', stdout);
}

static BOOL CALLBACK print_static(HWND child, LPARAM unused) {
    (void)unused;
    wchar_t cls[64];
    wchar_t text[4096];
    if (GetClassNameW(child, cls, 64) && lstrcmpiW(cls, L"Static") == 0 &&
        GetWindowTextW(child, text, 4096) > 0) {
        print_utf8_escaped(text);
    }
    return TRUE;
}

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc < 3 || argc > 4) {
        fputs("usage: box_tool.exe TITLE TIMEOUT_MS [BUTTON_ID]\n", stderr);
        return 1;
    }
    DWORD timeout = (DWORD)wcstoul(argv[2], NULL, 10);
    ULONGLONG end = GetTickCount64() + timeout;
    HWND box = NULL;
    for (;;) {
        box = FindWindowW(L"#32770", argv[1]);  // the dialog class of message boxes
        if (!box) box = FindWindowW(NULL, argv[1]);
        if (box || GetTickCount64() >= end) break;
        Sleep(100);
    }
    if (!box) {
        fprintf(stderr, "box_tool: no window titled \"%ls\" within %lu ms\n", argv[1],
                (unsigned long)timeout);
        return 1;
    }
    /* The box may still be filling in its controls. */
    Sleep(300);
    EnumChildWindows(box, print_static, 0);
    if (argc == 4 && _wtoi(argv[3]) == 0) {
        PostMessageW(box, WM_CLOSE, 0, 0);
    } else if (argc == 4) {
        int id = _wtoi(argv[3]);
        HWND button = GetDlgItem(box, id);
        if (!button) {
            fprintf(stderr, "box_tool: the box has no button %d\n", id);
            return 1;
        }
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
    }
    if (argc == 4) {
        for (int i = 0; i < 100 && IsWindow(box); i++) Sleep(100);
        if (IsWindow(box)) {
            fputs("box_tool: the window stayed open\n", stderr);
            return 1;
        }
    }
    return 0;
}
