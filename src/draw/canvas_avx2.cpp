// The gradient's four-pixel code of draw/canvas_lanes.h compiled for AVX2
// (CMakeLists.txt gives this one file -mavx2, never -mfma); canvas.cpp
// calls it only where the processor and the system have AVX2. Same bytes
// as the SSE2 build: it halves the instructions per pixel, not the work.
#include "draw/canvas_lanes.h"

int32_t gradient_span_avx2(const Gradient* g, const GradientLanes* lanes, uint8_t* p, int32_t x,
                           int32_t x_end, double py) {
    return gradient_span(g, lanes, p, x, x_end, py);
}

int32_t stroke_span_avx2(const Stroke* s, uint8_t* p, int32_t x, int32_t x_end, double qy) {
    return stroke_span(s, p, x, x_end, qy);
}
