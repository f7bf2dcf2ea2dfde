// The native Wayland host: a small libwayland client that the CPU path draws
// into, for the saver (one surface per output, in the overlay layer where
// the compositor has layer-shell, else a full-screen xdg_toplevel on each),
// the live wallpaper (--background: the background layer of every output,
// no input) and a plain window (an xdg_toplevel).
//
// What it does and why:
//   - frames are paced by wl_surface.frame: a surface the compositor does
//     not show gets no callbacks, and the loop then sleeps in poll on the
//     display's socket; the rain's time is the clock's, as on X11;
//   - each surface draws through a chain of wl_shm buffers
//     (present/wayland_shm.h, the wayland_shm presenter) with damage_buffer
//     of the changed rectangles;
//   - buffer scale from the output (wl_output.scale), or
//     wp_fractional_scale_v1 with wp_viewporter where offered; the scene's
//     scale follows the pixels per surface unit as auto_scale does on X11;
//   - outputs that come or go while it runs are covered or dropped;
//   - the compositor going away (socket closed, protocol error) ends the run
//     at once with one line naming the cause and exit 0, as the X server
//     going away does on X11; a compositor without a seat is fine.
// SDL's video is never started here: SDL's Wayland driver draws through
// EGL only and crashes on a compositor without a seat.
//
// Built where wayland-client was found (MIROVEL_WAYLAND); elsewhere
// run_on_wayland fails with a message.
#pragma once

#include <stdint.h>

#include "run/settings.h"

// 1 when a run of `mode` should be a native Wayland client: WAYLAND_DISPLAY
// (`wayland_display`) is set and SDL_VIDEODRIVER (`video_driver`, may be
// null) does not name another driver first. Foreign X windows (--window-id,
// --root) and the Windows preview always stay with X11 / SDL.
int wayland_host_wanted(RunMode mode, const char* wayland_display, const char* video_driver);
// 1 when this build has the host, 0 without (wayland-client missing).
int wayland_host_built(void);

// Runs settings->mode (RUN_SAVER, RUN_WINDOW or RUN_BACKGROUND) until input
// ends the saver, the window is closed, run_for seconds pass (the report
// then goes to standard error), or the compositor goes away. 0 when the run
// ended normally (the compositor going away included), 1 on failure
// (message in error_text).
int run_on_wayland(const RunSettings* settings);
