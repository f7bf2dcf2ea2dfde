// The CPU drawing path. Sections: the frame record, what changed (matching
// this frame's letters with the last one's), compositing, strips, the region
// drawn again, drawing, rectangles to present, cpu_frame_render.
//
// Every call lists the frame's letters (frame_collect, shared with the GPU
// path) and walks that list beside the last frame's, both in frame order,
// pairing letters that are the same (glyph, corner, alpha byte). The pairs
// keep their order in both lists, so a pixel that no unpaired letter covers
// is covered by the same letters in the same order as last time and still
// holds the right bytes (the background and label strip only change with a
// scene start). The unpaired letters' images, old and new, make the changed
// region, kept exactly, a bit a pixel. There, a strip of rows at a time,
// the background goes back, every letter that reaches into it is composited
// once in frame order (OVER with the alpha byte, clipped to the region), and
// the label strip goes over it. These operations work pixel by pixel, so
// the region is bit for bit that part of a whole frame, and a full redraw
// is the same with the whole target. The changed images, merged into a bounded number of
// rectangles, are what the caller presents.
#include "draw/cpu_frame.h"

#include <stdlib.h>
#include <string.h>

#include "draw/cpu_blend.h"
#include "draw/cpu_image.h"
#include "draw/frame.h"

// How far ahead the walk looks for a letter's pair: a letter that appears
// or goes out shifts the lists by one, a stream head that moves or a verse
// that lands by a few. Further shifts leave letters unpaired (repainted,
// still right).
enum { PAIR_LOOKAHEAD = 8 };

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

// Where a scene has no background (it could not be made), opaque black
// stands in, so that old letters never linger; the same word in either
// channel order.
static const uint32_t OPAQUE_BLACK = 0xff000000u;

// ---- the frame record -------------------------------------------------------

// Pixels x1 .. x2 - 1 of rows y1 .. y2 - 1.
struct Box {
    int32_t x1, y1, x2, y2;
};

struct BoxList {
    Box* items;
    int32_t count, capacity;
};

struct RectList {
    SDL_Rect* items;
    int32_t capacity;
};

// Which boxes of a list reach into each strip of rows: items[first[s]] ..
// items[first[s + 1] - 1] are their indices, in the list's order.
struct StripIndex {
    int32_t* first;  // strips + 1
    int32_t first_capacity;
    int32_t* items;
    int32_t items_capacity;
};

enum { DRAWN_NOTHING = 0, DRAWN_REGION = 1, DRAWN_WHOLE = 2 };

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
    const GlyphCache* cache;
    uint32_t start_count;
    // The target pixels of the letters that changed, old and new images
    // (they overlap), and the rectangles presented: `merged` is scratch
    // space for merging them, and `open` holds, by band, the rectangle a
    // letter in that band may still grow. `last_changed` holds the last
    // call's changed boxes (its own region), `region` this call's and the
    // last call's together, drawn into a target that held the frame before
    // the last one; `region_boxes` points at the boxes of the region drawn.
    BoxList changed, presented, merged, last_changed, region;
    const BoxList* region_boxes;
    int32_t* open;
    int32_t open_count;
    RectList rects;
    // By letter of this frame, 1 = unpaired (its box is part of the region).
    uint8_t* inside;
    int32_t inside_capacity;
    // By letter of this frame, the target pixels its image covers; and the
    // letters and the changed boxes by strip.
    Box* letter_boxes;
    int32_t letter_boxes_capacity;
    StripIndex letter_strips, changed_strips;
    // The region drawn again in a strip, a bit a pixel: STRIP_ROWS + 1 rows
    // of bit_words words a strip, for the strip drawn and the next one.
    uint64_t* bits;        // the strip being drawn or built, in bits_store
    uint64_t* bits_store;  // room for two strips
    size_t bits_capacity;  // words
    int32_t bit_words;
    // 1 when the next call's target holds the frame before the last one
    // drawn (cpu_frame_behind)
    int32_t behind;
    // What the last call drew into the target: DRAWN_NOTHING, DRAWN_REGION
    // (the boxes in last_changed) or DRAWN_WHOLE.
    int32_t drawn;
    // 1 when the target's words are a8b8g8r8 (the images' red and blue
    // exchanged on the way).
    int32_t swap;
    // The fastest spans of this machine.
    BlendOverSpan over;
    BlendExpandSpan expand;
};

