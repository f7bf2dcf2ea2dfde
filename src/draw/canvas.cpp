// Canvas painting. Sections: compositing, range helpers, fills, rectangle and
// dashes, quadratic stroke, radial gradient, upload.
//
// Every operation works out the pixel range it may touch in double precision,
// clamps that range to the canvas while it is still a double and only then
// turns it into ints, so huge, infinite or NaN coordinates can never index
// outside `pixels` (a NaN range is empty).
#include "draw/canvas.h"

#include <math.h>
#include <stddef.h>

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

static int canvas_usable(const Canvas* canvas) {
    return canvas && canvas->pixels && canvas->width > 0 && canvas->height > 0;
}

// ---- fills ----------------------------------------------------------------

void canvas_fill(Canvas* canvas, const ColorF* color) {
    if (!canvas_usable(canvas) || !(color->a > 0.0f)) return;
    const size_t count = (size_t)canvas->width * (size_t)canvas->height;
    uint8_t* p = canvas->pixels;
    for (size_t i = 0; i < count; i++, p += 4) {
        blend(p, color->a, color->r, color->g, color->b);
    }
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

void canvas_fill_rect(Canvas* canvas, double scale, double x, double y, double w, double h,
                      const ColorF* color) {
    if (!canvas_usable(canvas)) return;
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

void canvas_dashed_hline(Canvas* canvas, double scale, double y_center, double thickness,
                         double x_start, double x_end, double dash, double gap,
                         const ColorF* color) {
    if (!canvas_usable(canvas)) return;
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
        canvas_fill_rect(canvas, scale, pos, y_center - 0.5 * thickness, length, thickness, color);
        const double next = pos + dash + gap;
        if (!(next > pos)) break;  // too far out for the period to move pos
        pos = next;
    }
}

// ---- quadratic stroke -----------------------------------------------------

enum { STROKE_SEGMENTS = 12 };

void canvas_stroke_quad(Canvas* canvas, double scale, double x0, double y0, double cx, double cy,
                        double x1, double y1, double line_width, const ColorF* color) {
    if (!canvas_usable(canvas)) return;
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

void canvas_radial_gradient(Canvas* canvas, double scale, double x0, double y0, double r0,
                            double x1, double y1, double r1, int32_t stop_count,
                            const double* stop_offsets, const ColorF* stop_colors) {
    if (!canvas_usable(canvas) || stop_count < 1 || !stop_offsets || !stop_colors) return;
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
