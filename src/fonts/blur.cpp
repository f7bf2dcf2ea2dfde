// Placeholder until this module is written.
#include "fonts/blur.h"
void coverage_blur(float*, int, int, float) {}
void coverage_blur_widths(float, int widths[3]) { widths[0] = widths[1] = widths[2] = 1; }
void box_blur_line(const float*, int, float*, int, int) {}
void float_image_tint(FloatImage*, const float*, const ColorF*) {}
