// The CPU drawing path. Sections: the frame record, what changed (matching
// this frame's letters with the last one's), compositing, drawing what
// changed, rectangles to present, cpu_frame_render.
//
// Every call lists the frame's letters (frame_collect, shared with the GPU
// path) and walks that list beside the last frame's, both in frame order,
// pairing letters that are the same (glyph, corner, alpha byte). The pairs
// keep their order in both lists, so a pixel that no unpaired letter covers
// is covered by the same letters in the same order as last time and still
// holds the right bytes (the background and label strip only change with a
// scene start). The unpaired letters' images, old and new, make the changed
// region, kept as the 8-pixel cells they touch. There the background goes
// back (SRC), every letter that reaches into it is composited once in frame
// order (OVER, the alpha byte as a solid mask, clipped to the cells), and
// the label strip goes over it (OVER). These operations work pixel by
// pixel, so the region is bit for bit that part of a whole frame, and a
// full redraw is the same with the whole target. The changed images, merged
// into a bounded number of rectangles, are what the caller presents.
#include "draw/cpu_frame.h"

#include <pixman.h>
#include <stdlib.h>
#include <string.h>

#include "draw/frame.h"
#include "scene/scene.h"

// How far ahead the walk looks for a letter's pair: a letter that appears
// or goes out shifts the lists by one, a stream head that moves or a verse
// that lands by a few. Further shifts leave letters unpaired (repainted,
// still right).
enum { PAIR_LOOKAHEAD = 8, ALPHA_LEVELS = 256 };

// Presenting: a rectangle is a request to the X server, which copies its
// pixels; costed at some 0.25 us a request and 0.4 ns a pixel, one
// rectangle is worth about 600 pixels. Two rectangles become their bounding
// box when that adds at most MERGE_WASTE pixels; past PRESENT_MOST
// rectangles the allowance doubles until they fit. Letters are merged
// within bands MERGE_BAND pixels wide by their centre, so a column of trail
// letters becomes one tall rectangle: at 1920 x 1080 some 300, 470 and 110
// rectangles covering 30, 32 and 22 % of the screen (quendra, solmeth,
// varrow), against 500, 600 and 270 covering 46, 49 and 34 % with 16-pixel
// tiles. (Xvfb spent about the same 12 % of a core either way, and as
// much for one whole-screen rectangle a frame.)
enum { MERGE_WASTE = 512, PRESENT_MOST = 512, MERGE_BAND = 16 };

// The region drawn again is kept as cells of CELL_SIDE pixels: the exact
// union of the changed letters' images, some 4,000 overlapping boxes at
// 1920 x 1080, is a pixman region of some 15,000 boxes in 800 bands a pixel
// or two tall, which cost 1 ms to build and 1 ms to restore, more than
// drawing the whole frame. Cells of 8 pixels add some 4 pixels around each
// run of letters.
enum { CELL_SIDE = 8 };

// ---- the frame record -------------------------------------------------------

struct BoxList {
    pixman_box32_t* items;
    int32_t count, capacity;
};

struct RectList {
    SDL_Rect* items;
    int32_t capacity;
};

struct CpuFrame {
    // Two frames of letters: `shown` is what the target holds, the other
    // one is built by the current call.
    DrawList draws[2];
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
    // The target pixels of the letters that changed, old and new images
    // (they overlap), and the rectangles presented: `merged` is scratch
    // space for merging them, and `open` holds, by band, the rectangle a
    // letter in that band may still grow.
    BoxList changed, presented, merged;
    // By letter of this frame, 1 = unpaired (its box is part of the region).
    uint8_t* inside;
    int32_t inside_capacity;
    // The region drawn again, by cells of CELL_SIDE pixels (1 = in it),
    // cells_x * cells_y; as rectangles (runs along each row of cells, a run
    // exactly below one of the row above joining it), with, for the
    // rectangles open at the current row of cells, their indices, two rows.
    uint8_t* cells;
    int32_t cells_x, cells_y;
    BoxList region;
    int32_t* open_rects;
    int32_t* open;
    int32_t open_count;
    RectList rects;
    // Solid masks for the 255 alpha bytes below 255 (255 needs none), made
    // on first use; and an opaque black that stands in for a background
    // that could not be made, so that old letters never linger.
    pixman_image_t* masks[ALPHA_LEVELS];
    pixman_image_t* black;
};