CpuFrame* cpu_frame_create(void) {
    CpuFrame* frame = (CpuFrame*)calloc(1, sizeof(CpuFrame));
    if (frame) {
        frame->over = blend_over_span_fastest();
        frame->expand = blend_expand_span_fastest();
    }
    return frame;
}

static void strip_index_free(StripIndex* index) {
    free(index->first);
    free(index->items);
}

void cpu_frame_free(CpuFrame* frame) {
    if (!frame) return;
    for (int i = 0; i < 2; i++) draw_list_free(&frame->draws[i]);
    free(frame->changed.items);
    free(frame->presented.items);
    free(frame->merged.items);
    free(frame->last_changed.items);
    free(frame->region.items);
    free(frame->open);
    free(frame->inside);
    free(frame->letter_boxes);
    strip_index_free(&frame->letter_strips);
    strip_index_free(&frame->changed_strips);
    free(frame->bits_store);
    free(frame->rects.items);
    free(frame);
}

static int box_list_reserve(BoxList* list, int32_t count) {
    if (count <= list->capacity) return 1;
    const int32_t capacity = count > 2 * list->capacity ? count : 2 * list->capacity;
    Box* items = (Box*)realloc(list->items, (size_t)capacity * sizeof(Box));
    if (!items) return 0;
    list->items = items;
    list->capacity = capacity;
    return 1;
}

// ---- what changed -----------------------------------------------------------------

// The target pixels a letter's image covers, clipped to the target; 0 when
// none. The CPU image leaves out the glyph's transparent border (draw/atlas.h).
static int draw_box(const GlyphCache* cache, const CpuFrame* frame, const LetterDraw* draw,
                    Box* box) {
    const GlyphEntry* glyph = &cache->glyphs[0][0][0][0] + draw->glyph;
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
static void note_changed(CpuFrame* frame, const GlyphCache* cache, const DrawList* list,
                         uint8_t* inside, int32_t from, int32_t to) {
    for (int32_t k = from; k < to; k++) {
        if (inside) inside[k] = 1;
        BoxList* changed = &frame->changed;
        if (draw_box(cache, frame, &list->items[k], &changed->items[changed->count])) {
            changed->count += 1;
        }
    }
}

// Walks the last frame's letters and this frame's side by side and notes
// the boxes of every letter left unpaired in frame->changed. Pairs are only
// made forwards in both lists, which is what keeps an unchanged pixel's
// letters in their order. 0 when memory ran out.
static int find_changes(CpuFrame* frame, const GlyphCache* cache, int32_t was, int32_t now) {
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
            note_changed(frame, cache, new_list, frame->inside, j, j + a);
            j += a;
            continue;
        }
        // n[j] a little further on: the old letters before it went out.
        int32_t b = 1;
        while (b < PAIR_LOOKAHEAD && i + b < old_count && !same_draw(&o[i + b], &n[j])) b++;
        if (b < PAIR_LOOKAHEAD && i + b < old_count) {
            note_changed(frame, cache, old_list, nullptr, i, i + b);
            i += b;
            continue;
        }
        // The same letter faded, moved or changed glyph (or two unrelated
        // letters): both unpaired. One that only faded covers the very same
        // pixels as before, so its box is noted once: most changes of a
        // frame are letters fading, and every box costs marking, sorting
        // and merging.
        if (o[i].x != n[j].x || o[i].y != n[j].y || o[i].glyph != n[j].glyph) {
            note_changed(frame, cache, old_list, nullptr, i, i + 1);
        }
        note_changed(frame, cache, new_list, frame->inside, j, j + 1);
        i++;
        j++;
    }
    note_changed(frame, cache, old_list, nullptr, i, old_count);
    note_changed(frame, cache, new_list, frame->inside, j, new_count);
    return 1;
}

