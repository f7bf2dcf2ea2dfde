/*
 * Shows the about text and the error message, with two builds chosen by _WIN32. On Windows both
 * are message boxes, and a Yes in the about box opens HIDDEN_MESSAGES.txt with the shell, from the
 * registry's InstallDir or else from the program's base path. Elsewhere the error goes to standard
 * error, and the about text goes to standard output with the path found by searching the data
 * places. Both builds fill ABOUT_TEXT with the style's title, the version and the web address, in
 * that order. show_error_box expects error_text to be set beforehand.
 */
#include "app/boxes.h"

#include <SDL.h>
#include <stdio.h>
#include <string.h>

#include "app/app.h"
#include "base/data_places.h"
#include "base/error_text.h"
#include "style/style.h"

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs the types of windows.h; the blank line keeps clang-format
// from sorting it first.

#include <shellapi.h>
#endif

// S is the conversion for a narrow string: "%hs" in the wide Windows format,
// "%s" in printf. The title, then the version; the web address is the last line.
#define ABOUT_TEXT(S)                                                                           \
    "Mirovel: " S "\nVersion " S                                                                \
    "\n\nHebrew letters fall like rain in the hands they were written in over the ages: "       \
    "pictographs, Paleo-Hebrew, the square hand of the Dead Sea Scrolls and modern Hebrew. "    \
    "Every so often the bolder letters spell out a verse of Scripture, with the Name, Yahuah, " \
    "written in Paleo-Hebrew.\n\nThis screen saver has no settings. Open the list of the "      \
    "hidden verses now?\n\n" S

static const char NOT_FOUND_TEXT[] =
    "The list of hidden verses (HIDDEN_MESSAGES.txt) was not found beside the screen saver.";

#ifdef _WIN32

static const wchar_t REGISTRY_KEY[] = L"Software\\Mirovel";

void show_error_box(void) {
    // 1024 bytes of UTF-8 never need more than 1024 UTF-16 units.
    wchar_t text[1200];
    // Keeps the text empty if the UTF-8 conversion fails and writes nothing.
    text[0] = 0;
    MultiByteToWideChar(CP_UTF8, 0, error_text, -1, text, 1200);
    MessageBoxW(NULL, text, L"Mirovel", MB_ICONERROR | MB_OK);
}

int show_about_box(uint64_t parent_handle, const Style* style) {
    HWND parent = (HWND)(uintptr_t)parent_handle;
    wchar_t caption[256];
    _snwprintf(caption, 256, L"Mirovel: %hs", style->title);
    // _snwprintf leaves no terminator when the text fills the buffer, so one is put in by hand.
    caption[255] = 0;
    wchar_t text[2048];
    _snwprintf(text, 2048, L"" ABOUT_TEXT("%hs"), style->title, MIROVEL_VERSION,
               MIROVEL_WEB_ADDRESS);
    text[2047] = 0;
    int answer = MessageBoxW(parent, text, caption, MB_YESNO | MB_ICONINFORMATION);
    // Any answer but Yes is handed back, and nothing is opened.
    if (answer != IDYES) return answer;

    char* base = SDL_GetBasePath();
    wchar_t path[2048];
    memset(path, 0, sizeof path);
    // RegGetValueW takes the buffer size in bytes, not in characters.
    DWORD size = sizeof path;
    // An installer's folder wins even when the file is missing there.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, REGISTRY_KEY, L"InstallDir", RRF_RT_REG_SZ, NULL, path,
                     &size) == ERROR_SUCCESS) {
        // The limit counts the characters already present, so the terminator always fits. A
        // 7-character folder leaves room for 2040 more.
        wcsncat(path, L"\\HIDDEN_MESSAGES.txt", 2047 - wcslen(path));
    } else if (base) {
        memset(path, 0, sizeof path);
        MultiByteToWideChar(CP_UTF8, 0, base, -1, path, 2000);
        // Stopping at 2000 leaves room for the file name. SDL's base path already ends with a
        // separator, so none is added.
        path[2000] = 0;
        wcsncat(path, L"HIDDEN_MESSAGES.txt", 2047 - wcslen(path));
    } else {
        memset(path, 0, sizeof path);
    }
    if (base) SDL_free(base);

    HINSTANCE result = ShellExecuteW(parent, L"open", path, NULL, NULL, SW_SHOWNORMAL);
    // ShellExecuteW reports failure with a value of 32 or less, and the warning box's answer is
    // returned instead.
    if ((INT_PTR)result <= 32) {
        wchar_t warning[256];
        MultiByteToWideChar(CP_UTF8, 0, NOT_FOUND_TEXT, -1, warning, 256);
        return MessageBoxW(parent, warning, caption, MB_ICONWARNING | MB_OK);
    }
    return (int)(INT_PTR)result;
}

void about_hidden_messages_path(char* out, int out_size) {
    // On Windows the registry or the base path is used inside show_about_box, so this always
    // yields an empty string.
    if (out_size > 0) out[0] = 0;
}

#else  // a text stand-in for systems without message boxes

void show_error_box(void) {
    fprintf(stderr, "Mirovel: %s\n", error_text);
}

static bool file_exists(const char* path) {
    SDL_RWops* stream = SDL_RWFromFile(path, "rb");
    if (!stream) return false;
    SDL_RWclose(stream);
    return true;
}

void about_hidden_messages_path(char* out, int out_size) {
    if (out_size <= 0) return;
    out[0] = 0;
    char* base = SDL_GetBasePath();
    for (int place = 0; place < DATA_PLACES; place++) {
        // The places are tried in order, and the first path that can be built and opened wins.
        if (data_place_path(base, place, "HIDDEN_MESSAGES.txt", out, (size_t)out_size) &&
            file_exists(out)) {
            break;
        }
        // Cleared after each miss, so a search that finds nothing leaves an empty string.
        out[0] = 0;
    }
    SDL_free(base);
}

int show_about_box(uint64_t parent, const Style* style) {
    (void)parent;
    printf("Mirovel: %s\n\n", style->title);
    printf(ABOUT_TEXT("%s"), style->title, MIROVEL_VERSION, MIROVEL_WEB_ADDRESS);
    printf("\n\n");
    char path[4096];
    about_hidden_messages_path(path, (int)sizeof path);
    if (path[0]) {
        printf("The list of hidden verses: %s\n", path);
    } else {
        printf("%s\n", NOT_FOUND_TEXT);
    }
    fflush(stdout);
    return 0;
}

#endif
