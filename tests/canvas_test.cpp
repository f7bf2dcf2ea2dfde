// The canvas: the one compositing rule and its quantise step, the fills, the
// area-covered rectangle and its clipping, dashes, the distance-covered
// quadratic stroke, the two-circle gradient and the upload with its integer
// un-premultiply (on a real SDL software renderer).
#include "draw/canvas.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "draw/canvas_lanes.h"
#include "reference_painter.h"

namespace {

// A zero-filled canvas that owns its pixels.
struct TestCanvas {
    Canvas canvas;
    std::vector<uint8_t> bytes;
    TestCanvas(int w, int h) : bytes((size_t)w * h * 4, 0) { canvas = Canvas{w, h, bytes.data()}; }
    const uint8_t* at(int x, int y) const { return &bytes[((size_t)y * canvas.width + x) * 4]; }
    int alpha(int x, int y) const { return at(x, y)[3]; }
};

const ColorF WHITE = {1.0f, 1.0f, 1.0f, 1.0f};

// The compositing rule written out once more, independently, for checking
// single pixels of shapes against an independently computed coverage.
int expected_alpha_on_empty(double k) {
    float kf = (float)k;
    if (!(kf > 0.0f)) return 0;
    if (kf > 1.0f) kf = 1.0f;
    float v = (0.0f * (1.0f - kf) + kf) * 255.0f + 0.5f;
    return v >= 255.0f ? 255 : (int)v;
}

TEST(CanvasBlend, CompositingAndQuantiseCases) {
    struct Case {
        uint8_t before[4];
        float k, r, g, b;
        uint8_t after[4];
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        // before                k      r     g      b     after                 why
        {{0, 0, 0, 0},          1.0f,  0.5f, 0.2f,  1.0f, {128, 51, 255, 255},  "opaque: s*255 rounded half up"},
        {{0, 0, 0, 0},          0.5f,  1.0f, 0.0f,  0.0f, {128, 0, 0, 128},     "half coverage on empty"},
        {{255, 255, 255, 255},  0.25f, 0.0f, 0.0f,  0.0f, {191, 191, 191, 255}, "0.75*255+0.5 truncates"},
        {{10, 20, 30, 40},      0.0f,  1.0f, 1.0f,  1.0f, {10, 20, 30, 40},     "k = 0 leaves the pixel"},
        {{10, 20, 30, 40},     -3.0f,  1.0f, 1.0f,  1.0f, {10, 20, 30, 40},     "negative k leaves it"},
        {{10, 20, 30, 40},      NAN,   1.0f, 1.0f,  1.0f, {10, 20, 30, 40},     "NaN k leaves it"},
        {{10, 20, 30, 40},      7.0f,  0.0f, 1.0f,  0.0f, {0, 255, 0, 255},     "k above 1 is 1"},
        {{0, 0, 0, 0},          1.0f,  2.0f, -1.0f, NAN,  {255, 0, 0, 255},     "out-of-range colour clamps"},
        {{100, 100, 100, 200},  0.5f,  1.0f, 0.0f,  0.0f, {178, 50, 50, 228},   "over a premultiplied pixel"},
    };
    // clang-format on
    for (const Case& c : cases) {
        uint8_t p[4];
        memcpy(p, c.before, 4);
        canvas_blend_pixel(p, c.k, c.r, c.g, c.b);
        for (int i = 0; i < 4; i++) EXPECT_EQ(p[i], c.after[i]) << c.why << " channel " << i;
    }
}

TEST(CanvasFill, OpaqueExactZeroAlphaNothingAndAlphaAboveOneIsOne) {
    for (int n : {0, 1, 127, 128, 200, 254, 255}) {
        TestCanvas t(3, 2);
        ColorF c = {(float)n / 255.0f, 0.5f, 0.0f, 1.0f};
        canvas_fill(&t.canvas, &c);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) {
                EXPECT_EQ(t.at(x, y)[0], n);
                EXPECT_EQ(t.at(x, y)[1], 128);  // 127.5 rounds half up
                EXPECT_EQ(t.at(x, y)[3], 255);
            }
    }
    TestCanvas zero(2, 2), one(2, 2), two(2, 2);
    ColorF c = {0.3f, 0.6f, 0.9f, 0.0f};
    canvas_fill(&zero.canvas, &c);
    EXPECT_EQ(zero.bytes, std::vector<uint8_t>(16, 0));
    c.a = 1.0f;
    canvas_fill(&one.canvas, &c);
    c.a = 2.0f;
    canvas_fill(&two.canvas, &c);
    EXPECT_EQ(one.bytes, two.bytes);
}

