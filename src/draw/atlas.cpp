// Glyph atlas and quad batch. Sections: sizes, building a glyph (coverage,
// tint, visible box, trimmed image), shelf packing into pages, the batch,
// reset.
#include "draw/atlas.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/letters.h"
#include "draw/cpu_image.h"
#include "fonts/blur.h"
#include "fonts/raster.h"

// A raster cell this large (a 1 GiB coverage map) cannot lead to an image
// that fits a page of at most 2048 pixels: the letter itself would be some
// 7000 pixels tall. Such glyphs are dropped before anything is allocated.
static const int32_t CELL_SIDE_MAX = 8 * ATLAS_PAGE_SIDE_MAX;
// Growth stops here (416 MiB of vertices and indices); a longer run is simply
// drawn in several calls, which looks the same.
static const int32_t BATCH_CAPACITY_MAX = 1 << 22;

// ---- building a glyph -----------------------------------------------------

// Nearest byte of a 0..1 channel, halves away from zero.
static uint8_t channel_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v > 1.0f) v = 1.0f;
    return (uint8_t)lroundf(v * 255.0f);
}

// The glyph's coverage in a cell x cell map, filled (stroke 0) or outlined.
static void glyph_coverage(const World* world, int hand, int letter, int D, int cell, float stroke,
                           float blur, float* coverage) {
    const uint32_t codepoint = (uint32_t)letter_codepoints[letter];
    // Centred in the cell: the raster puts the run's centre on (x0, y0).
    Affine centre = {1.0, 0.0, 0.0, 1.0, cell * 0.5, cell * 0.5};
    text_render_coverage(world->fonts, hand, &codepoint, 1, (float)D, &centre, stroke, coverage,
                         cell, cell);
    if (blur > 0.0f) coverage_blur(coverage, cell, cell, blur);
}

// Glow under and over the letter: glow, letter, glow, letter, so the core
// keeps its own colour while the halo is laid on twice as strong.
static void tint_with_glow(FloatImage* image, const float* coverage, float* glow, int cell,
                           float sigma, const ColorF* glow_color, const ColorF* ink) {
    memcpy(glow, coverage, (size_t)cell * (size_t)cell * sizeof(float));
    coverage_blur(glow, cell, cell, sigma);
    float_image_tint(image, glow, glow_color);
    float_image_tint(image, coverage, ink);
    float_image_tint(image, glow, glow_color);
    float_image_tint(image, coverage, ink);
}

// Heads and verse letters: with their glow on, the glow tint and the glow's
// colour for the transparent border; otherwise the ink alone. Returns the
// border colour.
static const ColorF* tint_glowing(FloatImage* image, const float* coverage, float* glow, int cell,
                                  int32_t glow_on, float sigma, const ColorF* glow_color,
                                  const ColorF* ink) {
    if (!glow_on) {
        float_image_tint(image, coverage, ink);
        return ink;
    }
    tint_with_glow(image, coverage, glow, cell, sigma, glow_color, ink);
    return glow_color;
}

// Finds a place for a Q x P image; returns 0 when the glyph has to be dropped.
static int atlas_place(GlyphCache* cache, int32_t Q, int32_t P, int32_t* page, int32_t* x,
                       int32_t* y);

