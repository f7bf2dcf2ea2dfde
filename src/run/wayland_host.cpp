// The native Wayland host; see wayland_host.h for what and why.
//
// Sections: records; choosing the host; the clock and the scale; outputs;
// views (one surface each: set-up, configure, size, drawing, freeing);
// input; the registry; the loop; the report; run_on_wayland.
#include "run/wayland_host.h"

#include <SDL.h>
#include <stdlib.h>
#include <string.h>

#include "base/error_text.h"

int wayland_host_wanted(RunMode mode, const char* wayland_display, const char* video_driver) {
    if (mode != RUN_SAVER && mode != RUN_WINDOW && mode != RUN_BACKGROUND) return 0;
    if (!wayland_display || !wayland_display[0]) return 0;
    // SDL_VIDEODRIVER may list drivers to try, comma-separated: the first decides.
    if (!video_driver || !video_driver[0]) return 1;
    return SDL_strncasecmp(video_driver, "wayland", 7) == 0 &&
           (video_driver[7] == 0 || video_driver[7] == ',');
}

#if !MIROVEL_WAYLAND

int wayland_host_built(void) {
    return 0;
}

int run_on_wayland(const RunSettings*) {
    error_textf("This build has no Wayland support: set SDL_VIDEODRIVER=x11 to run through X11.");
    return 1;
}

#else

#include <errno.h>
#include <math.h>
#include <poll.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "fractional-scale-v1-client-protocol.h"
#include "present/present.h"
#include "present/wayland_shm.h"
#include "run/offscreen.h"
#include "run/screen.h"
#include "scene/scene.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"
#if MIROVEL_LAYER_SHELL
// The layer shell names an argument "namespace", which C++ reserves; the
// name never travels on the wire.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#else
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
#endif

// ---- records ------------------------------------------------------------------------

enum {
    HOST_OUTPUTS_MAX = SCREEN_WINDOWS_MAX,
    HOST_VIEWS_MAX = SCREEN_WINDOWS_MAX,
    HOST_SEATS_MAX = 4,
    // The plain window's first size, in surface units, as the X11 window's.
    WINDOW_WIDTH = 1280,
    WINDOW_HEIGHT = 800,
    // wp_fractional_scale_v1 gives scales in 120ths.
    FRACTION_ONE = 120,
};

// Interface versions asked for: the least that has what is used (wl_compositor
// 4: damage_buffer; wl_output 4: name; wl_seat 5: the pointer's frame events).
static const struct {
    const char* name;
    uint32_t version;
} WANTED_VERSIONS[] = {
    {"wl_compositor", 4}, {"wl_shm", 1},
    {"wl_output", 4},     {"wl_seat", 5},
    {"xdg_wm_base", 2},   {"zwlr_layer_shell_v1", 4},
    {"wp_viewporter", 1}, {"wp_fractional_scale_manager_v1", 1},
};

struct WaylandHost;
struct WaylandView;

struct WaylandOutput {
    WaylandHost* host;
    wl_output* output;
    uint32_t name;  // the registry's
    // as the compositor last said (applied at `done`)
    int32_t scale;           // integer buffer scale, >= 1
    int32_t mode_w, mode_h;  // current mode, pixels
    char label[64];          // "HEADLESS-1", or "output <name>" before wl_output 4
    int32_t done;            // 1 once the first description is complete
    WaylandView* view;       // its surface in saver and background modes
};

struct WaylandView {
    WaylandHost* host;
    WaylandOutput* output;  // null for the plain window
    int32_t index;          // order of making: seeds, the report
    wl_surface* surface;
    zwlr_layer_surface_v1* layer;
    xdg_surface* xdg;
    xdg_toplevel* toplevel;
    wp_viewport* viewport;
    wp_fractional_scale_v1* fractional;
    wl_callback* frame_callback;  // pending; null when the next frame may be drawn
    // size: as configured (surface units) and as drawn (pixels)
    int32_t logical_w, logical_h;
    int32_t pending_w, pending_h;  // an xdg_toplevel's, until its xdg_surface configure
    int32_t window_scale;          // integer scale of the outputs a window is on
    uint32_t fraction;             // preferred scale in 120ths; 0 = none offered
    int32_t width, height;         // pixels of the buffers and the scene
    int32_t buffer_scale;          // set on the surface; 1 with a fractional scale
    float scene_scale;
    int32_t sized;  // 1 once a configure has been applied
    // drawing
    WaylandSurfaceTarget target;  // what the presenter draws into
    Presenter presenter;          // present_wayland_shm
    Scene* scene;
    double last;     // clock at the scene's last advance, seconds
    int32_t closed;  // the compositor dropped the surface: free it in the loop
    long frames;     // frames drawn (commits)
};

