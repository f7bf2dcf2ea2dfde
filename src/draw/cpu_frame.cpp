// The CPU drawing path. Sections: the frame record, tiles (which letters
// touch which tile, and which tiles changed), compositing a rectangle, the
// rectangles that changed, drawing what changed, cpu_frame_render.
//
// The target is cut into 16 x 16 tiles. Every call lists the frame's letters
// (frame_collect, shared with the GPU path) and files each under the tiles
// it touches, in frame order. A tile whose ordered letters are the same as
// last time (same glyph, corner and alpha byte; the background and label
// strip only change with a scene start) still holds the right pixels. The
// other tiles are merged into rectangles, and each rectangle is drawn again
// from scratch: background (SRC), the letters that touch it clipped to it in
// frame order (OVER, the alpha byte as a solid mask), the label strip
// (OVER). These operations work pixel by pixel, so a rectangle drawn alone
// is bit for bit that part of a whole frame, and a full redraw is one
// rectangle of the whole target.
#include "draw/cpu_frame.h"

#include <pixman.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "draw/frame.h"
#include "scene/scene.h"

// 16 pixels, about one letter cell. Nearly every letter's alpha byte moves
// each frame as it fades, so a frame repaints roughly the area the letters
// cover: at 1920 x 1080, 47 % of the pixels for quendra, 52 % for solmeth,
// 38 % for varrow in some 520, 620 and 270 rectangles, against 91, 93 and
// 78 % with 64-pixel tiles. The compositing costs about the same either way
// (every changed letter is composited once), but the X server copies half
// the pixels: under Xvfb a rectangle costs it some 0.25 us and a pixel
// some 0.4 ns.
enum { TILE_SIDE = 16, ALPHA_LEVELS = 256 };

// ---- the frame record -------------------------------------------------------

// The letters of one frame filed by tile: the draws touching tile t are
// items[first[t]] .. items[first[t + 1] - 1], indices into the frame's
// DrawList in drawing order.
struct TileIndex {
    int32_t* first;  // tile_count + 1 entries
    int32_t* items;
    int32_t item_capacity;
};

struct CpuFrame {
    // Two frames of letters: `shown` is what the target holds, the other
    // one is built by the current call.
    DrawList draws[2];
    TileIndex tiles[2];
    int32_t shown;
    // What the target holds is only known while all of these stay as they
    // were at the last call.
    int32_t valid;
    SDL_Surface* target;
    void* pixels;
    int32_t width, height, pitch;
    uint32_t format;
    const Scene* scene;
    uint32_t start_count;
    // The tile grid of that target.
    int32_t tiles_x, tiles_y;
    uint8_t* dirty;  // tiles_x * tiles_y, 1 = drawn again this call
    // The changed tiles merged into rectangles; for the rectangles open at
    // the current tile row, their indices in `rects` (left to right).
    SDL_Rect* rects;
    int32_t rect_capacity;
    int32_t* open_rects;  // tiles_x + 1 entries a row, two rows
    // The letters that touch one rectangle: a stamp per letter (the last
    // rectangle that took it) and the gathered indices.
    int32_t* stamps;
    int32_t* gathered;
    int32_t gather_capacity;
    // Solid masks for the 255 alpha bytes below 255 (255 needs none), made
    // on first use; and an opaque black that stands in for a background
    // that could not be made, so that old letters never linger.
    pixman_image_t* masks[ALPHA_LEVELS];
    pixman_image_t* black;
};

CpuFrame* cpu_frame_create(void) {
    return (CpuFrame*)calloc(1, sizeof(CpuFrame));
}

static void tile_index_free(TileIndex* index) {
    free(index->first);
    free(index->items);
    memset(index, 0, sizeof *index);
}

void cpu_frame_free(CpuFrame* frame) {
    if (!frame) return;
    for (int i = 0; i < 2; i++) {
        draw_list_free(&frame->draws[i]);
        tile_index_free(&frame->tiles[i]);
    }
    free(frame->dirty);
    free(frame->rects);
    free(frame->open_rects);
    free(frame->stamps);
    free(frame->gathered);
    for (int i = 0; i < ALPHA_LEVELS; i++) {
        if (frame->masks[i]) pixman_image_unref(frame->masks[i]);
    }
    if (frame->black) pixman_image_unref(frame->black);
    free(frame);
}

