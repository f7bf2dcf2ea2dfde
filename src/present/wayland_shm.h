// The CPU path's frames in wl_shm buffers: the wayland_shm way of
// present/present.h, and under it a short chain of buffers per Wayland
// surface, reused, with what each must catch up on, and the damage of every
// frame.
//
// One CpuFrame (draw/cpu_frame.h) draws the scene's changes into whichever
// buffer is free. A buffer the compositor has just given back may hold a
// frame two or three frames old: before the frame is drawn into it, the
// rectangles that changed since (recorded as each frame was drawn) are copied
// from the buffer that holds the newest frame, or, for a buffer one frame
// behind (two buffers taking turns), the last frame's region is drawn again
// with this one's; so it never shows stale pixels, and the damage sent is
// only the frame's own changed rectangles.
// Only the first frame after a size change (or a scene start) is whole.
//
// The way's `frame` draws and attaches a buffer with its damage; the host
// asks for the frame callback and commits. A frame with every buffer still
// held by the compositor is skipped (nothing attached).
//
// The chain owns its buffers (wl_buffer, memory mapping, SDL surface over
// it) and the CpuFrame; the wl_shm global is borrowed. With a null wl_shm the
// buffers are plain memory and have no wl_buffer (what the tests use).
#pragma once

#include <SDL.h>
#include <stddef.h>
#include <stdint.h>

#include "present/present.h"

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
    // Damage is sent in bands of this many rows, and runs of a band at most
    // this many columns apart are sent as one (see wayland_damage_bands).
    WAYLAND_DAMAGE_BAND = 128,
    WAYLAND_DAMAGE_GAP = 32,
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
    int32_t behind;       // frames with changes drawn since this buffer's contents
    int32_t draw_behind;  // acquired one frame behind: drawn with the last frame's region
};

struct WaylandShm {
    wl_shm* shm;            // borrowed, may be null
    int32_t width, height;  // pixels of every buffer
    WaylandShmBuffer buffers[WAYLAND_SHM_BUFFERS_MAX];
    int32_t count;         // buffers made
    int32_t newest;        // index of the buffer holding the newest frame; -1 = none
    int32_t last_changed;  // 1: the CpuFrame's last call drew the newest frame's changes
    CpuFrame* frame;
    // the damage of the newest frame, in bands
    SDL_Rect* damage;
    int32_t damage_capacity;
    int32_t* spans;  // scratch: x1, x2 pairs of one band
    int32_t spans_capacity;
    // counts for the report: frames drawn that changed something, and of
    // them those drawn and damaged whole
    int64_t drawn, drawn_whole;
};

// What the way has done so far, for a report: frames drawn that changed
// something, and of them those drawn and damaged whole.
void wayland_shm_counts(const Presenter* presenter, int64_t* drawn, int64_t* whole);

// ---- the chain ----

// Zeroes the record and makes its CpuFrame. 1 on success, 0 on failure
// (message in error_text).
int wayland_shm_init(WaylandShm* chain, wl_shm* shm);
// Sets the buffers' size in pixels; buffers of another size are let go
// (the compositor keeps what it still shows). Nothing is made yet.
void wayland_shm_resize(WaylandShm* chain, int32_t width, int32_t height);
// A buffer that is not busy, made if needed while fewer than `most` exist
// (at most WAYLAND_SHM_BUFFERS_MAX), brought up to the newest frame. Null
// when every buffer is busy (the caller waits for a release and tries
// again) or a new one cannot be made (message in error_text).
WaylandShmBuffer* wayland_shm_acquire(WaylandShm* chain, int32_t most);
// Draws the scene's current state into `buffer` (from wayland_shm_acquire)
// and makes it the newest. Sets *damage to the rectangles to damage (the
// chain's array, valid until the next draw) and returns how many: 0 when
// nothing changed (the buffer then need not be attached). *whole = 1 when
// the frame was drawn whole (damage: one rectangle, the whole buffer).
// Returns -1 when memory for the damage ran out (message in error_text;
// damage the whole buffer).
int wayland_shm_draw(WaylandShm* chain, WaylandShmBuffer* buffer, Scene* scene,
                     const SDL_Rect** damage, int* whole);

// The changed rectangles (which may overlap) as damage a compositor handles
// cheaply: for every band of `band` rows, the runs of columns any of them
// covers, each as tall as the band (clipped to height), runs at most `gap`
// columns apart joined. A compositor keeps damage as a region of y-x bands
// and clears and composites each of its boxes on its own, at a cost a box
// besides the pixels: the 260 letter rectangles of a frame at 1920x1080
// become some 10,000 boxes there, and headless sway with pixman spent 23 % of
// a core on them. Bands of 128 rows make some 420 boxes over 37 % of the
// surface (sway 10 % to 13 %; 64 rows: 720 boxes, 32 rows: 1,300 and 24 %);
// joining runs at most 32 columns apart leaves some 130 boxes over 59 %, and
// sway spent 16 % less a frame than with the 420 (the pixels between two
// letters of a row are mostly in cache lines it touches anyway).
// `out` holds room for bands * count rectangles, `spans` for 2 * count
// numbers. Returns how many rectangles were written, top band first, left
// to right.
int32_t wayland_damage_bands(const SDL_Rect* rects, int32_t count, int32_t height, int32_t band,
                             int32_t gap, SDL_Rect* out, int32_t* spans);
// The compositor released the buffer holding `buffer` (its wl_buffer).
void wayland_shm_release(WaylandShm* chain, wl_buffer* buffer);
// Frees the buffers and the CpuFrame and zeroes the record.
void wayland_shm_free(WaylandShm* chain);
