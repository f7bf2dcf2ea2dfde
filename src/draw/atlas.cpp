// Placeholder until this module is written.
#include "draw/atlas.h"
void build_glyph(Scene*, int, int, int, int) {}
void batch_add_quad(Scene*, const GlyphEntry*, double, double, float) {}
void batch_flush(Scene*) {}
void atlas_reset(Scene*) {}