TEST(CanvasFill, MaskPaintsOnlyPositiveValuesTimesAlpha) {
    TestCanvas t(5, 1);
    const float mask[5] = {-1.0f, 0.0f, NAN, 0.5f, 1.0f};
    ColorF c = WHITE;
    c.a = 0.5f;
    canvas_fill_mask(&t.canvas, mask, &c);
    EXPECT_EQ(t.alpha(0, 0), 0);
    EXPECT_EQ(t.alpha(1, 0), 0);
    EXPECT_EQ(t.alpha(2, 0), 0);
    EXPECT_EQ(t.alpha(3, 0), 64);   // 0.25 * 255 + 0.5 = 64.25
    EXPECT_EQ(t.alpha(4, 0), 128);  // 0.5
}

TEST(CanvasRect, HalfPixelEdgesShareCoverage) {
    TestCanvas t(4, 2);
    canvas_fill_rect(&t.canvas, 1.0, 0.5, 0.0, 1.0, 2.0, &WHITE);
    for (int y = 0; y < 2; y++) {
        EXPECT_EQ(t.alpha(0, y), 128);
        EXPECT_EQ(t.alpha(1, y), 128);
        EXPECT_EQ(t.alpha(2, y), 0);
        EXPECT_EQ(t.alpha(3, y), 0);
    }
    // Both edges fractional: a quarter pixel each way at scale 2.
    TestCanvas s(3, 3);
    canvas_fill_rect(&s.canvas, 2.0, 0.125, 0.125, 1.0, 1.0, &WHITE);
    EXPECT_EQ(s.alpha(0, 0), expected_alpha_on_empty(0.75 * 0.75));
    EXPECT_EQ(s.alpha(1, 1), 255);
    EXPECT_EQ(s.alpha(2, 1), expected_alpha_on_empty(0.25));
    EXPECT_EQ(s.alpha(2, 2), expected_alpha_on_empty(0.25 * 0.25));
}

TEST(CanvasRect, ClipsAtTheEdgesWithoutWrappingIntoOtherRows) {
    TestCanvas t(4, 3);
    canvas_fill_rect(&t.canvas, 1.0, -2.0, 1.0, 4.0, 1.0, &WHITE);   // x -2..2, row 1
    canvas_fill_rect(&t.canvas, 1.0, 3.0, 1.0, 100.0, 1.0, &WHITE);  // x 3..103, row 1
    for (int x = 0; x < 4; x++) {
        EXPECT_EQ(t.alpha(x, 0), 0) << x;
        EXPECT_EQ(t.alpha(x, 1), x == 2 ? 0 : 255) << x;
        EXPECT_EQ(t.alpha(x, 2), 0) << x;
    }
}

TEST(CanvasRect, ExtremeCoordinatesPaintTheCoveredPartOrNothing) {
    struct Case {
        double x, y, w, h;
        int painted;  // every pixel (1) or none (0)
    };
    const double inf = INFINITY;
    const Case cases[] = {
        {-inf, -inf, inf, inf, 0},  // -inf + inf is NaN
        {-1e300, -1e300, 2e300, 2e300, 1}, {-1e18, 0.0, 4e18, 3.0, 1}, {1e18, 0.0, 5.0, 3.0, 0},
        {NAN, 0.0, 5.0, 5.0, 0},           {0.0, 0.0, 0.0, 3.0, 0},  // zero width
        {0.0, 0.0, -3.0, 3.0, 0},          {0.0, 2e9, 3.0, 3.0, 0},
    };
    for (const Case& c : cases) {
        TestCanvas t(3, 3);
        canvas_fill_rect(&t.canvas, 1.0, c.x, c.y, c.w, c.h, &WHITE);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 3; x++)
                EXPECT_EQ(t.alpha(x, y), c.painted ? 255 : 0) << c.x << " " << c.w;
    }
}