struct WaylandSeat {
    WaylandHost* host;
    wl_seat* seat;
    uint32_t name;
    wl_pointer* pointer;
    wl_keyboard* keyboard;
    wl_touch* touch;
};

struct WaylandHost {
    // settings of the run
    RunMode mode;
    FontSet* fonts;
    const Style* style;
    int32_t messages;
    float scale;  // requested; 0 = follow the output
    const uint64_t* seed;
    const double* still_at;
    // the connection and its globals
    wl_display* display;
    wl_registry* registry;
    wl_compositor* compositor;
    wl_shm* shm;
    xdg_wm_base* wm_base;
    zwlr_layer_shell_v1* layer_shell;
    wp_viewporter* viewporter;
    wp_fractional_scale_manager_v1* fractional_manager;
    WaylandOutput* outputs[HOST_OUTPUTS_MAX];
    int32_t output_count;
    WaylandSeat* seats[HOST_SEATS_MAX];
    int32_t seat_count;
    WaylandView* views[HOST_VIEWS_MAX];
    int32_t view_count;
    int32_t views_made;  // ever, for seeds and the report's numbers
    // the run
    int32_t started;  // 1 once the first views are made: later outputs get theirs at once
    double start;     // clock when the frame loop began
    int32_t quit;     // input, a closed window
    int32_t failed;   // a failure with its message in error_text
    int32_t keyboard_focus;
    // pointer reference for the motion threshold, surface units
    wl_surface* pointer_surface;
    double pointer_x, pointer_y;
};

// ---- the clock and the scale ------------------------------------------------------------

static double clock_seconds(void) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void view_step_to_still(WaylandView* view) {
    if (view->host->still_at) offscreen_step_to(view->scene, *view->host->still_at);
}

// The requested scale, else MIROVEL_SCALE, else the pixels per surface unit
// as auto_scale rounds them on X11: a scale-2 output's rain is drawn at scale 2.
static float view_scene_scale(const WaylandView* view) {
    float asked = screen_asked_scale(view->host->scale);
    if (asked > 0.0f) return asked;
    return screen_ratio_scale((float)view->width / (float)view->logical_w);
}

// ---- views: set-up ----------------------------------------------------------------------

static void view_apply_size(WaylandView* view);

static void frame_done(void* data, wl_callback* callback, uint32_t) {
    WaylandView* view = (WaylandView*)data;
    wl_callback_destroy(callback);
    view->frame_callback = nullptr;
}

static const wl_callback_listener FRAME_LISTENER = {frame_done};

// The plain window takes the integer scale of the output it last entered
// (moved onto a scale-2 monitor, it is drawn at twice the pixels).
static void view_window_rescale(WaylandView* view, wl_output* entered) {
    int32_t scale = 1;
    for (int32_t i = 0; i < view->host->output_count; i++) {
        const WaylandOutput* o = view->host->outputs[i];
        if (o->output == entered) scale = o->scale;
    }
    if (entered && scale != view->window_scale) {
        view->window_scale = scale;
        view_apply_size(view);
    }
}

static void surface_enter(void* data, wl_surface*, wl_output* output) {
    WaylandView* view = (WaylandView*)data;
    if (!view->output) view_window_rescale(view, output);
}

static void surface_leave(void*, wl_surface*, wl_output*) {}

static const wl_surface_listener SURFACE_LISTENER = {surface_enter, surface_leave};

static void fractional_preferred(void* data, wp_fractional_scale_v1*, uint32_t scale) {
    WaylandView* view = (WaylandView*)data;
    if (scale == view->fraction) return;
    view->fraction = scale;
    view_apply_size(view);
}

static const wp_fractional_scale_v1_listener FRACTIONAL_LISTENER = {fractional_preferred};

// ---- views: configure ---------------------------------------------------------------------

// The size of a surface the compositor left to us: the output's, in surface
// units, or the plain window's default.
static void view_default_size(const WaylandView* view, int32_t* w, int32_t* h) {
    if (view->output && view->output->mode_w > 0) {
        *w = view->output->mode_w / view->output->scale;
        *h = view->output->mode_h / view->output->scale;
    } else {
        *w = WINDOW_WIDTH;
        *h = WINDOW_HEIGHT;
    }
}

static void view_configure(WaylandView* view, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) view_default_size(view, &w, &h);
    view->logical_w = w;
    view->logical_h = h;
    view_apply_size(view);
}

#if MIROVEL_LAYER_SHELL
static void layer_configure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t w,
                            uint32_t h) {
    WaylandView* view = (WaylandView*)data;
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    view_configure(view, (int32_t)w, (int32_t)h);
}

static void layer_closed(void* data, zwlr_layer_surface_v1*) {
    ((WaylandView*)data)->closed = 1;
}

static const zwlr_layer_surface_v1_listener LAYER_LISTENER = {layer_configure, layer_closed};
#endif

