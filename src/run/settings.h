// What the on-screen runner is asked to do: a plain record the caller fills
// (the application from its command line, a test by hand).
#pragma once

#include <stdint.h>

#include "fonts/fonts.h"
#include "style/style.h"

enum RunMode : int8_t {
    RUN_CONFIGURE = -1,      // the about box
    RUN_SAVER = 0,           // full screen on every display
    RUN_WINDOW = 1,          // one resizable window
    RUN_FOREIGN_WINDOW = 2,  // draw into a native window given by handle
    RUN_PREVIEW = 3,         // child of the host's preview window
    RUN_BACKGROUND = 4,      // a live wallpaper on every output (X11: the root window)
};

struct RunSettings {
    RunMode mode;
    uint64_t handle;  // RUN_FOREIGN_WINDOW: the window; RUN_PREVIEW: its parent
    // borrowed, must outlive the run
    FontSet* fonts;
    const Style* style;
    int32_t messages;  // 0: plain rain
    float scale;       // pixels per logical unit; 0 or below: automatic
    double run_for;    // seconds, then a report on standard error; 0 = until ended
    // null = a new seed from the clock per window; else the first window's
    // scene gets *seed and window i gets *seed XOR i
    const uint64_t* seed;
    // null = the rain falls; else every scene stops at that many seconds
    // after its start, as the offscreen snapshot does, so a screenshot can
    // be compared with a snapshot
    const double* still_at;
};