CpuFrame* cpu_frame_create(void) {
    return (CpuFrame*)calloc(1, sizeof(CpuFrame));
}

void cpu_frame_free(CpuFrame* frame) {
    if (!frame) return;
    for (int i = 0; i < 2; i++) draw_list_free(&frame->draws[i]);
    free(frame->changed.items);
    free(frame->presented.items);
    free(frame->merged.items);
    free(frame->open);
    free(frame->inside);
    free(frame->cells);
    free(frame->region.items);
    free(frame->open_rects);
    free(frame->rects.items);
    for (int i = 0; i < ALPHA_LEVELS; i++) {
        if (frame->masks[i]) pixman_image_unref(frame->masks[i]);
    }
    if (frame->black) pixman_image_unref(frame->black);
    free(frame);
}

static int box_list_reserve(BoxList* list, int32_t count) {
    if (count <= list->capacity) return 1;
    const int32_t capacity = count > 2 * list->capacity ? count : 2 * list->capacity;
    pixman_box32_t* items =
        (pixman_box32_t*)realloc(list->items, (size_t)capacity * sizeof(pixman_box32_t));
    if (!items) return 0;
    list->items = items;
    list->capacity = capacity;
    return 1;
}

// ---- what changed -----------------------------------------------------------------

// The target pixels a letter's image covers, clipped to the target; 0 when
// none. The CPU image leaves out the glyph's transparent border (draw/atlas.h).
static int draw_box(const Scene* scene, const CpuFrame* frame, const LetterDraw* draw,
                    pixman_box32_t* box) {
    const GlyphEntry* glyph = &scene->glyphs[0][0][0][0] + draw->glyph;
    // Corners are clamped to +-2^30 and images are far smaller than 2^30.
    const int32_t left = draw->x + 1, top = draw->y + 1;
    const int32_t right = left + glyph->width - 2, bottom = top + glyph->height - 2;
    box->x1 = left > 0 ? left : 0;
    box->y1 = top > 0 ? top : 0;
    box->x2 = right < frame->width ? right : frame->width;
    box->y2 = bottom < frame->height ? bottom : frame->height;
    return box->x1 < box->x2 && box->y1 < box->y2;
}

static int same_draw(const LetterDraw* a, const LetterDraw* b) {
    return a->x == b->x && a->y == b->y && a->glyph == b->glyph && a->alpha == b->alpha;
}

// Adds the boxes of list->items[from .. to - 1] to the changed boxes and
// sets their marks in `inside` (this frame's letters; nullptr for the last
// frame's).
static void note_changed(CpuFrame* frame, const Scene* scene, const DrawList* list, uint8_t* inside,
                         int32_t from, int32_t to) {
    for (int32_t k = from; k < to; k++) {
        if (inside) inside[k] = 1;
        BoxList* changed = &frame->changed;
        if (draw_box(scene, frame, &list->items[k], &changed->items[changed->count])) {
            changed->count += 1;
        }
    }
}

// Walks the last frame's letters and this frame's side by side and notes
// the boxes of every letter left unpaired in frame->changed. Pairs are only
// made forwards in both lists, which is what keeps an unchanged pixel's
// letters in their order. 0 when memory ran out.
static int find_changes(CpuFrame* frame, const Scene* scene, int32_t was, int32_t now) {
    const DrawList* old_list = &frame->draws[was];
    const DrawList* new_list = &frame->draws[now];
    frame->changed.count = 0;
    if (!box_list_reserve(&frame->changed, old_list->count + new_list->count)) return 0;
    if (new_list->count > frame->inside_capacity) {
        uint8_t* inside = (uint8_t*)realloc(frame->inside, (size_t)new_list->count);
        if (!inside) return 0;
        frame->inside = inside;
        frame->inside_capacity = new_list->count;
    }
    if (new_list->count > 0) memset(frame->inside, 0, (size_t)new_list->count);
    const LetterDraw* o = old_list->items;
    const LetterDraw* n = new_list->items;
    const int32_t old_count = old_list->count, new_count = new_list->count;
    int32_t i = 0, j = 0;
    while (i < old_count && j < new_count) {
        if (same_draw(&o[i], &n[j])) {
            i++;
            j++;
            continue;
        }
        // o[i] a little further on: the new letters before it appeared.
        int32_t a = 1;
        while (a < PAIR_LOOKAHEAD && j + a < new_count && !same_draw(&o[i], &n[j + a])) a++;
        if (a < PAIR_LOOKAHEAD && j + a < new_count) {
            note_changed(frame, scene, new_list, frame->inside, j, j + a);
            j += a;
            continue;
        }
        // n[j] a little further on: the old letters before it went out.
        int32_t b = 1;
        while (b < PAIR_LOOKAHEAD && i + b < old_count && !same_draw(&o[i + b], &n[j])) b++;
        if (b < PAIR_LOOKAHEAD && i + b < old_count) {
            note_changed(frame, scene, old_list, nullptr, i, i + b);
            i += b;
            continue;
        }
        // The same letter faded, moved or changed glyph (or two unrelated
        // letters): both unpaired.
        note_changed(frame, scene, old_list, nullptr, i, i + 1);
        note_changed(frame, scene, new_list, frame->inside, j, j + 1);
        i++;
        j++;
    }
    note_changed(frame, scene, old_list, nullptr, i, old_count);
    note_changed(frame, scene, new_list, frame->inside, j, new_count);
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

// Puts the background back over the whole of `dest` (opaque black where the
// scene has none, so no letter of an earlier frame can linger).
static void draw_background(CpuFrame* frame, const Scene* scene, pixman_image_t* dest) {
    pixman_image_t* source = scene->background_image ? scene->background_image : frame->black;
    if (source) {
        pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, dest, 0, 0, 0, 0, 0, 0,
                                 frame->width, frame->height);
    }
}