static void xdg_configure(void* data, xdg_surface* xdg, uint32_t serial) {
    WaylandView* view = (WaylandView*)data;
    xdg_surface_ack_configure(xdg, serial);
    view_configure(view, view->pending_w, view->pending_h);
}

static const xdg_surface_listener XDG_SURFACE_LISTENER = {xdg_configure};

static void toplevel_configure(void* data, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
    WaylandView* view = (WaylandView*)data;
    view->pending_w = w;
    view->pending_h = h;
}

static void toplevel_close(void* data, xdg_toplevel*) {
    ((WaylandView*)data)->host->quit = 1;
}

static void toplevel_bounds(void*, xdg_toplevel*, int32_t, int32_t) {}
static void toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}

static const xdg_toplevel_listener TOPLEVEL_LISTENER = {toplevel_configure, toplevel_close,
                                                        toplevel_bounds, toplevel_capabilities};

// ---- views: size ---------------------------------------------------------------------------

// Pixels from the configured size and the scale (fractional where offered,
// else the output's integer scale); the scene starts again when they or its
// scale change.
static void view_apply_size(WaylandView* view) {
    if (view->logical_w <= 0 || view->logical_h <= 0) return;
    int32_t width, height, buffer_scale = 1;
    if (view->fraction > 0 && view->viewport) {
        // Half away from zero, as the protocol asks.
        width = (int32_t)floor((double)view->logical_w * view->fraction / FRACTION_ONE + 0.5);
        height = (int32_t)floor((double)view->logical_h * view->fraction / FRACTION_ONE + 0.5);
        wp_viewport_set_destination(view->viewport, view->logical_w, view->logical_h);
    } else {
        buffer_scale = view->output ? view->output->scale : view->window_scale;
        if (buffer_scale < 1) buffer_scale = 1;
        width = view->logical_w * buffer_scale;
        height = view->logical_h * buffer_scale;
    }
    if (buffer_scale != view->buffer_scale) {
        wl_surface_set_buffer_scale(view->surface, buffer_scale);
        view->buffer_scale = buffer_scale;
    }
    const int resized = width != view->width || height != view->height;
    view->width = width;
    view->height = height;
    const float scale = view_scene_scale(view);
    if (resized || scale != view->scene_scale || !view->sized) {
        view->scene_scale = scale;
        scene_start(view->scene, width, height, scale);
        view_step_to_still(view);
        view->target.width = width;
        view->target.height = height;
        view->last = clock_seconds();
    }
    view->sized = 1;
}

// ---- views: making and freeing ------------------------------------------------------------

static void view_free(WaylandView* view) {
    if (view->frame_callback) wl_callback_destroy(view->frame_callback);
    if (view->fractional) wp_fractional_scale_v1_destroy(view->fractional);
    if (view->viewport) wp_viewport_destroy(view->viewport);
#if MIROVEL_LAYER_SHELL
    if (view->layer) zwlr_layer_surface_v1_destroy(view->layer);
#endif
    if (view->toplevel) xdg_toplevel_destroy(view->toplevel);
    if (view->xdg) xdg_surface_destroy(view->xdg);
    if (view->scene) scene_free(view->scene);  // before its presenter
    presenter_free(&view->presenter);
    if (view->surface) wl_surface_destroy(view->surface);
    if (view->output) view->output->view = nullptr;
    free(view);
}

static wl_region* region_whole(WaylandHost* host) {
    wl_region* region = wl_compositor_create_region(host->compositor);
    wl_region_add(region, 0, 0, INT32_MAX, INT32_MAX);
    return region;
}

