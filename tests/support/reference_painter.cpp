/*
 * Reference versions of the canvas operations on a premultiplied RGBA byte canvas, each visiting
 * every pixel and ending in ref_blend, which mixes one colour into one pixel with a coverage k and
 * rounds back to bytes. Geometry arrives in logical units and is multiplied by the scale s to give
 * pixels. Rectangle, stroke and gradient each derive a per-pixel coverage or colour and pass it,
 * times the colour's alpha, to ref_blend.
 */
#include "reference_painter.h"

#include <math.h>

#include <algorithm>

ColorF byte_color(int r, int g, int b, float a) {
    return ColorF{(float)r / 255.0f, (float)g / 255.0f, (float)b / 255.0f, a};
}

// Clamps to 0..255 and truncates; callers add 0.5 first, so the result rounds to nearest.
static int ref_quantise(float v) {
    return v <= 0.0f ? 0 : v >= 255.0f ? 255 : (int)v;
}

// Source-over with coverage k clamped to at most 1; k of zero or less leaves the pixel untouched.
// x and y are not checked, so callers keep them inside the canvas. Example: an opaque black pixel
// blended with white at k 0.5 gives 0.5 * 255 + 0.5 = 128 in each colour channel.
void ref_blend(RefCanvas& c, int x, int y, float k, float r, float g, float b) {
    if (k <= 0.0f) return;
    if (k > 1.0f) k = 1.0f;
    uint8_t* p = &c.px[((size_t)y * c.w + x) * 4];
    const float s[3] = {r, g, b};
    for (int i = 0; i < 3; i++)
        p[i] = ref_quantise((p[i] / 255.0f * (1.0f - k) + s[i] * k) * 255.0f + 0.5f);
    p[3] = ref_quantise((p[3] / 255.0f * (1.0f - k) + k) * 255.0f + 0.5f);
}

void ref_fill(RefCanvas& c, ColorF col) {
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) ref_blend(c, x, y, col.a, col.r, col.g, col.b);
}

void ref_rect(RefCanvas& c, double s, double x, double y, double w, double h, ColorF col) {
    // A pixel's coverage is the area its unit square shares with the rectangle: a rectangle from
    // 0.5 to 2.0 in x covers column 0 by half and column 1 fully.
    const double L = x * s, T = y * s, R = (x + w) * s, B = (y + h) * s;
    for (int py = 0; py < c.h; py++) {
        const double cy = std::min((double)py + 1, B) - std::max((double)py, T);
        if (cy <= 0) continue;
        for (int px = 0; px < c.w; px++) {
            const double cx = std::min((double)px + 1, R) - std::max((double)px, L);
            if (cx <= 0) continue;
            ref_blend(c, px, py, (float)(cx * cy) * col.a, col.r, col.g, col.b);
        }
    }
}

void ref_stroke(RefCanvas& c, double s, double x0, double y0, double cx, double cy, double x1,
                double y1, double width, ColorF col) {
    // The quadratic Bezier curve, sampled at 13 points (12 segments) in pixel units.
    double X[13], Y[13];
    for (int i = 0; i <= 12; i++) {
        const double t = i / 12.0;
        X[i] = (1 - t) * (1 - t) * (x0 * s) + 2 * (1 - t) * t * (cx * s) + t * t * (x1 * s);
        Y[i] = (1 - t) * (1 - t) * (y0 * s) + 2 * (1 - t) * t * (cy * s) + t * t * (y1 * s);
    }
    const double lw = s * width;
    // Strokes thinner than 1 px are drawn 1 px wide with their coverage scaled by their width: a
    // width of 0.4 px gives half width 0.5 and peak coverage 0.4.
    const double hw = lw < 1 ? 0.5 : lw * 0.5;
    const double af = lw < 1 ? lw : 1.0;
    for (int py = 0; py < c.h; py++)
        for (int px = 0; px < c.w; px++) {
            const double qx = px + 0.5, qy = py + 0.5;
            double d = 1e300;
            for (int i = 0; i < 12; i++) {
                const double ex = X[i + 1] - X[i], ey = Y[i + 1] - Y[i];
                const double len2 = ex * ex + ey * ey;
                double u = len2 > 0 ? ((qx - X[i]) * ex + (qy - Y[i]) * ey) / len2 : 0.0;
                u = std::min(1.0, std::max(0.0, u));
                const double fx = qx - (X[i] + u * ex), fy = qy - (Y[i] + u * ey);
                d = std::min(d, sqrt(fx * fx + fy * fy));
            }
            // d is the distance from the pixel centre to the nearest segment; coverage ramps
            // linearly over a 1 px band centred on the edge at hw.
            const double cov = hw + 0.5 - d;
            if (cov <= 0) continue;
            const double k = cov > 1 ? af : cov * af;
            ref_blend(c, px, py, (float)k * col.a, col.r, col.g, col.b);
        }
}

void ref_gradient(RefCanvas& c, double s, double x0, double y0, double r0, double x1, double y1,
                  double r1, int n, const double* off, const ColorF* cols) {
    // Two-point conical gradient: for each pixel centre p, solve |p - (c0 + t·d)| = r0 + t·dr,
    // which expands to qa·t² - 2·qb·t + qc = 0; when qa is near zero the equation is linear and t
    // = qc / (2·qb).
    x0 *= s, y0 *= s, r0 *= s, x1 *= s, y1 *= s, r1 *= s;
    const double dx = x1 - x0, dy = y1 - y0, dr = r1 - r0;
    const double qa = dx * dx + dy * dy - dr * dr;
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            const double px = x + 0.5 - x0, py = y + 0.5 - y0;
            const double qb = dx * px + dy * py + r0 * dr;
            const double qc = px * px + py * py - r0 * r0;
            double t;
            if (fabs(qa) < 1e-9) {
                if (fabs(qb) < 1e-12) continue;
                t = qc / (2 * qb);
                if (r0 + dr * t < 0) continue;
            } else {
                const double disc = qb * qb - qa * qc;
                if (disc < 0) continue;
                const double t1 = (qb + sqrt(disc)) / qa, t2 = (qb - sqrt(disc)) / qa;
                // The larger root wins if its radius is non-negative, else the smaller one; a
                // pixel with no valid t is left unpainted.
                if (r0 + dr * std::max(t1, t2) >= 0) {
                    t = std::max(t1, t2);
                } else if (r0 + dr * std::min(t1, t2) >= 0) {
                    t = std::min(t1, t2);
                } else {
                    continue;
                }
            }
            ColorF k;
            // Before the first stop and after the last, the end colours hold; in between, the
            // enclosing pair of stops is interpolated linearly in unpremultiplied components,
            // which assumes the offsets ascend.
            if (t <= off[0]) {
                k = cols[0];
            } else if (t >= off[n - 1]) {
                k = cols[n - 1];
            } else {
                int j = 0;
                while (j < n - 2 && t > off[j + 1]) j++;
                const double f = (t - off[j]) / (off[j + 1] - off[j]);
                const ColorF a = cols[j], b = cols[j + 1];
                k.r = (float)(a.r + (double)(b.r - a.r) * f);
                k.g = (float)(a.g + (double)(b.g - a.g) * f);
                k.b = (float)(a.b + (double)(b.b - a.b) * f);
                k.a = (float)(a.a + (double)(b.a - a.a) * f);
            }
            ref_blend(c, x, y, k.a, k.r, k.g, k.b);
        }
}

