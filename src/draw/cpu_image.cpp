// Images in memory for the CPU drawing path.
#include "draw/cpu_image.h"

#include <pixman.h>
#include <stdlib.h>
#include <string.h>

// a * b / 255 rounded to nearest, the way pixman multiplies channels
// (MUL_UN8), exact for every pair of bytes.
static uint32_t multiply_un8(uint32_t a, uint32_t b) {
    const uint32_t t = a * b + 0x80u;
    return ((t >> 8) + t) >> 8;
}

static void free_pixels(pixman_image_t* image, void* pixels) {
    (void)image;
    free(pixels);
}

pixman_image_t* cpu_image_from_canvas(Canvas* canvas) {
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
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8r8g8b8, canvas->width, canvas->height,
                                                     words, canvas->width * 4);
    if (!image) {
        free(bytes);
        return nullptr;
    }
    pixman_image_set_destroy_function(image, free_pixels, bytes);
    return image;
}

pixman_image_t* cpu_image_from_straight(const uint8_t* rgba, int32_t width, int32_t height,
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
    pixman_image_t* image =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, words, width * 4);
    if (!image) {
        free(words);
        return nullptr;
    }
    pixman_image_set_destroy_function(image, free_pixels, words);
    return image;
}

void cpu_image_free(pixman_image_t* image) {
    if (image) pixman_image_unref(image);
}