// Gives the surface its role: a layer surface of `output` (saver: overlay,
// every key; background: the background layer, no input), or an xdg_toplevel
// (full screen on `output` for the saver, else a plain window).
static void view_give_role(WaylandView* view, WaylandHost* host) {
    wl_surface* surface = view->surface;
    wl_output* output = view->output ? view->output->output : nullptr;
#if MIROVEL_LAYER_SHELL
    if (host->layer_shell && host->mode != RUN_WINDOW) {
        const int background = host->mode == RUN_BACKGROUND;
        view->layer = zwlr_layer_shell_v1_get_layer_surface(
            host->layer_shell, surface, output,
            background ? ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
            background ? "wallpaper" : "screensaver");
        zwlr_layer_surface_v1_add_listener(view->layer, &LAYER_LISTENER, view);
        zwlr_layer_surface_v1_set_anchor(view->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                          ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                          ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                          ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_size(view->layer, 0, 0);
        zwlr_layer_surface_v1_set_exclusive_zone(view->layer, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            view->layer, background ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE
                                    : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
        return;
    }
#endif
    view->xdg = xdg_wm_base_get_xdg_surface(host->wm_base, surface);
    xdg_surface_add_listener(view->xdg, &XDG_SURFACE_LISTENER, view);
    view->toplevel = xdg_surface_get_toplevel(view->xdg);
    xdg_toplevel_add_listener(view->toplevel, &TOPLEVEL_LISTENER, view);
    xdg_toplevel_set_title(view->toplevel, "Mirovel");
    xdg_toplevel_set_app_id(view->toplevel, "mirovel");
    if (host->mode == RUN_SAVER) xdg_toplevel_set_fullscreen(view->toplevel, output);
}

// A surface for `output` (null: the plain window), committed without a
// buffer so that the compositor configures it. 0 on failure (message in
// error_text).
static int view_make(WaylandHost* host, WaylandOutput* output) {
    if (host->view_count == HOST_VIEWS_MAX) return 1;  // further outputs stay bare
    WaylandView* view = (WaylandView*)calloc(1, sizeof(WaylandView));
    if (!view) {
        error_textf("No memory for a Wayland surface.");
        return 0;
    }
    view->host = host;
    view->output = output;
    view->index = host->views_made;
    view->window_scale = 1;
    view->surface = wl_compositor_create_surface(host->compositor);
    wl_surface_add_listener(view->surface, &SURFACE_LISTENER, view);
    view->target.shm = host->shm;
    view->target.surface = view->surface;
    PresentTarget target;
    memset(&target, 0, sizeof target);
    target.wayland = &view->target;
    if (!presenter_setup(&view->presenter, &present_wayland_shm, &target)) {
        view_free(view);
        return 0;
    }
    view->scene = presenter_scene_create(&view->presenter, host->fonts, host->style, host->messages,
                                         screen_window_seed(host->seed, view->index, view));
    if (!view->scene) {
        error_textf("No memory for a scene.");
        view_free(view);
        return 0;
    }
    if (host->viewporter)
        view->viewport = wp_viewporter_get_viewport(host->viewporter, view->surface);
    if (host->fractional_manager && view->viewport) {
        view->fractional = wp_fractional_scale_manager_v1_get_fractional_scale(
            host->fractional_manager, view->surface);
        wp_fractional_scale_v1_add_listener(view->fractional, &FRACTIONAL_LISTENER, view);
    }
    // The rain is opaque: the compositor need draw nothing beneath it. The
    // wallpaper takes no input (an empty input region), so clicks and keys
    // reach the desktop.
    wl_region* opaque = region_whole(host);
    wl_surface_set_opaque_region(view->surface, opaque);
    wl_region_destroy(opaque);
    if (host->mode == RUN_BACKGROUND) {
        wl_region* none = wl_compositor_create_region(host->compositor);
        wl_surface_set_input_region(view->surface, none);
        wl_region_destroy(none);
    }
    view_give_role(view, host);
    wl_surface_commit(view->surface);
    if (output) output->view = view;
    host->views[host->view_count++] = view;
    host->views_made++;
    return 1;
}

// Frees the views the compositor closed.
static void host_reap_views(WaylandHost* host) {
    int32_t kept = 0;
    for (int32_t i = 0; i < host->view_count; i++) {
        WaylandView* view = host->views[i];
        if (view->closed) {
            if (host->pointer_surface == view->surface) host->pointer_surface = nullptr;
            view_free(view);
        } else {
            host->views[kept++] = view;
        }
    }
    host->view_count = kept;
}

static void host_drop_view(WaylandHost* host, WaylandView* view) {
    view->closed = 1;
    host_reap_views(host);
}

// ---- views: drawing -------------------------------------------------------------------------

// Draws and commits the next frame once the compositor asked for it (or
// for the first time). The scene advances by the clock, so a surface that
// got no callbacks for a while catches up (within the scene's largest step)
// when it is shown again.
static void view_update(WaylandView* view) {
    if (!view->sized || view->closed || view->frame_callback) return;
    const double now = clock_seconds();
    if (!view->host->still_at) scene_advance(view->scene, now - view->last);
    view->last = now;
    if (!presenter_frame(&view->presenter, view->scene)) {
        view->host->failed = 1;
        return;
    }
    view->frame_callback = wl_surface_frame(view->surface);
    wl_callback_add_listener(view->frame_callback, &FRAME_LISTENER, view);
    wl_surface_commit(view->surface);
    view->frames++;
}

// ---- input ------------------------------------------------------------------------------------

// Any key, button, wheel turn or touch ends the saver; so does motion of more
// than SCREEN_MOUSE_MOVE_LIMIT surface units once the first half second is
// over. Other modes take no input.
static void host_input_ends(WaylandHost* host) {
    if (host->mode == RUN_SAVER) host->quit = 1;
}

static void host_pointer_at(WaylandHost* host, wl_surface* surface, double x, double y) {
    if (host->mode != RUN_SAVER) return;
    const double elapsed = host->start > 0.0 ? clock_seconds() - host->start : 0.0;
    // Motion on another output's surface only moves the reference: surface
    // positions of two outputs are not comparable.
    if (elapsed <= SCREEN_MOUSE_SETTLE_SECONDS || surface != host->pointer_surface) {
        host->pointer_surface = surface;
        host->pointer_x = x;
        host->pointer_y = y;
    } else if (fabs(x - host->pointer_x) > SCREEN_MOUSE_MOVE_LIMIT ||
               fabs(y - host->pointer_y) > SCREEN_MOUSE_MOVE_LIMIT) {
        host->quit = 1;
    }
}

static void pointer_enter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface,
                          wl_fixed_t x, wl_fixed_t y) {
    WaylandSeat* seat = (WaylandSeat*)data;
    // No cursor over the saver (nor over the window's rain: there is nothing to point at).
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
    host_pointer_at(seat->host, surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
}

static void pointer_leave(void*, wl_pointer*, uint32_t, wl_surface*) {}

static void pointer_motion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    WaylandHost* host = ((WaylandSeat*)data)->host;
    host_pointer_at(host, host->pointer_surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
}

static void pointer_button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t state) {
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) host_input_ends(((WaylandSeat*)data)->host);
}

