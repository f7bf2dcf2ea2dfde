// Coverage blur and tint: the box widths for a sigma, what the three passes
// do to a single pixel and to the borders, the running sum's precision, and
// the tint's three cases.
#include "fonts/blur.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

TEST(CoverageBlur, BoxWidthsFollowTheThreeBoxApproximation) {
    struct Case {
        float sigma;
        int widths[3];
    };
    const Case cases[] = {
        {0.5f, {1, 1, 1}}, {1.0f, {1, 1, 3}}, {1.5f, {3, 3, 3}},
        {2.0f, {3, 3, 5}}, {3.0f, {5, 5, 7}}, {10.0f, {19, 19, 21}},
    };
    for (const Case& c : cases) {
        int w[3] = {0, 0, 0};
        coverage_blur_widths(c.sigma, w);
        EXPECT_EQ(c.widths[0], w[0]) << "sigma " << c.sigma;
        EXPECT_EQ(c.widths[1], w[1]) << "sigma " << c.sigma;
        EXPECT_EQ(c.widths[2], w[2]) << "sigma " << c.sigma;
    }
}

// Sigma 1 is one 3-wide box each way: a lone pixel spreads to a 3x3 square of
// 1/9. The map is not square so that mixing up rows and columns shows.
TEST(CoverageBlur, SinglePixelBecomesNinthsSquare) {
    const int w = 9, h = 6, cx = 5, cy = 2;
    std::vector<float> map(w * h, 0.0f);
    map[cy * w + cx] = 1.0f;
    coverage_blur(map.data(), w, h, 1.0f);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            bool inside = abs(x - cx) <= 1 && abs(y - cy) <= 1;
            EXPECT_NEAR(inside ? 1.0f / 9.0f : 0.0f, map[y * w + x], 1e-6f) << x << "," << y;
        }
    }
}

// Values outside the map count as 0, so a full map darkens only at its edges.
TEST(CoverageBlur, FullMapFadesOnlyAlongAllFourBorders) {
    const int w = 24, h = 17;
    std::vector<float> map(w * h, 1.0f);
    coverage_blur(map.data(), w, h, 2.0f);
    // Widths 3, 3, 5 reach 1 + 1 + 2 = 4 pixels in from each edge.
    for (int y = 4; y < h - 4; y++) {
        for (int x = 4; x < w - 4; x++) EXPECT_NEAR(1.0f, map[y * w + x], 1e-5f) << x << "," << y;
    }
    for (int x = 0; x < w; x++) {
        EXPECT_LT(map[x], 0.99f) << "top " << x;
        EXPECT_LT(map[(h - 1) * w + x], 0.99f) << "bottom " << x;
    }
    for (int y = 0; y < h; y++) {
        EXPECT_LT(map[y * w], 0.99f) << "left " << y;
        EXPECT_LT(map[y * w + w - 1], 0.99f) << "right " << y;
    }
}

TEST(CoverageBlur, SmallSigmasAndEmptyMapsChangeNothing) {
    const int w = 7, h = 5;
    std::vector<float> original(w * h);
    for (int i = 0; i < w * h; i++) original[i] = (float)((i * 37) % 11) / 10.0f;
    for (float sigma : {0.29f, 0.5f, 0.0f, -3.0f, NAN}) {
        std::vector<float> map = original;
        coverage_blur(map.data(), w, h, sigma);
        EXPECT_EQ(0, memcmp(original.data(), map.data(), map.size() * sizeof(float)))
            << "sigma " << sigma;
    }
    coverage_blur(nullptr, 0, 0, 2.0f);
    coverage_blur(nullptr, 0, 5, 2.0f);
}

