// Glyph rasterisation: measuring runs and adding their coverage to a float
// map through FreeType's direct (span) rendering.
#include "fonts/raster.h"

#include <math.h>

#include FT_GLYPH_H
#include FT_OUTLINE_H

// Glyph images are built once and cached by the atlas, so outlines are taken
// as drawn: no hinting, and no embedded bitmaps (they would not rotate).
static const FT_Int32 LOAD_FLAGS = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// 72 dpi makes one point one pixel, so px is the em size in 26.6 pixels.
static void face_set_px(FT_Face face, float px) {
    float size64 = 64.0f * px;
    FT_Set_Char_Size(face, 0, (FT_F26Dot6)lround(size64), 72, 72);
}

// Unfitted kerning in pixels between glyphs prev and g, or 0. Glyph 0 (the
// missing-glyph shape) never kerns.
static double pair_kerning(FT_Face face, FT_UInt prev, FT_UInt g) {
    if (prev == 0 || g == 0 || !FT_HAS_KERNING(face)) return 0.0;
    FT_Vector k;
    if (FT_Get_Kerning(face, prev, g, FT_KERNING_UNFITTED, &k) != 0) return 0.0;
    return k.x / 64.0;
}

float text_advance(FontSet* fonts, int face, const uint32_t* codepoints, int count, float px) {
    FT_Face f = fonts->faces[face];
    face_set_px(f, px);
    double sum = 0.0;
    FT_UInt prev = 0;
    for (int i = 0; i < count; i++) {
        FT_UInt g = FT_Get_Char_Index(f, codepoints[i]);
        sum += pair_kerning(f, prev, g);
        // The linear advance is unhinted 16.16 pixels.
        if (FT_Load_Glyph(f, g, LOAD_FLAGS) == 0) sum += f->glyph->linearHoriAdvance / 65536.0;
        prev = g;
    }
    return (float)sum;
}

void coverage_span(int y, int count, const FT_Span* spans, void* user) {
    const CoverageTarget* target = (const CoverageTarget*)user;
    // FreeType counts rows from the bottom of the map.
    int r = target->height - 1 - y;
    if (r < 0 || r >= target->height) return;
    float* row = target->coverage + (size_t)r * (size_t)target->width;
    for (int i = 0; i < count; i++) {
        int x0 = spans[i].x > 0 ? spans[i].x : 0;
        int x1 = spans[i].x + spans[i].len;
        if (x1 > target->width) x1 = target->width;
        // Screen rule: overlapping contours (and both sides of a stroke) add
        // up towards 1 but never past it.
        float a = spans[i].coverage / 255.0f;
        for (int x = x0; x < x1; x++) row[x] = 1.0f - (1.0f - row[x]) * (1.0f - a);
    }
}

void text_render_coverage(FontSet* fonts, int face, const uint32_t* codepoints, int count, float px,
                          const Affine* transform, float stroke_px, float* coverage, int width,
                          int height) {
    FT_Face f = fonts->faces[face];
    face_set_px(f, px);
    // The frame's origin sits midway between the ascender and descender
    // lines; the baseline is t pixels below it.
    double k = f->size->metrics.y_scale / 65536.0 / 64.0;
    double t = (f->ascender * k + f->descender * k) / 2.0;

    float w = text_advance(fonts, face, codepoints, count, px);
    float p = -w / 2.0f;

    // FreeType's y grows upwards, the frame's and the map's downwards: the
    // off-diagonal terms change sign.
    const Affine* m = transform;
    FT_Matrix matrix;
    matrix.xx = (FT_Fixed)lround(65536.0 * m->xx);
    matrix.xy = (FT_Fixed)lround(65536.0 * (-m->xy));
    matrix.yx = (FT_Fixed)lround(65536.0 * (-m->yx));
    matrix.yy = (FT_Fixed)lround(65536.0 * m->yy);

    // The stroke straddles the outline, so its radius is half the width.
    bool outlined = stroke_px > 0.0f && fonts->stroker != nullptr;
    if (outlined) {
        float radius64 = 0.5f * stroke_px * 64.0f;
        FT_Stroker_Set(fonts->stroker, (FT_Fixed)lround(radius64), FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
    }
    if (count <= 0) return;

    CoverageTarget target = {coverage, width, height};
    FT_Raster_Params params = {};
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = coverage_span;
    params.user = &target;
    params.clip_box.xMin = 0;
    params.clip_box.yMin = 0;
    params.clip_box.xMax = width;
    params.clip_box.yMax = height;

    FT_UInt prev = 0;
    for (int i = 0; i < count; i++) {
        FT_UInt g = FT_Get_Char_Index(f, codepoints[i]);
        p += pair_kerning(f, prev, g);
        if (FT_Load_Glyph(f, g, LOAD_FLAGS) != 0) {
            prev = g;
            continue;
        }
        double a = f->glyph->linearHoriAdvance / 65536.0;
        FT_Glyph glyph = nullptr;
        if (f->glyph->format == FT_GLYPH_FORMAT_OUTLINE && FT_Get_Glyph(f->glyph, &glyph) == 0) {
            // A failed stroke keeps the filled glyph (destroy = 1 only
            // replaces it on success).
            if (outlined) FT_Glyph_Stroke(&glyph, fonts->stroker, 1);
            if (glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
                FT_Outline* outline = &((FT_OutlineGlyph)glyph)->outline;
                FT_Outline_Transform(outline, &matrix);
                double X = p * m->xx + t * m->xy + m->x0;
                double Y = p * m->yx + t * m->yy + m->y0;
                FT_Outline_Translate(outline, (FT_Pos)lround(64.0 * X),
                                     (FT_Pos)lround(64.0 * (height - Y)));
                FT_Outline_Render(fonts->library, outline, &params);
            }
            FT_Done_Glyph(glyph);
        }
        p += a;
        prev = g;
    }
}
