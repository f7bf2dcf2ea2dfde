// Canvas painting. Sections: compositing, range helpers, fills, rectangle and
// dashes, quadratic stroke, radial gradient, operation lists and bands, upload.
//
// Every painting operation is written once, for a band of rows; the direct
// calls paint the band of all rows. The fill and the gradient also run four
// pixels at a time in SSE2 lanes (the x86-64 baseline, so no run-time
// dispatch): the lanes do exactly the scalar code's operations in its order,
// without fused multiply-adds, so each pixel gets the scalar code's bits.
//
// Every operation works out the pixel range it may touch in double precision,
// clamps that range to the canvas while it is still a double and only then
// turns it into ints, so huge, infinite or NaN coordinates can never index
// outside `pixels` (a NaN range is empty).
#include "draw/canvas.h"

#include "draw/canvas_lanes.h"

#include <math.h>
#include <stddef.h>
#include <string.h>


// ---- compositing ----------------------------------------------------------

static uint8_t quantise(float v) {
    // NaN (a NaN colour channel) lands on 0 like a negative value.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return (uint8_t)v;
}

// d / 255 for every byte, each the correctly rounded float32 quotient that
// the division would give: a 4K parchment composites some 10^8 pixels, and
// four divisions a pixel were half of its time.
struct UnitTable {
    float v[256];
    constexpr UnitTable() : v() {
        for (int i = 0; i < 256; i++) v[i] = (float)i / 255.0f;
    }
};
static constexpr UnitTable BYTE_UNIT;

static inline void blend(uint8_t* pixel, float k, float r, float g, float b) {
    // `!(k > 0)` also refuses a NaN coverage: only a positive number paints.
    if (!(k > 0.0f)) return;
    if (k > 1.0f) k = 1.0f;
    const float keep = 1.0f - k;
    pixel[0] = quantise((BYTE_UNIT.v[pixel[0]] * keep + r * k) * 255.0f + 0.5f);
    pixel[1] = quantise((BYTE_UNIT.v[pixel[1]] * keep + g * k) * 255.0f + 0.5f);
    pixel[2] = quantise((BYTE_UNIT.v[pixel[2]] * keep + b * k) * 255.0f + 0.5f);
    pixel[3] = quantise((BYTE_UNIT.v[pixel[3]] * keep + k) * 255.0f + 0.5f);
}

void canvas_blend_pixel(uint8_t* pixel, float k, float r, float g, float b) {
    blend(pixel, k, r, g, b);
}

// ---- range helpers --------------------------------------------------------

// v clamped to [lo, hi] and truncated; NaN gives lo.
static int32_t clamp_index(double v, int32_t lo, int32_t hi) {
    if (!(v > (double)lo)) return lo;
    if (v >= (double)hi) return hi;
    return (int32_t)v;
}

static uint8_t* pixel_at(Canvas* canvas, int32_t x, int32_t y) {
    return canvas->pixels + ((size_t)y * (size_t)canvas->width + (size_t)x) * 4;
}

// Rows [begin, end) of the canvas that one call may paint: all of them for
// a direct call, one band when a list is painted over threads.
struct Rows {
    int32_t begin, end;
};

static Rows all_rows(const Canvas* canvas) {
    return Rows{0, canvas->height};
}

// A row range (clamped to the canvas already) cut to the band.
static void rows_clip(Rows rows, int32_t* y_begin, int32_t* y_end) {
    if (*y_begin < rows.begin) *y_begin = rows.begin;
    if (*y_end > rows.end) *y_end = rows.end;
}

static int canvas_usable(const Canvas* canvas) {
    return canvas && canvas->pixels && canvas->width > 0 && canvas->height > 0;
}

// ---- fills ----------------------------------------------------------------

static void fill_rows(Canvas* canvas, Rows rows, const ColorF* color) {
    if (!(color->a > 0.0f)) return;
    const __m128 k = _mm_set1_ps(color->a);
    const __m128 r = _mm_set1_ps(color->r);
    const __m128 g = _mm_set1_ps(color->g);
    const __m128 b = _mm_set1_ps(color->b);
    const __m128 paint = _mm_castsi128_ps(_mm_set1_epi32(-1));
    const size_t count = (size_t)canvas->width * (size_t)(rows.end - rows.begin);
    uint8_t* p = pixel_at(canvas, 0, rows.begin);
    size_t i = 0;
    for (; i + 4 <= count; i += 4, p += 16) blend4(p, k, r, g, b, paint);
    for (; i < count; i++, p += 4) blend(p, color->a, color->r, color->g, color->b);
}

