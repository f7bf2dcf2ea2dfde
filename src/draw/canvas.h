// Canvas: a CPU pixel buffer of 8-bit R, G, B, A, premultiplied while it is
// painted, and the painting operations of the backgrounds. Every operation
// takes the scale (pixels per logical unit) right after the canvas, clips to
// the canvas, visits only its bounding box, allocates nothing, and ends in the
// one compositing rule canvas_blend_pixel (single precision, source-over of a
// straight colour with coverage k). The caller allocates `pixels` zero-filled
// and frees them after canvas_to_texture.
#pragma once

#include <stdint.h>

#include <SDL.h>

#include "base/color.h"

struct Canvas {
    int32_t width;    // pixels
    int32_t height;   // pixels
    uint8_t* pixels;  // width * height * 4 bytes, R G B A, row stride width * 4
};

// Composites straight colour (r, g, b) with coverage k onto one pixel (4 bytes).
void canvas_blend_pixel(uint8_t* pixel, float k, float r, float g, float b);

void canvas_fill(Canvas* canvas, const ColorF* color);
// mask: width * height float32 in pixel order; coverage = mask * a.
void canvas_fill_mask(Canvas* canvas, const float* mask, const ColorF* color);
void canvas_fill_rect(Canvas* canvas, double scale, double x, double y, double w, double h,
                      const ColorF* color);
void canvas_dashed_hline(Canvas* canvas, double scale, double y_center, double thickness,
                         double x_start, double x_end, double dash, double gap,
                         const ColorF* color);
void canvas_stroke_quad(Canvas* canvas, double scale, double x0, double y0, double cx, double cy,
                        double x1, double y1, double line_width, const ColorF* color);
void canvas_radial_gradient(Canvas* canvas, double scale, double x0, double y0, double r0,
                            double x1, double y1, double r1, int32_t stop_count,
                            const double* stop_offsets, const ColorF* stop_colors);
// Un-premultiplies the canvas in place, then uploads it into a new static
// ABGR8888 texture with the given blend mode; null if the texture fails.
SDL_Texture* canvas_to_texture(SDL_Renderer* renderer, Canvas* canvas, SDL_BlendMode blend_mode);
