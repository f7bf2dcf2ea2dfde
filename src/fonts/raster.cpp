// Placeholder until this module is written.
#include "fonts/raster.h"
float text_advance(FontSet*, int, const uint32_t*, int, float) { return 0.0f; }
void text_render_coverage(FontSet*, int, const uint32_t*, int, float, const Affine*, float, float*, int, int) {}
void coverage_span(int, int, const FT_Span*, void*) {}
