// DrawArea: the drawable a scene is started for, in pixels and in logical
// units. The background, the glyph sizes and the letters' places all follow
// from it; a new size means a new scene start.
#pragma once

#include <stdint.h>

struct DrawArea {
    int32_t width, height;  // pixels
    float scale;            // pixels per logical unit, > 0
    double view_w, view_h;  // logical units (divided in float32)
};