void canvas_fill(Canvas* canvas, const ColorF* color) {
    if (!canvas_usable(canvas)) return;
    fill_rows(canvas, all_rows(canvas), color);
}

void canvas_fill_mask(Canvas* canvas, const float* mask, const ColorF* color) {
    if (!canvas_usable(canvas) || !mask) return;
    const size_t count = (size_t)canvas->width * (size_t)canvas->height;
    uint8_t* p = canvas->pixels;
    for (size_t i = 0; i < count; i++, p += 4) {
        const float m = mask[i];
        if (!(m > 0.0f)) continue;
        blend(p, m * color->a, color->r, color->g, color->b);
    }
}

// ---- rectangle and dashes -------------------------------------------------

static void fill_rect_rows(Canvas* canvas, Rows rows, double scale, double x, double y, double w,
                           double h, const ColorF* color) {
    const double L = x * scale;
    const double T = y * scale;
    const double R = (x + w) * scale;
    const double B = (y + h) * scale;
    // A NaN edge would make the min/max below pick arbitrary sides.
    if (isnan(L) || isnan(T) || isnan(R) || isnan(B)) return;
    const int32_t x_begin = clamp_index(floor(L), 0, canvas->width);
    const int32_t x_end = clamp_index(ceil(R), 0, canvas->width);
    int32_t y_begin = clamp_index(floor(T), 0, canvas->height);
    int32_t y_end = clamp_index(ceil(B), 0, canvas->height);
    rows_clip(rows, &y_begin, &y_end);
    for (int32_t py = y_begin; py < y_end; py++) {
        const double bottom = (double)(py + 1) < B ? (double)(py + 1) : B;
        const double top = (double)py > T ? (double)py : T;
        const double cover_y = bottom - top;
        if (cover_y <= 0.0) continue;
        uint8_t* p = pixel_at(canvas, x_begin, py);
        for (int32_t px = x_begin; px < x_end; px++, p += 4) {
            const double right = (double)(px + 1) < R ? (double)(px + 1) : R;
            const double left = (double)px > L ? (double)px : L;
            const double cover_x = right - left;
            if (cover_x <= 0.0) continue;
            const float k = (float)(cover_x * cover_y) * color->a;
            blend(p, k, color->r, color->g, color->b);
        }
    }
}

void canvas_fill_rect(Canvas* canvas, double scale, double x, double y, double w, double h,
                      const ColorF* color) {
    if (!canvas_usable(canvas)) return;
    fill_rect_rows(canvas, all_rows(canvas), scale, x, y, w, h, color);
}

static void dashed_hline_rows(Canvas* canvas, Rows rows, double scale, double y_center,
                              double thickness, double x_start, double x_end, double dash,
                              double gap, const ColorF* color) {
    const double period = dash + gap;
    // A period that is not positive would never leave the loop, and with a
    // scale that is not positive no rectangle covers any pixel.
    if (!(period > 0.0) || !(scale > 0.0)) return;
    double pos = x_start;
    // Dashes wholly left of the canvas paint nothing; far off to the left they
    // are stepped over in whole periods so a start of -1e15 does not loop for
    // ever. Starts at or right of -(dash + period), the painter's own case of
    // 0 among them, never take this jump.
    if (pos + dash + period < 0.0) {
        const double skip = floor(-(pos + dash) / period) - 1.0;
        if (skip > 0.0) pos = pos + skip * period;
    }
    while (pos < x_end) {
        // Once a dash starts right of the canvas, so does every later one.
        if (pos * scale >= (double)canvas->width) break;
        const double length = x_end - pos < dash ? x_end - pos : dash;
        fill_rect_rows(canvas, rows, scale, pos, y_center - 0.5 * thickness, length, thickness,
                       color);
        const double next = pos + dash + gap;
        if (!(next > pos)) break;  // too far out for the period to move pos
        pos = next;
    }
}

void canvas_dashed_hline(Canvas* canvas, double scale, double y_center, double thickness,
                         double x_start, double x_end, double dash, double gap,
                         const ColorF* color) {
    if (!canvas_usable(canvas)) return;
    dashed_hline_rows(canvas, all_rows(canvas), scale, y_center, thickness, x_start, x_end, dash,
                      gap, color);
}

