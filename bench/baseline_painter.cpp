// The background painter as it was before it was cut into bands over
// threads and SIMD lanes: kept here, and only here, so the start benchmark
// can time the old and the new painter side by side in one run. It paints
// the same bytes (tests/background_test.cpp pins them); nothing else uses
// it. Canvas operations are the plain one-pixel-at-a-time loops.
#include "baseline_painter.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>

#include "base/rng.h"

namespace {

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

[[maybe_unused]] static void old_canvas_blend_pixel(uint8_t* pixel, float k, float r, float g,
                                                    float b) {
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

static int old_canvas_usable(const Canvas* canvas) {
    return canvas && canvas->pixels && canvas->width > 0 && canvas->height > 0;
}

// ---- fills ----------------------------------------------------------------

static void old_canvas_fill(Canvas* canvas, const ColorF* color) {
    if (!old_canvas_usable(canvas) || !(color->a > 0.0f)) return;
    const size_t count = (size_t)canvas->width * (size_t)canvas->height;
    uint8_t* p = canvas->pixels;
    for (size_t i = 0; i < count; i++, p += 4) {
        blend(p, color->a, color->r, color->g, color->b);
    }
}

// ---- rectangle and dashes -------------------------------------------------

static void old_canvas_fill_rect(Canvas* canvas, double scale, double x, double y, double w,
                                 double h, const ColorF* color) {
    if (!old_canvas_usable(canvas)) return;
    const double L = x * scale;
    const double T = y * scale;
    const double R = (x + w) * scale;
    const double B = (y + h) * scale;
    // A NaN edge would make the min/max below pick arbitrary sides.
    if (isnan(L) || isnan(T) || isnan(R) || isnan(B)) return;
    const int32_t x_begin = clamp_index(floor(L), 0, canvas->width);
    const int32_t x_end = clamp_index(ceil(R), 0, canvas->width);
    const int32_t y_begin = clamp_index(floor(T), 0, canvas->height);
    const int32_t y_end = clamp_index(ceil(B), 0, canvas->height);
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

static void old_canvas_dashed_hline(Canvas* canvas, double scale, double y_center, double thickness,
                                    double x_start, double x_end, double dash, double gap,
                                    const ColorF* color) {
    if (!old_canvas_usable(canvas)) return;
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
        old_canvas_fill_rect(canvas, scale, pos, y_center - 0.5 * thickness, length, thickness,
                             color);
        const double next = pos + dash + gap;
        if (!(next > pos)) break;  // too far out for the period to move pos
        pos = next;
    }
}

// ---- quadratic stroke -----------------------------------------------------

enum { STROKE_SEGMENTS = 12 };

static void old_canvas_stroke_quad(Canvas* canvas, double scale, double x0, double y0, double cx,
                                   double cy, double x1, double y1, double line_width,
                                   const ColorF* color) {
    if (!old_canvas_usable(canvas)) return;
    const double ax = x0 * scale, ay = y0 * scale;
    const double bx = cx * scale, by = cy * scale;
    const double ex = x1 * scale, ey = y1 * scale;

    // Twelve segments whatever the length: fibres are at most 40 units long.
    double px[STROKE_SEGMENTS + 1], py[STROKE_SEGMENTS + 1];
    double min_x = 1e9, min_y = 1e9, max_x = -1e9, max_y = -1e9;
    for (int i = 0; i <= STROKE_SEGMENTS; i++) {
        const double t = (double)i / 12.0;
        px[i] = (1.0 - t) * (1.0 - t) * ax + 2.0 * (1.0 - t) * t * bx + t * t * ex;
        py[i] = (1.0 - t) * (1.0 - t) * ay + 2.0 * (1.0 - t) * t * by + t * t * ey;
        if (px[i] < min_x) min_x = px[i];
        if (px[i] > max_x) max_x = px[i];
        if (py[i] < min_y) min_y = py[i];
        if (py[i] > max_y) max_y = py[i];
    }

    // Lines thinner than a pixel are drawn a pixel wide and fainter in
    // proportion, which reads as thinner without sub-pixel gaps.
    const double lw = scale * line_width;
    double hw, af;
    if (lw < 1.0) {
        hw = 0.5;
        af = lw;
    } else {
        hw = lw * 0.5;
        af = 1.0;
    }

    const int32_t x_begin = clamp_index(floor(min_x - hw - 1.0), 0, canvas->width);
    const int32_t x_end = clamp_index(ceil(max_x + hw + 1.0), 0, canvas->width);
    const int32_t y_begin = clamp_index(floor(min_y - hw - 1.0), 0, canvas->height);
    const int32_t y_end = clamp_index(ceil(max_y + hw + 1.0), 0, canvas->height);

    for (int32_t y = y_begin; y < y_end; y++) {
        const double qy = (double)y + 0.5;
        uint8_t* p = pixel_at(canvas, x_begin, y);
        for (int32_t x = x_begin; x < x_end; x++, p += 4) {
            const double qx = (double)x + 0.5;
            // The nearest squared distance; sqrt is monotone and correctly
            // rounded, so the root of the smallest square is the smallest root.
            double best = INFINITY;
            for (int s = 0; s < STROKE_SEGMENTS; s++) {
                const double sx = px[s + 1] - px[s];
                const double sy = py[s + 1] - py[s];
                const double len2 = sx * sx + sy * sy;
                double dx, dy;
                if (!(len2 > 0.0)) {
                    dx = qx - px[s];
                    dy = qy - py[s];
                } else {
                    double u = ((qx - px[s]) * sx + (qy - py[s]) * sy) / len2;
                    if (u < 0.0) u = 0.0;
                    if (u > 1.0) u = 1.0;
                    dx = qx - (px[s] + u * sx);
                    dy = qy - (py[s] + u * sy);
                }
                const double d2 = dx * dx + dy * dy;
                if (d2 < best) best = d2;
            }
            const double d = sqrt(best);
            const double cov = hw + 0.5 - d;
            if (!(cov > 0.0)) continue;
            const double k = cov > 1.0 ? af : cov * af;
            blend(p, (float)k * color->a, color->r, color->g, color->b);
        }
    }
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

static void old_canvas_radial_gradient(Canvas* canvas, double scale, double x0, double y0,
                                       double r0, double x1, double y1, double r1,
                                       int32_t stop_count, const double* stop_offsets,
                                       const ColorF* stop_colors) {
    if (!old_canvas_usable(canvas) || stop_count < 1 || !stop_offsets || !stop_colors) return;
    x0 = x0 * scale;
    y0 = y0 * scale;
    r0 = r0 * scale;
    x1 = x1 * scale;
    y1 = y1 * scale;
    r1 = r1 * scale;
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double dr = r1 - r0;
    const double qa = dx * dx + dy * dy - dr * dr;

    int32_t x_begin = 0, x_end = canvas->width, y_begin = 0, y_end = canvas->height;
    // A concentric gradient that ends transparent paints nothing outside its
    // outer circle, so only the circle's square is visited (the blotches).
    if (dx == 0.0 && dy == 0.0 && stop_colors[stop_count - 1].a == 0.0f) {
        x_begin = clamp_index(floor(x1 - r1), 0, canvas->width);
        x_end = clamp_index(ceil(x1 + r1) + 1.0, 0, canvas->width);
        y_begin = clamp_index(floor(y1 - r1), 0, canvas->height);
        y_end = clamp_index(ceil(y1 + r1) + 1.0, 0, canvas->height);
    }

    for (int32_t y = y_begin; y < y_end; y++) {
        const double py = (double)y + 0.5 - y0;
        uint8_t* p = pixel_at(canvas, x_begin, y);
        for (int32_t x = x_begin; x < x_end; x++, p += 4) {
            const double px = (double)x + 0.5 - x0;
            const double qb = dx * px + dy * py + r0 * dr;
            const double qc = px * px + py * py - r0 * r0;
            double t;
            if (fabs(qa) < 1e-9) {
                // Equal-radius-growth case: the quadratic degenerates to a line.
                if (fabs(qb) < 1e-12) continue;
                t = qc / (2.0 * qb);
                if (r0 + dr * t < 0.0) continue;
            } else {
                const double disc = qb * qb - qa * qc;
                if (disc < 0.0) continue;
                const double root = sqrt(disc);
                // Correctly rounded division by a fixed qa is monotone, so the
                // larger root is known before dividing: the smaller one is
                // only worked out when the larger has a negative radius.
                const double hi = qa > 0.0 ? (qb + root) / qa : (qb - root) / qa;
                if (r0 + dr * hi >= 0.0) {
                    t = hi;
                } else {
                    const double lo = qa > 0.0 ? (qb - root) / qa : (qb + root) / qa;
                    if (!(r0 + dr * lo >= 0.0)) continue;
                    t = lo;
                }
            }
            if (isnan(t)) continue;  // only from NaN or infinite inputs
            const ColorF c = gradient_color(t, stop_count, stop_offsets, stop_colors);
            blend(p, c.a, c.r, c.g, c.b);
        }
    }
}

static ColorF rgba(int r, int g, int b, float a) {
    return ColorF{(float)r / 255.0f, (float)g / 255.0f, (float)b / 255.0f, a};
}

enum {
    BLOTCH_COUNT = 14,
    FIBRE_COUNT = 900,
    SPECK_COUNT = 2200,
    AGE_NAME_MAX = 64,  // code points of one label
};

// ---- dark vignette --------------------------------------------------------

static void paint_vignette(Canvas* canvas, double scale, double view_w, double view_h) {
    const double mn = view_w < view_h ? view_w : view_h;
    const double mx = view_w < view_h ? view_h : view_w;
    const ColorF ground = rgba(14, 14, 12, 1.0f);
    old_canvas_fill(canvas, &ground);
    // A faint warm lift in the middle that darkens towards the corners.
    const double offsets[2] = {0.0, 1.0};
    const ColorF colors[2] = {rgba(40, 40, 38, 0.35f), rgba(0, 0, 0, 0.65f)};
    old_canvas_radial_gradient(canvas, scale, 0.5 * view_w, 0.5 * view_h, 0.2 * mn, 0.5 * view_w,
                               0.5 * view_h, 0.75 * mx, 2, offsets, colors);
}

// ---- parchment ------------------------------------------------------------

// `canvas` may be null: then only the generator draws are made.
static void paint_parchment(Canvas* canvas, Rng* rng, double scale, double view_w, double view_h,
                            int age_bands) {
    const double mn = view_w < view_h ? view_w : view_h;
    const double mx = view_w < view_h ? view_h : view_w;

    if (canvas) {
        const ColorF ground = rgba(241, 231, 207, 1.0f);
        old_canvas_fill(canvas, &ground);
        // Lighter just above the middle, browner at the edges.
        const double offsets[3] = {0.0, 0.6, 1.0};
        const ColorF colors[3] = {rgba(248, 241, 223, 1.0f), rgba(241, 231, 207, 1.0f),
                                  rgba(226, 210, 172, 1.0f)};
        old_canvas_radial_gradient(canvas, scale, 0.5 * view_w, 0.45 * view_h, 0.1 * mn,
                                   0.5 * view_w, 0.5 * view_h, 0.75 * mx, 3, offsets, colors);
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
        old_canvas_radial_gradient(canvas, scale, cx, cy, 0.0, cx, cy, radius, 3, offsets, colors);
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
        old_canvas_stroke_quad(canvas, scale, x, y, x + 0.5 * length, y + bend,
                               x + length * cos(theta), y + length * sin(theta), width, &color);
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
        old_canvas_fill_rect(canvas, scale, x, y, w, h, &color);
    }

    if (canvas && age_bands) {
        // Four faint dashed lines between the five age bands, each centred on
        // the middle of a whole logical unit row.
        const ColorF color = rgba(80, 70, 50, 0.1f);
        for (int i = 1; i <= 4; i++) {
            const double k = round((double)i * view_h / 5.0);
            old_canvas_dashed_hline(canvas, scale, k + 0.5, 1.0, 0.0, view_w, 2.0, 6.0, &color);
        }
    }
}

}  // namespace

void baseline_paint(Canvas* canvas, Rng* rng, double scale, double view_w, double view_h, int dark,
                    int age_bands) {
    if (dark) {
        paint_vignette(canvas, scale, view_w, view_h);
    } else {
        paint_parchment(canvas, rng, scale, view_w, view_h, age_bands);
    }
}
