// Coverage blur and tint: the soft look of letters, made on the CPU.
// coverage_blur approximates a Gaussian by three box blurs (cost per pixel
// independent of sigma); float_image_tint lays one colour through a coverage
// map over a premultiplied float image (source-over). Both work in place on
// buffers the caller owns.
#pragma once

#include <stdint.h>

#include "base/color.h"

// Premultiplied float RGBA, width x height pixels of r, g, b, a, row-major.
struct FloatImage {
    int32_t width;
    int32_t height;
    float* pixels;  // caller allocates (zero-filled is transparent) and owns
};

// Blurs `coverage` in place; sigma in pixels; below 0.3 nothing changes.
void coverage_blur(float* coverage, int width, int height, float sigma);
// The three box widths coverage_blur uses for `sigma` (exposed for tests).
void coverage_blur_widths(float sigma, int widths[3]);
// One box blur of `count` values read `stride` apart from src into dst[0..count).
void box_blur_line(const float* src, int stride, float* dst, int count, int radius);
// Lays `color` through `coverage` (same size as the image) over `image`.
void float_image_tint(FloatImage* image, const float* coverage, const ColorF* color);
