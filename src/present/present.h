// Presenters: the ways of putting a frame somewhere, one small constant
// table of functions per way, so a run loop calls the same few functions
// whatever it holds and never asks which way it is:
//
//   present_sdl_renderer  GPU path: an accelerated SDL renderer draws the
//                         scene from the glyph atlas and presents whole frames.
//   present_sdl_surface   CPU path: the compositor (draw/cpu_frame.h) draws into
//                         SDL's window surface and only the changed rectangles
//                         are sent (X11 shared memory, Windows GDI).
//   present_offscreen     CPU path into a memory surface; every frame is
//                         written as a BMP file (a snapshot, or a frame series).
//   present_wayland_shm   CPU path into a chain of wl_shm buffers of a surface
//                         of the Wayland host (run/wayland_host.h), attached
//                         with the changed rectangles as damage; the host
//                         commits (present/wayland_shm.h).
//
// A way's `setup` makes its own state record from a PresentTarget (each way
// reads only its own fields of it) and `free` releases it; the window or
// folder it draws to stays the caller's. Between them the caller makes the
// scene with `scene_create` (a GPU scene for a renderer, a CPU scene
// otherwise), starts it for `drawable_size`, and calls `frame` once per
// frame after advancing it. The caller frees the scene before the presenter.
#pragma once

#include <SDL.h>
#include <stddef.h>
#include <stdint.h>

#include "fonts/fonts.h"
#include "scene/scene.h"
#include "style/style.h"

// A Wayland host's surface (run/wayland_host.h), as its presenter sees it.
struct wl_shm;
struct wl_surface;
struct WaylandSurfaceTarget {
    wl_shm* shm;          // the compositor's shared-memory global, borrowed
    wl_surface* surface;  // borrowed; the host commits it
    int32_t width;        // pixels of the buffers, as configured; the host keeps
    int32_t height;       // them up to date, the presenter follows at the next frame
};

// Where a way draws. Zero-filled, then the fields of the way in question.
struct PresentTarget {
    // sdl_renderer, sdl_surface: the window, borrowed
    SDL_Window* window;
    int32_t vsync;           // sdl_renderer: wait for the vertical blank
    SDL_Renderer* renderer;  // sdl_renderer: one already made for `window`, taken
                             // over (also when setup fails); null = make one
    // offscreen: the picture and where it goes
    int32_t width, height;  // pixels
    const char* path;       // the file every frame overwrites, or with `series`
    int32_t series;         // the folder of frame-00000.bmp, frame-00001.bmp, ...
    // wayland_shm: the surface, borrowed; its host keeps the size up to date
    const WaylandSurfaceTarget* wayland;
};

struct Presenter;

struct PresentWay {
    const char* name;  // "sdl_renderer", "sdl_surface", "offscreen", ...
    // 1 on success, 0 on failure (message in error_text; nothing to free).
    int (*setup)(Presenter* presenter, const PresentTarget* target);
    // A scene this way can draw, created with `seed`, not started; null
    // when out of memory.
    Scene* (*scene_create)(Presenter* presenter, FontSet* fonts, const Style* style, int messages,
                           uint64_t seed);
    // The drawable in pixels; 0 in a direction where nothing can be drawn
    // (a minimised window).
    void (*drawable_size)(const Presenter* presenter, int* width, int* height);
    // Draws the scene's current state and shows it: the CPU ways send only
    // the rectangles that changed since the last frame, or everything after
    // `repaint` or a change of the surface. A scene not (yet) started for
    // the drawable's size is skipped. 1 on success, 0 when the frame could
    // not be shown (message in error_text).
    int (*frame)(Presenter* presenter, Scene* scene);
    // What was shown is lost (exposed, restored): the next frame sends all.
    void (*repaint)(Presenter* presenter);
    // 1 when showing a frame waits for the vertical blank by the way's own
    // claim, so the loop needs no pacing of its own.
    int (*claims_vsync)(const Presenter* presenter);
    // The report's renderer name: "software (cpu path)", "opengl (gpu
    // path)", ...; written into `text` (at least 64 bytes).
    void (*describe)(const Presenter* presenter, char* text, size_t size);
    // Releases the way's state; the target stays the caller's.
    void (*free)(Presenter* presenter);
};

struct Presenter {
    const PresentWay* way;  // null before setup and after free
    void* state;            // the way's own record
};

extern const PresentWay present_sdl_renderer;
extern const PresentWay present_sdl_surface;
extern const PresentWay present_offscreen;
extern const PresentWay present_wayland_shm;  // in builds with Wayland (MIROVEL_WAYLAND)

// The scene_create of every CPU way: a CPU scene (draw/cpu_frame.h), which
// needs nothing of the presenter.
Scene* present_cpu_scene_create(Presenter* presenter, FontSet* fonts, const Style* style,
                                int messages, uint64_t seed);

// The table's functions, through the presenter's own way.
int presenter_setup(Presenter* presenter, const PresentWay* way, const PresentTarget* target);
Scene* presenter_scene_create(Presenter* presenter, FontSet* fonts, const Style* style,
                              int messages, uint64_t seed);
void presenter_drawable_size(const Presenter* presenter, int* width, int* height);
int presenter_frame(Presenter* presenter, Scene* scene);
void presenter_repaint(Presenter* presenter);
int presenter_claims_vsync(const Presenter* presenter);
void presenter_describe(const Presenter* presenter, char* text, size_t size);
// Safe on a presenter never set up, and twice.
void presenter_free(Presenter* presenter);

// Sets up `window` with the way that suits it. The CPU path (sdl_surface)
// is taken where the accelerated renderer is itself a software rasteriser
// (Mesa llvmpipe, softpipe or swrast, Windows' GDI generic OpenGL, the WARP
// "Microsoft Basic Render Driver" adapter) or where SDL has only its
// software renderer: there a renderer only adds cost (whole frames through a
// general rasteriser) to what the compositor does around the changed
// letters alone. On Linux a machine without any GPU device file takes the
// CPU path without making a renderer first. A window surface the compositor
// cannot write (not 32-bit) gets a renderer after all.
// MIROVEL_RENDERER=gpu or cpu forces a path; any other non-empty value fails
// the set-up with a message. 1 on success, 0 on failure (message in
// error_text).
int present_setup_window(Presenter* presenter, SDL_Window* window, int vsync);
// Reads MIROVEL_RENDERER and looks for a GPU before any window is made: *cpu
// = 1 when the CPU path is asked for, or chosen because the machine has no
// GPU device (Linux; elsewhere only a renderer can tell). 0 when the
// variable holds another value than gpu or cpu (message in error_text).
int present_cpu_path_chosen(int* cpu);
// 1 when `renderer` draws on the CPU: SDL's software renderer, or OpenGL
// (read while its context is current) or Direct3D on a software rasteriser.
int present_renderer_is_software(SDL_Renderer* renderer);