TEST(CanvasDashes, DashesAndGapsAndTheLastDashCut) {
    TestCanvas t(12, 1);
    canvas_dashed_hline(&t.canvas, 1.0, 0.5, 1.0, 0.0, 10.0, 2.0, 6.0, &WHITE);
    const int want[12] = {255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0};
    for (int x = 0; x < 12; x++) EXPECT_EQ(t.alpha(x, 0), want[x]) << x;

    TestCanvas cut(12, 1);
    canvas_dashed_hline(&cut.canvas, 1.0, 0.5, 1.0, 0.0, 9.0, 2.0, 6.0, &WHITE);
    EXPECT_EQ(cut.alpha(8, 0), 255);
    EXPECT_EQ(cut.alpha(9, 0), 0);
}

TEST(CanvasDashes, NonPositivePeriodOrFarStartReturnsInsteadOfLoopingForever) {
    TestCanvas t(8, 1);
    canvas_dashed_hline(&t.canvas, 1.0, 0.5, 1.0, 0.0, 10.0, 0.0, 0.0, &WHITE);
    canvas_dashed_hline(&t.canvas, 1.0, 0.5, 1.0, 0.0, 10.0, 2.0, -5.0, &WHITE);
    canvas_dashed_hline(&t.canvas, 1.0, 0.5, 1.0, 0.0, 10.0, NAN, 1.0, &WHITE);
    EXPECT_EQ(t.bytes, std::vector<uint8_t>(32, 0));
    // Starts and ends far outside the canvas still paint the dashes inside.
    canvas_dashed_hline(&t.canvas, 1.0, 0.5, 1.0, -8e15, 1e300, 2.0, 6.0, &WHITE);
    int painted = 0;
    for (int x = 0; x < 8; x++) painted += t.alpha(x, 0) > 0;
    EXPECT_GE(painted, 2);
    EXPECT_LE(painted, 3);
}

// A straight horizontal stroke through pixel centres on row 5 of an 11-row
// canvas; column 5 is far from both ends, so its distances are exact.
int stroke_alpha_at_row(double width, int row) {
    TestCanvas t(11, 11);
    canvas_stroke_quad(&t.canvas, 1.0, -20.0, 5.5, 5.0, 5.5, 30.0, 5.5, width, &WHITE);
    return t.alpha(5, row);
}

TEST(CanvasStroke, DistanceCoverageAndCutOff) {
    struct Case {
        double width;
        int row;  // distance |row - 5|
        double k;
        const char* why;
    };
    const Case cases[] = {
        {1.0, 5, 1.0, "on the line"},
        {1.0, 4, 0.0, "distance hw + 0.5 gets nothing"},
        {0.5, 5, 0.5, "thin line: one pixel wide at half alpha"},
        {0.5, 4, 0.0, "thin line still cut at 1"},
        {3.0, 4, 1.0, "distance hw - 0.5 is full"},
        {3.0, 3, 0.0, "distance hw + 0.5 gets nothing"},
        {2.0, 4, 0.5, "half way"},
        {0.25, 5, 0.25, "af = lw"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stroke_alpha_at_row(c.width, c.row), expected_alpha_on_empty(c.k)) << c.why;
    }
}

TEST(CanvasStroke, CurveFollowsTheControlPointAndDegenerateCurvesAreDots) {
    // A symmetric arch from (1, 9) over control (5, -7) to (9, 9): the apex,
    // at t = 1/2, is (5, 1), so the pixel (4..5, 0..1) around it is hit.
    TestCanvas t(11, 11);
    canvas_stroke_quad(&t.canvas, 1.0, 1.0, 9.0, 5.0, -7.0, 9.0, 9.0, 1.0, &WHITE);
    EXPECT_GT(t.alpha(5, 0) + t.alpha(4, 0) + t.alpha(5, 1) + t.alpha(4, 1), 0);
    EXPECT_EQ(t.alpha(5, 5), 0);  // the chord is not drawn

    // All points equal: every segment has zero length, distance is to the point.
    TestCanvas d(5, 5);
    canvas_stroke_quad(&d.canvas, 1.0, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 1.0, &WHITE);
    EXPECT_EQ(d.alpha(2, 2), 255);
    EXPECT_EQ(d.alpha(1, 2), 0);

    // Points off in the far distance or NaN: nothing written, nothing outside.
    TestCanvas far(3, 3);
    canvas_stroke_quad(&far.canvas, 1.0, 1e300, 1e300, -1e300, 0.0, INFINITY, NAN, 5.0, &WHITE);
    canvas_stroke_quad(&far.canvas, 1.0, 5e9, 5e9, 5e9, 5e9, 5e9, 5e9, 5.0, &WHITE);
    EXPECT_EQ(far.bytes, std::vector<uint8_t>(36, 0));
}

