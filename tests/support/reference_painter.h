// An independent painter for the tests: the canvas operations written
// again from their definitions, straightforwardly (whole-canvas loops, no
// bounding boxes, no lanes, plain min/max), so the program's painter can be
// compared with it byte for byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "base/color.h"

struct RefCanvas {
    int w, h;
    std::vector<uint8_t> px;  // R, G, B, A, premultiplied while painted
    RefCanvas(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_ * 4, 0) {}
};

ColorF byte_color(int r, int g, int b, float a);
void ref_blend(RefCanvas& c, int x, int y, float k, float r, float g, float b);
void ref_fill(RefCanvas& c, ColorF col);
void ref_rect(RefCanvas& c, double s, double x, double y, double w, double h, ColorF col);
void ref_stroke(RefCanvas& c, double s, double x0, double y0, double cx, double cy, double x1,
                double y1, double width, ColorF col);
void ref_gradient(RefCanvas& c, double s, double x0, double y0, double r0, double x1, double y1,
                  double r1, int n, const double* off, const ColorF* cols);
