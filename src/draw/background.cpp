// Background painting. Sections: colours, dark vignette, parchment (with the
// age-band dividers), upload and the label strip.
//
// The parchment takes 14 * 4 + 900 * 7 + 2200 * 5 = 17356 numbers from the
// scene's generator, and scene_start goes on drawing from it, so every draw
// below is made into its own variable in the written order (C leaves the
// order of function arguments open) and is made even when nothing can be
// painted: without a renderer (simulation-only scenes) or without a canvas
// (allocation failed), the rain that follows must be the same.
//
// All numbers are drawn first, in that order, into a list of canvas
// operations; the list is then painted in bands of rows over threads
// (canvas_paint_ops), which gives the same bytes as painting one operation
// after the other, in a fraction of the time: at 1920x1080 the 15 gradients
// alone are 2.5 x 10^7 pixel visits.
#include "draw/background.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/rng.h"
#include "draw/canvas.h"
#include "draw/cpu_image.h"
#include "fonts/fonts.h"
#include "fonts/raster.h"

// ---- colours --------------------------------------------------------------

// Byte values over 255 in float32, alpha as given.
static ColorF rgba(int r, int g, int b, float a) {
    return ColorF{(float)r / 255.0f, (float)g / 255.0f, (float)b / 255.0f, a};
}

enum {
    BLOTCH_COUNT = 14,
    FIBRE_COUNT = 900,
    SPECK_COUNT = 2200,
    AGE_NAME_MAX = 64,  // code points of one label
    // fill, gradient, blotches, fibres, specks, four dividers
    PARCHMENT_OPS = 2 + BLOTCH_COUNT + FIBRE_COUNT + SPECK_COUNT + 4,
};

// The operations of one background, painted together at the end. Without
// memory for the list each operation is painted as it is made.
struct PaintList {
    Canvas* canvas;
    CanvasOp* ops;  // null: paint at once
    int32_t count;
};

static PaintList paint_list_make(Canvas* canvas, int32_t capacity) {
    PaintList list = {canvas, (CanvasOp*)malloc((size_t)capacity * sizeof(CanvasOp)), 0};
    return list;
}

static void paint_list_add(PaintList* list, CanvasOp op) {
    if (list->ops) {
        list->ops[list->count++] = op;
    } else {
        canvas_paint_ops(list->canvas, &op, 1, 1);
    }
}

// Paints what the list holds (threads: one per processor) and frees it.
static void paint_list_finish(PaintList* list) {
    if (list->ops) canvas_paint_ops(list->canvas, list->ops, list->count, 0);
    free(list->ops);
    list->ops = nullptr;
    list->count = 0;
}

// ---- dark vignette --------------------------------------------------------

static void paint_vignette(Canvas* canvas, double scale, double view_w, double view_h) {
    const double mn = view_w < view_h ? view_w : view_h;
    const double mx = view_w < view_h ? view_h : view_w;
    PaintList list = paint_list_make(canvas, 2);
    const ColorF ground = rgba(14, 14, 12, 1.0f);
    paint_list_add(&list, canvas_op_fill(&ground));
    // A faint warm lift in the middle that darkens towards the corners.
    const double offsets[2] = {0.0, 1.0};
    const ColorF colors[2] = {rgba(40, 40, 38, 0.35f), rgba(0, 0, 0, 0.65f)};
    paint_list_add(
        &list, canvas_op_radial_gradient(scale, 0.5 * view_w, 0.5 * view_h, 0.2 * mn, 0.5 * view_w,
                                         0.5 * view_h, 0.75 * mx, 2, offsets, colors));
    paint_list_finish(&list);
}

// ---- parchment ------------------------------------------------------------