void build_glyph(GlyphCache* cache, const World* world, float scale, int layer, int hand,
                 int letter, int variant) {
    if (layer < 0 || layer >= STYLE_LAYER_MAX || hand < 0 || hand >= HAND_COUNT || letter < 0 ||
        letter >= LETTER_COUNT || variant < 0 || variant >= GLYPH_VARIANTS) {
        return;
    }
    GlyphEntry* entry = &cache->glyphs[layer][hand][letter][variant];
    entry->built = 1;
    entry->width = 0;
    if (!world->fonts) return;

    const Style* style = world->style;
    const Layer* L = &world->layers[layer];

    // Pixel size and cell: a margin of 0.6 D on every side leaves room for
    // blur, glow and stroke, which spread well beyond the letter.
    float s = L->size * scale;
    if (variant == GLYPH_VERSE) s = s * style->verse_scale;
    if (!(s < (float)CELL_SIDE_MAX)) return;  // also NaN
    int32_t D = (int32_t)lroundf(s);
    if (D < 2) D = 2;
    const int32_t cell = D + 2 * (int32_t)ceil(0.6 * D);
    entry->cell = cell;
    if (cell > CELL_SIDE_MAX) return;

    const size_t count = (size_t)cell * (size_t)cell;
    float* coverage = (float*)calloc(count, sizeof(float));
    float* extra = (float*)calloc(count, sizeof(float));  // glow or stroke
    float* pixels = (float*)calloc(count * 4, sizeof(float));
    uint8_t* trimmed = nullptr;
    if (!coverage || !extra || !pixels) goto done;  // not drawn, like an empty glyph
    {
        const float blur = L->blur * scale;
        glyph_coverage(world, hand, letter, D, cell, 0.0f, blur, coverage);

        FloatImage image = {cell, cell, pixels};
        const ColorF* fill = &style->ink;
        switch (variant) {
            case GLYPH_PLAIN:
                float_image_tint(&image, coverage, &style->ink);
                fill = &style->ink;
                break;
            case GLYPH_BOLD:
                float_image_tint(&image, coverage, &style->bold_ink);
                fill = &style->bold_ink;
                break;
            case GLYPH_HEAD:
                fill = tint_glowing(&image, coverage, extra, cell, style->head_glow_on,
                                    0.55f * (float)D * 0.5f, &style->head_glow, &style->head_ink);
                break;
            default:  // GLYPH_VERSE
                fill = tint_glowing(&image, coverage, extra, cell, style->verse_glow_on,
                                    0.45f * (float)D * 0.5f, &style->verse_glow, &style->verse_ink);
                if (style->verse_stroke > 0.0f) {
                    // The outline laid over the fill makes verse letters bolder.
                    memset(extra, 0, count * sizeof(float));
                    glyph_coverage(world, hand, letter, D, cell, style->verse_stroke * (float)D,
                                   blur, extra);
                    float_image_tint(&image, extra, &style->verse_ink);
                }
                break;
        }

        // Visible box: pixels that would round to an alpha byte of at least 1.
        int32_t x0 = cell, y0 = cell, x1 = -1, y1 = -1;
        for (int32_t y = 0; y < cell; y++) {
            const float* row = pixels + (size_t)y * cell * 4;
            for (int32_t x = 0; x < cell; x++) {
                if (row[x * 4 + 3] * 255.0f >= 0.5f) {
                    if (x < x0) x0 = x;
                    if (x > x1) x1 = x;
                    if (y < y0) y0 = y;
                    if (y > y1) y1 = y;
                }
            }
        }
        if (x1 < 0) goto done;

        // One transparent pixel of border all round that still carries the
        // glyph's colour, so linear filtering at the edge blends towards the
        // letter's own colour instead of towards black.
        const int32_t Q = x1 - x0 + 3;
        const int32_t P = y1 - y0 + 3;
        const int32_t left = x0 - 1;
        const int32_t top = y0 - 1;
        trimmed = (uint8_t*)malloc((size_t)Q * (size_t)P * 4);
        if (!trimmed) goto done;
        const uint8_t border[4] = {channel_byte(fill->r), channel_byte(fill->g),
                                   channel_byte(fill->b), 0};
        for (int32_t v = 0; v < P; v++) {
            for (int32_t u = 0; u < Q; u++) {
                uint8_t* out = trimmed + ((size_t)v * Q + u) * 4;
                const int32_t cx = left + u, cy = top + v;
                memcpy(out, border, 4);
                if (cx < x0 || cx > x1 || cy < y0 || cy > y1) continue;
                const float* in = pixels + ((size_t)cy * cell + cx) * 4;
                const float a = in[3];
                if (!(a > 0.0f)) continue;
                const uint8_t A = channel_byte(a);
                if (A == 0) continue;
                out[0] = channel_byte(in[0] / a);
                out[1] = channel_byte(in[1] / a);
                out[2] = channel_byte(in[2] / a);
                out[3] = A;
            }
        }

        if (cache->cpu) {
            // The CPU path composites each image from memory: no page, no
            // packing, and no transparent border, which only serves the
            // GPU's filtering (a quarter of a small letter's pixels).
            CpuImage* image =
                cpu_image_from_straight(trimmed + ((size_t)Q + 1) * 4, Q - 2, P - 2, Q * 4);
            if (!image) goto done;
            cache->glyph_images[layer][hand][letter][variant] = image;
            entry->page = 0;
            entry->x = 0;
            entry->y = 0;
            entry->width = Q;
            entry->height = P;
            entry->left = left;
            entry->top = top;
            goto done;
        }
        int32_t page, x, y;
        if (!atlas_place(cache, Q, P, &page, &x, &y)) goto done;
        const SDL_Rect rect = {x, y, Q, P};
        SDL_UpdateTexture(cache->atlas_pages[page], &rect, trimmed, Q * 4);
        entry->page = page;
        entry->x = x;
        entry->y = y;
        entry->width = Q;
        entry->height = P;
        entry->left = left;
        entry->top = top;
    }
done:
    free(trimmed);
    free(pixels);
    free(extra);
    free(coverage);
}