// ---- quadratic stroke -----------------------------------------------------

// The scalar rule for one pixel of a stroke (the four-pixel code does the
// same in lanes, canvas_lanes.h).
static void stroke_pixel(const Stroke* s, uint8_t* p, int32_t x, double qy) {
    const double qx = (double)x + 0.5;
    // The nearest squared distance; sqrt is monotone and correctly
    // rounded, so the root of the smallest square is the smallest root.
    double best = INFINITY;
    for (int i = 0; i < STROKE_SEGMENTS; i++) {
        double dx, dy;
        if (!(s->len2[i] > 0.0)) {
            dx = qx - s->px[i];
            dy = qy - s->py[i];
        } else {
            double u = ((qx - s->px[i]) * s->sx[i] + (qy - s->py[i]) * s->sy[i]) / s->len2[i];
            if (u < 0.0) u = 0.0;
            if (u > 1.0) u = 1.0;
            dx = qx - (s->px[i] + u * s->sx[i]);
            dy = qy - (s->py[i] + u * s->sy[i]);
        }
        const double d2 = dx * dx + dy * dy;
        if (d2 < best) best = d2;
    }
    const double d = sqrt(best);
    const double cov = s->hw + 0.5 - d;
    if (!(cov > 0.0)) return;
    const double k = cov > 1.0 ? s->af : cov * s->af;
    blend(p, (float)k * s->color.a, s->color.r, s->color.g, s->color.b);
}

static void stroke_quad_rows(Canvas* canvas, Rows rows, double scale, double x0, double y0,
                             double cx, double cy, double x1, double y1, double line_width,
                             const ColorF* color) {
    const double ax = x0 * scale, ay = y0 * scale;
    const double bx = cx * scale, by = cy * scale;
    const double ex = x1 * scale, ey = y1 * scale;
    // The curve lies in the triangle of its three points (its sample points
    // within rounding of it), so a band wholly above or below that triangle,
    // widened by one pixel more than the box below, has nothing to paint.
    // A NaN fails both tests and goes the long way.
    {
        const double top = fmin(fmin(ay, by), ey), bottom = fmax(fmax(ay, by), ey);
        const double reach = fabs(scale * line_width) * 0.5 + 2.5;
        if (bottom + reach < (double)rows.begin || top - reach > (double)rows.end) return;
    }

    // Twelve segments whatever the length: fibres are at most 40 units long.
    Stroke s;
    double min_x = 1e9, min_y = 1e9, max_x = -1e9, max_y = -1e9;
    for (int i = 0; i <= STROKE_SEGMENTS; i++) {
        const double t = (double)i / 12.0;
        s.px[i] = (1.0 - t) * (1.0 - t) * ax + 2.0 * (1.0 - t) * t * bx + t * t * ex;
        s.py[i] = (1.0 - t) * (1.0 - t) * ay + 2.0 * (1.0 - t) * t * by + t * t * ey;
        if (s.px[i] < min_x) min_x = s.px[i];
        if (s.px[i] > max_x) max_x = s.px[i];
        if (s.py[i] < min_y) min_y = s.py[i];
        if (s.py[i] > max_y) max_y = s.py[i];
    }
    for (int i = 0; i < STROKE_SEGMENTS; i++) {
        s.sx[i] = s.px[i + 1] - s.px[i];
        s.sy[i] = s.py[i + 1] - s.py[i];
        s.len2[i] = s.sx[i] * s.sx[i] + s.sy[i] * s.sy[i];
    }

    // Lines thinner than a pixel are drawn a pixel wide and fainter in
    // proportion, which reads as thinner without sub-pixel gaps.
    const double lw = scale * line_width;
    if (lw < 1.0) {
        s.hw = 0.5;
        s.af = lw;
    } else {
        s.hw = lw * 0.5;
        s.af = 1.0;
    }
    s.color = *color;
    const double hw = s.hw;

    const int32_t x_begin = clamp_index(floor(min_x - hw - 1.0), 0, canvas->width);
    const int32_t x_end = clamp_index(ceil(max_x + hw + 1.0), 0, canvas->width);
    int32_t y_begin = clamp_index(floor(min_y - hw - 1.0), 0, canvas->height);
    int32_t y_end = clamp_index(ceil(max_y + hw + 1.0), 0, canvas->height);
    rows_clip(rows, &y_begin, &y_end);

    const int avx2 = __builtin_cpu_supports("avx2");
    for (int32_t y = y_begin; y < y_end; y++) {
        const double qy = (double)y + 0.5;
        uint8_t* p = pixel_at(canvas, x_begin, y);
        int32_t x = avx2 ? stroke_span_avx2(&s, p, x_begin, x_end, qy)
                         : stroke_span_sse2(&s, p, x_begin, x_end, qy);
        for (p = pixel_at(canvas, x, y); x < x_end; x++, p += 4) stroke_pixel(&s, p, x, qy);
    }
}

