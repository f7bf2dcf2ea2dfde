// Life of an X window this program draws into but did not make (--window-id,
// --root, the window XScreenSaver hands over), and the X screens of saver mode.
//
// SDL follows only windows it created: it reports no size change for a
// foreign window, and its X error handler (which makes an XRandR request from
// inside Xlib's error handling and so waits forever on Xlib's lock) is what
// runs when the window is destroyed under a frame being presented. X11Host
// fixes both for the foreign window's life:
//   - its own connection selects StructureNotifyMask on the window and reads
//     DestroyNotify, first on the loop's thread while the window is set up,
//     then on a watch thread; the frame loop sees the flag and ends the run
//     with exit 0. A loop that has not ended 50 ms later (a scene restarted
//     at a large size takes a second or more, a driver may block on the dead
//     drawable) is ended by the watch thread with _exit(0): the host is done
//     with the saver and nothing of the run needs keeping;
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

#include <SDL.h>
#include <stdint.h>

// X resource ids have 29 bits: the protocol's 32-bit XID keeps its top three
// bits zero. Xlib would send only the low 32 bits of a larger number, so
// 0x100200001 would draw into window 0x200001, someone else's.
static const uint64_t X11_WINDOW_ID_MAX = 0x1FFFFFFF;

struct X11Host {
    void* display;      // own Xlib connection (Display*), null when not open;
                        // the watch thread's alone while it runs
    void* sdl_display;  // SDL's connection (Display*), borrowed, may be null
    uint64_t window;    // the foreign window
    int32_t gone;       // 1 once the window was seen destroyed (atomic)
    // the watch thread
    int32_t watching;    // 1 while it runs
    uint64_t thread;     // its pthread_t
    int32_t stop_fd[2];  // pipe: the loop tells it that the run is ending
};

// Opens the watch on `window`, installs the error handlers and checks that the
// window exists and can show something. 1 on success; 0 with the message in
// error_text ("No window could be opened: ...") when there is no X server,
// no such window, or an InputOnly one.
int x11_host_open(X11Host* host, uint64_t window);
// Lets SDL see the window's size changes (see above). Call once the SDL
// window wraps host->window.
void x11_host_follow(X11Host* host, SDL_Window* sdl_window);
// Hands the watch to its thread, once the window is set up and the frame
// loop is about to start. Without a thread the loop still polls (below).
void x11_host_watch(X11Host* host);
// 1 once the window has been destroyed. Never waits for an event; before
// x11_host_watch it makes one round trip on the own connection, so that a
// window destroyed during set-up is known for certain.
int x11_host_gone(X11Host* host);
// Ends the watch (stops and joins its thread), after the window's renderer
// is gone: releases `wrapper`,
// SDL's record of the window (may be null; the X window itself is never
// touched), and flushes SDL's connection while the quiet handler still runs,
// so that errors of the last requests on a dead window (freeing the window
// surface's GC, unbinding the GL context) are dropped here and never reach
// the fatal handler that SDL_Quit puts back before it closes its connection.
// Then closes the own connection and zeroes the record. Without X11 the
// wrapper is left to SDL_Quit.
void x11_host_close(X11Host* host, SDL_Window* wrapper);

// The window --root draws into: XSCREENSAVER_WINDOW (decimal or "0x" hex)
// when it is set, else the root window of the default screen. 0 with the
// message in error_text when the variable holds no window id, or one above
// X11_WINDOW_ID_MAX, or there is no X display.
uint64_t x11_host_root_target(void);
// The root window of the default screen (--background on X11: the desktop
// behind every window, whatever XScreenSaver says). 0 with the message in
// error_text, naming `option`, when there is no X display.
uint64_t x11_host_root_window(const char* option);

// ---- several X screens ----
//
// SDL 2 places every window on one X screen: it picks the screen from the
// window's position, and every screen's coordinates start at 0,0. So, like
// XScreenSaver itself, the saver runs one process per screen: the first
// process covers the screen its window landed on and starts the program
// again for every other screen, with DISPLAY naming that screen. The processes end
// together: a screen process that ends normally (input on its screen) ends
// the first one, the first one ends the others when it ends, and the kernel
// ends them if the first one dies (SIGTERM as parent-death signal).

enum { X11_SCREENS_MAX = 16 };

struct X11Screens {
    int32_t count;                    // screen processes started
    int32_t screen[X11_SCREENS_MAX];  // their X screen numbers
    int32_t pid[X11_SCREENS_MAX];     // their process ids; 0 once reaped
};

// 1 when this process should cover only its default screen's first display:
// the X server has several screens, so the other screens are (or will be)
// covered by screen processes.
int x11_screens_several(void);
// Starts a screen process for every screen but the one that `covered` (a
// window this process made) is on, running "--saver --style STYLE_KEY" (and
// --no-messages, --scale when given). Does nothing in a screen process itself
// or with one screen. Returns how many were started; a screen whose process
// cannot start stays bare.
int x11_screens_start(X11Screens* screens, SDL_Window* covered, const char* style_key, int messages,
                      float scale);
// Reaps screen processes that ended, without waiting; 1 when one of them
// ended with exit code 0, which ends the whole saver.
int x11_screens_ended(X11Screens* screens);
// Ends the screen processes that still run (SIGTERM) and reaps them.
void x11_screens_stop(X11Screens* screens);
