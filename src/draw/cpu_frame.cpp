// The CPU drawing path. Sections: the frame record, tiles (which letters
// touch which tile, and which tiles changed), compositing, tiles into
// rectangles, drawing what changed, cpu_frame_render.
//
// The target is cut into 16 x 16 tiles. Every call lists the frame's letters
// (frame_collect, shared with the GPU path) and files each under the tiles
// it touches, in frame order. A tile whose ordered letters are the same as
// last time (same glyph, corner and alpha byte; the background and label
// strip only change with a scene start) still holds the right pixels; the
// others changed. The changed tiles grow until no letter lies partly in
// them; there the background goes back (SRC), every letter inside is
// composited whole in frame order (OVER, the alpha byte as a solid mask),
// and the label strip goes over it (OVER). These operations work pixel by
// pixel, so the redrawn part is bit for bit that part of a whole frame, and
// a full redraw is the same with the whole target. The changed tiles, merged
// into rectangles, are what the caller presents.
#include "draw/cpu_frame.h"

#include <pixman.h>
#include <stdlib.h>
#include <string.h>

#include "draw/frame.h"
#include "scene/scene.h"

// 16 pixels, about one letter cell. Nearly every letter's alpha byte moves
// each frame as it fades, so a frame changes roughly the area the letters
// cover: at 1920 x 1080, 44 % of the pixels for quendra, 48 % for solmeth,
// 36 % for varrow, in some 500, 600 and 270 rectangles, against 91, 93 and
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

// The tiles one letter covers, both ends included; tx0 > tx1 when it lies
// outside the target.
struct TileRange {
    int32_t tx0, ty0, tx1, ty1;
};

// Rectangles made of tiles.
struct RectList {
    SDL_Rect* items;
    int32_t capacity;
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
    // Marks by tile, 1 = set: `changed` holds the tiles whose letters
    // changed, the pixels that differ from the last frame; `drawn` those
    // tiles grown until no letter lies partly in them (close_changes), the
    // pixels drawn again. Both tiles_x * tiles_y.
    uint8_t* changed;
    uint8_t* drawn;
    // This frame's letters by tile range (as many as the list).
    TileRange* ranges;
    int32_t range_capacity;
    // `changed` as rectangles (what the caller presents) and `drawn` as
    // rectangles (where the background goes back); for the rectangles open
    // at the current tile row, their indices (left to right), two rows.
    RectList presented, restored;
    int32_t* open_rects;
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
    free(frame->changed);
    free(frame->drawn);
    free(frame->ranges);
    free(frame->presented.items);
    free(frame->restored.items);
    free(frame->open_rects);
    for (int i = 0; i < ALPHA_LEVELS; i++) {
        if (frame->masks[i]) pixman_image_unref(frame->masks[i]);
    }
    if (frame->black) pixman_image_unref(frame->black);
    free(frame);
}

// ---- tiles --------------------------------------------------------------------

// The target pixels a letter's image covers, clipped to the target; 0 when
// none. The CPU image leaves out the glyph's transparent border (draw/atlas.h).
static int draw_bounds(const Scene* scene, const CpuFrame* frame, const LetterDraw* draw,
                       int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
    const GlyphEntry* glyph = &scene->glyphs[0][0][0][0] + draw->glyph;
    // Corners are clamped to +-2^30 and images are far smaller than 2^30.
    const int32_t left = draw->x + 1, top = draw->y + 1;
    const int32_t right = left + glyph->width - 2, bottom = top + glyph->height - 2;
    *x0 = left > 0 ? left : 0;
    *y0 = top > 0 ? top : 0;
    *x1 = right < frame->width ? right : frame->width;
    *y1 = bottom < frame->height ? bottom : frame->height;
    return *x0 < *x1 && *y0 < *y1;
}

static TileRange draw_tiles(const Scene* scene, const CpuFrame* frame, const LetterDraw* draw) {
    int32_t x0, y0, x1, y1;
    if (!draw_bounds(scene, frame, draw, &x0, &y0, &x1, &y1)) return TileRange{1, 0, 0, 0};
    return TileRange{x0 / TILE_SIDE, y0 / TILE_SIDE, (x1 - 1) / TILE_SIDE, (y1 - 1) / TILE_SIDE};
}

