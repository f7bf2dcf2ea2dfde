// Images in memory for the CPU drawing path: the background, the label strip
// and the glyph images of a CPU scene, as rows of premultiplied a8r8g8b8
// words (alpha in the top byte, then red, green, blue), the form the spans
// of draw/cpu_blend.h read. Each image owns its pixels; cpu_image_free
// releases both. A null image stands for "none" everywhere.
#pragma once

#include <stdint.h>

#include "draw/canvas.h"

struct CpuImage {
    uint32_t* pixels;  // owned; height rows of `stride` words; null when packed
    int32_t width, height;
    int32_t stride;  // words a row
    // An opaque image may instead be packed, three bytes a pixel (blue,
    // green, red: a word's low three bytes; alpha 255), rows of rgb_stride
    // bytes followed by BLEND_EXPAND_OVERREAD readable bytes
    // (draw/cpu_blend.h). Owned; null unless packed.
    uint8_t* rgb;
    int32_t rgb_stride;  // bytes a row
};

// Takes over canvas->pixels (premultiplied R, G, B, A bytes as painted),
// reorders them in place into a8r8g8b8 words and leaves canvas->pixels null.
// Null, with the pixels freed, when the record cannot be had.
CpuImage* cpu_image_from_canvas(Canvas* canvas);
// The same, but an image whose every alpha byte is 255 comes packed (see
// CpuImage), a quarter smaller: 25 MB instead of 33 MB for a background
// at 3840 x 2160. Packed in place, then the buffer shrunk, so the canvas's
// memory is never held twice.
CpuImage* cpu_image_from_canvas_opaque(Canvas* canvas);
// A new image from straight-alpha R, G, B, A bytes (`stride` bytes a row),
// each colour byte premultiplied by its alpha, rounded as the spans multiply
// (x * a / 255 to nearest), so an image drawn at full alpha matches the
// straight colour a renderer blends.
CpuImage* cpu_image_from_straight(const uint8_t* rgba, int32_t width, int32_t height,
                                  int32_t stride);
void cpu_image_free(CpuImage* image);