static void draw_label(const Scene* scene, pixman_image_t* dest) {
    if (scene->label_image) {
        pixman_image_composite32(PIXMAN_OP_OVER, scene->label_image, nullptr, dest, 0, 0, 0, 0, 0,
                                 0, scene->label_width, scene->height);
    }
}

// Up to PIECES_MOST pieces of one letter partly in the region, kept open
// while the rows of cells below cut its columns the same way.
enum { PIECES_MOST = 16 };
struct Pieces {
    int32_t x1[PIECES_MOST], x2[PIECES_MOST];
    int32_t y1, y2, count;
};

static void pieces_flush(Pieces* p, pixman_image_t* source, pixman_image_t* mask,
                         pixman_image_t* dest, int32_t sx, int32_t sy) {
    for (int32_t i = 0; i < p->count; i++) {
        pixman_image_composite32(PIXMAN_OP_OVER, source, mask, dest, p->x1[i] - sx, p->y1 - sy, 0,
                                 0, p->x1[i], p->y1, p->x2[i] - p->x1[i], p->y2 - p->y1);
    }
    p->count = 0;
}

// Composites the part of a letter (its image's corner at sx, sy, its
// pixels `box`) that lies in the region's cells, piece by piece.
static void composite_pieces(const CpuFrame* frame, pixman_image_t* source, pixman_image_t* mask,
                             pixman_image_t* dest, int32_t sx, int32_t sy,
                             const pixman_box32_t* box) {
    const int32_t cx0 = box->x1 / CELL_SIDE, cx1 = (box->x2 - 1) / CELL_SIDE;
    const int32_t cy0 = box->y1 / CELL_SIDE, cy1 = (box->y2 - 1) / CELL_SIDE;
    Pieces open;
    open.count = 0;
    for (int32_t cy = cy0; cy <= cy1; cy++) {
        const uint8_t* row = frame->cells + cy * frame->cells_x;
        Pieces here;
        here.count = 0;
        here.y1 = cy * CELL_SIDE > box->y1 ? cy * CELL_SIDE : box->y1;
        here.y2 = (cy + 1) * CELL_SIDE < box->y2 ? (cy + 1) * CELL_SIDE : box->y2;
        for (int32_t cx = cx0; cx <= cx1;) {
            if (!row[cx]) {
                cx++;
                continue;
            }
            int32_t end = cx;
            while (end <= cx1 && row[end]) end++;
            if (here.count == PIECES_MOST) pieces_flush(&here, source, mask, dest, sx, sy);
            here.x1[here.count] = cx * CELL_SIDE > box->x1 ? cx * CELL_SIDE : box->x1;
            here.x2[here.count] = end * CELL_SIDE < box->x2 ? end * CELL_SIDE : box->x2;
            here.count += 1;
            cx = end;
        }
        int same = open.count == here.count && open.y2 == here.y1;
        for (int32_t i = 0; i < here.count && same; i++) {
            same = open.x1[i] == here.x1[i] && open.x2[i] == here.x2[i];
        }
        if (same) {
            open.y2 = here.y2;
        } else {
            pieces_flush(&open, source, mask, dest, sx, sy);
            open = here;
        }
    }
    pieces_flush(&open, source, mask, dest, sx, sy);
}

