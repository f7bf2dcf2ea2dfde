// Frame rendering: per layer (back to front) the rain letters, the stream
// heads, the falling verse letters and the resting verse letters, listed in
// that order; then, for the GPU path, the background, those letters as quads
// from the atlas, and the label strip.
#include "draw/frame.h"

#include <math.h>
#include <stdlib.h>

#include "base/letters.h"
#include "draw/atlas.h"
#include "draw/fade.h"

enum { VERSE_LIST_FIRST = 16, DRAW_LIST_FIRST = 1024 };

// Where cell centres go, in pixels.
struct Placement {
    double cw, ch;  // cell size
    double margin;  // rain-free strip at the left edge
};

static void draw_list_add(DrawList* list, const LetterDraw* draw) {
    if (list->count >= list->capacity) {
        const int32_t capacity = list->capacity == 0 ? DRAW_LIST_FIRST : list->capacity * 2;
        LetterDraw* items = (LetterDraw*)realloc(list->items, (size_t)capacity * sizeof *items);
        if (!items) return;  // the letter is not drawn this frame
        list->items = items;
        list->capacity = capacity;
    }
    list->items[list->count++] = *draw;
}

void draw_list_free(DrawList* list) {
    free(list->items);
    list->items = nullptr;
    list->count = list->capacity = 0;
}

// One letter through the atlas contract: build on first use, skip what has
// no image or no alpha (also NaN); listed with its whole-pixel corner.
// The same with the outcome of the alpha already known: listed (alpha above
// 0) with the byte `alpha_byte`, or not.
static void draw_letter_byte(World* world, GlyphCache* cache, float scale, DrawList* list,
                             int layer, const Placement* place, int row, int column,
                             const Cell* cell, int variant, int listed, uint8_t alpha_byte) {
    if (cell->hand >= HAND_COUNT || cell->letter >= LETTER_COUNT) return;
    GlyphEntry* glyph = &cache->glyphs[layer][cell->hand][cell->letter][variant];
    if (!glyph->built) build_glyph(cache, world, scale, layer, cell->hand, cell->letter, variant);
    if (glyph->width == 0 || !listed) return;
    const double x = ((double)column * place->cw + place->margin) + 0.5 * place->cw;
    const double y = (double)row * place->ch + 0.5 * place->ch;
    LetterDraw draw;
    glyph_corner(glyph, x, y, &draw.x, &draw.y);
    draw.glyph = (int32_t)(glyph - &cache->glyphs[0][0][0][0]);
    draw.alpha = alpha_byte;
    draw_list_add(list, &draw);
}

static void draw_letter(World* world, GlyphCache* cache, float scale, DrawList* list, int layer,
                        const Placement* place, int row, int column, const Cell* cell, int variant,
                        float alpha) {
    const int listed = alpha > 0.0f;
    draw_letter_byte(world, cache, scale, list, layer, place, row, column, cell, variant, listed,
                     listed ? glyph_alpha_byte(alpha) : 0);
}

// The rain letter under a stream head or a falling verse letter, drawn as a
// head; nothing outside the grid, and nothing over a verse cell, which shows
// alone.
static void draw_head(World* world, GlyphCache* cache, float scale, DrawList* list, int layer_index,
                      const Placement* place, int32_t row, int32_t column, float alpha) {
    const Layer* layer = &world->layers[layer_index];
    if (row < 0 || row >= layer->rows || column < 0 || column >= layer->columns) return;
    const Cell* cell = &layer->cells[row * layer->columns + column];
    if (!cell->lit || cell->verse) return;
    draw_letter(world, cache, scale, list, layer_index, place, row, column, cell, GLYPH_HEAD,
                alpha);
}

// Indices of the verse cells pass 4 draws, in the order pass 1 met them.
struct VerseList {
    int32_t* items;
    int32_t count, capacity;
};

static void verse_list_add(VerseList* list, int32_t index) {
    if (list->count >= list->capacity) {
        const int32_t capacity = list->capacity == 0 ? VERSE_LIST_FIRST : list->capacity * 2;
        int32_t* items = (int32_t*)realloc(list->items, (size_t)capacity * sizeof(int32_t));
        if (!items) return;  // the letter is not drawn this frame
        list->items = items;
        list->capacity = capacity;
    }
    list->items[list->count++] = index;
}