// Gradient test colours: red carries t (0 at the first stop, 1 at the last).
const double TWO_OFFSETS[2] = {0.0, 1.0};
const ColorF RAMP[2] = {{0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}};

int red_for_t(double t) {
    float v = (float)t * 255.0f + 0.5f;
    return v >= 255.0f ? 255 : v <= 0.0f ? 0 : (int)v;
}

TEST(CanvasGradient, ConcentricFromAPointGivesDistanceOverRadius) {
    TestCanvas t(24, 24);
    canvas_radial_gradient(&t.canvas, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 10.0, 2, TWO_OFFSETS, RAMP);
    for (int y = 0; y < 24; y += 3)
        for (int x = 0; x < 24; x += 3) {
            double d = sqrt((x + 0.5) * (x + 0.5) + (y + 0.5) * (y + 0.5));
            double t_px = d / 10.0;
            EXPECT_EQ(t.at(x, y)[0], red_for_t(t_px < 1.0 ? t_px : 1.0)) << x << "," << y;
            EXPECT_EQ(t.alpha(x, y), 255);  // pad: beyond r1 the last colour
        }
}

TEST(CanvasGradient, PadUsesEndColoursOutsideTheOffsets) {
    const double offsets[2] = {0.25, 0.75};
    const ColorF colors[2] = {{0.2f, 0.0f, 0.0f, 1.0f}, {0.8f, 0.0f, 0.0f, 1.0f}};
    TestCanvas t(40, 1);
    canvas_radial_gradient(&t.canvas, 1.0, 0.0, 0.5, 0.0, 0.0, 0.5, 20.0, 2, offsets, colors);
    EXPECT_EQ(t.at(0, 0)[0], 51);    // t = 0.025 < 0.25: first colour
    EXPECT_EQ(t.at(4, 0)[0], 51);    // t = 0.225
    EXPECT_EQ(t.at(39, 0)[0], 204);  // t = 1.975 > 0.75: last colour
    EXPECT_EQ(t.at(16, 0)[0], 204);  // t = 0.825
    // Between: 0.2 + 0.6 * (t - 0.25) / 0.5 with t = 10.5 / 20.
    EXPECT_EQ(t.at(10, 0)[0], red_for_t(0.2 + 0.6 * (0.525 - 0.25) / 0.5));
}

TEST(CanvasGradient, IdenticalCirclesPaintNothing) {
    TestCanvas t(6, 6);
    canvas_radial_gradient(&t.canvas, 1.0, 3.0, 3.0, 2.0, 3.0, 3.0, 2.0, 2, TWO_OFFSETS, RAMP);
    EXPECT_EQ(t.bytes, std::vector<uint8_t>(6 * 6 * 4, 0));
}

TEST(CanvasGradient, LinearCaseSolvesTheLineAndSkipsNegativeRadius) {
    // dx = 3, dy = 4, dr = 5: qa = 0, so t = qc / (2 qb) with r0 = 0.
    TestCanvas t(12, 12);
    canvas_radial_gradient(&t.canvas, 1.0, 0.0, 0.0, 0.0, 3.0, 4.0, 5.0, 2, TWO_OFFSETS, RAMP);
    for (int y = 0; y < 12; y += 2)
        for (int x = 0; x < 12; x += 2) {
            double px = x + 0.5, py = y + 0.5;
            double tt = (px * px + py * py) / (2.0 * (3.0 * px + 4.0 * py));
            EXPECT_EQ(t.at(x, y)[0], red_for_t(tt > 1.0 ? 1.0 : tt)) << x << "," << y;
        }
    // Seen from a centre right of and below the canvas, qb < 0, so t < 0 and
    // the circle's radius would be negative: nothing is painted.
    TestCanvas s(4, 4);
    canvas_radial_gradient(&s.canvas, 1.0, 10.0, 10.0, 0.0, 13.0, 14.0, 5.0, 2, TWO_OFFSETS, RAMP);
    EXPECT_EQ(s.bytes, std::vector<uint8_t>(64, 0));
}

