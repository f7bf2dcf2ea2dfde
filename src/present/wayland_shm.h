// The CPU path's frames in wl_shm buffers: a short chain of buffers per
// Wayland surface, reused, with what each must catch up on, and the damage
// of every frame.
//
// One CpuFrame (draw/cpu_frame.h) draws the scene's changes into whichever
// buffer is free. A buffer the compositor has just given back may hold a
// frame two or three frames old: before the frame is drawn into it, the
// rectangles that changed since (recorded as each frame was drawn) are copied
// from the buffer that holds the newest frame, so it never shows stale
// pixels, and the damage sent is only the frame's own changed rectangles.
// Only the first frame after a size change (or a scene start) is whole.
//
// Owns its buffers (wl_buffer, memory mapping, SDL surface over it) and the
// CpuFrame; the wl_shm global is borrowed. With a null wl_shm the buffers are
// plain memory and have no wl_buffer (what the tests use).
#pragma once

#include <SDL.h>
#include <stddef.h>
#include <stdint.h>

struct CpuFrame;
struct Scene;
struct wl_buffer;
struct wl_shm;

enum {
    // Two is the usual chain: one shown, one drawn. A compositor that holds
    // a buffer for a frame longer (copying it while it shows the last) gets
    // a third; past that the surface waits for a release.
    WAYLAND_SHM_BUFFERS_MAX = 3,
    // Rectangles a buffer may have to catch up on before its catch-up is
    // taken as the whole buffer (a frame reports at most 512, usually far fewer).
    WAYLAND_SHM_CATCH_UP_MAX = 2048,
};

struct WaylandShmBuffer {
    wl_buffer* buffer;    // null without wl_shm
    void* pixels;         // width * height * 4 bytes, x8r8g8b8 words
    size_t size;          // bytes
    SDL_Surface* target;  // over pixels, for the compositor
    int32_t busy;         // 1 from attach until the compositor releases it
    // What changed since this buffer's contents, to copy from the newest
    // buffer before drawing into it; `whole` = all of it (a new buffer, or
    // more rectangles than fit).
    SDL_Rect* catch_up;  // WAYLAND_SHM_CATCH_UP_MAX entries
    int32_t catch_up_count;
    int32_t whole;
};

struct WaylandShm {
    wl_shm* shm;            // borrowed, may be null
    int32_t width, height;  // pixels of every buffer
    WaylandShmBuffer buffers[WAYLAND_SHM_BUFFERS_MAX];
    int32_t count;   // buffers made
    int32_t newest;  // index of the buffer holding the newest frame; -1 = none
    CpuFrame* frame;
    // counts for the report: frames drawn that changed something, and of
    // them those drawn and damaged whole
    int64_t drawn, drawn_whole;
};

// Zeroes the record and makes its CpuFrame. 1 on success, 0 on failure
// (message in error_text).
int wayland_shm_init(WaylandShm* chain, wl_shm* shm);
// Sets the buffers' size in pixels; buffers of another size are let go
// (the compositor keeps what it still shows). Nothing is made yet.
void wayland_shm_resize(WaylandShm* chain, int32_t width, int32_t height);
// A buffer that is not busy, made if needed, brought up to the newest frame.
// Null when every buffer is busy or a new one cannot be made (message in
// error_text; the caller waits for a release and tries again).
WaylandShmBuffer* wayland_shm_acquire(WaylandShm* chain);
// Draws the scene's current state into `buffer` (from wayland_shm_acquire)
// and makes it the newest. Sets *rects to the changed rectangles (the
// CpuFrame's array, valid until the next draw) and returns how many: 0 when
// nothing changed (the buffer then need not be attached), else the damage
// to send. *whole = 1 when the frame was drawn whole.
int wayland_shm_draw(WaylandShm* chain, WaylandShmBuffer* buffer, Scene* scene,
                     const SDL_Rect** rects, int* whole);
// The compositor released the buffer holding `buffer` (its wl_buffer).
void wayland_shm_release(WaylandShm* chain, wl_buffer* buffer);
// Frees the buffers and the CpuFrame and zeroes the record.
void wayland_shm_free(WaylandShm* chain);
