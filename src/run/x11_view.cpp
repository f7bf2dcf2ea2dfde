// Whether an X window can be seen; see x11_view.h for what and why.
#include "run/x11_view.h"

#include <string.h>

#if MIROVEL_X11

#include <SDL_syswm.h>
#include <X11/Xlib.h>

int x11_view_open(X11View* view, SDL_Window* window) {
    memset(view, 0, sizeof *view);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    Display* display = info.info.x11.display;
    Window xwindow = info.info.x11.window;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // Select first, then ask: a change in between is both in the answer and
    // in an event after it, and the event, applied later, agrees.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, xwindow, &attributes)) return 0;
    XSelectInput(display, xwindow,
                 attributes.your_event_mask | StructureNotifyMask | VisibilityChangeMask);
    if (!XGetWindowAttributes(display, xwindow, &attributes)) return 0;
    view->window = (uint64_t)xwindow;
    view->mapped = attributes.map_state == IsViewable;
    return 1;
}

int x11_view_event(X11View* view, const SDL_Event* event) {
    if (!view->window || event->type != SDL_SYSWMEVENT) return 0;
    const SDL_SysWMmsg* message = event->syswm.msg;
    if (!message || message->subsystem != SDL_SYSWM_X11) return 0;
    const XEvent* xevent = &message->msg.x11.event;
    const int was_seen = x11_view_seen(view);
    const Window window = (Window)view->window;
    switch (xevent->type) {
        case UnmapNotify:
            if (xevent->xunmap.window == window) view->mapped = 0;
            break;
        // SDL takes the MapNotify that follows a window manager's reparenting
        // out of the queue unseen; the VisibilityNotify that every window
        // becoming viewable sends tells it all the same.
        case MapNotify:
            if (xevent->xmap.window == window) view->mapped = 1;
            break;
        case VisibilityNotify:
            if (xevent->xvisibility.window == window) {
                view->mapped = 1;
                view->covered = xevent->xvisibility.state == VisibilityFullyObscured;
            }
            break;
        case DestroyNotify:
            if (xevent->xdestroywindow.window == window) view->destroyed = 1;
            break;
        default:
            break;
    }
    return x11_view_seen(view) != was_seen;
}

#else  // no X11 on this system

int x11_view_open(X11View* view, SDL_Window*) {
    memset(view, 0, sizeof *view);
    return 0;
}

int x11_view_event(X11View*, const SDL_Event*) {
    return 0;
}

#endif

int x11_view_seen(const X11View* view) {
    if (!view->window) return 1;
    return view->mapped && !view->covered && !view->destroyed;
}
