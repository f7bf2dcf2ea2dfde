// A chain of wl_shm buffers for the CPU path; see wayland_shm.h.
//
// Sections: making and freeing one buffer; the chain.
#include "present/wayland_shm.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/error_text.h"
#include "draw/cpu_frame.h"
#include "scene/scene.h"

#if MIROVEL_WAYLAND
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#endif

// ---- making and freeing one buffer -----------------------------------------------

#if MIROVEL_WAYLAND
static void buffer_released(void* data, wl_buffer* buffer) {
    // The listener data is the chain rather than the buffer, so a release is matched by its
    // wl_buffer against each of the chain's buffers, which clears that buffer's busy flag.
    wayland_shm_release((WaylandShm*)data, buffer);
}

static const wl_buffer_listener BUFFER_LISTENER = {buffer_released};

// Shared memory the compositor maps too: a memfd, sized, mapped here and
// handed over through a one-buffer pool (the buffer keeps the pool alive).
static int buffer_make_shared(WaylandShm* chain, WaylandShmBuffer* b) {
    // The descriptor is only needed to size, map and share the memory: it is closed below on both
    // outcomes, and a mapping stays valid after its descriptor is closed.
    int fd = memfd_create("mirovel-frame", MFD_CLOEXEC);
    if (fd < 0) {
        error_textf("No shared memory for a frame: %s", strerror(errno));
        return 0;
    }
    int ok = 0;
    // The empty loop body is deliberate: the resize is retried only while a signal interrupted it.
    while (ftruncate(fd, (off_t)b->size) != 0 && errno == EINTR) {
    }
    // MAP_SHARED makes the bytes written through this mapping the same bytes the compositor reads
    // from the pool.
    void* pixels = mmap(nullptr, b->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        error_textf("No shared memory for a frame of %dx%d: %s", chain->width, chain->height,
                    strerror(errno));
    } else {
        // One buffer at offset 0 fills the whole pool; the stride of width * 4 fits the 4-byte
        // XRGB8888 pixels, e.g. 7680 bytes a row at a width of 1920.
        wl_shm_pool* pool = wl_shm_create_pool(chain->shm, fd, (int32_t)b->size);
        b->buffer = wl_shm_pool_create_buffer(pool, 0, chain->width, chain->height,
                                              chain->width * 4, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        wl_buffer_add_listener(b->buffer, &BUFFER_LISTENER, chain);
        b->pixels = pixels;
        ok = 1;
    }
    close(fd);
    return ok;
}

// Each part is checked for null because buffer_free also runs on a half-made buffer when
// buffer_make fails.
static void buffer_free_shared(WaylandShmBuffer* b) {
    if (b->buffer) wl_buffer_destroy(b->buffer);
    if (b->pixels) munmap(b->pixels, b->size);
}
#else
static int buffer_make_shared(WaylandShm*, WaylandShmBuffer*) {
    error_textf("This build has no Wayland support.");
    return 0;
}

static void buffer_free_shared(WaylandShmBuffer*) {}
#endif

// `shared` must match how the buffer was made: with wl_shm the pixels are unmapped along with the
// wl_buffer, without it they are plain heap memory. The closing memset leaves a zeroed slot that
// buffer_make can fill again.
static void buffer_free(WaylandShmBuffer* b, int shared) {
    if (b->target) SDL_FreeSurface(b->target);
    if (shared) {
        buffer_free_shared(b);
    } else {
        free(b->pixels);
    }
    free(b->catch_up);
    memset(b, 0, sizeof *b);
}

static int buffer_make(WaylandShm* chain, WaylandShmBuffer* b) {
    // Zeroing first means a failure part way through leaves null in every field not yet made,
    // which buffer_free relies on; e.g. 1920x1080 gives a size of 8,294,400 bytes.
    memset(b, 0, sizeof *b);
    b->size = (size_t)chain->width * (size_t)chain->height * 4;
    // A new buffer's contents match no frame, so its first catch-up copies everything.
    b->whole = 1;
    b->catch_up = (SDL_Rect*)malloc(WAYLAND_SHM_CATCH_UP_MAX * sizeof(SDL_Rect));
    int ok = b->catch_up != nullptr;
    if (!ok) {
        error_textf("No memory for a frame's bookkeeping.");
    } else if (chain->shm) {
        ok = buffer_make_shared(chain, b);
    } else {
        b->pixels = calloc(1, b->size);
        ok = b->pixels != nullptr;
        if (!ok) error_textf("No memory for a frame of %dx%d.", chain->width, chain->height);
    }
    if (ok) {
        // The surface wraps the existing pixels, so whatever is drawn into `target` lands directly
        // in the memory the compositor reads.
        b->target = SDL_CreateRGBSurfaceWithFormatFrom(b->pixels, chain->width, chain->height, 32,
                                                       chain->width * 4, SDL_PIXELFORMAT_XRGB8888);
        ok = b->target != nullptr;
        if (!ok) error_textf("No surface over a frame: %s", SDL_GetError());
    }
    if (!ok) buffer_free(b, chain->shm != nullptr);
    return ok;
}

// Brings `to` up to `from`, the newest buffer: copies the rectangles that
// changed since (or everything).
static void buffer_catch_up(const WaylandShm* chain, WaylandShmBuffer* to,
                            const WaylandShmBuffer* from) {
    // Both buffers share one size and pitch, so each row of a rectangle sits at the same byte
    // offset in both; e.g. x=10, y=2, w=5 at width 100 starts at 2*400 + 40 = 840 and copies 20
    // bytes.
    const size_t pitch = (size_t)chain->width * 4;
    if (to->whole) {
        memcpy(to->pixels, from->pixels, to->size);
    } else {
        for (int32_t k = 0; k < to->catch_up_count; k++) {
            const SDL_Rect r = to->catch_up[k];
            for (int32_t y = r.y; y < r.y + r.h; y++) {
                const size_t at = (size_t)y * pitch + (size_t)r.x * 4;
                memcpy((char*)to->pixels + at, (const char*)from->pixels + at, (size_t)r.w * 4);
            }
        }
    }
    // The buffer now matches the newest frame, so nothing is left for it to catch up on.
    to->catch_up_count = 0;
    to->whole = 0;
    to->behind = 0;
}

// ---- damage in bands -----------------------------------------------------------------

static int compare_spans(const void* a, const void* b) {
    // Only the first number of each pair, the start column, is compared. Subtracting the two
    // comparisons yields -1, 0 or 1 without the overflow that x - y could cause.
    const int32_t x = *(const int32_t*)a, y = *(const int32_t*)b;
    return (x > y) - (x < y);
}

int32_t wayland_damage_bands(const SDL_Rect* rects, int32_t count, int32_t height, int32_t band,
                             int32_t gap, SDL_Rect* out, int32_t* spans) {
    int32_t written = 0;
    // Bands start at multiples of `band`, and the last one is clipped: a height of 300 with bands
    // of 128 gives rows 0-128, 128-256 and 256-300.
    for (int32_t y1 = 0; y1 < height; y1 += band) {
        const int32_t y2 = y1 + band < height ? y1 + band : height;
        int32_t n = 0;
        for (int32_t k = 0; k < count; k++) {
            const SDL_Rect r = rects[k];
            // Empty rectangles and those that miss the band's rows are skipped; every other
            // rectangle adds its columns [x, x + w) as one span.
            if (r.w <= 0 || r.h <= 0 || r.y >= y2 || r.y + r.h <= y1) continue;
            spans[2 * n] = r.x;
            spans[2 * n + 1] = r.x + r.w;
            n++;
        }
        // Pairs sorted by their start; runs that overlap, touch or lie at
        // most `gap` apart join.
        qsort(spans, (size_t)n, 2 * sizeof(int32_t), compare_spans);
        // Worked example with a gap of 32: spans (0,10), (30,40), (100,110). Since 30 <= 10+32,
        // the first two join into (0,40); since 100 > 40+32, the third starts a new run. The band
        // yields two rectangles.
        for (int32_t k = 0; k < n;) {
            int32_t x1 = spans[2 * k], x2 = spans[2 * k + 1];
            for (k++; k < n && spans[2 * k] <= x2 + gap; k++) {
                if (spans[2 * k + 1] > x2) x2 = spans[2 * k + 1];
            }
            // A run never outnumbers the rectangles crossing its band, so `out` needs at most
            // bands * count entries.
            out[written++] = SDL_Rect{x1, y1, x2 - x1, y2 - y1};
        }
    }
    return written;
}

// ---- the chain ----------------------------------------------------------------------

int wayland_shm_init(WaylandShm* chain, wl_shm* shm) {
    memset(chain, 0, sizeof *chain);
    chain->shm = shm;
    // A newest of -1 means no frame has been drawn yet, which makes wayland_shm_draw render the
    // whole buffer.
    chain->newest = -1;
    chain->frame = cpu_frame_create();
    if (!chain->frame) {
        error_textf("No memory for the frame compositor.");
        return 0;
    }
    return 1;
}

static void chain_drop_buffers(WaylandShm* chain) {
    for (int32_t i = 0; i < chain->count; i++)
        buffer_free(&chain->buffers[i], chain->shm != nullptr);
    chain->count = 0;
    // Resetting newest forces the next draw to render the whole buffer.
    chain->newest = -1;
}

void wayland_shm_resize(WaylandShm* chain, int32_t width, int32_t height) {
    // At the same size, the buffers and their catch-up records are kept. On a change they are all
    // dropped, and acquire makes new ones lazily at the new size.
    if (width == chain->width && height == chain->height) return;
    chain_drop_buffers(chain);
    chain->width = width;
    chain->height = height;
}

WaylandShmBuffer* wayland_shm_acquire(WaylandShm* chain, int32_t most) {
    if (chain->width <= 0 || chain->height <= 0) return nullptr;
    // The free buffer with least to catch up on: the newest itself when the
    // compositor has let it go, else the oldest-but-one.
    WaylandShmBuffer* pick = nullptr;
    for (int32_t i = 0; i < chain->count; i++) {
        WaylandShmBuffer* b = &chain->buffers[i];
        if (b->busy) continue;
        // The newest buffer, once released, needs no catch-up, so the search ends there.
        if (i == chain->newest) {
            pick = b;
            break;
        }
        // A buffer that is not whole beats a whole one, and between two that are not whole, the
        // one with fewer rectangles to catch up on wins; between two whole buffers the first is
        // kept.
        if (!pick || (!b->whole && (pick->whole || b->catch_up_count < pick->catch_up_count))) {
            pick = b;
        }
    }
    if (!pick) {
        // When this returns null, error_text is left empty, which shm_frame reads as "all busy"
        // rather than a failure.
        if (chain->count >= most || chain->count >= WAYLAND_SHM_BUFFERS_MAX) return nullptr;
        if (!buffer_make(chain, &chain->buffers[chain->count])) return nullptr;
        pick = &chain->buffers[chain->count++];
    }
    // One frame behind (two buffers taking turns, the usual case) the
    // CpuFrame draws the last frame's region again with this one's instead
    // of a copy: the same letters mostly change in both.
    pick->draw_behind = 0;
    // Redrawing the last frame's region is chosen only when the buffer is exactly one frame with
    // changes behind and the CpuFrame's last call drew changes; in every other case the changed
    // rectangles are copied.
    if (chain->newest >= 0 && pick != &chain->buffers[chain->newest]) {
        if (!pick->whole && pick->behind == 1 && chain->last_changed) {
            pick->draw_behind = 1;
        } else {
            buffer_catch_up(chain, pick, &chain->buffers[chain->newest]);
        }
    }
    return pick;
}

// Room for the damage of `count` changed rectangles.
static int chain_reserve_damage(WaylandShm* chain, int32_t count) {
    // The band count is rounded up: a height of 1080 gives 9 bands, and 260 rectangles then need
    // room for up to 2,340.
    const int32_t bands = (chain->height + WAYLAND_DAMAGE_BAND - 1) / WAYLAND_DAMAGE_BAND;
    const int64_t need = (int64_t)bands * count;
    if (need > chain->damage_capacity) {
        SDL_Rect* damage = (SDL_Rect*)realloc(chain->damage, (size_t)need * sizeof(SDL_Rect));
        if (!damage) return 0;
        chain->damage = damage;
        chain->damage_capacity = (int32_t)need;
    }
    if (2 * count > chain->spans_capacity) {
        int32_t* spans = (int32_t*)realloc(chain->spans, (size_t)(2 * count) * sizeof(int32_t));
        if (!spans) return 0;
        chain->spans = spans;
        chain->spans_capacity = 2 * count;
    }
    return 1;
}

int wayland_shm_draw(WaylandShm* chain, WaylandShmBuffer* buffer, Scene* scene,
                     const SDL_Rect** damage, int* whole) {
    *whole = 0;
    const SDL_Rect** rects = damage;
    // Only a buffer brought up to the newest frame may take just the
    // changes; without a newest frame (a new size) the target may even sit at
    // an address the frame drew into before, so the whole is asked for.
    const int full = chain->newest < 0;
    // After a full draw, neither behind nor follow is called, since the whole buffer is rendered.
    if (buffer->draw_behind) {
        cpu_frame_behind(chain->frame, buffer->target);
    } else if (!full) {
        cpu_frame_follow(chain->frame, buffer->target);
    }
    buffer->draw_behind = 0;
    // `rects` and `damage` are the same pointer. The render points it at its changed rectangles,
    // which remain the damage when the frame is whole; otherwise they are replaced by the chain's
    // bands below.
    int count = scene_render_cpu(scene, chain->frame, buffer->target, full, rects);
    buffer->behind = 0;
    buffer->catch_up_count = 0;
    buffer->whole = 0;
    chain->last_changed = count > 0;
    // When nothing changed, newest stays put, the other buffers' records stay as they are, and the
    // frame is not counted.
    if (count <= 0) return 0;
    const SDL_Rect r0 = (*rects)[0];
    *whole = count == 1 && r0.x == 0 && r0.y == 0 && r0.w == chain->width && r0.h == chain->height;
    for (int32_t i = 0; i < chain->count; i++) {
        WaylandShmBuffer* b = &chain->buffers[i];
        // A buffer already marked whole will copy everything anyway, so adding rectangles to it is
        // pointless.
        if (b == buffer || b->whole) continue;
        b->behind++;
        // Overflow becomes a whole copy; e.g. 2,000 pending rectangles plus 100 new ones exceed
        // 2,048.
        if (*whole || b->catch_up_count + count > WAYLAND_SHM_CATCH_UP_MAX) {
            b->whole = 1;
            b->catch_up_count = 0;
            continue;
        }
        memcpy(b->catch_up + b->catch_up_count, *rects, (size_t)count * sizeof(SDL_Rect));
        b->catch_up_count += count;
    }
    chain->newest = (int32_t)(buffer - chain->buffers);
    chain->drawn++;
    if (*whole) {
        chain->drawn_whole++;
        return count;
    }
    // On failure this buffer is already the newest and the records are updated, so the -1 only
    // asks the caller to damage the whole buffer.
    if (!chain_reserve_damage(chain, count)) {
        error_textf("No memory for a frame's damage.");
        return -1;
    }
    const int32_t bands = wayland_damage_bands(*rects, count, chain->height, WAYLAND_DAMAGE_BAND,
                                               WAYLAND_DAMAGE_GAP, chain->damage, chain->spans);
    *damage = chain->damage;
    return bands;
}

void wayland_shm_release(WaylandShm* chain, wl_buffer* buffer) {
    for (int32_t i = 0; i < chain->count; i++) {
        if (chain->buffers[i].buffer == buffer) chain->buffers[i].busy = 0;
    }
}

void wayland_shm_free(WaylandShm* chain) {
    chain_drop_buffers(chain);
    free(chain->damage);
    free(chain->spans);
    cpu_frame_free(chain->frame);
    memset(chain, 0, sizeof *chain);
}

// ---- the way ------------------------------------------------------------------------

struct WaylandShmState {
    WaylandShm chain;
    const WaylandSurfaceTarget* target;  // borrowed
    int32_t repaint;                     // damage all of the next frame
};

static int shm_setup(Presenter* presenter, const PresentTarget* target) {
    // calloc starts `repaint` at 0.
    WaylandShmState* state = (WaylandShmState*)calloc(1, sizeof(WaylandShmState));
    if (!state) {
        error_textf("No memory for a Wayland surface.");
        return 0;
    }
    // A failed wayland_shm_init has already written its message, so only a missing surface needs
    // one here.
    if (!target->wayland || !wayland_shm_init(&state->chain, target->wayland->shm)) {
        if (!target->wayland) error_textf("No Wayland surface to draw into.");
        free(state);
        return 0;
    }
    state->target = target->wayland;
    presenter->state = state;
    return 1;
}

static void shm_drawable_size(const Presenter* presenter, int* width, int* height) {
    const WaylandShmState* state = (const WaylandShmState*)presenter->state;
    *width = state->target->width;
    *height = state->target->height;
}

static int shm_frame(Presenter* presenter, Scene* scene) {
    WaylandShmState* state = (WaylandShmState*)presenter->state;
    WaylandShm* chain = &state->chain;
    const WaylandSurfaceTarget* target = state->target;
    // Until the scene and the surface agree on size, the frame is skipped as a success, with
    // nothing attached and the chain left unresized.
    if (scene->width != target->width || scene->height != target->height) return 1;
    wayland_shm_resize(chain, target->width, target->height);
    // Clearing first lets an empty error text after a null acquire mean "every buffer is held"
    // rather than a failure.
    error_text_clear();
    WaylandShmBuffer* buffer = wayland_shm_acquire(chain, WAYLAND_SHM_BUFFERS_MAX);
    if (!buffer) return error_text[0] ? 0 : 1;  // else all held: this frame is skipped
    const SDL_Rect* damage = nullptr;
    int whole = 0;
    const int count = wayland_shm_draw(chain, buffer, scene, &damage, &whole);
    // Not attaching leaves the buffer free, so it can be acquired again next frame with no
    // catch-up.
    if (count == 0 && !state->repaint) return 1;
#if MIROVEL_WAYLAND
    wl_surface_attach(target->surface, buffer->buffer, 0, 0);
    // busy stays set until the compositor's release event clears it through buffer_released.
    buffer->busy = 1;
    if (whole || count < 0 || state->repaint) {
        // A damage rectangle of INT32_MAX by INT32_MAX covers the whole buffer: used for a whole
        // frame, a failed damage reservation, or a requested repaint.
        wl_surface_damage_buffer(target->surface, 0, 0, INT32_MAX, INT32_MAX);
    } else {
        for (int k = 0; k < count; k++) {
            wl_surface_damage_buffer(target->surface, damage[k].x, damage[k].y, damage[k].w,
                                     damage[k].h);
        }
    }
#endif
    // A repaint request is used up by the first frame actually attached.
    state->repaint = 0;
    return 1;
}

// The flag makes the next frame attach even when nothing changed, and damage the whole surface.
static void shm_repaint(Presenter* presenter) {
    ((WaylandShmState*)presenter->state)->repaint = 1;
}

// The compositor's frame callbacks pace the host's loop.
static int shm_claims_vsync(const Presenter*) {
    return 1;
}

static void shm_describe(const Presenter*, char* text, size_t size) {
    snprintf(text, size, "software (cpu path, wayland)");
}

static void shm_free(Presenter* presenter) {
    WaylandShmState* state = (WaylandShmState*)presenter->state;
    // A null state returns at once, and resetting the state afterwards makes a second call a
    // no-op.
    if (!state) return;
    wayland_shm_free(&state->chain);
    free(state);
    presenter->state = nullptr;
}

// With no state, both counts report 0.
void wayland_shm_counts(const Presenter* presenter, int64_t* drawn, int64_t* whole) {
    const WaylandShmState* state = (const WaylandShmState*)presenter->state;
    *drawn = state ? state->chain.drawn : 0;
    *whole = state ? state->chain.drawn_whole : 0;
}

// clang-format off
const PresentWay present_wayland_shm = {
    "wayland_shm",                   // name
    shm_setup,                       // setup
    present_cpu_scene_create,        // scene_create
    shm_drawable_size,               // drawable_size
    shm_frame,                       // frame
    shm_repaint,                     // repaint
    shm_claims_vsync,                // claims_vsync
    shm_describe,                    // describe
    shm_free,                        // free
};
// clang-format on