// Notes the tiles of every letter of `list` in frame->ranges and files the
// letter under each of them. 0 when memory ran out (the caller then draws
// the whole frame without an index).
static int tile_index_build(TileIndex* index, const Scene* scene, CpuFrame* frame,
                            const DrawList* list) {
    const int32_t tile_count = frame->tiles_x * frame->tiles_y;
    if (list->count > frame->range_capacity) {
        TileRange* ranges =
            (TileRange*)realloc(frame->ranges, (size_t)list->count * sizeof(TileRange));
        if (!ranges) return 0;
        frame->ranges = ranges;
        frame->range_capacity = list->count;
    }
    for (int32_t k = 0; k < list->count; k++) {
        frame->ranges[k] = draw_tiles(scene, frame, &list->items[k]);
    }
    int32_t* first = (int32_t*)realloc(index->first, ((size_t)tile_count + 1) * sizeof(int32_t));
    if (!first) return 0;
    index->first = first;
    memset(first, 0, ((size_t)tile_count + 1) * sizeof(int32_t));

    // Count into first[t + 1], sum up, then fill with first[t] as cursor.
    int64_t total = 0;
    for (int32_t k = 0; k < list->count; k++) {
        const TileRange r = frame->ranges[k];
        for (int32_t ty = r.ty0; ty <= r.ty1 && r.tx0 <= r.tx1; ty++) {
            for (int32_t tx = r.tx0; tx <= r.tx1; tx++) {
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
        const TileRange r = frame->ranges[k];
        for (int32_t ty = r.ty0; ty <= r.ty1 && r.tx0 <= r.tx1; ty++) {
            for (int32_t tx = r.tx0; tx <= r.tx1; tx++) {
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

// ---- compositing -------------------------------------------------------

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

// Puts the background back inside `rect` (opaque black without one, so no
// letter of an earlier frame can linger).
static void restore_background(CpuFrame* frame, const Scene* scene, pixman_image_t* dest,
                               const SDL_Rect* rect) {
    if (scene->background_image) {
        composite_clipped(PIXMAN_OP_SRC, scene->background_image, nullptr, dest, 0, 0, scene->width,
                          scene->height, rect);
    } else if (frame->black) {
        composite_clipped(PIXMAN_OP_SRC, frame->black, nullptr, dest, rect->x, rect->y, rect->w,
                          rect->h, rect);
    }
}

// Composites the letters in frame order; with `drawn_only`, just those in
// the drawn tiles (close_changes has made each wholly in or out).
static void draw_letters(CpuFrame* frame, const Scene* scene, pixman_image_t* dest,
                         const DrawList* list, int drawn_only) {
    const SDL_Rect whole = {0, 0, frame->width, frame->height};
    const GlyphEntry* glyphs = &scene->glyphs[0][0][0][0];
    pixman_image_t* const* images = &scene->glyph_images[0][0][0][0];
    for (int32_t k = 0; k < list->count; k++) {
        const LetterDraw* draw = &list->items[k];
        if (draw->alpha == 0 || !images[draw->glyph]) continue;  // adds nothing
        if (drawn_only) {
            const TileRange r = frame->ranges[k];
            if (r.tx0 > r.tx1 || !frame->drawn[r.ty0 * frame->tiles_x + r.tx0]) continue;
        }
        pixman_image_t* mask = alpha_mask(frame, draw->alpha);
        if (!mask && draw->alpha != 255) continue;  // no memory: better not drawn than too bright
        const GlyphEntry* glyph = &glyphs[draw->glyph];
        composite_clipped(PIXMAN_OP_OVER, images[draw->glyph], mask, dest, draw->x + 1, draw->y + 1,
                          glyph->width - 2, glyph->height - 2, &whole);
    }
}

static void draw_label(const Scene* scene, pixman_image_t* dest, const SDL_Rect* rect) {
    if (scene->label_image) {
        composite_clipped(PIXMAN_OP_OVER, scene->label_image, nullptr, dest, 0, 0,
                          scene->label_width, scene->height, rect);
    }
}

// ---- tiles into rectangles ----------------------------------------------------

// Merges the changed tiles into rectangles: runs along each tile row, and a
// run exactly below one of the row above extends that rectangle downwards.
// Returns how many, or -1 when memory ran out.
static int32_t merge_rects(CpuFrame* frame, const uint8_t* marks, RectList* out) {
    const int32_t tx_count = frame->tiles_x;
    // Every tile its own rectangle is the most there can be.
    const int32_t most = tx_count * frame->tiles_y;
    if (most > out->capacity) {
        SDL_Rect* rects = (SDL_Rect*)realloc(out->items, (size_t)most * sizeof(SDL_Rect));
        if (!rects) return -1;
        out->items = rects;
        out->capacity = most;
    }
    SDL_Rect* rects = out->items;
    if (!frame->open_rects) {
        frame->open_rects = (int32_t*)malloc(2 * ((size_t)tx_count + 1) * sizeof(int32_t));
        if (!frame->open_rects) return -1;
    }
    int32_t* above = frame->open_rects;
    int32_t* here = frame->open_rects + tx_count + 1;
    int32_t above_count = 0, n = 0;
    for (int32_t ty = 0; ty < frame->tiles_y; ty++) {
        const uint8_t* row = marks + ty * tx_count;
        int32_t here_count = 0, a = 0;
        for (int32_t tx = 0; tx < tx_count;) {
            if (!row[tx]) {
                tx++;
                continue;
            }
            int32_t end = tx;
            while (end < tx_count && row[end]) end++;
            const int32_t x = tx * TILE_SIDE, w = (end - tx) * TILE_SIDE;
            while (a < above_count && rects[above[a]].x < x) a++;
            if (a < above_count && rects[above[a]].x == x && rects[above[a]].w == w) {
                rects[above[a]].h += TILE_SIDE;
                here[here_count++] = above[a];
            } else {
                rects[n] = SDL_Rect{x, ty * TILE_SIDE, w, TILE_SIDE};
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
        SDL_Rect* r = &rects[i];
        if (r->x + r->w > frame->width) r->w = frame->width - r->x;
        if (r->y + r->h > frame->height) r->h = frame->height - r->y;
    }
    return n;
}

// ---- drawing what changed -------------------------------------------------------------

// Grows `drawn` (a copy of `changed`) until no letter lies partly in it: a
// letter that touches a drawn tile makes all of its tiles drawn. Then every
// letter is wholly inside or wholly outside, and each one inside is
// composited once, whole, instead of once for every rectangle it crosses.
// The tiles it adds hold the same pixels as before (their letters did not
// change), so they are drawn but need not be presented.
static void close_changes(CpuFrame* frame, const DrawList* list) {
    const int32_t tiles_x = frame->tiles_x;
    memcpy(frame->drawn, frame->changed, (size_t)tiles_x * (size_t)frame->tiles_y);
    for (int grew = 1; grew;) {
        grew = 0;
        for (int32_t k = 0; k < list->count; k++) {
            const TileRange r = frame->ranges[k];
            int any = 0, all = 1;
            for (int32_t ty = r.ty0; ty <= r.ty1 && r.tx0 <= r.tx1; ty++) {
                const uint8_t* row = frame->drawn + ty * tiles_x;
                for (int32_t tx = r.tx0; tx <= r.tx1; tx++) {
                    any |= row[tx];
                    all &= row[tx];
                }
            }
            if (!any || all) continue;
            for (int32_t ty = r.ty0; ty <= r.ty1; ty++) {
                memset(frame->drawn + ty * tiles_x + r.tx0, 1, (size_t)(r.tx1 - r.tx0 + 1));
            }
            grew = 1;
        }
    }
}

// Draws the changed part of the target (all of it with `full`, or without a
// tile index) and leaves the rectangles to present in frame->presented;
// returns how many.
static int32_t draw_changes(CpuFrame* frame, const Scene* scene, pixman_image_t* dest, int full,
                            int indexed, int32_t was, int32_t now) {
    const DrawList* list = &frame->draws[now];
    const int32_t tile_count = frame->tiles_x * frame->tiles_y;
    int32_t changed = tile_count;
    if (indexed && !full) {
        changed = 0;
        for (int32_t t = 0; t < tile_count; t++) {
            frame->changed[t] = !tile_unchanged(frame, t, was, now);
            changed += frame->changed[t];
        }
    }
    // Without an index there is nothing to compare the next frame with.
    frame->valid = indexed;
    frame->shown = now;
    if (changed == 0) return 0;

    int32_t count = -1, restored = -1;  // -1: the whole target
    if (changed < tile_count) {
        close_changes(frame, list);
        count = merge_rects(frame, frame->changed, &frame->presented);
        restored = count < 0 ? -1 : merge_rects(frame, frame->drawn, &frame->restored);
    }
    if (count < 0 || restored < 0) {
        // Everything (or no memory for the rectangles): one whole rectangle.
        const SDL_Rect whole = {0, 0, frame->width, frame->height};
        restore_background(frame, scene, dest, &whole);
        draw_letters(frame, scene, dest, list, 0);
        draw_label(scene, dest, &whole);
        if (frame->presented.capacity < 1) {
            frame->presented.items = (SDL_Rect*)malloc(sizeof(SDL_Rect));
            frame->presented.capacity = frame->presented.items ? 1 : 0;
        }
        if (!frame->presented.items) {
            // Drawn but not reported: the next call draws it all again.
            frame->valid = 0;
            return 0;
        }
        frame->presented.items[0] = whole;
        return 1;
    }
    const SDL_Rect* rects = frame->restored.items;
    for (int32_t i = 0; i < restored; i++) restore_background(frame, scene, dest, &rects[i]);
    draw_letters(frame, scene, dest, list, 1);
    for (int32_t i = 0; i < restored; i++) draw_label(scene, dest, &rects[i]);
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
    if (tiles_x != frame->tiles_x || tiles_y != frame->tiles_y || !frame->changed) {
        free(frame->changed);
        free(frame->drawn);
        free(frame->open_rects);  // sized by the row of tiles
        frame->open_rects = nullptr;
        frame->changed = (uint8_t*)malloc((size_t)tiles_x * (size_t)tiles_y);
        frame->drawn = (uint8_t*)malloc((size_t)tiles_x * (size_t)tiles_y);
        if (!frame->changed || !frame->drawn) {
            free(frame->changed);
            free(frame->drawn);
            frame->changed = frame->drawn = nullptr;
        }
        // A new grid: the old index cannot be compared with the new one.
        frame->tiles_x = frame->changed ? tiles_x : 0;
        frame->tiles_y = frame->changed ? tiles_y : 0;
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
    if (rects && count > 0) *rects = frame->presented.items;
    return count;
}
