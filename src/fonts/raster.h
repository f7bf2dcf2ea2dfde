// Glyph rasterisation: measuring a run of code points in one face and adding
// its anti-aliased coverage, filled or outlined, to a float coverage map.
// Coverage maps are width x height float32, row-major, top row first, 0..1;
// the caller allocates and owns them. Nothing is cached and nothing is
// reported: missing glyphs draw the font's missing-glyph shape, anything that
// falls outside the map is clipped.
#pragma once

#include <stdint.h>

#include "fonts/fonts.h"

// Maps text-frame (x right along the baseline, y down, origin at the run's
// centre) to map pixels: mx = xx*x + xy*y + x0, my = yx*x + yy*y + y0.
struct Affine {
    double xx, yx, xy, yy, x0, y0;
};

// Advance width of the run in pixels at em size px (unhinted, kerned).
float text_advance(FontSet* fonts, int face, const uint32_t* codepoints, int count, float px);

// Adds the run's coverage (screen rule 1 - (1-v)(1-a)) to `coverage`;
// stroke_px > 0 draws the outline of that width instead of the fill.
void text_render_coverage(FontSet* fonts, int face, const uint32_t* codepoints, int count,
                          float px, const Affine* transform, float stroke_px, float* coverage,
                          int width, int height);

// FreeType's span callback; `user` points to a CoverageTarget.
struct CoverageTarget {
    float* coverage;
    int width;
    int height;
};
void coverage_span(int y, int count, const FT_Span* spans, void* user);