TEST(CanvasGradient, FadingBlotchStaysInsideItsCircle) {
    // Last stop transparent, concentric: the blotch shape of the parchment.
    const double offsets[3] = {0.0, 0.5, 1.0};
    const ColorF colors[3] = {{1, 1, 1, 1.0f}, {1, 1, 1, 0.5f}, {1, 1, 1, 0.0f}};
    TestCanvas t(20, 20);
    canvas_radial_gradient(&t.canvas, 2.0, 5.0, 5.0, 0.0, 5.0, 5.0, 3.0, 3, offsets, colors);
    // Centre pixel: t = sqrt(0.5) / 6, half way to the 0.5 stop the alpha is 1 - t.
    EXPECT_EQ(t.alpha(10, 10), expected_alpha_on_empty(1.0 - sqrt(0.5) / 6.0));
    EXPECT_EQ(t.alpha(10, 16), 0);  // 6.5 pixels from the centre, radius 6
    EXPECT_EQ(t.alpha(3, 10), 0);
    // A huge circle partly off the canvas is cut, not wrapped.
    TestCanvas h(4, 4);
    canvas_radial_gradient(&h.canvas, 1.0, 1e12, 2.0, 0.0, 1e12, 2.0, 2e12, 3, offsets, colors);
    canvas_radial_gradient(&h.canvas, 1.0, NAN, 2.0, 0.0, NAN, 2.0, 3.0, 3, offsets, colors);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) EXPECT_GT(h.alpha(x, y), 0);
}

// ---- lanes, bands and threads ------------------------------------------------
// The fill and the gradient run four pixels at a time, and painted lists run
// in bands of rows over threads; each must give the one-pixel rule's bytes.

// A canvas whose bytes run through every value in every channel.
TestCanvas patterned(int w, int h) {
    TestCanvas t(w, h);
    for (size_t i = 0; i < t.bytes.size(); i += 4) {
        const size_t p = i / 4;
        t.bytes[i + 0] = (uint8_t)p;
        t.bytes[i + 1] = (uint8_t)(p * 7 + 3);
        t.bytes[i + 2] = (uint8_t)(p * 13 + 5);
        t.bytes[i + 3] = (uint8_t)(255 - p);
    }
    return t;
}

TEST(CanvasLanes, FourPixelFillMatchesTheOnePixelRuleForEveryByte) {
    const ColorF colors[] = {
        {0.3f, 0.6f, 0.9f, 0.37f},  {0.3f, 0.6f, 0.9f, 1.0f}, {1.0f, 0.0f, 0.5f, 2.0f},
        {0.5f, 0.5f, 0.5f, 1e-9f}, {NAN, 0.2f, 0.2f, 0.5f},  {0.1f, 0.2f, 0.3f, 0.999f},
    };
    for (const ColorF& color : colors) {
        // 259 pixels: 64 groups of four and three left over.
        TestCanvas lanes = patterned(259, 1);
        TestCanvas single = patterned(259, 1);
        canvas_fill(&lanes.canvas, &color);
        for (int x = 0; x < 259; x++)
            canvas_blend_pixel(&single.bytes[(size_t)x * 4], color.a, color.r, color.g, color.b);
        EXPECT_EQ(lanes.bytes, single.bytes) << "alpha " << color.a;
    }
}

// The independent painter's gradient over a patterned canvas.
TestCanvas gradient_one_by_one(int w, int h, double s, double x0, double y0, double r0, double x1,
                               double y1, double r1, int n, const double* off, const ColorF* col) {
    TestCanvas t = patterned(w, h);
    RefCanvas ref(w, h);
    ref.px = t.bytes;
    ref_gradient(ref, s, x0, y0, r0, x1, y1, r1, n, off, col);
    t.bytes = ref.px;
    t.canvas.pixels = t.bytes.data();
    return t;
}