int32_t stroke_span_sse2(const Stroke* s, uint8_t* p, int32_t x, int32_t x_end, double qy) {
    return stroke_span(s, p, x, x_end, qy);
}

void canvas_stroke_quad(Canvas* canvas, double scale, double x0, double y0, double cx, double cy,
                        double x1, double y1, double line_width, const ColorF* color) {
    if (!canvas_usable(canvas)) return;
    stroke_quad_rows(canvas, all_rows(canvas), scale, x0, y0, cx, cy, x1, y1, line_width, color);
}

// ---- radial gradient ------------------------------------------------------

// Pad extension: the end colours hold beyond the first and last offsets.
static ColorF gradient_color(double t, int32_t n, const double* offsets, const ColorF* colors) {
    if (t <= offsets[0]) return colors[0];
    if (t >= offsets[n - 1]) return colors[n - 1];
    int32_t j = 0;
    while (j < n - 2 && t > offsets[j + 1]) j++;
    const double f = (t - offsets[j]) / (offsets[j + 1] - offsets[j]);
    const ColorF* a = &colors[j];
    const ColorF* b = &colors[j + 1];
    // Difference in single precision, product and sum in double.
    ColorF c;
    c.r = (float)((double)a->r + (double)(float)(b->r - a->r) * f);
    c.g = (float)((double)a->g + (double)(float)(b->g - a->g) * f);
    c.b = (float)((double)a->b + (double)(float)(b->b - a->b) * f);
    c.a = (float)((double)a->a + (double)(float)(b->a - a->a) * f);
    return c;
}

// The parameter t of the pixel whose centre is (px, py) from the inner
// centre; 0 when no circle passes through it (the pixel is skipped).
static int gradient_t(const Gradient* g, double px, double py, double* t_out) {
    const double qb = g->dx * px + g->dy * py + g->r0 * g->dr;
    const double qc = px * px + py * py - g->r0 * g->r0;
    double t;
    if (fabs(g->qa) < 1e-9) {
        // Equal-radius-growth case: the quadratic degenerates to a line.
        if (fabs(qb) < 1e-12) return 0;
        t = qc / (2.0 * qb);
        if (g->r0 + g->dr * t < 0.0) return 0;
    } else {
        const double disc = qb * qb - g->qa * qc;
        if (disc < 0.0) return 0;
        const double root = sqrt(disc);
        // Correctly rounded division by a fixed qa is monotone, so the
        // larger root is known before dividing: the smaller one is only
        // worked out when the larger has a negative radius.
        const double hi = g->qa > 0.0 ? (qb + root) / g->qa : (qb - root) / g->qa;
        if (g->r0 + g->dr * hi >= 0.0) {
            t = hi;
        } else {
            const double lo = g->qa > 0.0 ? (qb - root) / g->qa : (qb + root) / g->qa;
            if (!(g->r0 + g->dr * lo >= 0.0)) return 0;
            t = lo;
        }
    }
    if (isnan(t)) return 0;  // only from NaN or infinite inputs
    *t_out = t;
    return 1;
}

static void gradient_pixel(const Gradient* g, uint8_t* p, int32_t x, double py) {
    const double px = (double)x + 0.5 - g->x0;
    double t;
    if (!gradient_t(g, px, py, &t)) return;
    const ColorF c = gradient_color(t, g->n, g->offsets, g->colors);
    blend(p, c.a, c.r, c.g, c.b);
}

static int exact_power_of_two(double w) {
    int e = 0;
    return isfinite(w) && w > 0.0 && frexp(w, &e) == 0.5 && e > -1000 && e < 1000;
}

