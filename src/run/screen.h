// The on-screen runner: makes the windows (every display in saver mode, one
// window, a foreign window, or the preview child), one scene each drawn by a
// renderer or by the CPU compositor (run/present.h), then runs the frame loop
// until the saver is ended, and tears down everything it made. Native windows
// handed to it are never destroyed.
#pragma once

#include <SDL.h>
#include <stdint.h>

#include "app/options.h"
#include "fonts/fonts.h"
#include "style/style.h"

struct CpuFrame;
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
    SDL_Renderer* renderer;  // GPU path only
    Scene* scene;
    int32_t width;  // drawable, pixels, as last seen
    int32_t height;
    float scale;      // requested; 0 or below = automatic
    int32_t foreign;  // 1: a window handed over (--window-id, --root); small ones
                      // are previews and get screen_small_view_scale
    // CPU path only (run/present.h)
    CpuFrame* cpu_frame;
    const void* cpu_pixels;  // the window surface's pixels last drawn into
    int32_t repaint;         // 1: send the whole surface with the next frame
    // a still picture (--at): the scene is shown at `still_at` and never advanced
    int32_t still;
    double still_at;  // seconds of 1/60 s steps after the start, as offscreen
};

// seed: null = a new seed from the clock per window; else the first window's
// scene gets *seed and window i gets *seed XOR i. still_at: null = the rain
// falls; else every scene stops at that many seconds after its start, as the
// offscreen snapshot does, so a screenshot can be compared with a snapshot.
// 0 when the run ended normally, 1 on failure (message in error_text).
int run_on_screen(RunMode mode, uint64_t handle, FontSet* fonts, const Style* style, int messages,
                  float scale, double run_for, const uint64_t* seed, const double* still_at);
// 1 on success, 0 on failure (message in error_text; the window stays the caller's).
int setup_screen_window(ScreenWindow* record, SDL_Window* window, int vsync, FontSet* fonts,
                        const Style* style, int messages, float scale, uint64_t seed);
float auto_scale(SDL_Window* window, SDL_Renderer* renderer);
// MIROVEL_SCALE when it is set and usable, else 0.
float screen_forced_scale(void);
// The scene scale for `ratio` pixels per window unit: the nearest quarter,
// halves away from zero, within 1 and 2.
float screen_ratio_scale(float ratio);
// The scale a window's scene starts at: the requested one, else MIROVEL_SCALE,
// else for a small foreign window screen_small_view_scale, else auto_scale.
float screen_window_scale(const ScreenWindow* record);
// max(0.4, min(width / 640, height / 400)), float32: the scale of a preview.
float screen_small_view_scale(int width, int height);
