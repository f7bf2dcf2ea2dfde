// Images in memory for the CPU drawing path.
#include "draw/cpu_image.h"

#include <stdlib.h>
#include <string.h>

#include "draw/cpu_blend.h"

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
    *image = CpuImage{words, width, height, width, nullptr, 0};
    return image;
}

CpuImage* cpu_image_from_canvas_opaque(Canvas* canvas) {
    if (!canvas || !canvas->pixels || canvas->width <= 0 || canvas->height <= 0) return nullptr;
    const size_t count = (size_t)canvas->width * (size_t)canvas->height;
    const uint8_t* bytes = canvas->pixels;
    // Under 32 pixels the padding would not fit in the canvas's own buffer.
    if (count * 4 < count * 3 + BLEND_EXPAND_OVERREAD) return cpu_image_from_canvas(canvas);
    for (size_t i = 0; i < count; i++) {
        if (bytes[i * 4 + 3] != 255) return cpu_image_from_canvas(canvas);
    }
    // Pixel i's three bytes go to 3 i, at or before where its own four
    // bytes began, and each pixel is read whole before it is written: the
    // packing never overwrites a byte still to be read.
    uint8_t* rgb = canvas->pixels;
    for (size_t i = 0; i < count; i++) {
        const uint8_t r = rgb[i * 4], g = rgb[i * 4 + 1], b = rgb[i * 4 + 2];
        rgb[i * 3] = b;
        rgb[i * 3 + 1] = g;
        rgb[i * 3 + 2] = r;
    }
    // A smaller size never fails to keep the data; the shrunk tail goes
    // back to the system (a large block is its own mapping).
    uint8_t* shrunk = (uint8_t*)realloc(rgb, count * 3 + BLEND_EXPAND_OVERREAD);
    if (shrunk) rgb = shrunk;
    memset(rgb + count * 3, 0, BLEND_EXPAND_OVERREAD);
    canvas->pixels = nullptr;
    CpuImage* image = (CpuImage*)malloc(sizeof(CpuImage));
    if (!image) {
        free(rgb);
        return nullptr;
    }
    *image = CpuImage{nullptr, canvas->width, canvas->height, 0, rgb, canvas->width * 3};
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
    free(image->rgb);
    free(image);
}
