// Coverage blur (three box passes approximating a Gaussian) and tint.
#include "fonts/blur.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>

// Sigmas below this change no pixel (every box would be 1 wide); above the
// upper bound the box widths no longer fit an int and the letter would be
// spread to nothing anyway (a real glow sigma is a few pixels).
static const float SIGMA_MIN = 0.3f;
static const float SIGMA_MAX = 100000.0f;

void coverage_blur_widths(float sigma, int widths[3]) {
    // Three boxes whose variances add up to sigma^2 (box width w has variance
    // (w^2 - 1) / 12): m boxes of the odd width wl just below the ideal, the
    // rest two wider.
    double s = (double)sigma;
    double t = 12.0 * s * s;
    double w_ideal = sqrt(t / 3.0 + 1.0);
    int wl = (int)floor(w_ideal);
    if (wl % 2 == 0) wl = wl - 1;
    int wu = wl + 2;
    long m = lround((t - 3.0 * wl * wl - 12.0 * wl - 9.0) / (-4.0 * wl - 4.0));
    for (int i = 0; i < 3; i++) widths[i] = i < m ? wl : wu;
}

void box_blur_line(const float* src, int stride, float* dst, int count, int radius) {
    if (count < 1) return;
    double sum = 0.0;
    int first_end = radius < count - 1 ? radius : count - 1;
    for (int k = 0; k <= first_end; k++) sum += src[(int64_t)k * stride];
    const float f = 1.0f / (float)(2 * (int64_t)radius + 1);
    for (int j = 0; j < count; j++) {
        dst[j] = (float)(sum * f);
        int64_t add = (int64_t)j + radius + 1;
        int64_t sub = (int64_t)j - radius;
        if (add < count) sum += src[add * stride];
        // The upper bound only matters for a negative radius, where j - r
        // runs past the end of the line.
        if (sub >= 0 && sub < count) sum -= src[sub * stride];
    }
}

void coverage_blur(float* coverage, int width, int height, float sigma) {
    if (!(sigma >= SIGMA_MIN) || sigma > SIGMA_MAX) return;
    if (width < 1 || height < 1) return;
    int widths[3];
    coverage_blur_widths(sigma, widths);
    int longest = width > height ? width : height;
    float* scratch = (float*)malloc((size_t)longest * sizeof(float));
    // Without a scratch line the letter is simply drawn sharp.
    if (!scratch) return;
    for (int pass = 0; pass < 3; pass++) {
        int h = widths[pass];
        if (h <= 2) continue;
        int r = (h - 1) / 2;
        for (int y = 0; y < height; y++) {
            float* row = coverage + (size_t)y * width;
            box_blur_line(row, 1, scratch, width, r);
            for (int x = 0; x < width; x++) row[x] = scratch[x];
        }
        for (int x = 0; x < width; x++) {
            float* column = coverage + x;
            box_blur_line(column, width, scratch, height, r);
            for (int y = 0; y < height; y++) column[(size_t)y * width] = scratch[y];
        }
    }
    free(scratch);
}

void float_image_tint(FloatImage* image, const float* coverage, const ColorF* color) {
    size_t n = (size_t)image->width * (size_t)image->height;
    if (image->width <= 0 || image->height <= 0) return;
    for (size_t i = 0; i < n; i++) {
        float k = coverage[i] * color->a;
        float* p = image->pixels + i * 4;
        if (k <= 0.0f) continue;
        if (k > 1.0f) {
            p[0] = color->r;
            p[1] = color->g;
            p[2] = color->b;
            p[3] = 1.0f;
            continue;
        }
        float keep = 1.0f - k;
        p[0] = color->r * k + keep * p[0];
        p[1] = color->g * k + keep * p[1];
        p[2] = color->b * k + keep * p[2];
        p[3] = k + keep * p[3];
    }
}
