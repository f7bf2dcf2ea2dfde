/* Minimises or restores a top-level window of another process, as a click on
 * its title bar's button or its task bar entry does, for the Wine test of a
 * minimised --window:
 *
 *   window_tool.exe TITLE minimize|restore
 *
 * Exit code 0 when a window titled exactly TITLE was found and told, 1 when
 * there is none, 2 on a usage error. */
#define WIN32_LEAN_AND_MEAN
#include <wchar.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    int show;
    if (wcscmp(argv[2], L"minimize") == 0) {
        show = SW_MINIMIZE;
    } else if (wcscmp(argv[2], L"restore") == 0) {
        show = SW_RESTORE;
    } else {
        return 2;
    }
    HWND window = FindWindowW(NULL, argv[1]);
    if (!window) return 1;
    ShowWindow(window, show);
    return 0;
}