static void pointer_axis(void* data, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {
    host_input_ends(((WaylandSeat*)data)->host);
}

static void pointer_frame(void*, wl_pointer*) {}
static void pointer_axis_source(void*, wl_pointer*, uint32_t) {}
static void pointer_axis_stop(void*, wl_pointer*, uint32_t, uint32_t) {}

static void pointer_axis_discrete(void* data, wl_pointer*, uint32_t, int32_t) {
    host_input_ends(((WaylandSeat*)data)->host);
}

// Events past the seat version bound (5) never come: their entries stay null.
static const wl_pointer_listener POINTER_LISTENER = {
    pointer_enter, pointer_leave,       pointer_motion,    pointer_button,        pointer_axis,
    pointer_frame, pointer_axis_source, pointer_axis_stop, pointer_axis_discrete,
    nullptr,  // axis_value120, version 8
};

static void keyboard_keymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) {
    close(fd);  // keys are not read, only counted
}

static void keyboard_enter(void* data, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
    ((WaylandSeat*)data)->host->keyboard_focus = 1;
}

static void keyboard_leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}

static void keyboard_key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t state) {
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) host_input_ends(((WaylandSeat*)data)->host);
}

static void keyboard_modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t,
                               uint32_t) {}
static void keyboard_repeat(void*, wl_keyboard*, int32_t, int32_t) {}

static const wl_keyboard_listener KEYBOARD_LISTENER = {
    keyboard_keymap, keyboard_enter,     keyboard_leave,
    keyboard_key,    keyboard_modifiers, keyboard_repeat,
};

static void touch_down(void* data, wl_touch*, uint32_t, uint32_t, wl_surface*, int32_t, wl_fixed_t,
                       wl_fixed_t) {
    host_input_ends(((WaylandSeat*)data)->host);
}

static void touch_up(void*, wl_touch*, uint32_t, uint32_t, int32_t) {}
static void touch_motion(void*, wl_touch*, uint32_t, int32_t, wl_fixed_t, wl_fixed_t) {}
static void touch_frame(void*, wl_touch*) {}
static void touch_cancel(void*, wl_touch*) {}

static const wl_touch_listener TOUCH_LISTENER = {
    touch_down, touch_up, touch_motion, touch_frame, touch_cancel,
    nullptr,  // shape, version 6
    nullptr,  // orientation, version 6
};

static void seat_capabilities(void* data, wl_seat* wl, uint32_t caps) {
    WaylandSeat* seat = (WaylandSeat*)data;
    const int pointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
    const int keyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    const int touch = (caps & WL_SEAT_CAPABILITY_TOUCH) != 0;
    if (pointer && !seat->pointer) {
        seat->pointer = wl_seat_get_pointer(wl);
        wl_pointer_add_listener(seat->pointer, &POINTER_LISTENER, seat);
    } else if (!pointer && seat->pointer) {
        wl_pointer_release(seat->pointer);
        seat->pointer = nullptr;
    }
    if (keyboard && !seat->keyboard) {
        seat->keyboard = wl_seat_get_keyboard(wl);
        wl_keyboard_add_listener(seat->keyboard, &KEYBOARD_LISTENER, seat);
    } else if (!keyboard && seat->keyboard) {
        wl_keyboard_release(seat->keyboard);
        seat->keyboard = nullptr;
    }
    if (touch && !seat->touch) {
        seat->touch = wl_seat_get_touch(wl);
        wl_touch_add_listener(seat->touch, &TOUCH_LISTENER, seat);
    } else if (!touch && seat->touch) {
        wl_touch_release(seat->touch);
        seat->touch = nullptr;
    }
}