// `canvas` may be null: then only the generator draws are made.
static void paint_parchment(Canvas* canvas, Rng* rng, double scale, double view_w, double view_h,
                            int age_bands) {
    const double mn = view_w < view_h ? view_w : view_h;
    const double mx = view_w < view_h ? view_h : view_w;

    PaintList list = {canvas, nullptr, 0};
    if (canvas) {
        list = paint_list_make(canvas, PARCHMENT_OPS);
        const ColorF ground = rgba(241, 231, 207, 1.0f);
        paint_list_add(&list, canvas_op_fill(&ground));
        // Lighter just above the middle, browner at the edges.
        const double offsets[3] = {0.0, 0.6, 1.0};
        const ColorF colors[3] = {rgba(248, 241, 223, 1.0f), rgba(241, 231, 207, 1.0f),
                                  rgba(226, 210, 172, 1.0f)};
        paint_list_add(&list, canvas_op_radial_gradient(scale, 0.5 * view_w, 0.45 * view_h,
                                                        0.1 * mn, 0.5 * view_w, 0.5 * view_h,
                                                        0.75 * mx, 3, offsets, colors));
    }

    // Blotches: broad stains, dark ones (v < 0.55) a little more often than light.
    for (int i = 0; i < BLOTCH_COUNT; i++) {
        const double cx = rng_next(rng) * view_w;
        const double cy = rng_next(rng) * view_h;
        const double u = rng_next(rng);
        const double v = rng_next(rng);
        if (!canvas) continue;
        const double radius = 0.25 * mn + u * (0.45 * mx - 0.25 * mn);
        const int dark = v < 0.55;
        const ColorF base = dark ? rgba(160, 140, 100, 1.0f) : rgba(255, 251, 240, 1.0f);
        const float a0 = dark ? 0.06f : 0.10f;
        const float a1 = dark ? 0.03f : 0.05f;
        const double offsets[3] = {0.0, 0.5, 1.0};
        ColorF colors[3] = {base, base, base};
        colors[0].a = a0;
        colors[1].a = a1;
        colors[2].a = 0.0f;
        paint_list_add(&list, canvas_op_radial_gradient(scale, cx, cy, 0.0, cx, cy, radius, 3,
                                                        offsets, colors));
    }

    // Fibres: short, faint, slightly bent strokes lying roughly horizontal
    // (within 0.4 rad); the bend is along x, not across the fibre.
    for (int i = 0; i < FIBRE_COUNT; i++) {
        const double x = rng_next(rng) * view_w;
        const double y = rng_next(rng) * view_h;
        const double theta = 0.8 * rng_next(rng) - 0.4;
        const double length = 8.0 + 32.0 * rng_next(rng);
        const float alpha = (float)(0.03 + 0.05 * rng_next(rng));
        const double width = 0.4 + 0.6 * rng_next(rng);
        const double bend = 6.0 * rng_next(rng) - 3.0;
        if (!canvas) continue;
        const ColorF color = rgba(120, 100, 70, alpha);
        paint_list_add(&list, canvas_op_stroke_quad(scale, x, y, x + 0.5 * length, y + bend,
                                                    x + length * cos(theta),
                                                    y + length * sin(theta), width, &color));
    }

    // Specks: tiny dark flecks of 0.6 to 1.6 units.
    for (int i = 0; i < SPECK_COUNT; i++) {
        const float alpha = (float)(0.05 + 0.13 * rng_next(rng));
        const double x = rng_next(rng) * view_w;
        const double y = rng_next(rng) * view_h;
        const double w = rng_next(rng) + 0.6;
        const double h = rng_next(rng) + 0.6;
        if (!canvas) continue;
        const ColorF color = rgba(90, 75, 55, alpha);
        paint_list_add(&list, canvas_op_fill_rect(scale, x, y, w, h, &color));
    }

    if (canvas && age_bands) {
        // Four faint dashed lines between the five age bands, each centred on
        // the middle of a whole logical unit row.
        const ColorF color = rgba(80, 70, 50, 0.1f);
        for (int i = 1; i <= 4; i++) {
            const double k = round((double)i * view_h / 5.0);
            paint_list_add(
                &list, canvas_op_dashed_hline(scale, k + 0.5, 1.0, 0.0, view_w, 2.0, 6.0, &color));
        }
    }
    if (canvas) paint_list_finish(&list);
}

// ---- upload and the label strip -------------------------------------------

// A zero-filled canvas, or pixels null when the size is empty or memory is short.
static Canvas canvas_make(int32_t width, int32_t height) {
    Canvas canvas = {width, height, nullptr};
    if (width > 0 && height > 0) {
        canvas.pixels = (uint8_t*)calloc((size_t)width * (size_t)height, 4);
    }
    return canvas;
}

// The five age names in capitals, as code points.
struct AgeLabels {
    uint32_t codepoints[AGE_COUNT][AGE_NAME_MAX];
    int count[AGE_COUNT];
};

static void age_labels_make(AgeLabels* labels) {
    for (int n = 0; n < AGE_COUNT; n++) {
        int count = 0;
        for (const char* c = AGE_NAMES[n]; *c && count < AGE_NAME_MAX; c++) {
            const uint8_t byte = (uint8_t)*c;
            labels->codepoints[n][count++] = (byte >= 'a' && byte <= 'z') ? byte - 'a' + 'A' : byte;
        }
        labels->count[n] = count;
    }
}

// Longest panel of the five (name plus 16 units) at an em of 12 f units.
static float age_label_longest(const AgeLabels* labels, FontSet* fonts, float f) {
    float longest = 0.0f;
    for (int n = 0; n < AGE_COUNT; n++) {
        const float w = text_advance(fonts, FACE_MODERN_BOLD, labels->codepoints[n],
                                     labels->count[n], 12.0f * f) +
                        16.0f * f;
        if (w > longest) longest = w;
    }
    return longest;
}

// The factor f on the labels' design size (em 12 units, panel 18 units wide
// and 16 longer than the name) that all five share: 1 wherever every panel
// fits its band (a fifth of the view's height), so those strips stay as
// designed; below that (a view under about 630 units high, as 1366x768 at
// 150 % or any small preview) the largest f that leaves a pixel free at
// each end of the longest panel, so no name is cut and no two panels meet.
// 0 when the type would be under 2 pixels, too small to read: then the
// bands go unlabelled.
static float age_label_fit(const AgeLabels* labels, FontSet* fonts, double view_h, float scale) {
    const double band = view_h / 5.0;
    const float design = age_label_longest(labels, fonts, 1.0f);
    if (design <= band) return 1.0f;
    const double room = band - 2.0 / scale;
    float f = (float)(room / design);
    // Advances are not quite proportional to the em (kerning, rounding of
    // the outlines' units): step down until the longest truly fits.
    for (int i = 0; i < 32 && f > 0.0f; i++) {
        if (12.0f * f * scale < 2.0f) return 0.0f;
        if (age_label_longest(labels, fonts, f) <= room) return f;
        f *= 0.98f;
    }
    return 0.0f;
}