// ---- tiles --------------------------------------------------------------------

// The target pixels a draw covers, clipped to the target; 0 when none.
static int draw_bounds(const Scene* scene, const CpuFrame* frame, const LetterDraw* draw,
                       int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
    const GlyphEntry* glyph = &scene->glyphs[0][0][0][0] + draw->glyph;
    // Corners are clamped to +-2^30 and images are far smaller than 2^30.
    *x0 = draw->x > 0 ? draw->x : 0;
    *y0 = draw->y > 0 ? draw->y : 0;
    *x1 = draw->x + glyph->width < frame->width ? draw->x + glyph->width : frame->width;
    *y1 = draw->y + glyph->height < frame->height ? draw->y + glyph->height : frame->height;
    return *x0 < *x1 && *y0 < *y1;
}

// Files every draw of `list` under the tiles it touches. 0 when memory ran
// out (the caller then draws the whole frame without an index).
static int tile_index_build(TileIndex* index, const Scene* scene, const CpuFrame* frame,
                            const DrawList* list) {
    const int32_t tile_count = frame->tiles_x * frame->tiles_y;
    int32_t* first = (int32_t*)realloc(index->first, ((size_t)tile_count + 1) * sizeof(int32_t));
    if (!first) return 0;
    index->first = first;
    memset(first, 0, ((size_t)tile_count + 1) * sizeof(int32_t));

    // Count into first[t + 1], sum up, then fill with first[t] as cursor.
    int64_t total = 0;
    for (int32_t k = 0; k < list->count; k++) {
        int32_t x0, y0, x1, y1;
        if (!draw_bounds(scene, frame, &list->items[k], &x0, &y0, &x1, &y1)) continue;
        for (int32_t ty = y0 / TILE_SIDE; ty <= (y1 - 1) / TILE_SIDE; ty++) {
            for (int32_t tx = x0 / TILE_SIDE; tx <= (x1 - 1) / TILE_SIDE; tx++) {
                first[ty * frame->tiles_x + tx + 1] += 1;
                total += 1;
            }
        }
    }
    if (total > INT32_MAX) return 0;
    if (total > index->item_capacity) {
        int32_t* items = (int32_t*)realloc(index->items, (size_t)total * sizeof(int32_t));
        if (!items) return 0;
        index->items = items;
        index->item_capacity = (int32_t)total;
    }
    for (int32_t t = 0; t < tile_count; t++) first[t + 1] += first[t];
    for (int32_t k = 0; k < list->count; k++) {
        int32_t x0, y0, x1, y1;
        if (!draw_bounds(scene, frame, &list->items[k], &x0, &y0, &x1, &y1)) continue;
        for (int32_t ty = y0 / TILE_SIDE; ty <= (y1 - 1) / TILE_SIDE; ty++) {
            for (int32_t tx = x0 / TILE_SIDE; tx <= (x1 - 1) / TILE_SIDE; tx++) {
                index->items[first[ty * frame->tiles_x + tx]++] = k;
            }
        }
    }
    // The fill moved every first[t] on to first[t + 1]: move them back.
    for (int32_t t = tile_count; t > 0; t--) first[t] = first[t - 1];
    first[0] = 0;
    return 1;
}

static int same_draw(const LetterDraw* a, const LetterDraw* b) {
    return a->x == b->x && a->y == b->y && a->glyph == b->glyph && a->alpha == b->alpha;
}

// 1 when tile t holds the same letters in the same order in both frames.
static int tile_unchanged(const CpuFrame* frame, int32_t t, int32_t was, int32_t now) {
    const TileIndex* a = &frame->tiles[was];
    const TileIndex* b = &frame->tiles[now];
    const int32_t count = a->first[t + 1] - a->first[t];
    if (count != b->first[t + 1] - b->first[t]) return 0;
    const LetterDraw* da = frame->draws[was].items;
    const LetterDraw* db = frame->draws[now].items;
    for (int32_t i = 0; i < count; i++) {
        if (!same_draw(&da[a->items[a->first[t] + i]], &db[b->items[b->first[t] + i]])) return 0;
    }
    return 1;
}

// ---- compositing a rectangle -------------------------------------------------------

