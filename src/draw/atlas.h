// Glyph atlas and quad batch.
// Each (layer, hand, letter, variant) is built once per scene start, lazily,
// the first time a frame needs it, from the world's fonts, style and layer
// sizes: rasterised, softened, tinted, trimmed to its visible pixels plus a
// one-pixel transparent border that carries the glyph's colour, and
// shelf-packed into at most 16 square static textures that the GlyphCache
// owns. The cache is emptied on every scene start (sizes change with the
// drawable). Letters reach the renderer as quads in one vertex batch, drawn
// with one SDL_RenderGeometry call per run of quads on the same page.
//
// A CPU cache (cpu = 1) has no renderer and no pages: each glyph image is
// kept in memory on its own, premultiplied, in glyph_images, ready for the
// compositor of draw/cpu_frame.h, and
// its entry's page, x and y stay 0. That image leaves out the transparent
// border: it is (width - 2) x (height - 2) and goes one pixel right of and
// below the corner the entry places.
//
// Every letter sits on whole pixels: glyph_corner rounds the image's
// top-left corner and width and height stay the image's own, so no path
// squeezes a glyph by a column or blurs it by filtering between texels.
#pragma once

#include <SDL.h>
#include <stdint.h>

#include "base/letters.h"
#include "draw/fade.h"
#include "sim/world.h"
#include "style/style.h"

struct CpuImage;

enum {
    GLYPH_PLAIN = 0,  // ordinary rain letter, ink
    GLYPH_BOLD = 1,   // bold rain letter, bold_ink
    GLYPH_HEAD = 2,   // stream head or falling verse letter, head_ink (+ glow)
    GLYPH_VERSE = 3,  // verse letter at rest, verse_ink (+ glow, stroke, scale)
    GLYPH_VARIANTS = 4,
    ATLAS_PAGES_MAX = 16,
    ATLAS_PAGE_SIDE_MAX = 2048,
    BATCH_FIRST_CAPACITY = 4096,  // quads
    // Entries of GlyphCache::glyphs (and glyph_images), indexed as one flat
    // array by LetterDraw::glyph.
    GLYPH_TABLE_SIZE = STYLE_LAYER_MAX * HAND_COUNT * LETTER_COUNT * GLYPH_VARIANTS,
};

struct GlyphEntry {
    int32_t page;           // index into GlyphCache::atlas_pages
    int32_t x, y;           // image corner in the page, pixels
    int32_t width, height;  // image size; width 0 = nothing to draw
    int32_t left, top;      // image corner inside the raster cell (may be -1)
    int32_t cell;           // side of the square raster cell, pixels
    int32_t built;          // 1 once a build was attempted
};

// The glyph images of one scene, owned by it (zero-filled to begin with).
struct GlyphCache {
    // borrowed; null for a CPU cache or simulation-only use
    SDL_Renderer* renderer;
    int32_t cpu;  // 1: images in memory instead of pages
    // atlas pages (GPU)
    SDL_Texture* atlas_pages[ATLAS_PAGES_MAX];
    int32_t atlas_page_count;
    int32_t max_texture_size;  // page side, pixels
    int32_t atlas_cursor_x, atlas_shelf_y, atlas_shelf_height;
    GlyphEntry glyphs[STYLE_LAYER_MAX][HAND_COUNT][LETTER_COUNT][GLYPH_VARIANTS];
    // premultiplied a8r8g8b8 images (CPU), owned
    CpuImage* glyph_images[STYLE_LAYER_MAX][HAND_COUNT][LETTER_COUNT][GLYPH_VARIANTS];
    // quad batch (GPU)
    SDL_Vertex* batch_vertices;
    int32_t* batch_indices;
    int32_t batch_count, batch_capacity;  // quads
    int32_t batch_page;                   // -1 = none
    // resets so far: pictures a CPU frame kept from an earlier reset are out
    // of date once this moves on
    uint32_t start_count;
    // the rain's fade by layer (draw/fade.h), made on first use
    FadeTable fades[STYLE_LAYER_MAX];
};

// Pages are square: ATLAS_PAGE_SIDE_MAX, or the renderer's own limit where it
// cannot hold that. `renderer` null and `cpu` 1: images in memory.
void glyph_cache_init(GlyphCache* cache, SDL_Renderer* renderer, int cpu);
// atlas_reset, then frees the batch buffers.
void glyph_cache_free(GlyphCache* cache);

// Builds one glyph at `scale` pixels per logical unit for the world's fonts,
// style and layer `layer`.
void build_glyph(GlyphCache* cache, const World* world, float scale, int layer, int hand,
                 int letter, int variant);
// The whole-pixel top-left corner of `glyph` drawn with its cell centre at
// (center_x, center_y) pixels: floor(c + 0.5) of the double corner
// c = left + (center - cell / 2), so halves go right and down. Clamped to
// +-2^30, far outside any drawable.
void glyph_corner(const GlyphEntry* glyph, double center_x, double center_y, int32_t* x,
                  int32_t* y);
// The byte a letter's float alpha fades its image by: min(alpha, 1) * 255
// rounded, halves away from zero; 0 for anything not above 0 (also NaN).
uint8_t glyph_alpha_byte(float alpha);
// Appends one quad of the glyph's exact size at the whole-pixel corner
// (x, y), faded by the alpha byte.
void batch_add_quad(GlyphCache* cache, const GlyphEntry* glyph, int32_t x, int32_t y,
                    uint8_t alpha);
void batch_flush(GlyphCache* cache);
// Destroys every page (and a CPU cache's glyph images), clears the glyph
// table and packing position and counts one more start.
void atlas_reset(GlyphCache* cache);
