// Glyph atlas and quad batch.
// Each (layer, hand, letter, variant) is built once per scene start, lazily,
// the first time a frame needs it: rasterised, softened, tinted, trimmed to its
// visible pixels plus a one-pixel transparent border that carries the glyph's
// colour, and shelf-packed into at most 16 square static textures that the
// scene owns. The atlas is emptied on every scene start (sizes change with the
// drawable). Letters reach the renderer as quads in one vertex batch, drawn
// with one SDL_RenderGeometry call per run of quads on the same page.
//
// A CPU scene (scene_create_cpu) has no renderer and no pages: each glyph
// image is kept in memory on its own, premultiplied, in
// scene->glyph_images, ready for the compositor of draw/cpu_frame.h, and
// its entry's page, x and y stay 0. That image leaves out the transparent
// border: it is (width - 2) x (height - 2) and goes one pixel right of and
// below the corner the entry places.
//
// Every letter sits on whole pixels: glyph_corner rounds the image's
// top-left corner and width and height stay the image's own, so no path
// squeezes a glyph by a column or blurs it by filtering between texels.
#pragma once

#include <stdint.h>

struct Scene;

enum {
    GLYPH_PLAIN = 0,  // ordinary rain letter, ink
    GLYPH_BOLD = 1,   // bold rain letter, bold_ink
    GLYPH_HEAD = 2,   // stream head or falling verse letter, head_ink (+ glow)
    GLYPH_VERSE = 3,  // verse letter at rest, verse_ink (+ glow, stroke, scale)
    GLYPH_VARIANTS = 4,
    ATLAS_PAGES_MAX = 16,
    ATLAS_PAGE_SIDE_MAX = 2048,
    BATCH_FIRST_CAPACITY = 4096,  // quads
};

struct GlyphEntry {
    int32_t page;           // index into scene->atlas_pages
    int32_t x, y;           // image corner in the page, pixels
    int32_t width, height;  // image size; width 0 = nothing to draw
    int32_t left, top;      // image corner inside the raster cell (may be -1)
    int32_t cell;           // side of the square raster cell, pixels
    int32_t built;          // 1 once a build was attempted
};

void build_glyph(Scene* scene, int layer, int hand, int letter, int variant);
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
void batch_add_quad(Scene* scene, const GlyphEntry* glyph, int32_t x, int32_t y, uint8_t alpha);
void batch_flush(Scene* scene);
// Destroys every page (and a CPU scene's glyph images) and clears the glyph
// table and packing position.
void atlas_reset(Scene* scene);
