// The on-screen runner: makes the windows (every display in saver mode, one
// window, a foreign window, or the preview child), one scene each shown by
// the presenter that suits the window (present/present.h), then runs the frame loop
// until the saver is ended, and tears down everything it made. Native windows
// handed to it are never destroyed. A window nobody sees (hidden, minimised,
// or on X11 unmapped or covered all over: run/x11_view.h) is not drawn; while
// none is seen the loop sleeps until an event.
#pragma once

#include <SDL.h>
#include <stdint.h>

#include "fonts/fonts.h"
#include "present/present.h"
#include "run/settings.h"
#include "run/x11_view.h"
#include "style/style.h"

struct Scene;

enum {
    SCREEN_WINDOWS_MAX = 16,
    // A resting hand on a desk still makes the mouse twitch a pixel or two;
    // only a move of more than 12 pixels counts as someone coming back.
    SCREEN_MOUSE_MOVE_LIMIT = 12,  // pixels, in x or in y
};
// Motion in the saver's first half second (the jitter of the saver
// starting, a hand that just let go of the mouse) only moves the reference
// position.
static const double SCREEN_MOUSE_SETTLE_SECONDS = 0.5;

struct ScreenWindow {
    SDL_Window* window;
    Presenter presenter;  // GPU or CPU path, chosen for the window
    Scene* scene;
    int32_t width;  // drawable, pixels, as last seen
    int32_t height;
    float scale;      // requested; 0 or below = automatic
    int32_t foreign;  // 1: a window handed over (--window-id, --root); small ones
                      // are previews and get screen_small_view_scale
    // a still picture (--at): the scene is shown at `still_at` and never advanced
    int32_t still;
    double still_at;  // seconds of 1/60 s steps after the start, as offscreen
    // whether anyone sees it: an unseen window is neither advanced nor drawn
    X11View view;  // mapped and not covered, on X11
};

// 0 when the run ended normally, 1 on failure (message in error_text).
int run_on_screen(const RunSettings* settings);
// Sets up the window's presenter and scene and starts the scene. 1 on
// success, 0 on failure (message in error_text; the window stays the
// caller's, nothing else is left to free).
int setup_screen_window(ScreenWindow* record, SDL_Window* window, int vsync, FontSet* fonts,
                        const Style* style, int messages, float scale, uint64_t seed);
// The seed of window `index`: a fixed `seed` (the command line's) goes to the
// first window unchanged, so it matches an offscreen run, and XORed with the
// index to the others; without one, windows set up in the same instant get
// different seeds through `record`, the address of the window's own record.
uint64_t screen_window_seed(const uint64_t* seed, int index, const void* record);
// The --run-for report's last two lines, the same from every host (tests
// read them): whether one of the windows has the keyboard focus, then the
// frames of the first window over `seconds` with its size and renderer.
void screen_print_report_end(int focused, long frames, double seconds, int windows, int width,
                             int height, const char* renderer);
// The automatic scale: MIROVEL_SCALE, else the ratio of the drawable's
// pixels to the window's size (renderer's output size, or the window's size
// in pixels without one), else the display's DPI over 96; to the nearest
// quarter within 1..2.
float auto_scale(SDL_Window* window, SDL_Renderer* renderer);
// The scale asked for: `requested` when above 0 (--scale), else MIROVEL_SCALE
// when it is set and usable, else 0 (automatic).
float screen_asked_scale(float requested);
// The scene scale for `ratio` pixels per window unit: the nearest quarter,
// halves away from zero, within 1 and 2.
float screen_ratio_scale(float ratio);
// The scale a window's scene starts at: the requested one, else MIROVEL_SCALE,
// else for a small foreign window screen_small_view_scale, else auto_scale.
float screen_window_scale(const ScreenWindow* record);
// max(0.4, min(width / 640, height / 400)), float32: the scale of a preview.
float screen_small_view_scale(int width, int height);