TEST(CanvasLanes, GradientLanesMatchThePixelByPixelRule) {
    const double off2[2] = {0.0, 1.0}, off3[3] = {0.0, 0.6, 1.0}, halves[3] = {0.0, 0.5, 1.0};
    const double off4[4] = {0.1, 0.3, 0.35, 0.9}, off5[5] = {0.0, 0.2, 0.4, 0.7, 1.0};
    const double flat[3] = {0.0, 0.5, 0.5};
    const ColorF c5[5] = {{0.9f, 0.1f, 0.2f, 0.8f},
                          {0.2f, 0.8f, 0.3f, 0.4f},
                          {0.5f, 0.5f, 0.9f, 0.6f},
                          {0.1f, 0.3f, 0.2f, 0.2f},
                          {0.7f, 0.7f, 0.7f, 0.0f}};
    const ColorF fade[3] = {{0.6f, 0.5f, 0.4f, 0.06f}, {0.6f, 0.5f, 0.4f, 0.03f},
                            {0.6f, 0.5f, 0.4f, 0.0f}};
    struct Case {
        const char* what;
        double scale, x0, y0, r0, x1, y1, r1;
        int n;
        const double* offsets;
        const ColorF* colors;
    };
    const Case cases[] = {
        {"vignette-like, two stops", 1.0, 11.5, 4.5, 2.0, 11.5, 4.5, 15.0, 2, off2, c5},
        {"ground, centres apart", 1.0, 11.0, 3.6, 1.0, 11.0, 4.5, 18.0, 3, off3, c5},
        {"blotch, power-of-two widths", 1.0, 7.3, 5.1, 0.0, 7.3, 5.1, 9.0, 3, halves, fade},
        {"blotch at scale 0.4", 0.4, 20.0, 9.0, 0.0, 20.0, 9.0, 30.0, 3, halves, fade},
        {"four stops", 1.3, 3.0, 2.0, 1.0, 9.0, 5.0, 12.0, 4, off4, c5},
        {"inner circle outside (qa > 0)", 1.0, 2.0, 4.0, 1.0, 20.0, 4.0, 3.0, 2, off2, c5},
        {"shrinking circles (lower root)", 1.0, 10.0, 4.0, 8.0, 14.0, 4.0, 1.0, 3, off3, c5},
        {"five stops, pixel by pixel", 1.0, 5.0, 5.0, 0.0, 15.0, 3.0, 14.0, 5, off5, c5},
        {"equal offsets", 1.0, 8.0, 4.0, 0.0, 8.0, 4.0, 10.0, 3, flat, c5},
        {"linear case", 1.0, 0.0, 0.0, 0.0, 3.0, 4.0, 5.0, 2, off2, c5},
    };
    for (const Case& c : cases) {
        // 23 columns: five groups of four and three left over in every row.
        TestCanvas lanes = patterned(23, 9);
        canvas_radial_gradient(&lanes.canvas, c.scale, c.x0, c.y0, c.r0, c.x1, c.y1, c.r1, c.n,
                               c.offsets, c.colors);
        const TestCanvas single = gradient_one_by_one(23, 9, c.scale, c.x0, c.y0, c.r0, c.x1, c.y1,
                                                      c.r1, c.n, c.offsets, c.colors);
        EXPECT_EQ(lanes.bytes, single.bytes) << c.what;
        EXPECT_NE(lanes.bytes, patterned(23, 9).bytes) << c.what << " painted nothing";

        // Both builds of the four-pixel code by hand (the program picks one
        // by processor), each row's first 20 pixels against the rule.
        // The lanes take what the program gives them: up to LANE_STOPS_MAX
        // stops and a quadratic (the degenerate linear case runs pixel by
        // pixel).
        const double s = c.scale;
        Gradient g = {c.x0 * s, c.y0 * s, c.r0 * s, c.x1 * s - c.x0 * s, c.y1 * s - c.y0 * s,
                      c.r1 * s - c.r0 * s, 0.0, c.n, c.offsets, c.colors};
        g.qa = g.dx * g.dx + g.dy * g.dy - g.dr * g.dr;
        if (c.n > LANE_STOPS_MAX || fabs(g.qa) < 1e-9) continue;
        GradientLanes numbers;
        gradient_lanes_make(&g, &numbers);
        for (int avx2 = 0; avx2 < 2; avx2++) {
            if (avx2 && !__builtin_cpu_supports("avx2")) continue;
            TestCanvas spans = patterned(23, 9);
            for (int y = 0; y < 9; y++) {
                uint8_t* row = &spans.bytes[(size_t)y * 23 * 4];
                const double py = y + 0.5 - g.y0;
                const int32_t end = avx2 ? gradient_span_avx2(&g, &numbers, row, 0, 23, py)
                                         : gradient_span_sse2(&g, &numbers, row, 0, 23, py);
                ASSERT_EQ(end, 20);
                EXPECT_EQ(memcmp(row, &single.bytes[(size_t)y * 23 * 4], 20 * 4), 0)
                    << c.what << (avx2 ? " AVX2" : " SSE2") << " row " << y;
            }
        }
    }
}