static pixman_image_t* alpha_mask(CpuFrame* frame, uint8_t alpha) {
    if (alpha == 255) return nullptr;  // OVER without a mask gives the same bytes
    if (!frame->masks[alpha]) {
        // 8-bit alpha widened to 16 bits as pixman expects (a * 257).
        const pixman_color_t color = {0, 0, 0, (uint16_t)(alpha * 257)};
        frame->masks[alpha] = pixman_image_create_solid_fill(&color);
    }
    return frame->masks[alpha];
}

// Composites `source` (its top-left corner at sx, sy) over `dest` inside
// the rectangle, clipped to the source's own size.
static void composite_clipped(pixman_op_t op, pixman_image_t* source, pixman_image_t* mask,
                              pixman_image_t* dest, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                              const SDL_Rect* rect) {
    const int32_t x0 = sx > rect->x ? sx : rect->x;
    const int32_t y0 = sy > rect->y ? sy : rect->y;
    const int32_t x1 = sx + sw < rect->x + rect->w ? sx + sw : rect->x + rect->w;
    const int32_t y1 = sy + sh < rect->y + rect->h ? sy + sh : rect->y + rect->h;
    if (x0 >= x1 || y0 >= y1) return;
    pixman_image_composite32(op, source, mask, dest, x0 - sx, y0 - sy, 0, 0, x0, y0, x1 - x0,
                             y1 - y0);
}

// Draws `rect` from scratch: background, the letters (`items` indices into
// the frame's list, or null for the whole list), label strip.
static void rect_draw(CpuFrame* frame, const Scene* scene, pixman_image_t* dest,
                      const SDL_Rect* rect_in, const DrawList* list, const int32_t* items,
                      int32_t item_count) {
    const SDL_Rect rect = *rect_in;
    if (scene->background_image) {
        composite_clipped(PIXMAN_OP_SRC, scene->background_image, nullptr, dest, 0, 0, scene->width,
                          scene->height, &rect);
    } else if (frame->black) {
        composite_clipped(PIXMAN_OP_SRC, frame->black, nullptr, dest, rect.x, rect.y, rect.w,
                          rect.h, &rect);
    }

    const GlyphEntry* glyphs = &scene->glyphs[0][0][0][0];
    pixman_image_t* const* images = &scene->glyph_images[0][0][0][0];
    for (int32_t i = 0; i < item_count; i++) {
        const LetterDraw* draw = &list->items[items ? items[i] : i];
        if (draw->alpha == 0 || !images[draw->glyph]) continue;  // adds nothing
        const GlyphEntry* glyph = &glyphs[draw->glyph];
        composite_clipped(PIXMAN_OP_OVER, images[draw->glyph], alpha_mask(frame, draw->alpha), dest,
                          draw->x, draw->y, glyph->width, glyph->height, &rect);
    }

    if (scene->label_image) {
        composite_clipped(PIXMAN_OP_OVER, scene->label_image, nullptr, dest, 0, 0,
                          scene->label_width, scene->height, &rect);
    }
}

// ---- the rectangles that changed ----------------------------------------------------

// Merges the changed tiles into rectangles: runs along each tile row, and a
// run exactly below one of the row above extends that rectangle downwards.
// Returns how many, or -1 when memory ran out.
static int32_t merge_rects(CpuFrame* frame) {
    const int32_t tx_count = frame->tiles_x;
    // Every tile its own rectangle is the most there can be.
    const int32_t most = tx_count * frame->tiles_y;
    if (most > frame->rect_capacity) {
        SDL_Rect* rects = (SDL_Rect*)realloc(frame->rects, (size_t)most * sizeof(SDL_Rect));
        if (!rects) return -1;
        frame->rects = rects;
        frame->rect_capacity = most;
    }
    if (!frame->open_rects) {
        frame->open_rects = (int32_t*)malloc(2 * ((size_t)tx_count + 1) * sizeof(int32_t));
        if (!frame->open_rects) return -1;
    }
    int32_t* above = frame->open_rects;
    int32_t* here = frame->open_rects + tx_count + 1;
    int32_t above_count = 0, n = 0;
    for (int32_t ty = 0; ty < frame->tiles_y; ty++) {
        const uint8_t* row = frame->dirty + ty * tx_count;
        int32_t here_count = 0, a = 0;
        for (int32_t tx = 0; tx < tx_count;) {
            if (!row[tx]) {
                tx++;
                continue;
            }
            int32_t end = tx;
            while (end < tx_count && row[end]) end++;
            const int32_t x = tx * TILE_SIDE, w = (end - tx) * TILE_SIDE;
            while (a < above_count && frame->rects[above[a]].x < x) a++;
            if (a < above_count && frame->rects[above[a]].x == x && frame->rects[above[a]].w == w) {
                frame->rects[above[a]].h += TILE_SIDE;
                here[here_count++] = above[a];
            } else {
                frame->rects[n] = SDL_Rect{x, ty * TILE_SIDE, w, TILE_SIDE};
                here[here_count++] = n++;
            }
            tx = end;
        }
        int32_t* swap = above;
        above = here;
        here = swap;
        above_count = here_count;
    }
    // The last row and column of tiles may stick out of the target.
    for (int32_t i = 0; i < n; i++) {
        SDL_Rect* r = &frame->rects[i];
        if (r->x + r->w > frame->width) r->w = frame->width - r->x;
        if (r->y + r->h > frame->height) r->h = frame->height - r->y;
    }
    return n;
}

