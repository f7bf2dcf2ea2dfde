// Glyph atlas and quad batch.
// Each (layer, hand, letter, variant) is built once per scene start, lazily,
// the first time a frame needs it: rasterised, softened, tinted, trimmed to its
// visible pixels plus a one-pixel transparent border that carries the glyph's
// colour, and shelf-packed into at most 16 square static textures that the
// scene owns. The atlas is emptied on every scene start (sizes change with the
// drawable). Letters reach the renderer as quads in one vertex batch, drawn
// with one SDL_RenderGeometry call per run of quads on the same page.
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
// Appends one quad; (center_x, center_y) is where the glyph's cell centre goes.
void batch_add_quad(Scene* scene, const GlyphEntry* glyph, double center_x, double center_y,
                    float alpha);
void batch_flush(Scene* scene);
// Destroys every page and clears the glyph table and packing position.
void atlas_reset(Scene* scene);