TEST(CanvasLanes, StrokeLanesOfBothBuildsMatchTheOnePixelRule) {
    // The independent painter is the reference, for canvas_stroke_quad
    // (lanes where the processor has them, the one-pixel rule for each
    // row's last pixels) and for both builds of the lanes, which paint
    // whole groups by hand here. Cases: a
    // thick bend, a thin faint fibre, a curve folded back on itself (zero
    // length segments) and one that leaves the canvas.
    struct Case {
        double scale, x0, y0, cx, cy, x1, y1, width;
    };
    const Case cases[] = {{1.0, 1.0, 2.0, 12.0, 14.0, 21.0, 3.0, 2.5},
                          {1.0, 0.5, 4.2, 10.0, 7.1, 22.0, 5.0, 0.45},
                          {2.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 1.0},
                          {0.4, -10.0, 5.0, 30.0, 40.0, 90.0, -7.0, 3.0}};
    const ColorF ink = {0.3f, 0.25f, 0.2f, 0.6f};
    for (const Case& c : cases) {
        TestCanvas direct = patterned(23, 13);
        canvas_stroke_quad(&direct.canvas, c.scale, c.x0, c.y0, c.cx, c.cy, c.x1, c.y1, c.width,
                           &ink);
        RefCanvas ref(23, 13);
        ref.px = patterned(23, 13).bytes;
        ref_stroke(ref, c.scale, c.x0, c.y0, c.cx, c.cy, c.x1, c.y1, c.width, ink);
        EXPECT_EQ(direct.bytes, ref.px) << c.x0 << "," << c.y0;
        Stroke st;
        for (int i = 0; i <= STROKE_SEGMENTS; i++) {
            const double t = (double)i / STROKE_SEGMENTS, s = c.scale;
            st.px[i] = (1.0 - t) * (1.0 - t) * (c.x0 * s) + 2.0 * (1.0 - t) * t * (c.cx * s) +
                       t * t * (c.x1 * s);
            st.py[i] = (1.0 - t) * (1.0 - t) * (c.y0 * s) + 2.0 * (1.0 - t) * t * (c.cy * s) +
                       t * t * (c.y1 * s);
        }
        for (int i = 0; i < STROKE_SEGMENTS; i++) {
            st.sx[i] = st.px[i + 1] - st.px[i];
            st.sy[i] = st.py[i + 1] - st.py[i];
            st.len2[i] = st.sx[i] * st.sx[i] + st.sy[i] * st.sy[i];
        }
        const double lw = c.scale * c.width;
        st.hw = lw < 1.0 ? 0.5 : lw * 0.5;
        st.af = lw < 1.0 ? lw : 1.0;
        st.color = ink;
        for (int avx2 = 0; avx2 < 2; avx2++) {
            if (avx2 && !__builtin_cpu_supports("avx2")) continue;
            TestCanvas spans = patterned(23, 13);
            for (int y = 0; y < 13; y++) {
                uint8_t* row = &spans.bytes[(size_t)y * 23 * 4];
                const int32_t end = avx2 ? stroke_span_avx2(&st, row, 0, 23, y + 0.5)
                                         : stroke_span_sse2(&st, row, 0, 23, y + 0.5);
                ASSERT_EQ(end, 20);
                EXPECT_EQ(memcmp(row, &ref.px[(size_t)y * 23 * 4], 20 * 4), 0)
                    << c.x0 << "," << c.y0 << (avx2 ? " AVX2" : " SSE2") << " row " << y;
            }
        }
        EXPECT_NE(direct.bytes, patterned(23, 13).bytes);
    }
}

