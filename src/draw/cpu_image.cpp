// Images in memory for the CPU drawing path.
#include "draw/cpu_image.h"

#include <stdlib.h>
#include <string.h>

// a * b / 255 rounded to nearest (((t >> 8) + t) >> 8 with t = a * b + 0x80),
// exact for every pair of bytes: the spans' multiplication.
static uint32_t multiply_un8(uint32_t a, uint32_t b) {
    const uint32_t t = a * b + 0x80u;
    return ((t >> 8) + t) >> 8;
}

// The record for `words`, which it owns from here on (freed when there is
// no record).
static CpuImage* image_wrap(uint32_t* words, int32_t width, int32_t height) {
    CpuImage* image = (CpuImage*)malloc(sizeof(CpuImage));
    if (!image) {
        free(words);
        return nullptr;
    }
    *image = CpuImage{words, width, height, width};
    return image;
}

CpuImage* cpu_image_from_canvas(Canvas* canvas) {
    if (!canvas || !canvas->pixels || canvas->width <= 0 || canvas->height <= 0) return nullptr;
    uint8_t* bytes = canvas->pixels;
    canvas->pixels = nullptr;
    const size_t count = (size_t)canvas->width * (size_t)canvas->height;
    uint32_t* words = (uint32_t*)bytes;
    for (size_t i = 0; i < count; i++) {
        const uint8_t* p = bytes + i * 4;
        const uint32_t word =
            (uint32_t)p[3] << 24 | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | (uint32_t)p[2];
        words[i] = word;  // the same four bytes, read before they are written
    }
    return image_wrap(words, canvas->width, canvas->height);
}

CpuImage* cpu_image_from_straight(const uint8_t* rgba, int32_t width, int32_t height,
                                  int32_t stride) {
    if (!rgba || width <= 0 || height <= 0 || stride < width * 4) return nullptr;
    uint32_t* words = (uint32_t*)malloc((size_t)width * (size_t)height * 4);
    if (!words) return nullptr;
    for (int32_t y = 0; y < height; y++) {
        const uint8_t* row = rgba + (size_t)y * (size_t)stride;
        uint32_t* out = words + (size_t)y * (size_t)width;
        for (int32_t x = 0; x < width; x++) {
            const uint8_t* p = row + (size_t)x * 4;
            const uint32_t a = p[3];
            out[x] = a << 24 | multiply_un8(p[0], a) << 16 | multiply_un8(p[1], a) << 8 |
                     multiply_un8(p[2], a);
        }
    }
    return image_wrap(words, width, height);
}

void cpu_image_free(CpuImage* image) {
    if (!image) return;
    free(image->pixels);
    free(image);
}