static void collect_layer(World* world, GlyphCache* cache, const DrawArea* area, DrawList* list,
                          int layer_index, double t) {
    Layer* layer = &world->layers[layer_index];
    const Style* style = world->style;
    const float scale = area->scale;
    if (!layer->cells || layer->columns <= 0 || layer->rows <= 0) return;

    Placement place;
    place.cw = layer->cell_w * scale;
    place.ch = scale * layer->cell_h;
    place.margin = (double)(style->rain_margin * scale);

    // Pass 1: rain letters, fading as (1 - age)^fade_exponent (looked up,
    // draw/fade.h); verse cells are only collected here so they end up over
    // the heads of this layer.
    FadeTable* fade = &cache->fades[layer_index];
    if (!fade->ready || fade->layer_alpha != layer->alpha ||
        fade->exponent != style->fade_exponent) {
        fade_table_make(fade, layer->alpha, style->fade_exponent);
    }
    VerseList verses = {nullptr, 0, 0};
    for (int32_t i = 0; i < layer->rows; i++) {
        for (int32_t j = 0; j < layer->columns; j++) {
            const int32_t index = i * layer->columns + j;
            Cell* cell = &layer->cells[index];
            if (!cell->lit) continue;
            if (cell->verse) {
                if (t >= cell->fade_start + cell->fade_length) {
                    cell->lit = 0;
                } else if (!cell->blank) {
                    verse_list_add(&verses, index);
                }
                continue;
            }
            const double age = (t - cell->born) / cell->life;
            if (age >= 1.0) {
                cell->lit = 0;
                continue;
            }
            const int variant = cell->bold ? GLYPH_BOLD : GLYPH_PLAIN;
            int listed;
            uint8_t alpha_byte;
            if (fade_table_lookup(fade, 1.0 - age, &listed, &alpha_byte)) {
                draw_letter_byte(world, cache, scale, list, layer_index, &place, i, j, cell,
                                 variant, listed, alpha_byte);
            } else {
                const float a = fade_alpha(layer->alpha, style->fade_exponent, 1.0 - age);
                draw_letter(world, cache, scale, list, layer_index, &place, i, j, cell, variant, a);
            }
        }
    }

    // Heads a quarter brighter than their layer, so the front of each stream
    // reads as the newest letter.
    const float head_alpha_raw = 1.25f * layer->alpha;
    const float ha = head_alpha_raw < 1.0f ? head_alpha_raw : 1.0f;

    // Pass 2: stream heads over the plain letters that pass 1 drew there.
    for (int32_t k = 0; k < layer->stream_count; k++) {
        const Stream* stream = &layer->streams[k];
        draw_head(world, cache, scale, list, layer_index, &place, stream->head_row, stream->column,
                  ha);
    }

    // Pass 3: banner letters still falling towards their place.
    for (int32_t k = 0; k < layer->drop_count; k++) {
        const VerseDrop* drop = &layer->drops[k];
        if (drop->start > t || !(drop->head_row < drop->target_row)) continue;
        draw_head(world, cache, scale, list, layer_index, &place, drop->head_row, drop->column, ha);
    }

    // Pass 4: verse letters at rest, held at va until their fade starts,
    // then fading linearly over fade_length.
    const float verse_alpha_raw = 1.1f * layer->alpha;
    const float va = verse_alpha_raw < 1.0f ? verse_alpha_raw : 1.0f;
    for (int32_t k = 0; k < verses.count; k++) {
        const int32_t index = verses.items[k];
        const Cell* cell = &layer->cells[index];
        double v = 1.0;
        if (t >= cell->fade_start) {
            v = 1.0 - (t - cell->fade_start) / cell->fade_length;
            if (v < 0.0) v = 0.0;
        }
        const float a = (float)(v * (double)va);
        draw_letter(world, cache, scale, list, layer_index, &place, index / layer->columns,
                    index % layer->columns, cell, GLYPH_VERSE, a);
    }
    free(verses.items);
}

void frame_collect(const FrameSource* source, DrawList* list) {
    World* world = source->world;
    GlyphCache* cache = source->glyphs;
    const DrawArea* area = source->area;
    list->count = 0;
    if (!world || !cache || (!cache->renderer && !cache->cpu)) return;
    const double t = world->time;
    const int32_t layer_count =
        world->layer_count < STYLE_LAYER_MAX ? world->layer_count : STYLE_LAYER_MAX;
    for (int32_t L = 0; L < layer_count; L++) collect_layer(world, cache, area, list, L, t);
}

void render_frame(const FrameSource* source, DrawList* draws) {
    GlyphCache* cache = source->glyphs;
    const Background* back = source->background;
    if (!source->world || !cache || !cache->renderer) return;
    // Glyphs are built (and pages made) while the letters are listed, before
    // the first quad: the batch is still empty whenever a new page appears.
    frame_collect(source, draws);

    // Blending off: the background replaces every pixel, so no clear is needed.
    if (back->background_texture) {
        SDL_RenderCopy(cache->renderer, back->background_texture, nullptr, nullptr);
    }

    // One SDL_RenderGeometry call per run of letters on the same page.
    cache->batch_page = -1;
    cache->batch_count = 0;
    const GlyphEntry* glyphs = &cache->glyphs[0][0][0][0];
    for (int32_t k = 0; k < draws->count; k++) {
        const LetterDraw* draw = &draws->items[k];
        const GlyphEntry* glyph = &glyphs[draw->glyph];
        if (glyph->page != cache->batch_page) {
            batch_flush(cache);
            cache->batch_page = glyph->page;
        }
        batch_add_quad(cache, glyph, draw->x, draw->y, draw->alpha);
    }
    batch_flush(cache);

    if (back->label_texture) {
        const SDL_Rect strip = {0, 0, back->label_width, source->area->height};
        SDL_RenderCopy(cache->renderer, back->label_texture, nullptr, &strip);
    }
}