// ---- compositing -------------------------------------------------------

static uint32_t* target_row(const CpuFrame* frame, int32_t y) {
    return (uint32_t*)((uint8_t*)frame->pixels + (size_t)y * (size_t)frame->pitch);
}

// Puts the background back on row y from x1 to x2 (opaque black where the
// scene has none, so no letter of an earlier frame can linger).
static void restore_background(const CpuFrame* frame, const Background* background, int32_t y,
                               int32_t x1, int32_t x2) {
    uint32_t* out = target_row(frame, y) + x1;
    const CpuImage* back = background->background_image;
    if (back && back->rgb) {
        frame->expand(out, back->rgb + (size_t)y * (size_t)back->rgb_stride + (size_t)x1 * 3,
                      x2 - x1, frame->swap);
    } else if (back) {
        blend_copy_span(out, back->pixels + (size_t)y * (size_t)back->stride + x1, x2 - x1,
                        frame->swap);
    } else {
        blend_fill_span(out, OPAQUE_BLACK, x2 - x1);
    }
}

// ---- strips -------------------------------------------------------------------

// The frame is drawn a strip of rows at a time: the background goes back on
// the strip's part of the region, then the strip's letters are composited
// over it in frame order, then the label strip. 16 rows of a 3840-pixel
// target are 240 KB, so the letters read back pixels that are still in the
// processor's cache instead of pixels the background copy pushed out to
// memory; and the region's bits of a strip (7.5 KB at 3840 pixels) are all
// that is ever held of it.
enum { STRIP_ROWS = 16 };

static int32_t strip_count(const CpuFrame* frame) {
    return (frame->height + STRIP_ROWS - 1) / STRIP_ROWS;
}

// One past strip s's last row.
static int32_t strip_end(const CpuFrame* frame, int32_t s) {
    const int32_t y = (s + 1) * STRIP_ROWS;
    return y < frame->height ? y : frame->height;
}

static int strip_index_reserve(StripIndex* index, int32_t strips) {
    if (strips + 1 <= index->first_capacity) return 1;
    int32_t* first = (int32_t*)realloc(index->first, (size_t)(strips + 1) * sizeof(int32_t));
    if (!first) return 0;
    index->first = first;
    index->first_capacity = strips + 1;
    return 1;
}

// Lists, for each strip, the boxes reaching into it, in their order (a
// counting sort, so the frame's order holds within every strip); boxes with
// no rows are left out. 0 when memory ran out.
static int strip_index_build(StripIndex* index, const Box* boxes, int32_t count, int32_t strips) {
    if (!strip_index_reserve(index, strips)) return 0;
    int32_t* first = index->first;
    memset(first, 0, (size_t)(strips + 1) * sizeof(int32_t));
    int32_t total = 0;
    for (int32_t k = 0; k < count; k++) {
        if (boxes[k].y1 >= boxes[k].y2) continue;
        const int32_t s1 = boxes[k].y1 / STRIP_ROWS, s2 = (boxes[k].y2 - 1) / STRIP_ROWS;
        for (int32_t s = s1; s <= s2; s++) first[s + 1] += 1;
        total += s2 - s1 + 1;
    }
    for (int32_t s = 0; s < strips; s++) first[s + 1] += first[s];
    if (total > index->items_capacity) {
        const int32_t capacity =
            total > 2 * index->items_capacity ? total : 2 * index->items_capacity;
        int32_t* items = (int32_t*)realloc(index->items, (size_t)capacity * sizeof(int32_t));
        if (!items) return 0;
        index->items = items;
        index->items_capacity = capacity;
    }
    // first[s] moves on to first[s + 1] while strip s is filled; shifting
    // back afterwards restores it.
    for (int32_t k = 0; k < count; k++) {
        if (boxes[k].y1 >= boxes[k].y2) continue;
        const int32_t s1 = boxes[k].y1 / STRIP_ROWS, s2 = (boxes[k].y2 - 1) / STRIP_ROWS;
        for (int32_t s = s1; s <= s2; s++) index->items[first[s]++] = k;
    }
    memmove(first + 1, first, (size_t)strips * sizeof(int32_t));
    first[0] = 0;
    return 1;
}