static void seat_name(void*, wl_seat*, const char*) {}

static const wl_seat_listener SEAT_LISTENER = {seat_capabilities, seat_name};

static void seat_free(WaylandSeat* seat) {
    if (seat->pointer) wl_pointer_release(seat->pointer);
    if (seat->keyboard) wl_keyboard_release(seat->keyboard);
    if (seat->touch) wl_touch_release(seat->touch);
    wl_seat_release(seat->seat);
    free(seat);
}

// ---- outputs ------------------------------------------------------------------------------------

static void output_geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                            const char*, const char*, int32_t) {}

static void output_mode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
    WaylandOutput* output = (WaylandOutput*)data;
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        output->mode_w = w;
        output->mode_h = h;
    }
}

// The description is complete: a new output gets its surface (once the
// run has started; the first ones are made together), a known one's view
// follows a new scale.
static void output_done(void* data, wl_output*) {
    WaylandOutput* output = (WaylandOutput*)data;
    WaylandHost* host = output->host;
    output->done = 1;
    if (output->view) {
        view_apply_size(output->view);
    } else if (host->started && host->mode != RUN_WINDOW) {
        if (!view_make(host, output)) host->failed = 1;
    }
}

static void output_scale(void* data, wl_output*, int32_t scale) {
    ((WaylandOutput*)data)->scale = scale < 1 ? 1 : scale;
}

static void output_name(void* data, wl_output*, const char* name) {
    WaylandOutput* output = (WaylandOutput*)data;
    snprintf(output->label, sizeof output->label, "%s", name);
}

static void output_description(void*, wl_output*, const char*) {}

static const wl_output_listener OUTPUT_LISTENER = {
    output_geometry, output_mode, output_done, output_scale, output_name, output_description};

static void output_free(WaylandHost* host, WaylandOutput* output) {
    if (output->view) host_drop_view(host, output->view);
    if (wl_output_get_version(output->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
        wl_output_release(output->output);
    } else {
        wl_output_destroy(output->output);
    }
    free(output);
}

// ---- the registry -------------------------------------------------------------------------------

static void wm_base_ping(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}

static const xdg_wm_base_listener WM_BASE_LISTENER = {wm_base_ping};

static uint32_t wanted_version(const char* interface, uint32_t offered) {
    for (const auto& w : WANTED_VERSIONS) {
        if (strcmp(w.name, interface) == 0) return offered < w.version ? offered : w.version;
    }
    return 0;
}

static void* bind(wl_registry* registry, uint32_t name, const wl_interface* interface,
                  uint32_t version) {
    return wl_registry_bind(registry, name, interface, version);
}

static void registry_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                            uint32_t offered) {
    WaylandHost* host = (WaylandHost*)data;
    const uint32_t version = wanted_version(interface, offered);
    if (version == 0) return;
    if (strcmp(interface, "wl_compositor") == 0 && !host->compositor) {
        if (version < 4) return;  // no damage_buffer: refused below as missing
        host->compositor = (wl_compositor*)bind(registry, name, &wl_compositor_interface, version);
    } else if (strcmp(interface, "wl_shm") == 0 && !host->shm) {
        host->shm = (wl_shm*)bind(registry, name, &wl_shm_interface, version);
    } else if (strcmp(interface, "xdg_wm_base") == 0 && !host->wm_base) {
        host->wm_base = (xdg_wm_base*)bind(registry, name, &xdg_wm_base_interface, version);
        xdg_wm_base_add_listener(host->wm_base, &WM_BASE_LISTENER, host);
#if MIROVEL_LAYER_SHELL
    } else if (strcmp(interface, "zwlr_layer_shell_v1") == 0 && !host->layer_shell) {
        host->layer_shell =
            (zwlr_layer_shell_v1*)bind(registry, name, &zwlr_layer_shell_v1_interface, version);
#endif
    } else if (strcmp(interface, "wp_viewporter") == 0 && !host->viewporter) {
        host->viewporter = (wp_viewporter*)bind(registry, name, &wp_viewporter_interface, version);
    } else if (strcmp(interface, "wp_fractional_scale_manager_v1") == 0 &&
               !host->fractional_manager) {
        host->fractional_manager = (wp_fractional_scale_manager_v1*)bind(
            registry, name, &wp_fractional_scale_manager_v1_interface, version);
    } else if (strcmp(interface, "wl_output") == 0 && host->output_count < HOST_OUTPUTS_MAX) {
        WaylandOutput* output = (WaylandOutput*)calloc(1, sizeof(WaylandOutput));
        if (!output) return;
        output->host = host;
        output->name = name;
        output->scale = 1;
        snprintf(output->label, sizeof output->label, "output %u", name);
        output->output = (wl_output*)bind(registry, name, &wl_output_interface, version);
        wl_output_add_listener(output->output, &OUTPUT_LISTENER, output);
        host->outputs[host->output_count++] = output;
        if (version < WL_OUTPUT_DONE_SINCE_VERSION) output_done(output, output->output);
    } else if (strcmp(interface, "wl_seat") == 0 && host->seat_count < HOST_SEATS_MAX) {
        WaylandSeat* seat = (WaylandSeat*)calloc(1, sizeof(WaylandSeat));
        if (!seat) return;
        seat->host = host;
        seat->name = name;
        seat->seat = (wl_seat*)bind(registry, name, &wl_seat_interface, version);
        wl_seat_add_listener(seat->seat, &SEAT_LISTENER, seat);
        host->seats[host->seat_count++] = seat;
    }
}