// How much of `box` the region's cells hold: 0 none, 1 part, 2 all.
static int cells_cover(const CpuFrame* frame, const pixman_box32_t* box) {
    const int32_t cx0 = box->x1 / CELL_SIDE, cx1 = (box->x2 - 1) / CELL_SIDE;
    const int32_t cy0 = box->y1 / CELL_SIDE, cy1 = (box->y2 - 1) / CELL_SIDE;
    int any = 0, all = 1;
    for (int32_t cy = cy0; cy <= cy1; cy++) {
        const uint8_t* row = frame->cells + cy * frame->cells_x;
        for (int32_t cx = cx0; cx <= cx1; cx++) {
            any |= row[cx];
            all &= row[cx];
        }
    }
    return any ? 1 + all : 0;
}

// Composites the letters in frame order, each clipped to the target and,
// with `in_region`, to the region's cells: a letter marked in `inside` or
// wholly in the cells in one call, one partly in them piece by piece, so no
// pixel gets a letter twice.
static void draw_letters(CpuFrame* frame, const Scene* scene, pixman_image_t* dest,
                         const DrawList* list, int in_region, const uint8_t* inside) {
    pixman_image_t* const* images = &scene->glyph_images[0][0][0][0];
    for (int32_t k = 0; k < list->count; k++) {
        const LetterDraw* draw = &list->items[k];
        pixman_box32_t box;
        if (draw->alpha == 0 || !images[draw->glyph]) continue;  // adds nothing
        if (!draw_box(scene, frame, draw, &box)) continue;
        const int cover = !in_region || inside[k] ? 2 : cells_cover(frame, &box);
        if (cover == 0) continue;
        pixman_image_t* mask = alpha_mask(frame, draw->alpha);
        if (!mask && draw->alpha != 255) continue;  // no memory: better not drawn than too bright
        pixman_image_t* source = images[draw->glyph];
        const int32_t sx = draw->x + 1, sy = draw->y + 1;  // the image without its border
        if (cover == 1) {
            composite_pieces(frame, source, mask, dest, sx, sy, &box);
        } else {
            pixman_image_composite32(PIXMAN_OP_OVER, source, mask, dest, box.x1 - sx, box.y1 - sy,
                                     0, 0, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
        }
    }
}

// ---- drawing what changed -------------------------------------------------------------

// Marks the cells the changed boxes touch and merges them into rectangles
// in frame->region. 0 when memory ran out.
static int region_build(CpuFrame* frame) {
    const int32_t cells_x = (frame->width + CELL_SIDE - 1) / CELL_SIDE;
    const int32_t cells_y = (frame->height + CELL_SIDE - 1) / CELL_SIDE;
    if (cells_x != frame->cells_x || cells_y != frame->cells_y || !frame->cells) {
        free(frame->cells);
        free(frame->open_rects);
        frame->cells = (uint8_t*)malloc((size_t)cells_x * (size_t)cells_y);
        frame->open_rects = (int32_t*)malloc(2 * ((size_t)cells_x + 1) * sizeof(int32_t));
        if (!frame->cells || !frame->open_rects) {
            free(frame->cells);
            free(frame->open_rects);
            frame->cells = nullptr;
            frame->open_rects = nullptr;
            frame->cells_x = frame->cells_y = 0;
            return 0;
        }
        frame->cells_x = cells_x;
        frame->cells_y = cells_y;
    }
    memset(frame->cells, 0, (size_t)cells_x * (size_t)cells_y);
    for (int32_t k = 0; k < frame->changed.count; k++) {
        const pixman_box32_t b = frame->changed.items[k];
        const int32_t cx0 = b.x1 / CELL_SIDE, cx1 = (b.x2 - 1) / CELL_SIDE;
        for (int32_t cy = b.y1 / CELL_SIDE; cy <= (b.y2 - 1) / CELL_SIDE; cy++) {
            memset(frame->cells + cy * cells_x + cx0, 1, (size_t)(cx1 - cx0 + 1));
        }
    }
    // Every cell its own rectangle is the most there can be.
    BoxList* out = &frame->region;
    if (!box_list_reserve(out, cells_x * cells_y)) return 0;
    pixman_box32_t* rects = out->items;
    int32_t* above = frame->open_rects;
    int32_t* here = frame->open_rects + cells_x + 1;
    int32_t above_count = 0, n = 0;
    for (int32_t cy = 0; cy < cells_y; cy++) {
        const uint8_t* row = frame->cells + cy * cells_x;
        const int32_t y1 = cy * CELL_SIDE;
        const int32_t y2 = y1 + CELL_SIDE < frame->height ? y1 + CELL_SIDE : frame->height;
        int32_t here_count = 0, a = 0;
        for (int32_t cx = 0; cx < cells_x;) {
            if (!row[cx]) {
                cx++;
                continue;
            }
            int32_t end = cx;
            while (end < cells_x && row[end]) end++;
            const int32_t x1 = cx * CELL_SIDE;
            const int32_t x2 = end * CELL_SIDE < frame->width ? end * CELL_SIDE : frame->width;
            while (a < above_count && rects[above[a]].x1 < x1) a++;
            if (a < above_count && rects[above[a]].x1 == x1 && rects[above[a]].x2 == x2) {
                rects[above[a]].y2 = y2;
                here[here_count++] = above[a];
            } else {
                rects[n] = pixman_box32_t{x1, y1, x2, y2};
                here[here_count++] = n++;
            }
            cx = end;
        }
        int32_t* swap = above;
        above = here;
        here = swap;
        above_count = here_count;
    }
    out->count = n;
    return 1;
}

// Draws the region: background, the letters reaching into it, the label
// strip, all clipped to its cells. 0 when memory ran out, with nothing
// drawn.
static int draw_region(CpuFrame* frame, const Scene* scene, pixman_image_t* dest,
                       const DrawList* list) {
    if (!region_build(frame)) return 0;
    pixman_image_t* back = scene->background_image ? scene->background_image : frame->black;
    const pixman_box32_t* r = frame->region.items;
    for (int32_t k = 0; k < frame->region.count && back; k++) {
        pixman_image_composite32(PIXMAN_OP_SRC, back, nullptr, dest, r[k].x1, r[k].y1, 0, 0,
                                 r[k].x1, r[k].y1, r[k].x2 - r[k].x1, r[k].y2 - r[k].y1);
    }
    draw_letters(frame, scene, dest, list, 1, frame->inside);
    for (int32_t k = 0; k < frame->region.count && scene->label_image; k++) {
        const int32_t x2 = r[k].x2 < scene->label_width ? r[k].x2 : scene->label_width;
        if (r[k].x1 >= x2) continue;
        pixman_image_composite32(PIXMAN_OP_OVER, scene->label_image, nullptr, dest, r[k].x1,
                                 r[k].y1, 0, 0, r[k].x1, r[k].y1, x2 - r[k].x1, r[k].y2 - r[k].y1);
    }
    return 1;
}

// ---- rectangles to present ----------------------------------------------------

// Merges `in` into `out`: each box joins the rectangle still open in the
// band of its centre when their bounding box adds at most `waste` pixels
// (overlap counts against it), else opens that band's next one. 0 when
// memory ran out.
static int merge_pass(CpuFrame* frame, const BoxList* in, BoxList* out, int64_t waste) {
    const int32_t bands = (frame->width + MERGE_BAND - 1) / MERGE_BAND;
    if (bands > frame->open_count) {
        int32_t* open = (int32_t*)realloc(frame->open, (size_t)bands * sizeof(int32_t));
        if (!open) return 0;
        frame->open = open;
        frame->open_count = bands;
    }
    if (!box_list_reserve(out, in->count)) return 0;
    for (int32_t b = 0; b < bands; b++) frame->open[b] = -1;
    out->count = 0;
    for (int32_t k = 0; k < in->count; k++) {
        const pixman_box32_t box = in->items[k];
        const int32_t band = (box.x1 + box.x2) / 2 / MERGE_BAND;
        const int32_t o = frame->open[band];
        if (o >= 0) {
            pixman_box32_t* r = &out->items[o];
            const pixman_box32_t joined = {
                r->x1 < box.x1 ? r->x1 : box.x1, r->y1 < box.y1 ? r->y1 : box.y1,
                r->x2 > box.x2 ? r->x2 : box.x2, r->y2 > box.y2 ? r->y2 : box.y2};
            // The pixels the bounding box adds that neither covered.
            const int32_t ox =
                (r->x2 < box.x2 ? r->x2 : box.x2) - (r->x1 > box.x1 ? r->x1 : box.x1);
            const int32_t oy =
                (r->y2 < box.y2 ? r->y2 : box.y2) - (r->y1 > box.y1 ? r->y1 : box.y1);
            const int64_t overlap = ox > 0 && oy > 0 ? (int64_t)ox * oy : 0;
            const int64_t added = (int64_t)(joined.x2 - joined.x1) * (joined.y2 - joined.y1) -
                                  (int64_t)(r->x2 - r->x1) * (r->y2 - r->y1) -
                                  (int64_t)(box.x2 - box.x1) * (box.y2 - box.y1) + overlap;
            if (added <= waste) {
                *r = joined;
                continue;
            }
        }
        frame->open[band] = out->count;
        out->items[out->count++] = box;
    }
    return 1;
}

// The changed boxes as at most PRESENT_MOST rectangles (or one per band of
// the target, when it is wider than PRESENT_MOST bands) in frame->rects;
// returns how many, or -1 when memory ran out. The rectangles may overlap:
// the pixels presented twice hold the same bytes.
static int32_t present_rects(CpuFrame* frame) {
    BoxList* merged = &frame->presented;
    BoxList* spare = &frame->merged;
    // A second pass at the same allowance joins what the first could not
    // see together: letters of another layer or pass over the same column.
    int64_t waste = MERGE_WASTE;
    if (!merge_pass(frame, &frame->changed, merged, waste)) return -1;
    const int64_t area = (int64_t)frame->width * frame->height;
    for (int pass = 1; pass == 1 || (merged->count > PRESENT_MOST && waste < area); pass++) {
        if (pass > 1) waste *= 2;
        if (!merge_pass(frame, merged, spare, waste)) return -1;
        BoxList* swap = merged;
        merged = spare;
        spare = swap;
    }
    if (merged->count > frame->rects.capacity) {
        SDL_Rect* rects =
            (SDL_Rect*)realloc(frame->rects.items, (size_t)merged->count * sizeof(SDL_Rect));
        if (!rects) return -1;
        frame->rects.items = rects;
        frame->rects.capacity = merged->count;
    }
    for (int32_t k = 0; k < merged->count; k++) {
        const pixman_box32_t b = merged->items[k];
        frame->rects.items[k] = SDL_Rect{b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1};
    }
    return merged->count;
}

// Draws what changed since the last frame (all of it with `full`) and
// leaves the rectangles to present in frame->rects; returns how many.
static int32_t draw_changes(CpuFrame* frame, const Scene* scene, pixman_image_t* dest, int full,
                            int32_t was, int32_t now) {
    const DrawList* list = &frame->draws[now];
    frame->shown = now;
    frame->valid = 1;
    if (!full && find_changes(frame, scene, was, now)) {
        if (frame->changed.count == 0) return 0;
        const int32_t count = draw_region(frame, scene, dest, list) ? present_rects(frame) : -1;
        if (count >= 0) return count;
        // No memory for the region or the rectangles: draw it all.
    }
    // One rectangle, the whole target.
    const SDL_Rect whole = {0, 0, frame->width, frame->height};
    draw_background(frame, scene, dest);
    draw_letters(frame, scene, dest, list, 0, nullptr);
    draw_label(scene, dest);
    if (frame->rects.capacity < 1) {
        frame->rects.items = (SDL_Rect*)malloc(sizeof(SDL_Rect));
        frame->rects.capacity = frame->rects.items ? 1 : 0;
    }
    if (!frame->rects.items) {
        // Drawn but not reported: the next call draws it all again.
        frame->valid = 0;
        return 0;
    }
    frame->rects.items[0] = whole;
    return 1;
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

    pixman_image_t* dest = pixman_image_create_bits(format, target->w, target->h,
                                                    (uint32_t*)target->pixels, target->pitch);
    if (!scene->background_image && !frame->black) {
        const pixman_color_t black = {0, 0, 0, 0xffff};
        frame->black = pixman_image_create_solid_fill(&black);
    }

    // Without a destination nothing is drawn, and what the target holds is
    // unknown from here on (valid stays 0).
    const int32_t count = dest ? draw_changes(frame, scene, dest, full, was, now) : 0;
    if (dest) pixman_image_unref(dest);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (rects && count > 0) *rects = frame->rects.items;
    return count;
}
