// Whether anyone can see an X window: it is mapped, and other windows do not
// cover all of it. The frame loop draws nothing into a window nobody sees.
//
// SDL 2 reports a window's map and unmap, but only for windows it made and
// selected events on at their creation, and never tells when other windows
// cover one. So the view selects StructureNotifyMask and VisibilityChangeMask
// on the window on SDL's own connection, for a window the program made and
// for a foreign one alike (event masks are per connection: whatever SDL or
// the window's owner selected stays as it is), and turns on SDL's
// SDL_SYSWMEVENT, through which SDL hands over every X event it reads. The
// frame loop passes each of those to x11_view_event. Because the events
// arrive on SDL's connection, SDL_WaitEventTimeout wakes on them: a loop
// waiting while nothing is seen resumes as soon as a window shows again.
//
// What the X server tells, and what it does not:
//   - VisibilityNotify comes when a viewable window's state changes between
//     unobscured, partially and fully obscured, and when it becomes viewable;
//     never at the moment the mask is selected, so a window starts as seen;
//   - under a compositing manager windows are drawn off screen and the
//     server reports none as obscured: there the view only follows mapping,
//     and a translucent window on top never hides the rain by mistake;
//   - a window that stays mapped while an ancestor is unmapped (a preview in
//     a hidden dialog) sends no event; it goes on being drawn.
// The window itself is never changed; the view owns nothing to release.
//
// Built with Xlib on systems that use X11 (MIROVEL_X11); elsewhere, and for a
// window SDL does not show through X11, the view is off and always seen.
#pragma once

#include <SDL.h>
#include <stdint.h>

struct X11View {
    uint64_t window;    // the X window followed; 0 = the view is off
    int32_t mapped;     // 1 while viewable as far as events tell
    int32_t covered;    // 1 while other windows cover all of it
    int32_t destroyed;  // 1 once DestroyNotify came (a foreign window's end)
};

// Starts following `window` on SDL's connection and reads whether it is
// viewable now. 1 when followed; 0 when the window is not an X11 window (the
// view is then off). Never fails otherwise: a window that is already gone
// is left to the caller's own watch.
int x11_view_open(X11View* view, SDL_Window* window);
// Applies an event from SDL's queue; only SDL_SYSWMEVENT messages about the
// view's window count. 1 when the event changed whether the window is seen.
int x11_view_event(X11View* view, const SDL_Event* event);
// 1 unless the view knows the window to be unmapped, covered or destroyed.
int x11_view_seen(const X11View* view);