// ---- shelf packing --------------------------------------------------------

// Appends a cleared S x S page; 0 when the texture or its clearing fails.
static int atlas_new_page(GlyphCache* cache) {
    const int32_t S = cache->max_texture_size;
    // The open batch samples a page by index; draw it before the set changes.
    batch_flush(cache);
    SDL_Texture* page = SDL_CreateTexture(cache->renderer, SDL_PIXELFORMAT_ABGR8888,
                                          SDL_TEXTUREACCESS_STATIC, S, S);
    if (!page) return 0;
    void* zero = calloc((size_t)S * (size_t)S, 4);
    if (!zero) {
        // An uncleared page could show stray texels around every letter.
        SDL_DestroyTexture(page);
        return 0;
    }
    SDL_SetTextureBlendMode(page, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(page, SDL_ScaleModeLinear);
    SDL_UpdateTexture(page, nullptr, zero, S * 4);
    free(zero);
    cache->atlas_pages[cache->atlas_page_count++] = page;
    cache->atlas_shelf_y = 0;
    cache->atlas_shelf_height = 0;
    return 1;
}

static int atlas_place(GlyphCache* cache, int32_t Q, int32_t P, int32_t* page, int32_t* x,
                       int32_t* y) {
    const int32_t S = cache->max_texture_size;
    if ((Q > P ? Q : P) > S) return 0;
    int fits = 0;
    if (cache->atlas_page_count > 0) {
        if (cache->atlas_cursor_x + Q > S) {
            cache->atlas_cursor_x = 0;
            cache->atlas_shelf_y += cache->atlas_shelf_height;
            cache->atlas_shelf_height = 0;
        }
        fits = cache->atlas_shelf_y + P <= S;
    }
    if (fits) {
        *x = cache->atlas_cursor_x;
        *y = cache->atlas_shelf_y;
        cache->atlas_cursor_x += Q;
    } else {
        if (cache->atlas_page_count >= ATLAS_PAGES_MAX) return 0;
        if (!atlas_new_page(cache)) return 0;
        *x = 0;
        *y = 0;
        cache->atlas_cursor_x = Q;
    }
    *page = cache->atlas_page_count - 1;
    if (P > cache->atlas_shelf_height) cache->atlas_shelf_height = P;
    return 1;
}

// ---- the batch ------------------------------------------------------------

// Far outside any drawable (sizes are ints), and exact in float32, so a
// corner that lands there draws nothing and overflows nothing.
static const double CORNER_LIMIT = 1073741824.0;  // 2^30

static int32_t whole_pixel(double v) {
    const double r = floor(v + 0.5);
    if (!(r > -CORNER_LIMIT)) return -(int32_t)CORNER_LIMIT;  // also NaN
    if (r > CORNER_LIMIT) return (int32_t)CORNER_LIMIT;
    return (int32_t)r;
}

void glyph_corner(const GlyphEntry* glyph, double center_x, double center_y, int32_t* x,
                  int32_t* y) {
    const double h = glyph->cell * 0.5;
    *x = whole_pixel(glyph->left + (center_x - h));
    *y = whole_pixel(glyph->top + (center_y - h));
}

uint8_t glyph_alpha_byte(float alpha) {
    return channel_byte(alpha);
}

void batch_add_quad(GlyphCache* cache, const GlyphEntry* glyph, int32_t x, int32_t y,
                    uint8_t alpha) {
    if (cache->batch_count >= cache->batch_capacity) {
        batch_flush(cache);
        if (cache->batch_capacity < BATCH_CAPACITY_MAX) {
            const int32_t capacity =
                cache->batch_capacity == 0 ? BATCH_FIRST_CAPACITY : cache->batch_capacity * 2;
            SDL_Vertex* vertices = (SDL_Vertex*)realloc(cache->batch_vertices,
                                                        (size_t)capacity * 4 * sizeof(SDL_Vertex));
            if (vertices) cache->batch_vertices = vertices;
            int32_t* indices =
                (int32_t*)realloc(cache->batch_indices, (size_t)capacity * 6 * sizeof(int32_t));
            if (indices) cache->batch_indices = indices;
            // Without more memory the batch keeps its old size (it was just
            // emptied); with none at all the quad is not drawn.
            if (vertices && indices) cache->batch_capacity = capacity;
        }
        if (cache->batch_capacity == 0) return;
    }

    // Whole numbers below 2^24 are exact in float32, so the far edges are
    // the corner plus the exact size: the renderer samples every texel
    // centre once and never drops a column where X1 would fall just short.
    const float X0 = (float)x;
    const float Y0 = (float)y;
    const float X1 = (float)((int64_t)x + glyph->width);
    const float Y1 = (float)((int64_t)y + glyph->height);
    const float S = (float)cache->max_texture_size;
    const float tu0 = (float)glyph->x / S;
    const float tv0 = (float)glyph->y / S;
    const float tu1 = (float)(glyph->x + glyph->width) / S;
    const float tv1 = (float)(glyph->y + glyph->height) / S;
    // The glyph's colour lives in the texture; the vertex only fades it.
    const SDL_Color color = {255, 255, 255, alpha};

    const int32_t n = 4 * cache->batch_count;
    SDL_Vertex* v = cache->batch_vertices + n;
    v[0] = SDL_Vertex{{X0, Y0}, color, {tu0, tv0}};
    v[1] = SDL_Vertex{{X1, Y0}, color, {tu1, tv0}};
    v[2] = SDL_Vertex{{X1, Y1}, color, {tu1, tv1}};
    v[3] = SDL_Vertex{{X0, Y1}, color, {tu0, tv1}};
    int32_t* index = cache->batch_indices + 6 * cache->batch_count;
    index[0] = n;
    index[1] = n + 1;
    index[2] = n + 2;
    index[3] = n;
    index[4] = n + 2;
    index[5] = n + 3;
    cache->batch_count += 1;
}

void batch_flush(GlyphCache* cache) {
    if (cache->batch_count > 0 && cache->batch_page >= 0 &&
        cache->batch_page < cache->atlas_page_count) {
        SDL_RenderGeometry(cache->renderer, cache->atlas_pages[cache->batch_page],
                           cache->batch_vertices, 4 * cache->batch_count, cache->batch_indices,
                           6 * cache->batch_count);
    }
    cache->batch_count = 0;
}

// ---- reset ----------------------------------------------------------------

void atlas_reset(GlyphCache* cache) {
    CpuImage** images = &cache->glyph_images[0][0][0][0];
    for (size_t i = 0; i < GLYPH_TABLE_SIZE; i++) {
        cpu_image_free(images[i]);
        images[i] = nullptr;
    }
    for (int32_t i = 0; i < cache->atlas_page_count; i++) {
        if (cache->atlas_pages[i]) SDL_DestroyTexture(cache->atlas_pages[i]);
        cache->atlas_pages[i] = nullptr;
    }
    cache->atlas_page_count = 0;
    cache->atlas_cursor_x = 0;
    cache->atlas_shelf_y = 0;
    cache->atlas_shelf_height = 0;
    memset(cache->glyphs, 0, sizeof cache->glyphs);
    cache->start_count += 1;
}

void glyph_cache_init(GlyphCache* cache, SDL_Renderer* renderer, int cpu) {
    cache->renderer = renderer;
    cache->cpu = cpu;
    memset(cache->fades, 0, sizeof cache->fades);
    // Atlas pages are square; a renderer that cannot hold 2048 x 2048 gets
    // pages of its own limit.
    cache->max_texture_size = ATLAS_PAGE_SIDE_MAX;
    SDL_RendererInfo info;
    if (renderer && SDL_GetRendererInfo(renderer, &info) == 0 && info.max_texture_width > 0) {
        int m = info.max_texture_width < info.max_texture_height ? info.max_texture_width
                                                                 : info.max_texture_height;
        if (m < ATLAS_PAGE_SIDE_MAX) cache->max_texture_size = m;
    }
    cache->batch_page = -1;
}

void glyph_cache_free(GlyphCache* cache) {
    atlas_reset(cache);
    free(cache->batch_vertices);
    free(cache->batch_indices);
    cache->batch_vertices = nullptr;
    cache->batch_indices = nullptr;
    cache->batch_count = cache->batch_capacity = 0;
}
