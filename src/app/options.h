// The command line: the screen-saver host's arguments (/s, /p HWND, /c:HWND,
// /a) and the long options, read into Options in one left-to-right scan.
#pragma once

#include <stdint.h>
#include <stdio.h>

enum RunMode : int8_t {
    RUN_CONFIGURE = -1,      // the about box
    RUN_SAVER = 0,           // full screen on every display
    RUN_WINDOW = 1,          // one resizable window
    RUN_FOREIGN_WINDOW = 2,  // draw into a native window given by handle
    RUN_PREVIEW = 3,         // child of the host's preview window
};

struct Options {
    RunMode mode;
    uint64_t handle;         // --window-id, /p
    uint64_t config_parent;  // /c
    const char* style_key;   // points into argv or at the default key
    int32_t messages;        // 0: plain rain
    float scale;             // 0 or below: automatic
    uint64_t seed;
    int32_t seed_given;
    int32_t width, height;
    double at;         // seconds
    int32_t at_given;  // --at was given (a still picture on screen)
    double run_for;  // seconds; 0 = off
    double seconds;  // length of a frame dump or probe trace
    double every;    // seconds between probe records
    int32_t fps;
    const char* snapshot;    // null = none
    const char* frames_dir;  // null = none
    const char* probe;       // null = none
};

enum ParseResult {
    PARSE_RUN = 0,      // go on with start-up
    PARSE_EXIT_OK = 1,  // --help, --version or /a: exit 0 (text already printed)
    PARSE_USAGE = 2,    // unknown option or missing value: exit 2 (message printed)
};

// Defaults for a run with at least one argument.
void options_defaults(Options* options, const char* default_style_key);
// Scans argv[1..argc); prints help/version to `out` and usage errors to `err`.
ParseResult options_parse(Options* options, int argc, char** argv, const char* default_style_key,
                          FILE* out, FILE* err);
// A window handle: skips ':' and spaces, then strtoull base 0; no number gives 0.
uint64_t options_parse_handle(const char* text);