// The indices of the letters that touch `rect`, ascending (frame order),
// gathered from the tiles under it; null when memory ran out.
static const int32_t* gather_letters(CpuFrame* frame, int32_t now, const SDL_Rect* rect,
                                     int32_t stamp, int32_t* count) {
    const TileIndex* index = &frame->tiles[now];
    const int32_t tx0 = rect->x / TILE_SIDE, tx1 = (rect->x + rect->w - 1) / TILE_SIDE;
    const int32_t ty0 = rect->y / TILE_SIDE, ty1 = (rect->y + rect->h - 1) / TILE_SIDE;
    int32_t n = 0;
    for (int32_t ty = ty0; ty <= ty1; ty++) {
        for (int32_t tx = tx0; tx <= tx1; tx++) {
            const int32_t t = ty * frame->tiles_x + tx;
            for (int32_t i = index->first[t]; i < index->first[t + 1]; i++) {
                const int32_t k = index->items[i];
                if (frame->stamps[k] == stamp) continue;
                frame->stamps[k] = stamp;
                frame->gathered[n++] = k;
            }
        }
    }
    // Each tile's letters are in frame order, but a letter of a later tile
    // may come before one of an earlier tile.
    std::sort(frame->gathered, frame->gathered + n);
    *count = n;
    return frame->gathered;
}

// ---- drawing what changed -------------------------------------------------------------

// Room for a stamp and a gathered index per letter, stamps cleared; 0 when
// memory ran out.
static int gather_ready(CpuFrame* frame, int32_t letters) {
    if (letters > frame->gather_capacity) {
        int32_t* stamps = (int32_t*)realloc(frame->stamps, (size_t)letters * sizeof(int32_t));
        if (stamps) frame->stamps = stamps;
        int32_t* gathered = (int32_t*)realloc(frame->gathered, (size_t)letters * sizeof(int32_t));
        if (gathered) frame->gathered = gathered;
        if (!stamps || !gathered) return 0;
        frame->gather_capacity = letters;
    }
    if (letters > 0) memset(frame->stamps, 0xff, (size_t)letters * sizeof(int32_t));
    return 1;
}

// Draws the changed part of the target (all of it with `full`, or without a
// tile index) and leaves the rectangles in frame->rects; returns how many.
static int32_t draw_changes(CpuFrame* frame, const Scene* scene, pixman_image_t* dest, int full,
                            int indexed, int32_t was, int32_t now) {
    const DrawList* list = &frame->draws[now];
    const int32_t tile_count = frame->tiles_x * frame->tiles_y;
    int32_t changed = tile_count;
    if (indexed && !full) {
        changed = 0;
        for (int32_t t = 0; t < tile_count; t++) {
            frame->dirty[t] = !tile_unchanged(frame, t, was, now);
            changed += frame->dirty[t];
        }
    }
    // Without an index there is nothing to compare the next frame with.
    frame->valid = indexed;
    frame->shown = now;
    if (changed == 0) return 0;

    int32_t count = -1;  // -1: the whole target
    if (changed < tile_count) {
        count = merge_rects(frame);
        if (count > 0 && !gather_ready(frame, list->count)) count = -1;
    }
    if (count < 0) {
        const SDL_Rect whole = {0, 0, frame->width, frame->height};
        rect_draw(frame, scene, dest, &whole, list, nullptr, list->count);
        if (frame->rect_capacity < 1) {
            frame->rects = (SDL_Rect*)malloc(sizeof(SDL_Rect));
            frame->rect_capacity = frame->rects ? 1 : 0;
        }
        if (!frame->rects) {
            // Drawn but not reported: the next call draws it all again.
            frame->valid = 0;
            return 0;
        }
        frame->rects[0] = whole;
        return 1;
    }
    for (int32_t i = 0; i < count; i++) {
        int32_t letters = 0;
        const int32_t* items = gather_letters(frame, now, &frame->rects[i], i, &letters);
        rect_draw(frame, scene, dest, &frame->rects[i], list, items, letters);
    }
    return count;
}