// ---- the region drawn again -------------------------------------------------

// The region is kept exactly, a bit a pixel, for one strip at a time: for
// each of its rows, bit x of word x / 64 is pixel x, and one more row holds
// the union of the strip's rows, which turns away most letters with a word
// or two. Marking a letter's box costs a word or two a row, and walking a
// row's runs a few instructions a word, so the region is the union of the
// changed letters' own images (about a tenth of the screen at 1920 x 1080)
// rather than the 8-pixel cells around them (a quarter), and the background
// put back, the letters composited and the memory touched shrink with it.

static uint64_t* bits_row(const CpuFrame* frame, int32_t row) {
    return frame->bits + (size_t)row * (size_t)frame->bit_words;
}

// Sets bits x1 .. x2 - 1 (x1 < x2) of `rows` rows from `row` on, `words`
// words apart.
static void bits_mark(uint64_t* row, int32_t rows, int32_t words, int32_t x1, int32_t x2) {
    const int32_t w1 = x1 >> 6, w2 = (x2 - 1) >> 6;
    const uint64_t first = ~(uint64_t)0 << (x1 & 63);
    const uint64_t last = ~(uint64_t)0 >> (63 - ((x2 - 1) & 63));
    if (w1 == w2) {
        for (int32_t r = 0; r < rows; r++, row += words) row[w1] |= first & last;
        return;
    }
    for (int32_t r = 0; r < rows; r++, row += words) {
        row[w1] |= first;
        for (int32_t w = w1 + 1; w < w2; w++) row[w] = ~(uint64_t)0;
        row[w2] |= last;
    }
}

// Whether the row has any bit set from x1 to x2 - 1 (x1 < x2).
static int bits_any(const uint64_t* row, int32_t x1, int32_t x2) {
    const int32_t w1 = x1 >> 6, w2 = (x2 - 1) >> 6;
    const uint64_t first = ~(uint64_t)0 << (x1 & 63);
    const uint64_t last = ~(uint64_t)0 >> (63 - ((x2 - 1) & 63));
    if (w1 == w2) return (row[w1] & first & last) != 0;
    if (row[w1] & first) return 1;
    for (int32_t w = w1 + 1; w < w2; w++) {
        if (row[w]) return 1;
    }
    return (row[w2] & last) != 0;
}

// The first x from `x` on (before `end`) whose bit is `set`, else end.
static inline __attribute__((always_inline)) int32_t bits_next(const uint64_t* row, int32_t x,
                                                               int32_t end, int set) {
    while (x < end) {
        uint64_t word = set ? row[x >> 6] : ~row[x >> 6];
        word &= ~(uint64_t)0 << (x & 63);
        if (word) {
            const int32_t at = (x & ~63) + __builtin_ctzll(word);
            return at < end ? at : end;
        }
        x = (x & ~63) + 64;
    }
    return end;
}

// The next run of the region on a row at or after *x and before `limit`:
// its first pixel in *x, one past its last in *end; 0 when there is none.
// Walked as: for (x = from; bits_run(row, &x, limit, &end); x = end) ...
static inline __attribute__((always_inline)) int bits_run(const uint64_t* row, int32_t* x,
                                                          int32_t limit, int32_t* end) {
    *x = bits_next(row, *x, limit, 1);
    if (*x >= limit) return 0;
    *end = bits_next(row, *x, limit, 0);
    return 1;
}