void gradient_lanes_make(const Gradient* g, GradientLanes* lanes) {
    memset(lanes, 0, sizeof *lanes);
    lanes->n = g->n;
    int ascending = 1;
    lanes->reciprocal = 1;
    for (int j = 0; j + 1 < g->n; j++) {
        const ColorF* a = &g->colors[j];
        const ColorF* b = &g->colors[j + 1];
        const float ca[4] = {a->r, a->g, a->b, a->a};
        const float cb[4] = {b->r, b->g, b->b, b->a};
        const double width = g->offsets[j + 1] - g->offsets[j];
        if (!(g->offsets[j + 1] > g->offsets[j]) || !isfinite(width)) ascending = 0;
        if (!exact_power_of_two(width)) lanes->reciprocal = 0;
        lanes->offset[j] = g->offsets[j];
        lanes->width[j] = width;
        lanes->inv_width[j] = 1.0 / width;
        for (int c = 0; c < 4; c++) {
            lanes->start[j][c] = (double)ca[c];
            lanes->step[j][c] = (double)(float)(cb[c] - ca[c]);
        }
    }
    const ColorF* f = &g->colors[0];
    const ColorF* l = &g->colors[g->n - 1];
    const float cf[4] = {f->r, f->g, f->b, f->a};
    const float cl[4] = {l->r, l->g, l->b, l->a};
    for (int c = 0; c < 4; c++) {
        lanes->first[c] = cf[c];
        lanes->last[c] = cl[c];
        lanes->varies[c] = !ascending || !isfinite(cf[c]);
        for (int j = 1; j < g->n; j++) {
            const ColorF* stop = &g->colors[j];
            const float v[4] = {stop->r, stop->g, stop->b, stop->a};
            if (v[c] != cf[c]) lanes->varies[c] = 1;
        }
    }
}

int32_t gradient_span_sse2(const Gradient* g, const GradientLanes* lanes, uint8_t* p, int32_t x,
                           int32_t x_end, double py) {
    return gradient_span(g, lanes, p, x, x_end, py);
}

static void radial_gradient_rows(Canvas* canvas, Rows rows, double scale, double x0, double y0,
                                 double r0, double x1, double y1, double r1, int32_t stop_count,
                                 const double* stop_offsets, const ColorF* stop_colors) {
    Gradient g;
    g.x0 = x0 * scale;
    g.y0 = y0 * scale;
    g.r0 = r0 * scale;
    x1 = x1 * scale;
    y1 = y1 * scale;
    r1 = r1 * scale;
    g.dx = x1 - g.x0;
    g.dy = y1 - g.y0;
    g.dr = r1 - g.r0;
    g.qa = g.dx * g.dx + g.dy * g.dy - g.dr * g.dr;
    g.n = stop_count;
    g.offsets = stop_offsets;
    g.colors = stop_colors;

    int32_t x_begin = 0, x_end = canvas->width, y_begin = 0, y_end = canvas->height;
    // A concentric gradient that ends transparent paints nothing outside its
    // outer circle, so only the circle's square is visited (the blotches).
    const int concentric_fade =
        g.dx == 0.0 && g.dy == 0.0 && stop_colors[stop_count - 1].a == 0.0f;
    if (concentric_fade) {
        x_begin = clamp_index(floor(x1 - r1), 0, canvas->width);
        x_end = clamp_index(ceil(x1 + r1) + 1.0, 0, canvas->width);
        y_begin = clamp_index(floor(y1 - r1), 0, canvas->height);
        y_end = clamp_index(ceil(y1 + r1) + 1.0, 0, canvas->height);
    }
    rows_clip(rows, &y_begin, &y_end);
    // Within the square, a growing circle that ends at offset 1 or before
    // paints nothing more than two pixels outside r1: there t is at least
    // 1 + 2 / dr, far beyond the last offset for any rounding. Skipping
    // those pixels spares the square's corners (a fifth of it).
    // (dr below 10^7 pixels keeps 2 / dr far above the rounding of t.)
    const int circle_only = concentric_fade && g.r0 >= 0.0 && g.dr > 0.0 && g.dr < 1e7 &&
                            stop_offsets[stop_count - 1] <= 1.0;
    const double reach = r1 + 2.0;

    // Lanes take two to four stops and the quadratic case; anything else
    // (the background never has it) runs pixel by pixel.
    const int lanes_fit = stop_count <= LANE_STOPS_MAX && !(fabs(g.qa) < 1e-9);
    GradientLanes lanes;
    if (lanes_fit) gradient_lanes_make(&g, &lanes);
    // AVX2 halves the instructions per pixel; it needs the processor and
    // the system (saved registers) to have it, which libgcc checks once.
    const int avx2 = lanes_fit && __builtin_cpu_supports("avx2");

    for (int32_t y = y_begin; y < y_end; y++) {
        const double py = (double)y + 0.5 - g.y0;
        int32_t row_begin = x_begin, row_end = x_end;
        if (circle_only) {
            const double left = reach * reach - py * py;
            if (!(left >= 0.0)) continue;
            const double span = sqrt(left) + 1.0;
            row_begin = clamp_index(floor(g.x0 - span), x_begin, x_end);
            row_end = clamp_index(ceil(g.x0 + span), x_begin, x_end);
        }
        uint8_t* p = pixel_at(canvas, row_begin, y);
        int32_t x = row_begin;
        if (avx2) {
            x = gradient_span_avx2(&g, &lanes, p, x, row_end, py);
        } else if (lanes_fit) {
            x = gradient_span_sse2(&g, &lanes, p, x, row_end, py);
        }
        for (p = pixel_at(canvas, x, y); x < row_end; x++, p += 4) gradient_pixel(&g, p, x, py);
    }
}