// An output or a seat went away; the other globals stay for the session.
static void registry_global_remove(void* data, wl_registry*, uint32_t name) {
    WaylandHost* host = (WaylandHost*)data;
    for (int32_t i = 0; i < host->output_count; i++) {
        if (host->outputs[i]->name != name) continue;
        output_free(host, host->outputs[i]);
        host->outputs[i] = host->outputs[--host->output_count];
        return;
    }
    for (int32_t i = 0; i < host->seat_count; i++) {
        if (host->seats[i]->name != name) continue;
        seat_free(host->seats[i]);
        host->seats[i] = host->seats[--host->seat_count];
        return;
    }
}

static const wl_registry_listener REGISTRY_LISTENER = {registry_global, registry_global_remove};

// ---- the loop ---------------------------------------------------------------------------------

// The connection failed: one line naming the cause. Like the X server going
// away on X11 this ends the run normally (exit 0): the session is over.
static void host_report_gone(WaylandHost* host) {
    const int code = wl_display_get_error(host->display);
    if (code == EPROTO) {
        const wl_interface* interface = nullptr;
        uint32_t id = 0;
        const uint32_t error = wl_display_get_protocol_error(host->display, &interface, &id);
        fprintf(
            stderr,
            "Mirovel: The Wayland compositor ended the connection: protocol error %u on %s@%u\n",
            error, interface ? interface->name : "an unknown object", id);
    } else {
        fprintf(stderr, "Mirovel: The Wayland compositor went away: %s\n",
                strerror(code ? code : EPIPE));
    }
}

// Sends what is queued, sleeps in poll until the compositor says something
// or `timeout_ms` passes (-1: no limit), and dispatches what came. 0 when the
// connection is gone.
static int host_wait(WaylandHost* host, int timeout_ms) {
    wl_display* display = host->display;
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) return 0;
    }
    pollfd fd = {wl_display_get_fd(display), POLLIN, 0};
    if (wl_display_flush(display) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(display);
            return 0;
        }
        fd.events |= POLLOUT;  // the socket is full: wait until it drains too
    }
    const int ready = poll(&fd, 1, timeout_ms);
    if (ready > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR))) {
        if (wl_display_read_events(display) < 0) return 0;
    } else {
        wl_display_cancel_read(display);
    }
    return wl_display_dispatch_pending(display) >= 0;
}

// The loop: draw every view that may, then sleep until the compositor has
// something to say. 1 when it ended normally, 0 when the connection went.
static int host_loop(WaylandHost* host, double run_for) {
    for (;;) {
        host_reap_views(host);
        for (int32_t i = 0; i < host->view_count; i++) view_update(host->views[i]);
        if (host->quit || host->failed) return 1;
        int timeout_ms = -1;
        if (run_for > 0.0) {
            const double left = host->start + run_for - clock_seconds();
            if (left <= 0.0) return 1;
            timeout_ms = (int)ceil(left * 1000.0);
        }
        if (!host_wait(host, timeout_ms)) return 0;
    }
}

// ---- the report -------------------------------------------------------------------------------

static void host_print_report(const WaylandHost* host, double seconds) {
    long frames = 0;
    for (int32_t i = 0; i < host->view_count; i++) {
        const WaylandView* v = host->views[i];
        int64_t drawn = 0, whole = 0;
        wayland_shm_counts(&v->presenter, &drawn, &whole);
        // Frames: commits; drawn: those that changed something, of which
        // `whole` carried whole-surface damage (the first, a new size).
        fprintf(stderr,
                "window %d on output %s size %dx%d, buffer scale %d%s, style scale %.2f: "
                "%ld frames, %lld drawn, %lld whole\n",
                (int)v->index, v->output ? v->output->label : "none", (int)v->width, (int)v->height,
                (int)v->buffer_scale, v->fraction ? " (fractional)" : "", (double)v->scene_scale,
                v->frames, (long long)drawn, (long long)whole);
        if (i == 0) frames = v->frames;
    }
    const WaylandView* first = host->view_count > 0 ? host->views[0] : nullptr;
    char renderer[64] = "software (cpu path, wayland)";
    if (first) presenter_describe(&first->presenter, renderer, sizeof renderer);
    screen_print_report_end(host->keyboard_focus, frames, seconds, (int)host->view_count,
                            first ? (int)first->width : 0, first ? (int)first->height : 0,
                            renderer);
}