// Makes room for one strip's rows and its union row. 0 when memory ran out.
static int region_reserve(CpuFrame* frame) {
    const int32_t words = (frame->width + 63) / 64;
    const size_t count = 2 * (size_t)words * (STRIP_ROWS + 1);
    if (count > frame->bits_capacity) {
        uint64_t* bits = (uint64_t*)realloc(frame->bits_store, count * sizeof(uint64_t));
        if (!bits) return 0;
        frame->bits_store = bits;
        frame->bits_capacity = count;
    }
    frame->bit_words = words;
    return 1;
}

// Marks the changed boxes reaching into strip s in the strip's bits,
// cleared first, and their union in the last row.
static void region_build_strip(CpuFrame* frame, int32_t s) {
    const int32_t y0 = s * STRIP_ROWS;
    memset(frame->bits, 0, (size_t)frame->bit_words * (STRIP_ROWS + 1) * sizeof(uint64_t));
    const StripIndex* index = &frame->changed_strips;
    uint64_t* all = bits_row(frame, STRIP_ROWS);
    for (int32_t i = index->first[s]; i < index->first[s + 1]; i++) {
        const Box b = frame->region_boxes->items[index->items[i]];
        const int32_t y1 = b.y1 > y0 ? b.y1 : y0;
        const int32_t y2 = b.y2 < y0 + STRIP_ROWS ? b.y2 : y0 + STRIP_ROWS;
        bits_mark(bits_row(frame, y1 - y0), y2 - y1, frame->bit_words, b.x1, b.x2);
        bits_mark(all, 1, frame->bit_words, b.x1, b.x2);
    }
}

// ---- drawing ---------------------------------------------------------------

// Composites one letter's rows y1 .. y2 - 1 (inside its box), clipped to the
// region's runs unless `whole`.
static void draw_letter_rows(const CpuFrame* frame, const GlyphCache* cache, const LetterDraw* draw,
                             const Box* box, int32_t y1, int32_t y2, int32_t y0, int whole) {
    const CpuImage* image = (&cache->glyph_images[0][0][0][0])[draw->glyph];
    const int32_t sx = draw->x + 1, sy = draw->y + 1;  // the image without its border
    const BlendOverSpan over = frame->over;
    for (int32_t y = y1; y < y2; y++) {
        const uint32_t* from = image->pixels + (size_t)(y - sy) * (size_t)image->stride;
        uint32_t* to = target_row(frame, y);
        if (whole) {
            over(to + box->x1, from + (box->x1 - sx), box->x2 - box->x1, draw->alpha, frame->swap);
            continue;
        }
        const uint64_t* row = bits_row(frame, y - y0);
        for (int32_t x = box->x1, end; bits_run(row, &x, box->x2, &end); x = end) {
            over(to + x, from + (x - sx), end - x, draw->alpha, frame->swap);
        }
    }
}

// Draws strip s whole, or with `in_region` its part of the region (built):
// the background, every letter reaching into it in frame order (a letter
// marked in frame->inside lies wholly in the region), the label strip.
static void draw_strip(const CpuFrame* frame, const GlyphCache* cache, const Background* background,
                       const DrawList* list, int32_t s, int in_region) {
    const int32_t y0 = s * STRIP_ROWS, y1 = strip_end(frame, s);
    const int32_t width = frame->width;
    for (int32_t y = y0; y < y1; y++) {
        if (!in_region) {
            restore_background(frame, background, y, 0, width);
            continue;
        }
        const uint64_t* row = bits_row(frame, y - y0);
        for (int32_t x = 0, end; bits_run(row, &x, width, &end); x = end) {
            restore_background(frame, background, y, x, end);
        }
    }
    const StripIndex* letters = &frame->letter_strips;
    const uint64_t* all = bits_row(frame, STRIP_ROWS);
    for (int32_t i = letters->first[s]; i < letters->first[s + 1]; i++) {
        const int32_t k = letters->items[i];
        const Box* box = &frame->letter_boxes[k];
        const int whole = !in_region || frame->inside[k];
        if (!whole && !bits_any(all, box->x1, box->x2)) continue;
        draw_letter_rows(frame, cache, &list->items[k], box, box->y1 > y0 ? box->y1 : y0,
                         box->y2 < y1 ? box->y2 : y1, y0, whole);
    }
    if (!background->label_image) return;
    const CpuImage* label = background->label_image;
    const int32_t end_x = background->label_width < width ? background->label_width : width;
    for (int32_t y = y0; y < y1; y++) {
        const uint32_t* from = label->pixels + (size_t)y * (size_t)label->stride;
        uint32_t* to = target_row(frame, y);
        if (!in_region) {
            frame->over(to, from, end_x, 255, frame->swap);
            continue;
        }
        const uint64_t* row = bits_row(frame, y - y0);
        for (int32_t x = 0, end; bits_run(row, &x, end_x, &end); x = end) {
            frame->over(to + x, from + x, end - x, 255, frame->swap);
        }
    }
}

