// Canvas: a CPU pixel buffer of 8-bit R, G, B, A, premultiplied while it is
// painted, and the painting operations of the backgrounds. Every operation
// takes the scale (pixels per logical unit) right after the canvas, clips to
// the canvas, visits only its bounding box, allocates nothing, and ends in the
// one compositing rule canvas_blend_pixel (single precision, source-over of a
// straight colour with coverage k). The caller allocates `pixels` zero-filled
// and frees them after canvas_to_texture.
//
// A whole background is painted faster as a list of operations
// (canvas_paint_ops): the canvas is cut into bands of rows, and each band,
// on one of several threads, replays the whole list for its own rows. Every
// pixel still sees the same operations in the same order with the same
// arithmetic (SIMD lanes evaluate the very operations of the scalar code, in
// the same order, and sqrt and division are correctly rounded in both), so
// the bytes equal those of calling the operations one by one. Only
// canvas_paint_ops starts threads (and waits for them before it returns);
// the caller's thread paints one share itself, and the canvas belongs to no
// one else meanwhile.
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
// One painting operation of a list, made by the canvas_op_ functions below;
// `args` hold the numbers of the matching direct call in its order.
enum CanvasOpKind {
    CANVAS_OP_FILL,
    CANVAS_OP_FILL_RECT,
    CANVAS_OP_DASHED_HLINE,
    CANVAS_OP_STROKE_QUAD,
    CANVAS_OP_RADIAL_GRADIENT,
};
enum { CANVAS_OP_ARGS = 8, CANVAS_STOPS_MAX = 4 };
struct CanvasOp {
    int32_t kind;        // CanvasOpKind
    int32_t stop_count;  // gradients, 1..CANVAS_STOPS_MAX
    double scale;
    double args[CANVAS_OP_ARGS];
    ColorF color;  // every kind but the gradient
    double stop_offsets[CANVAS_STOPS_MAX];
    ColorF stop_colors[CANVAS_STOPS_MAX];
};

CanvasOp canvas_op_fill(const ColorF* color);
CanvasOp canvas_op_fill_rect(double scale, double x, double y, double w, double h,
                             const ColorF* color);
CanvasOp canvas_op_dashed_hline(double scale, double y_center, double thickness, double x_start,
                                double x_end, double dash, double gap, const ColorF* color);
CanvasOp canvas_op_stroke_quad(double scale, double x0, double y0, double cx, double cy, double x1,
                               double y1, double line_width, const ColorF* color);
// More than CANVAS_STOPS_MAX stops are cut to the first CANVAS_STOPS_MAX.
CanvasOp canvas_op_radial_gradient(double scale, double x0, double y0, double r0, double x1,
                                   double y1, double r1, int32_t stop_count,
                                   const double* stop_offsets, const ColorF* stop_colors);
// Paints ops[0..count) in order, the canvas cut into bands of rows shared
// among `threads` threads (0: one per processor); returns when all are done.
void canvas_paint_ops(Canvas* canvas, const CanvasOp* ops, int32_t count, int32_t threads);

// Un-premultiplies the canvas in place, then uploads it into a new static
// ABGR8888 texture with the given blend mode; null if the texture fails.
SDL_Texture* canvas_to_texture(SDL_Renderer* renderer, Canvas* canvas, SDL_BlendMode blend_mode);