// ---- run_on_wayland ----------------------------------------------------------------------------

int wayland_host_built(void) {
    return 1;
}

static void host_free(WaylandHost* host) {
    for (int32_t i = 0; i < host->view_count; i++) view_free(host->views[i]);
    host->view_count = 0;
    for (int32_t i = 0; i < host->output_count; i++) output_free(host, host->outputs[i]);
    for (int32_t i = 0; i < host->seat_count; i++) seat_free(host->seats[i]);
    if (host->fractional_manager) wp_fractional_scale_manager_v1_destroy(host->fractional_manager);
    if (host->viewporter) wp_viewporter_destroy(host->viewporter);
#if MIROVEL_LAYER_SHELL
    if (host->layer_shell) zwlr_layer_shell_v1_destroy(host->layer_shell);
#endif
    if (host->wm_base) xdg_wm_base_destroy(host->wm_base);
    if (host->shm) wl_shm_destroy(host->shm);
    if (host->compositor) wl_compositor_destroy(host->compositor);
    if (host->registry) wl_registry_destroy(host->registry);
    if (host->display) {
        wl_display_flush(host->display);
        wl_display_disconnect(host->display);
    }
}

// Connects, binds the globals and makes the first surfaces. 1 on success;
// 0 with the message in error_text; -1 when the compositor went away.
static int host_open(WaylandHost* host) {
    host->display = wl_display_connect(nullptr);
    if (!host->display) {
        const char* name = getenv("WAYLAND_DISPLAY");
        error_textf(
            "The screen could not be opened: the Wayland display \"%s\" could not be reached",
            name ? name : "");
        return 0;
    }
    host->registry = wl_display_get_registry(host->display);
    wl_registry_add_listener(host->registry, &REGISTRY_LISTENER, host);
    // The globals, then the outputs' descriptions.
    if (wl_display_roundtrip(host->display) < 0 || wl_display_roundtrip(host->display) < 0)
        return -1;
    if (!host->compositor || !host->shm) {
        error_textf("The screen could not be opened: the Wayland compositor offers no %s",
                    !host->compositor ? "wl_compositor version 4" : "wl_shm");
        return 0;
    }
    if (host->mode == RUN_BACKGROUND && !host->layer_shell) {
        error_textf(
            "--background needs a Wayland compositor with the layer-shell protocol "
#if MIROVEL_LAYER_SHELL
            "(wlroots compositors such as sway, KDE Plasma); this one has none"
#else
            "(wlroots compositors such as sway, KDE Plasma), and this build has it off"
#endif
        );
        return 0;
    }
    if (!host->wm_base && !(host->layer_shell && host->mode != RUN_WINDOW)) {
        error_textf("The screen could not be opened: the Wayland compositor offers no xdg_wm_base");
        return 0;
    }
    host->started = 1;
    if (host->mode == RUN_WINDOW) {
        if (!view_make(host, nullptr)) return 0;
    } else {
        for (int32_t i = 0; i < host->output_count; i++) {
            if (host->outputs[i]->done && !host->outputs[i]->view &&
                !view_make(host, host->outputs[i])) {
                return 0;
            }
        }
    }
    if (host->view_count == 0) {
        error_textf("No window could be opened: the Wayland compositor has no outputs");
        return 0;
    }
    // The first configures: scenes start at their sizes before the clock does.
    if (wl_display_roundtrip(host->display) < 0) return -1;
    return host->failed ? 0 : 1;
}

int run_on_wayland(const RunSettings* settings) {
    if (settings->still_at && !isfinite(*settings->still_at)) {
        error_textf("--at needs a finite number of seconds.");
        return 1;
    }
    const double run_for = settings->run_for;
    WaylandHost host;
    memset(&host, 0, sizeof host);
    host.mode = settings->mode;
    host.fonts = settings->fonts;
    host.style = settings->style;
    host.messages = settings->messages;
    host.scale = settings->scale;
    host.seed = settings->seed;
    host.still_at = settings->still_at;

    int result = 0;
    const int opened = host_open(&host);
    if (opened < 0) {
        host_report_gone(&host);
    } else if (opened == 0) {
        result = 1;
    } else {
        host.start = clock_seconds();
        const int ended = host_loop(&host, run_for);
        if (!ended) host_report_gone(&host);
        if (host.failed) result = 1;
        if (run_for > 0.0) host_print_report(&host, clock_seconds() - host.start);
    }
    host_free(&host);
    return result;
}

#endif  // MIROVEL_WAYLAND
