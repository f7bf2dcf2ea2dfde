// Images in memory for the CPU drawing path: the background, the label strip
// and the glyph images of a CPU scene, as pixman images of premultiplied
// a8r8g8b8 pixels (one 32-bit word a pixel, alpha in the top byte, the form
// pixman's SSE2 and AVX2 OVER paths read). Each image owns its pixels;
// cpu_image_free releases both. A null image stands for "none" everywhere.
#pragma once

#include <stdint.h>

#include "draw/canvas.h"

typedef union pixman_image pixman_image_t;

// Takes over canvas->pixels (premultiplied R, G, B, A bytes as painted),
// reorders them in place into a8r8g8b8 words and leaves canvas->pixels null.
// Null, with the pixels freed, if pixman cannot wrap them.
pixman_image_t* cpu_image_from_canvas(Canvas* canvas);
// A new image from straight-alpha R, G, B, A bytes (`stride` bytes a row),
// each colour byte premultiplied by its alpha with pixman's own rounding, so
// an image drawn at full alpha matches the straight colour a renderer blends.
pixman_image_t* cpu_image_from_straight(const uint8_t* rgba, int32_t width, int32_t height,
                                        int32_t stride);
void cpu_image_free(pixman_image_t* image);
