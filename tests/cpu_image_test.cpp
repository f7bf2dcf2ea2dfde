// The background is kept packed, three bytes a pixel, only when that loses
// nothing: every pixel opaque, and room for the spans' over-read. A canvas
// with one translucent pixel, or one too small, keeps its words.
#include "draw/cpu_image.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "draw/cpu_blend.h"

namespace {

// A width x height canvas of premultiplied R, G, B, A bytes, alpha 255,
// each colour byte different.
Canvas opaque_canvas(int32_t width, int32_t height) {
    Canvas canvas = {width, height, (uint8_t*)malloc((size_t)width * height * 4)};
    for (int32_t i = 0; i < width * height; i++) {
        canvas.pixels[i * 4] = (uint8_t)(i * 7);
        canvas.pixels[i * 4 + 1] = (uint8_t)(i * 13 + 1);
        canvas.pixels[i * 4 + 2] = (uint8_t)(i * 29 + 2);
        canvas.pixels[i * 4 + 3] = 255;
    }
    return canvas;
}

uint32_t expected_word(int32_t i) {
    return 0xff000000u | (uint32_t)(uint8_t)(i * 7) << 16 | (uint32_t)(uint8_t)(i * 13 + 1) << 8 |
           (uint8_t)(i * 29 + 2);
}

TEST(CpuImage, OpaqueCanvasIsPackedAndExpandsToItsWords) {
    const int32_t width = 37, height = 5;
    Canvas canvas = opaque_canvas(width, height);
    CpuImage* image = cpu_image_from_canvas_opaque(&canvas);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(canvas.pixels, nullptr);  // taken over
    ASSERT_NE(image->rgb, nullptr);
    EXPECT_EQ(image->pixels, nullptr);
    for (int32_t y = 0; y < height; y++) {
        uint32_t row[width];
        blend_expand_span(row, image->rgb + (size_t)y * image->rgb_stride, width, 0);
        for (int32_t x = 0; x < width; x++) {
            ASSERT_EQ(row[x], expected_word(y * width + x)) << x << "," << y;
        }
    }
    cpu_image_free(image);
}

TEST(CpuImage, TranslucentOrTinyCanvasKeepsItsWords) {
    struct Case {
        int32_t width, height, translucent;  // translucent: index of a pixel at alpha 254, or -1
    } cases[] = {{37, 5, 100}, {37, 5, 0}, {5, 6, -1}};
    for (const Case& c : cases) {
        Canvas canvas = opaque_canvas(c.width, c.height);
        if (c.translucent >= 0) canvas.pixels[c.translucent * 4 + 3] = 254;
        CpuImage* image = cpu_image_from_canvas_opaque(&canvas);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->rgb, nullptr) << c.width << "x" << c.height;
        ASSERT_NE(image->pixels, nullptr);
        EXPECT_EQ(image->pixels[1], expected_word(1));
        cpu_image_free(image);
    }
}

}  // namespace