// The boxes of this frame's letters, empty for a letter that adds nothing
// (alpha 0, no image, nothing on the target). 0 when memory ran out.
static int letter_boxes_build(CpuFrame* frame, const GlyphCache* cache, const DrawList* list) {
    if (list->count > frame->letter_boxes_capacity) {
        Box* boxes = (Box*)realloc(frame->letter_boxes, (size_t)list->count * sizeof(Box));
        if (!boxes) return 0;
        frame->letter_boxes = boxes;
        frame->letter_boxes_capacity = list->count;
    }
    CpuImage* const* images = &cache->glyph_images[0][0][0][0];
    for (int32_t k = 0; k < list->count; k++) {
        const LetterDraw* draw = &list->items[k];
        Box* box = &frame->letter_boxes[k];
        if (draw->alpha == 0 || !images[draw->glyph] || !draw_box(cache, frame, draw, box)) {
            *box = Box{0, 0, 0, 0};
        }
    }
    return 1;
}

// Putting the background back waits on memory: a run or two a row, each on
// lines of a picture of 6 MB (25 MB at 3840 x 2160) that no cache keeps
// from one frame to the next, where the processor's own prefetching sees no
// pattern; and so do the target's lines, which no cache keeps either (and
// which on screen the X server has read since). So the next strip's region
// is built one strip ahead and the lines under it asked for, every line of
// every run, the target's with intent to write, while this strip is drawn;
// when their turn comes they are in the cache. (One frame after another of
// quendra at 1920 x 1080 in memory, side by side: 15 % less CPU than
// asking only for the background's lines.)
static void prefetch_strip(const CpuFrame* frame, const Background* background, int32_t s) {
    const int32_t y0 = s * STRIP_ROWS, y1 = strip_end(frame, s);
    const CpuImage* back = background->background_image;  // null: black stands in
    const int32_t size = back && back->rgb ? 3 : 4;
    for (int32_t y = y0; y < y1; y++) {
        const uint8_t* line =
            !back       ? nullptr
            : back->rgb ? back->rgb + (size_t)y * (size_t)back->rgb_stride
                        : (const uint8_t*)(back->pixels + (size_t)y * (size_t)back->stride);
        const uint32_t* to = target_row(frame, y);
        const uint64_t* row = bits_row(frame, y - y0);
        for (int32_t x = 0, end; bits_run(row, &x, frame->width, &end); x = end) {
            if (line) {
                const uint8_t* last = line + (size_t)end * size - 1;
                for (const uint8_t* p = line + (size_t)x * size; p < last; p += 64) {
                    __builtin_prefetch(p);
                }
                __builtin_prefetch(last);
            }
            for (const uint32_t* p = to + x; p < to + end - 1; p += 16) __builtin_prefetch(p, 1);
            __builtin_prefetch(to + end - 1, 1);
        }
    }
}

