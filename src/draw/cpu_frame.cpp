// The CPU drawing path. Sections: the frame record, tiles (which letters
// touch which tile, and which tiles changed), compositing one tile, the
// rectangles to present, cpu_frame_render.
//
// The target is cut into 64 x 64 tiles. Every call lists the frame's letters
// (frame_collect, shared with the GPU path) and files each under the tiles
// it touches, in frame order. A tile whose ordered letters are the same as
// last time (same glyph, corner and alpha byte, the background and label
// strip unchanged since the scene's start) still holds the right pixels; any
// other tile is drawn again from scratch: background (SRC), its letters
// clipped to the tile in frame order (OVER, the alpha byte as a solid mask),
// the label strip (OVER). Pixels are independent of one another in these
// operations, so a tile drawn alone is bit for bit that tile of a whole
// frame, and a full redraw is simply every tile.
#include "draw/cpu_frame.h"

#include <pixman.h>
#include <stdlib.h>
#include <string.h>

#include "draw/frame.h"
#include "scene/scene.h"

// 64 pixels: small enough that a letter's change repaints little around it
// (a 1920 x 1080 frame has 510 tiles against some 1,200 to 4,200 letters),
// large enough that a letter of 13 to 30 pixels seldom spans more than four.
enum { TILE_SIDE = 64, ALPHA_LEVELS = 256 };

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
    SDL_Rect* rects;
    int32_t rect_capacity;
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

// ---- compositing one tile -------------------------------------------------------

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

// ---- the rectangles to present ----------------------------------------------------

// Runs of changed tiles along each tile row become one rectangle each; all
// tiles changed give the one rectangle of the target.
static int32_t collect_rects(CpuFrame* frame, int32_t changed) {
    const int32_t tile_count = frame->tiles_x * frame->tiles_y;
    if (changed == 0) return 0;
    // At most one run for every other tile of a row, plus one.
    const int32_t most = changed == tile_count ? 1 : changed;
    if (most > frame->rect_capacity) {
        SDL_Rect* rects = (SDL_Rect*)realloc(frame->rects, (size_t)most * sizeof(SDL_Rect));
        if (!rects) {
            changed = tile_count;  // fall back to presenting everything
        } else {
            frame->rects = rects;
            frame->rect_capacity = most;
        }
        if (!frame->rects) return 0;
    }
    if (changed == tile_count) {
        frame->rects[0] = SDL_Rect{0, 0, frame->width, frame->height};
        return 1;
    }
    int32_t n = 0;
    for (int32_t ty = 0; ty < frame->tiles_y; ty++) {
        const uint8_t* row = frame->dirty + ty * frame->tiles_x;
        for (int32_t tx = 0; tx < frame->tiles_x;) {
            if (!row[tx]) {
                tx++;
                continue;
            }
            int32_t end = tx;
            while (end < frame->tiles_x && row[end]) end++;
            SDL_Rect r = {tx * TILE_SIDE, ty * TILE_SIDE, (end - tx) * TILE_SIDE, TILE_SIDE};
            if (r.x + r.w > frame->width) r.w = frame->width - r.x;
            if (r.y + r.h > frame->height) r.h = frame->height - r.y;
            frame->rects[n++] = r;
            tx = end;
        }
    }
    return n;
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

    int32_t count = 0;
    if (!dest) {
        // Nothing drawn: the target's content is unknown from here on.
    } else if (!indexed) {
        // No memory for the tile index: the whole target in one piece, and
        // the next call draws everything again (there is nothing to compare).
        const SDL_Rect whole = {0, 0, target->w, target->h};
        rect_draw(frame, scene, dest, &whole, &frame->draws[now], nullptr, frame->draws[now].count);
        if (!frame->rects) {
            frame->rects = (SDL_Rect*)malloc(sizeof(SDL_Rect));
            frame->rect_capacity = frame->rects ? 1 : 0;
        }
        if (frame->rects) {
            frame->rects[0] = whole;
            count = 1;
        }
    } else {
        const TileIndex* index = &frame->tiles[now];
        int32_t changed = 0;
        for (int32_t t = 0; t < tile_count; t++) {
            frame->dirty[t] = full || !tile_unchanged(frame, t, was, now);
            if (!frame->dirty[t]) continue;
            changed++;
            const int32_t tx = t % frame->tiles_x, ty = t / frame->tiles_x;
            SDL_Rect rect = {tx * TILE_SIDE, ty * TILE_SIDE, TILE_SIDE, TILE_SIDE};
            if (rect.x + rect.w > target->w) rect.w = target->w - rect.x;
            if (rect.y + rect.h > target->h) rect.h = target->h - rect.y;
            rect_draw(frame, scene, dest, &rect, &frame->draws[now], index->items + index->first[t],
                      index->first[t + 1] - index->first[t]);
        }
        count = collect_rects(frame, changed);
        frame->valid = 1;
        frame->shown = now;
    }
    if (dest) pixman_image_unref(dest);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (rects && count > 0) *rects = frame->rects;
    return count;
}