TEST(BoxBlurLine, EndsFadeAndStrideReadsAColumn) {
    // A column of a 3-wide map: every third value, starting at the first.
    const float src[] = {1, 9, 9, 1, 9, 9, 1, 9, 9, 1, 9, 9, 1};
    float out[5];
    box_blur_line(src, 3, out, 5, 1);
    const float third = 1.0f / 3.0f;
    EXPECT_FLOAT_EQ(2.0f * third, out[0]);
    EXPECT_FLOAT_EQ(1.0f, out[2]);
    EXPECT_FLOAT_EQ(2.0f * third, out[4]);
    // A radius wider than the line sees the whole line everywhere.
    box_blur_line(src, 3, out, 5, 10);
    for (float v : out) EXPECT_FLOAT_EQ(5.0f / 21.0f, v);
}

// A float running sum would swallow the small values beside 2^24 and, after
// subtracting it again, leave 0 where the line holds 1s.
TEST(BoxBlurLine, RunningSumKeepsSmallValuesBesideHugeOnes) {
    const float src[] = {16777216.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float out[6];
    box_blur_line(src, 1, out, 6, 1);
    const float f = 1.0f / 3.0f;
    EXPECT_EQ((float)(3.0 * f), out[3]);
    EXPECT_EQ((float)(3.0 * f), out[4]);
    EXPECT_EQ((float)(2.0 * f), out[5]);
}

// With a negative radius the subtracted index j - r runs past the end; the
// line must still be read only inside its count values (AddressSanitizer
// watches the heap copy).
TEST(BoxBlurLine, NegativeRadiusReadsNothingPastTheLine) {
    std::vector<float> src = {0.5f, 0.25f, 1.0f};
    std::vector<float> out(3, 7.0f);
    box_blur_line(src.data(), 1, out.data(), 3, -1);
    EXPECT_EQ(0.0f, out[0]);
    for (float v : out) EXPECT_TRUE(isfinite(v));
    box_blur_line(src.data(), 1, out.data(), 0, 1);  // writes nothing
    EXPECT_TRUE(isfinite(out[0]));
}

TEST(FloatImageTint, CoverageTimesAlphaDecidesTheBlend) {
    const ColorF ink = {0.8f, 0.4f, 0.2f, 0.5f};
    const ColorF solid = {0.8f, 0.4f, 0.2f, 1.0f};
    struct Case {
        const char* what;
        float coverage;
        ColorF color;
        float old[4];
        float expected[4];
    };
    const Case cases[] = {
        {"half alpha over transparent", 1.0f, ink, {0, 0, 0, 0}, {0.4f, 0.2f, 0.1f, 0.5f}},
        {"k above 1 is opaque colour", 3.0f, ink, {0.1f, 0.1f, 0.1f, 0.3f}, {0.8f, 0.4f, 0.2f, 1}},
        {"zero coverage keeps pixel",
         0.0f,
         solid,
         {0.1f, 0.2f, 0.3f, 0.4f},
         {0.1f, 0.2f, 0.3f, 0.4f}},
        {"negative coverage keeps pixel",
         -1.0f,
         solid,
         {0.1f, 0.2f, 0.3f, 0.4f},
         {0.1f, 0.2f, 0.3f, 0.4f}},
        {"source over opaque blue", 0.5f, solid, {0, 0, 1, 1}, {0.4f, 0.2f, 0.6f, 1.0f}},
    };
    for (const Case& c : cases) {
        float pixels[4];
        memcpy(pixels, c.old, sizeof pixels);
        FloatImage image = {1, 1, pixels};
        float_image_tint(&image, &c.coverage, &c.color);
        for (int ch = 0; ch < 4; ch++) EXPECT_FLOAT_EQ(c.expected[ch], pixels[ch]) << c.what;
    }
}

// Every pixel uses its own coverage value and its own four floats.
TEST(FloatImageTint, EachPixelUsesItsOwnCoverage) {
    const ColorF white = {1, 1, 1, 1};
    const float coverage[6] = {0, 0.25f, 0.5f, 0.75f, 1, 0};
    std::vector<float> pixels(6 * 4, 0.0f);
    FloatImage image = {3, 2, pixels.data()};
    float_image_tint(&image, coverage, &white);
    for (int i = 0; i < 6; i++) {
        for (int ch = 0; ch < 4; ch++) EXPECT_FLOAT_EQ(coverage[i], pixels[i * 4 + ch]) << i;
    }
}