// The first strip from s on that a changed box reaches into; strips when
// none does.
static int32_t changed_strip_from(const StripIndex* changed, int32_t s, int32_t strips) {
    while (s < strips && changed->first[s] == changed->first[s + 1]) s++;
    return s;
}

// Draws the whole target, or with `in_region` the region (its boxes in
// frame->region_boxes), strip by strip. 0 when memory ran out (nothing
// drawn).
static int draw_frame(CpuFrame* frame, const GlyphCache* cache, const Background* background,
                      const DrawList* list, int in_region) {
    const int32_t strips = strip_count(frame);
    if (!letter_boxes_build(frame, cache, list) ||
        !strip_index_build(&frame->letter_strips, frame->letter_boxes, list->count, strips)) {
        return 0;
    }
    if (!in_region) {
        for (int32_t s = 0; s < strips; s++) {
            draw_strip(frame, cache, background, list, s, 0);
        }
        return 1;
    }
    const BoxList* boxes = frame->region_boxes;
    if (!region_reserve(frame) ||
        !strip_index_build(&frame->changed_strips, boxes->items, boxes->count, strips)) {
        return 0;
    }
    // The region's bits of the strip to draw and of the next one with
    // changes, built (and its background asked for) one strip ahead.
    const StripIndex* changed = &frame->changed_strips;
    const size_t strip_bits = (size_t)frame->bit_words * (STRIP_ROWS + 1);
    uint64_t* buffers[2] = {frame->bits_store, frame->bits_store + strip_bits};
    int32_t next = changed_strip_from(changed, 0, strips);
    int32_t side = 0;
    if (next < strips) {
        frame->bits = buffers[side];
        region_build_strip(frame, next);
    }
    while (next < strips) {
        const int32_t s = next;
        uint64_t* bits = buffers[side];
        next = changed_strip_from(changed, s + 1, strips);
        if (next < strips) {
            frame->bits = buffers[1 - side];
            region_build_strip(frame, next);
            prefetch_strip(frame, background, next);
        }
        frame->bits = bits;
        draw_strip(frame, cache, background, list, s, 1);
        side = 1 - side;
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
        const Box box = in->items[k];
        const int32_t band = (box.x1 + box.x2) / 2 / MERGE_BAND;
        const int32_t o = frame->open[band];
        if (o >= 0) {
            Box* r = &out->items[o];
            const Box joined = {r->x1 < box.x1 ? r->x1 : box.x1, r->y1 < box.y1 ? r->y1 : box.y1,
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
        const Box b = merged->items[k];
        frame->rects.items[k] = SDL_Rect{b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1};
    }
    return merged->count;
}

// The boxes of the region to draw: this call's changes, and with `behind`
// the last call's as well. 0 when memory ran out.
static int region_choose(CpuFrame* frame, int behind) {
    frame->region_boxes = &frame->changed;
    if (!behind) return 1;
    BoxList* region = &frame->region;
    const int32_t mine = frame->changed.count, before = frame->last_changed.count;
    if (!box_list_reserve(region, mine + before)) return 0;
    if (mine > 0) memcpy(region->items, frame->changed.items, (size_t)mine * sizeof(Box));
    if (before > 0) {
        memcpy(region->items + mine, frame->last_changed.items, (size_t)before * sizeof(Box));
    }
    region->count = mine + before;
    frame->region_boxes = region;
    return 1;
}

// Keeps this call's changed boxes as the last call's for the next one (the
// lists change places; `changed` is refilled by the next call).
static void region_keep(CpuFrame* frame) {
    const BoxList kept = frame->last_changed;
    frame->last_changed = frame->changed;
    frame->changed = kept;
}

// Draws what changed since the last frame (all of it with `full`) and
// leaves the rectangles to present in frame->rects; returns how many. With
// `behind` the target holds the frame before the last one: the last call's
// own region is drawn again too (after a whole draw, everything), but the
// rectangles to present are still this frame's changes alone.
static int32_t draw_changes(CpuFrame* frame, const GlyphCache* cache, const Background* background,
                            int full, int behind, int32_t was, int32_t now) {
    const DrawList* list = &frame->draws[now];
    const int32_t drawn_before = frame->drawn;
    frame->shown = now;
    frame->valid = 1;
    frame->drawn = DRAWN_NOTHING;
    if (behind && drawn_before == DRAWN_WHOLE) full = 1;
    behind = behind && drawn_before == DRAWN_REGION;
    if (!full && find_changes(frame, cache, was, now)) {
        if (frame->changed.count == 0 && !behind) return 0;
        if (region_choose(frame, behind) && draw_frame(frame, cache, background, list, 1)) {
            frame->drawn = DRAWN_REGION;
            const int32_t count = present_rects(frame);
            region_keep(frame);  // after present_rects, which reads `changed`
            if (count >= 0) return count;
        }
        // No memory for the region or the rectangles: draw it all.
    }
    // One rectangle, the whole target.
    const SDL_Rect whole = {0, 0, frame->width, frame->height};
    if (!draw_frame(frame, cache, background, list, 0)) {
        frame->valid = 0;  // nothing drawn: try again whole next time
        return 0;
    }
    frame->drawn = DRAWN_WHOLE;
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

// 1 for the a8r8g8b8 word layouts, 2 for a8b8g8r8 (red and blue
// exchanged), 0 for formats the compositor cannot write.
static int target_layout(uint32_t format) {
    switch (format) {
        case SDL_PIXELFORMAT_ARGB8888:
        case SDL_PIXELFORMAT_XRGB8888:
            return 1;
        case SDL_PIXELFORMAT_ABGR8888:
        case SDL_PIXELFORMAT_XBGR8888:
            return 2;
        default:
            return 0;
    }
}

int cpu_frame_render(CpuFrame* frame, const FrameSource* source, SDL_Surface* target, int full,
                     const SDL_Rect** rects) {
    static const SDL_Rect NONE = {0, 0, 0, 0};
    if (rects) *rects = &NONE;
    const int behind = frame && frame->behind;
    if (frame) frame->behind = 0;
    if (!frame || !source || !source->glyphs || !source->glyphs->cpu || !target ||
        !target->format) {
        return 0;
    }
    const GlyphCache* cache = source->glyphs;
    const int layout = target_layout(target->format->format);
    if (!layout || target->w != source->area->width || target->h != source->area->height ||
        target->w <= 0 || target->h <= 0) {
        return 0;
    }
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return 0;

    // The frame's letters, in the order both paths draw them.
    const int32_t was = frame->shown, now = 1 - frame->shown;
    frame_collect(source, &frame->draws[now]);

    if (!frame->valid || frame->target != target || frame->pixels != target->pixels ||
        frame->width != target->w || frame->height != target->h || frame->pitch != target->pitch ||
        frame->format != target->format->format || frame->cache != cache ||
        frame->start_count != cache->start_count) {
        full = 1;
    }
    frame->valid = 0;
    frame->target = target;
    frame->pixels = target->pixels;
    frame->width = target->w;
    frame->height = target->h;
    frame->pitch = target->pitch;
    frame->format = target->format->format;
    frame->cache = cache;
    frame->start_count = cache->start_count;
    frame->swap = layout == 2;

    const int32_t count = draw_changes(frame, cache, source->background, full, behind, was, now);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (rects && count > 0) *rects = frame->rects.items;
    return count;
}

void cpu_frame_follow(CpuFrame* frame, SDL_Surface* target) {
    if (!frame || !frame->valid || !target || !target->format) return;
    if (target->w != frame->width || target->h != frame->height || target->pitch != frame->pitch ||
        target->format->format != frame->format) {
        return;
    }
    frame->target = target;
    frame->pixels = target->pixels;
}

void cpu_frame_behind(CpuFrame* frame, SDL_Surface* target) {
    if (!frame || !frame->valid) return;
    cpu_frame_follow(frame, target);
    frame->behind = frame->target == target;
}
