// The command line: the screen-saver host's arguments (/s, /p HWND, /c:HWND,
// /a) and the long options, read into Options in one left-to-right scan.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "run/settings.h"

struct Options {
    RunMode mode;
    uint64_t handle;         // --window-id, /p
    int32_t root;            // --root: XSCREENSAVER_WINDOW or the root window, unless
                             // --window-id named a window
    uint64_t config_parent;  // /c
    const char* style_key;   // points into argv or at the default key
    int32_t messages;        // 0: plain rain
    float scale;             // 0 or below: automatic
    uint64_t seed;
    int32_t seed_given;
    int32_t width, height;
    double at;         // seconds
    int32_t at_given;  // --at was given (a still picture on screen)
    double run_for;    // seconds; 0 = off
    double seconds;    // length of a frame dump or probe trace
    double every;      // seconds between probe records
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
// Numbers are read leniently ("12.9" as 12, "abc" as 0), but one too large
// for its field (or, for --window-id on X, above the 29 bits of an X id) is
// a usage error naming the option. Ranges are checked later, by main.
ParseResult options_parse(Options* options, int argc, char** argv, const char* default_style_key,
                          FILE* out, FILE* err);
// A window handle: skips ':' and spaces, then strtoull base 0; no number
// gives 0. Returns 0 (and leaves *handle untouched) when the number does not
// fit in 64 bits, else 1.
int options_read_handle(const char* text, uint64_t* handle);

// Limits that main checks after the scan (usage errors, exit 2).
// 1,000,000 s of simulated time is 60 million steps of 1/60 s; a far larger
// time would never be reached, since above about 1.4e14 s adding 1/60 to a
// double no longer changes it. 0 and below keep their meaning ("none",
// "off", "every step"); NaN and infinities are refused.
static const double OPTIONS_SECONDS_MAX = 1000000.0;
// A frame dump above 1000 frames per second is steps under a millisecond;
// with the time limit it bounds a dump to 10^9 frames.
static const int32_t OPTIONS_FPS_MAX = 1000;