static void paint_label_strip(Background* back, FontSet* fonts, const DrawArea* area) {
    const float strip = ceilf(40.0f * area->scale);
    const int32_t width = strip < (float)area->width ? (int32_t)strip : area->width;
    Canvas canvas = canvas_make(width, area->height);
    float* coverage = nullptr;
    if (canvas.pixels) {
        coverage = (float*)malloc((size_t)width * (size_t)area->height * sizeof(float));
    }
    if (!coverage) {
        // Without memory for the strip the rain is shown without labels.
        free(canvas.pixels);
        return;
    }

    const double scale = area->scale;
    const ColorF panel = rgba(248, 241, 223, 0.85f);
    const ColorF ink = rgba(46, 45, 42, 0.75f);
    AgeLabels labels;
    age_labels_make(&labels);
    const float f = age_label_fit(&labels, fonts, area->view_h, area->scale);
    for (int n = 0; n < AGE_COUNT && f > 0.0f; n++) {
        const uint32_t* codepoints = labels.codepoints[n];
        const int count = labels.count[n];
        const double yc = ((double)n + 0.5) * area->view_h / 5.0;
        const float w = text_advance(fonts, FACE_MODERN_BOLD, codepoints, count, 12.0f * f);
        // A pale panel 18 units wide, 8 units longer than the name at each
        // end (all of it times f, from the strip's left margin of 5 units).
        canvas_fill_rect(&canvas, scale, 5.0, yc - w / 2 - 8.0f * f, 18.0 * f, w + 16.0f * f,
                         &panel);

        memset(coverage, 0, (size_t)width * (size_t)area->height * sizeof(float));
        // A quarter turn: the name reads upwards, tops of the letters to the
        // left, centred on (5 + 10 f, yc) at an em of 12 f units.
        Affine turn;
        turn.xx = 0.0;
        turn.yx = -scale;
        turn.xy = scale;
        turn.yy = 0.0;
        turn.x0 = (5.0f + 10.0f * f) * area->scale;
        turn.y0 = yc * scale;
        text_render_coverage(fonts, FACE_MODERN_BOLD, codepoints, count, 12.0f * f, &turn, 0.0f,
                             coverage, width, area->height);
        canvas_fill_mask(&canvas, coverage, &ink);
    }
    free(coverage);
    if (back->cpu) {
        back->label_image = cpu_image_from_canvas(&canvas);
    } else {
        back->label_texture = canvas_to_texture(back->renderer, &canvas, SDL_BLENDMODE_BLEND);
    }
    back->label_width = width;
    free(canvas.pixels);
}

void paint_background(Background* back, World* world, const DrawArea* area) {
    const Style* style = world->style;
    back->width = area->width;
    back->height = area->height;
    const int dark = style->dark_background == 1;

    if (back->background_texture) SDL_DestroyTexture(back->background_texture);
    back->background_texture = nullptr;
    cpu_image_free(back->background_image);
    back->background_image = nullptr;

    Canvas canvas = {area->width, area->height, nullptr};
    if (back->renderer || back->cpu) canvas = canvas_make(area->width, area->height);
    Canvas* target = canvas.pixels ? &canvas : nullptr;

    if (dark) {
        if (target) paint_vignette(target, area->scale, area->view_w, area->view_h);
    } else {
        paint_parchment(target, &world->rng, area->scale, area->view_w, area->view_h,
                        style->age_bands);
    }
    // A CPU scene keeps the pixels as painted (premultiplied; the
    // background is opaque, so they are its straight colours too).
    if (target && back->cpu) {
        back->background_image = cpu_image_from_canvas_opaque(target);
    } else if (target) {
        back->background_texture = canvas_to_texture(back->renderer, target, SDL_BLENDMODE_NONE);
    }
    free(canvas.pixels);

    if (back->label_texture) SDL_DestroyTexture(back->label_texture);
    back->label_texture = nullptr;
    cpu_image_free(back->label_image);
    back->label_image = nullptr;
    // Labels need the modern face; a scene without fonts shows the bands bare.
    if (!style->age_bands || (!back->renderer && !back->cpu) || !world->fonts) return;
    paint_label_strip(back, world->fonts, area);
}

void background_free(Background* back) {
    if (back->background_texture) SDL_DestroyTexture(back->background_texture);
    if (back->label_texture) SDL_DestroyTexture(back->label_texture);
    cpu_image_free(back->background_image);
    cpu_image_free(back->label_image);
    back->background_texture = nullptr;
    back->label_texture = nullptr;
    back->background_image = nullptr;
    back->label_image = nullptr;
}