// ---- cpu_frame_render ---------------------------------------------------------------

static pixman_format_code_t target_format(uint32_t format) {
    switch (format) {
        case SDL_PIXELFORMAT_ARGB8888:
            return PIXMAN_a8r8g8b8;
        case SDL_PIXELFORMAT_XRGB8888:
            return PIXMAN_x8r8g8b8;
        case SDL_PIXELFORMAT_ABGR8888:
            return PIXMAN_a8b8g8r8;
        case SDL_PIXELFORMAT_XBGR8888:
            return PIXMAN_x8b8g8r8;
        default:
            return (pixman_format_code_t)0;
    }
}

int cpu_frame_render(CpuFrame* frame, Scene* scene, SDL_Surface* target, int full,
                     const SDL_Rect** rects) {
    static const SDL_Rect NONE = {0, 0, 0, 0};
    if (rects) *rects = &NONE;
    if (!frame || !scene || !scene->cpu || !target || !target->format) return 0;
    const pixman_format_code_t format = target_format(target->format->format);
    if (!format || target->w != scene->width || target->h != scene->height || target->w <= 0 ||
        target->h <= 0) {
        return 0;
    }
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return 0;

    // The frame's letters, in the order both paths draw them.
    const int32_t was = frame->shown, now = 1 - frame->shown;
    frame_collect(scene, &frame->draws[now]);

    if (!frame->valid || frame->target != target || frame->pixels != target->pixels ||
        frame->width != target->w || frame->height != target->h || frame->pitch != target->pitch ||
        frame->format != target->format->format || frame->scene != scene ||
        frame->start_count != scene->start_count) {
        full = 1;
    }
    frame->valid = 0;
    frame->target = target;
    frame->pixels = target->pixels;
    frame->width = target->w;
    frame->height = target->h;
    frame->pitch = target->pitch;
    frame->format = target->format->format;
    frame->scene = scene;
    frame->start_count = scene->start_count;

    const int32_t tiles_x = (target->w + TILE_SIDE - 1) / TILE_SIDE;
    const int32_t tiles_y = (target->h + TILE_SIDE - 1) / TILE_SIDE;
    if (tiles_x != frame->tiles_x || tiles_y != frame->tiles_y || !frame->dirty) {
        free(frame->dirty);
        free(frame->open_rects);  // sized by the row of tiles
        frame->open_rects = nullptr;
        frame->dirty = (uint8_t*)malloc((size_t)tiles_x * (size_t)tiles_y);
        // A new grid: the old index cannot be compared with the new one.
        frame->tiles_x = frame->dirty ? tiles_x : 0;
        frame->tiles_y = frame->dirty ? tiles_y : 0;
        full = 1;
    }
    const int32_t tile_count = frame->tiles_x * frame->tiles_y;
    const int indexed =
        tile_count > 0 && tile_index_build(&frame->tiles[now], scene, frame, &frame->draws[now]);

    pixman_image_t* dest = pixman_image_create_bits(format, target->w, target->h,
                                                    (uint32_t*)target->pixels, target->pitch);
    if (!scene->background_image && !frame->black) {
        const pixman_color_t black = {0, 0, 0, 0xffff};
        frame->black = pixman_image_create_solid_fill(&black);
    }

    // Without a destination nothing is drawn, and what the target holds is
    // unknown from here on (valid stays 0).
    const int32_t count = dest ? draw_changes(frame, scene, dest, full, indexed, was, now) : 0;
    if (dest) pixman_image_unref(dest);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (rects && count > 0) *rects = frame->rects;
    return count;
}
