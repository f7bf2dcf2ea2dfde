// Life of an X window this program draws into but did not make (--window-id,
// --root, the window XScreenSaver hands over), and the X screens of saver mode.
//
// SDL follows only windows it created: it reports no size change for a
// foreign window, and its X error handler (which makes an XRandR request from
// inside Xlib's error handling and so waits forever on Xlib's lock) is what
// runs when the window is destroyed under a frame being presented. X11Host
// fixes both for the foreign window's life:
//   - its own connection selects StructureNotifyMask on the window and reads
//     DestroyNotify, so the run ends as soon as the host destroys the window;
//   - SDL's connection selects StructureNotifyMask too, so SDL itself sees
//     ConfigureNotify, resizes its window record and the renderer's output
//     (GL viewport or window surface) follows; the frame loop then restarts
//     the scene as for a resized --window;
//   - an X error handler that calls nothing replaces SDL's (errors from a
//     GLX swap or XShmPutImage on the destroyed window are dropped), and an
//     I/O error handler ends the process quietly with exit 0 when the
//     connection is lost (the server, and the host with it, went away).
// The window itself is never changed or destroyed here.
//
// Built with Xlib on systems that use X11 (MIROVEL_X11); elsewhere every
// function says "no X" (0 / no window / nothing to watch).
#pragma once

#include <stdint.h>

#include <SDL.h>

struct X11Host {
    void* display;        // own Xlib connection (Display*), null when not open
    void* sdl_display;    // SDL's connection (Display*), borrowed, may be null
    uint64_t window;      // the foreign window
    int32_t gone;         // 1 once the window was seen destroyed
};

// Opens the watch on `window`, installs the error handlers and checks that the
// window exists. 1 on success; 0 with the message in error_text ("No window
// could be opened: ...") when there is no X server or no such window.
int x11_host_open(X11Host* host, uint64_t window);
// Lets SDL see the window's size changes (see above). Call once the SDL
// window wraps host->window.
void x11_host_follow(X11Host* host, SDL_Window* sdl_window);
// Reads what happened to the window since the last call, without waiting;
// 1 once it has been destroyed.
int x11_host_gone(X11Host* host);
// Flushes SDL's connection while the quiet handler still runs (so errors of
// the last requests on a dead window never reach Xlib's fatal handler in
// SDL_Quit), then closes the own connection. Leaves the record zeroed.
void x11_host_close(X11Host* host);

// The window --root draws into: XSCREENSAVER_WINDOW (decimal or "0x" hex)
// when it is set and names a number, else the root window of the default
// screen. 0 with the message in error_text when there is no X display.
uint64_t x11_host_root_target(void);

// Number of X screens of $DISPLAY (1 when there is no X display or only one).
int x11_screen_count(void);