void canvas_radial_gradient(Canvas* canvas, double scale, double x0, double y0, double r0,
                            double x1, double y1, double r1, int32_t stop_count,
                            const double* stop_offsets, const ColorF* stop_colors) {
    if (!canvas_usable(canvas) || stop_count < 1 || !stop_offsets || !stop_colors) return;
    radial_gradient_rows(canvas, all_rows(canvas), scale, x0, y0, r0, x1, y1, r1, stop_count,
                         stop_offsets, stop_colors);
}

// ---- operation lists and bands --------------------------------------------

static CanvasOp op_make(int32_t kind, double scale, const ColorF* color) {
    CanvasOp op;
    memset(&op, 0, sizeof op);
    op.kind = kind;
    op.scale = scale;
    if (color) op.color = *color;
    return op;
}

CanvasOp canvas_op_fill(const ColorF* color) {
    return op_make(CANVAS_OP_FILL, 1.0, color);
}

CanvasOp canvas_op_fill_rect(double scale, double x, double y, double w, double h,
                             const ColorF* color) {
    CanvasOp op = op_make(CANVAS_OP_FILL_RECT, scale, color);
    const double args[4] = {x, y, w, h};
    memcpy(op.args, args, sizeof args);
    return op;
}

CanvasOp canvas_op_dashed_hline(double scale, double y_center, double thickness, double x_start,
                                double x_end, double dash, double gap, const ColorF* color) {
    CanvasOp op = op_make(CANVAS_OP_DASHED_HLINE, scale, color);
    const double args[6] = {y_center, thickness, x_start, x_end, dash, gap};
    memcpy(op.args, args, sizeof args);
    return op;
}

CanvasOp canvas_op_stroke_quad(double scale, double x0, double y0, double cx, double cy, double x1,
                               double y1, double line_width, const ColorF* color) {
    CanvasOp op = op_make(CANVAS_OP_STROKE_QUAD, scale, color);
    const double args[7] = {x0, y0, cx, cy, x1, y1, line_width};
    memcpy(op.args, args, sizeof args);
    return op;
}

CanvasOp canvas_op_radial_gradient(double scale, double x0, double y0, double r0, double x1,
                                   double y1, double r1, int32_t stop_count,
                                   const double* stop_offsets, const ColorF* stop_colors) {
    CanvasOp op = op_make(CANVAS_OP_RADIAL_GRADIENT, scale, nullptr);
    const double args[6] = {x0, y0, r0, x1, y1, r1};
    memcpy(op.args, args, sizeof args);
    if (stop_count > CANVAS_STOPS_MAX) stop_count = CANVAS_STOPS_MAX;
    // No stops (or none given) paints nothing, as the direct call does.
    if (stop_count < 1 || !stop_offsets || !stop_colors) stop_count = 0;
    op.stop_count = stop_count;
    for (int32_t i = 0; i < stop_count; i++) {
        op.stop_offsets[i] = stop_offsets[i];
        op.stop_colors[i] = stop_colors[i];
    }
    return op;
}