TEST(CanvasOps, BandsOverThreadsPaintLikeOneCallAfterAnother) {
    // 53 rows: bands of 16, the last one short; shapes cross band edges.
    const double offsets[3] = {0.0, 0.5, 1.0};
    const ColorF stops[3] = {{0.9f, 0.8f, 0.7f, 0.3f}, {0.9f, 0.8f, 0.7f, 0.1f},
                             {0.9f, 0.8f, 0.7f, 0.0f}};
    const ColorF ink = {0.3f, 0.2f, 0.1f, 0.4f}, ground = {0.9f, 0.9f, 0.8f, 1.0f};
    std::vector<CanvasOp> ops = {
        canvas_op_fill(&ground),
        canvas_op_radial_gradient(1.0, 30.0, 26.0, 0.0, 30.0, 26.0, 24.0, 3, offsets, stops),
        canvas_op_stroke_quad(1.0, 2.0, 10.0, 20.0, 40.0, 50.0, 17.0, 2.5, &ink),
        canvas_op_stroke_quad(1.0, 5.0, 47.5, 9.0, 49.0, 30.0, 48.0, 0.5, &ink),
        canvas_op_fill_rect(1.0, 10.3, 14.6, 20.2, 4.1, &ink),
        canvas_op_dashed_hline(1.0, 32.5, 1.0, 0.0, 61.0, 2.0, 6.0, &ink),
        canvas_op_radial_gradient(1.0, 5.0, 50.0, 0.0, 5.0, 50.0, 12.0, 3, offsets, stops),
    };
    TestCanvas direct(61, 53);
    canvas_fill(&direct.canvas, &ground);
    canvas_radial_gradient(&direct.canvas, 1.0, 30.0, 26.0, 0.0, 30.0, 26.0, 24.0, 3, offsets,
                           stops);
    canvas_stroke_quad(&direct.canvas, 1.0, 2.0, 10.0, 20.0, 40.0, 50.0, 17.0, 2.5, &ink);
    canvas_stroke_quad(&direct.canvas, 1.0, 5.0, 47.5, 9.0, 49.0, 30.0, 48.0, 0.5, &ink);
    canvas_fill_rect(&direct.canvas, 1.0, 10.3, 14.6, 20.2, 4.1, &ink);
    canvas_dashed_hline(&direct.canvas, 1.0, 32.5, 1.0, 0.0, 61.0, 2.0, 6.0, &ink);
    canvas_radial_gradient(&direct.canvas, 1.0, 5.0, 50.0, 0.0, 5.0, 50.0, 12.0, 3, offsets,
                           stops);
    for (int threads : {1, 3, 16, 0}) {
        TestCanvas banded(61, 53);
        canvas_paint_ops(&banded.canvas, ops.data(), (int32_t)ops.size(), threads);
        EXPECT_EQ(banded.bytes, direct.bytes) << threads << " threads";
    }
}

class CanvasTexture : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(0), 0);
        surface = SDL_CreateRGBSurfaceWithFormat(0, 4, 1, 32, SDL_PIXELFORMAT_ABGR8888);
        ASSERT_NE(surface, nullptr);
        renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(renderer, nullptr);
    }
    void TearDown() override {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
        SDL_Quit();
    }
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
};

TEST_F(CanvasTexture, UnpremultipliesWithIntegersAndUploadsStraightPixels) {
    TestCanvas t(4, 1);
    const uint8_t before[16] = {64, 0, 0, 128, 10, 20, 30, 0, 200, 99, 1, 100, 7, 8, 9, 255};
    const uint8_t after[16] = {128, 0, 0, 128, 10, 20, 30, 0, 255, 252, 3, 100, 7, 8, 9, 255};
    memcpy(t.bytes.data(), before, 16);
    SDL_Texture* texture = canvas_to_texture(renderer, &t.canvas, SDL_BLENDMODE_NONE);
    ASSERT_NE(texture, nullptr);
    for (int i = 0; i < 16; i++) EXPECT_EQ(t.bytes[i], after[i]) << i;

    SDL_BlendMode mode;
    SDL_ScaleMode scale_mode;
    EXPECT_EQ(SDL_GetTextureBlendMode(texture, &mode), 0);
    EXPECT_EQ(mode, SDL_BLENDMODE_NONE);
    EXPECT_EQ(SDL_GetTextureScaleMode(texture, &scale_mode), 0);
    EXPECT_EQ(scale_mode, SDL_ScaleModeNearest);

    // With blending off the copy lands byte for byte in the R, G, B, A surface.
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    EXPECT_EQ(memcmp(surface->pixels, after, 16), 0);
    SDL_DestroyTexture(texture);

    TestCanvas b(1, 1);
    SDL_Texture* blended = canvas_to_texture(renderer, &b.canvas, SDL_BLENDMODE_BLEND);
    ASSERT_NE(blended, nullptr);
    EXPECT_EQ(SDL_GetTextureBlendMode(blended, &mode), 0);
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
    SDL_DestroyTexture(blended);
}

TEST_F(CanvasTexture, FailedTextureReturnsNullAfterUnpremultiplying) {
    TestCanvas t(1, 1);
    const uint8_t before[4] = {64, 0, 0, 128};
    memcpy(t.bytes.data(), before, 4);
    EXPECT_EQ(canvas_to_texture(nullptr, &t.canvas, SDL_BLENDMODE_NONE), nullptr);
    EXPECT_EQ(t.bytes[0], 128);
}

}  // namespace
