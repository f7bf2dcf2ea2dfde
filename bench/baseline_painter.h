// The background painter before bands, threads and SIMD lanes, for the
// start benchmark's side-by-side figures only (see baseline_painter.cpp).
#pragma once

#include "base/rng.h"
#include "draw/canvas.h"

// Paints the vignette (dark) or the parchment, drawing from rng as the
// program does, onto a zero-filled canvas.
void baseline_paint(Canvas* canvas, Rng* rng, double scale, double view_w, double view_h, int dark,
                    int age_bands);