static void op_paint_rows(Canvas* canvas, Rows rows, const CanvasOp* op) {
    const double* a = op->args;
    switch (op->kind) {
    case CANVAS_OP_FILL:
        fill_rows(canvas, rows, &op->color);
        break;
    case CANVAS_OP_FILL_RECT:
        fill_rect_rows(canvas, rows, op->scale, a[0], a[1], a[2], a[3], &op->color);
        break;
    case CANVAS_OP_DASHED_HLINE:
        dashed_hline_rows(canvas, rows, op->scale, a[0], a[1], a[2], a[3], a[4], a[5], &op->color);
        break;
    case CANVAS_OP_STROKE_QUAD:
        stroke_quad_rows(canvas, rows, op->scale, a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                         &op->color);
        break;
    case CANVAS_OP_RADIAL_GRADIENT:
        if (op->stop_count < 1) break;
        radial_gradient_rows(canvas, rows, op->scale, a[0], a[1], a[2], a[3], a[4], a[5],
                             op->stop_count, op->stop_offsets, op->stop_colors);
        break;
    default:
        break;
    }
}

// Bands of 16 rows: 123 KB of a 1920-pixel canvas, 246 KB at 3840, so a
// band stays in the processor's cache while the whole list is replayed over
// it; painting operation after operation over the whole canvas instead
// streams it from memory 15 times (a third slower, measured at 1920x1080,
// even on one thread). Replaying the list's 3,100 bounding boxes for each
// of the 68 bands of 1080 rows costs about a millisecond.
enum { BAND_ROWS = 16, PAINT_THREADS_MAX = 16 };

struct BandWork {
    Canvas* canvas;
    const CanvasOp* ops;
    int32_t count;
    int32_t band_rows;
    int32_t band_count;
    SDL_atomic_t next_band;
};

static int band_work_run(void* data) {
    BandWork* work = (BandWork*)data;
    for (;;) {
        const int32_t band = SDL_AtomicAdd(&work->next_band, 1);
        if (band >= work->band_count) return 0;
        Rows rows;
        rows.begin = band * work->band_rows;
        rows.end = rows.begin + work->band_rows;
        if (rows.end > work->canvas->height) rows.end = work->canvas->height;
        for (int32_t i = 0; i < work->count; i++) op_paint_rows(work->canvas, rows, &work->ops[i]);
    }
}

void canvas_paint_ops(Canvas* canvas, const CanvasOp* ops, int32_t count, int32_t threads) {
    if (!canvas_usable(canvas) || !ops || count <= 0) return;
    if (threads <= 0) threads = SDL_GetCPUCount();
    if (threads <= 0) threads = 1;
    if (threads > PAINT_THREADS_MAX) threads = PAINT_THREADS_MAX;

    BandWork work;
    work.canvas = canvas;
    work.ops = ops;
    work.count = count;
    work.band_rows = BAND_ROWS;
    work.band_count = (canvas->height + work.band_rows - 1) / work.band_rows;
    SDL_AtomicSet(&work.next_band, 0);
    if (threads > work.band_count) threads = work.band_count;

    // This thread paints too; a helper that cannot be started leaves its
    // bands to the threads that did start.
    SDL_Thread* helpers[PAINT_THREADS_MAX];
    int32_t started = 0;
    for (int32_t i = 1; i < threads; i++) {
        SDL_Thread* helper = SDL_CreateThread(band_work_run, "mirovel-paint", &work);
        if (helper) helpers[started++] = helper;
    }
    band_work_run(&work);
    for (int32_t i = 0; i < started; i++) SDL_WaitThread(helpers[i], nullptr);
}

// ---- upload ---------------------------------------------------------------

SDL_Texture* canvas_to_texture(SDL_Renderer* renderer, Canvas* canvas, SDL_BlendMode blend_mode) {
    if (!canvas_usable(canvas)) return nullptr;
    const size_t count = (size_t)canvas->width * (size_t)canvas->height;
    uint8_t* p = canvas->pixels;
    for (size_t i = 0; i < count; i++, p += 4) {
        const unsigned al = p[3];
        if (al == 0 || al == 255) continue;
        for (int c = 0; c < 3; c++) {
            // Rounded integer division; faint pixels can overshoot 255.
            const unsigned v = ((unsigned)p[c] * 255u + al / 2u) / al;
            p[c] = (uint8_t)(v < 255u ? v : 255u);
        }
    }
    // ABGR8888 is R, G, B, A in memory on a little-endian machine: the canvas's order.
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                          canvas->width, canvas->height);
    if (!texture) return nullptr;
    SDL_UpdateTexture(texture, nullptr, canvas->pixels, canvas->width * 4);
    SDL_SetTextureBlendMode(texture, blend_mode);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    return texture;
}
