// Glyph rasterisation: the screen rule and clipping of coverage spans, where
// a run lands (centred, turned, clipped at the map's edges), outlines, and
// kerning. The fixture is the repository's Heebo.ttf under all twelve names,
// with a small 'kern' table added so that kerning can be seen.
#include "fonts/raster.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fonts/fonts.h"
#include FT_OUTLINE_H
#include "test_support.h"

namespace fs = std::filesystem;

static const char FIXTURE_FONTS[] = MIROVEL_FONTS_DIR;

static const uint32_t ALEF = 0x05D0, BET = 0x05D1, GIMEL = 0x05D2, SHIN = 0x05E9;
static const uint32_t UNMAPPED = 0xE000;  // a private-use code point no hand has
// Kerning in font units (Heebo has 2048 per em): at 40 px, -180 units are
// -3.515625 px unfitted, where grid-fitted kerning would give a whole pixel.
static const int16_t KERN_ALEF_BET = -180;
static const int16_t KERN_WITH_MISSING = 500;

static void put16(std::string& s, size_t at, unsigned v) {
    s[at] = (char)(v >> 8);
    s[at + 1] = (char)v;
}
static void put32(std::string& s, size_t at, uint32_t v) {
    put16(s, at, v >> 16);
    put16(s, at + 2, v & 0xFFFF);
}
static unsigned get16(const std::string& s, size_t at) {
    return (unsigned)(uint8_t)s[at] << 8 | (uint8_t)s[at + 1];
}

// Adds a format-0 'kern' table with the given pairs (left, right, value) to
// a TrueType file: the table directory grows by one record, the tables move
// down by its 16 bytes, and the new table goes at the end. FreeType does not
// check table checksums.
struct KernPair {
    unsigned left, right;
    int16_t value;
};
static std::string with_kern_table(const std::string& font, std::vector<KernPair> pairs) {
    std::sort(pairs.begin(), pairs.end(), [](const KernPair& a, const KernPair& b) {
        return a.left != b.left ? a.left < b.left : a.right < b.right;
    });
    std::string kern(4 + 14 + 6 * pairs.size(), 0);
    put16(kern, 0, 0);  // version
    put16(kern, 2, 1);  // one subtable
    put16(kern, 4, 0);  // subtable version
    put16(kern, 6, (unsigned)kern.size() - 4);
    put16(kern, 8, 0x0001);  // horizontal, format 0
    put16(kern, 10, (unsigned)pairs.size());
    unsigned power = 1, log2 = 0;
    while (power * 2 <= pairs.size()) power *= 2, log2++;
    put16(kern, 12, power * 6);
    put16(kern, 14, log2);
    put16(kern, 16, (unsigned)(pairs.size() - power) * 6);
    for (size_t i = 0; i < pairs.size(); i++) {
        put16(kern, 18 + 6 * i, pairs[i].left);
        put16(kern, 20 + 6 * i, pairs[i].right);
        put16(kern, 22 + 6 * i, (uint16_t)pairs[i].value);
    }

    unsigned tables = get16(font, 4);
    size_t old_dir_end = 12 + 16 * (size_t)tables;
    std::string out = font.substr(0, 12);
    put16(out, 4, tables + 1);
    std::vector<std::string> records;
    for (unsigned i = 0; i < tables; i++) {
        std::string record = font.substr(12 + 16 * (size_t)i, 16);
        uint32_t offset = (uint32_t)get16(record, 8) << 16 | get16(record, 10);
        put32(record, 8, offset + 16);
        records.push_back(record);
    }
    size_t body_end = old_dir_end + 16 + (font.size() - old_dir_end);
    size_t kern_at = (body_end + 3) & ~(size_t)3;
    std::string record = "kern" + std::string(12, 0);
    put32(record, 8, (uint32_t)kern_at);
    put32(record, 12, (uint32_t)kern.size());
    records.push_back(record);
    std::sort(records.begin(), records.end());
    for (const std::string& r : records) out += r;
    out += font.substr(old_dir_end);
    out.resize(kern_at, 0);
    out += kern;
    return out;
}

class Raster : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(0, SDL_Init(0)) << SDL_GetError();
        std::string heebo = read_file(std::string(FIXTURE_FONTS) + "/Heebo.ttf");
        ASSERT_FALSE(heebo.empty()) << "no Heebo.ttf in " << FIXTURE_FONTS;
        // Glyph ids of alef and bet, to name the kerning pairs.
        FT_Library library;
        FT_Face face;
        ASSERT_EQ(0, FT_Init_FreeType(&library));
        ASSERT_EQ(0, FT_New_Memory_Face(library, (const FT_Byte*)heebo.data(),
                                        (FT_Long)heebo.size(), 0, &face));
        ASSERT_EQ(2048, face->units_per_EM);
        unsigned alef = FT_Get_Char_Index(face, ALEF), bet = FT_Get_Char_Index(face, BET);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        ASSERT_NE(0u, alef);
        ASSERT_NE(0u, bet);
        std::string font = with_kern_table(heebo, {{alef, bet, KERN_ALEF_BET},
                                                   {0, bet, KERN_WITH_MISSING},
                                                   {alef, 0, KERN_WITH_MISSING}});
        dir = make_temp_dir("raster");
        for (int i = 0; i < HAND_COUNT; i++) write_file(dir + "/" + hand_table[i].file, font);
        char message[1024] = "";
        fonts = fonts_load(dir.c_str(), message, sizeof message);
        ASSERT_NE(nullptr, fonts) << message;
        ASSERT_TRUE(FT_HAS_KERNING(fonts->faces[0]));
    }
    static void TearDownTestSuite() {
        if (fonts) fonts_free(fonts);
        fonts = nullptr;
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        SDL_Quit();
    }
    void SetUp() override { ASSERT_NE(nullptr, fonts); }

    static FontSet* fonts;
    static std::string dir;
};
FontSet* Raster::fonts = nullptr;
std::string Raster::dir;

// A coverage map with a guard row above and below, to see writes that wrap.
struct GuardedMap {
    int width, height;
    std::vector<float> buffer;
    GuardedMap(int w, int h) : width(w), height(h), buffer((size_t)w * (h + 2), 0.0f) {}
    float* map() { return buffer.data() + width; }
    float at(int x, int y) const { return buffer[(size_t)(y + 1) * width + x]; }
    bool guards_clean() const {
        for (int x = 0; x < width; x++) {
            if (buffer[x] != 0.0f || buffer[(size_t)(height + 1) * width + x] != 0.0f) return false;
        }
        return true;
    }
    double ink() const {
        double sum = 0;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) sum += at(x, y);
        }
        return sum;
    }
};

static GuardedMap render(FontSet* fonts, std::vector<uint32_t> run, float px, Affine at,
                         float stroke_px, int w, int h) {
    GuardedMap m(w, h);
    text_render_coverage(fonts, 0, run.data(), (int)run.size(), px, &at, stroke_px, m.map(), w, h);
    return m;
}

// Two spans of 51/255 over one pixel screen to 1 - 0.8 * 0.8, not add to 0.4;
// full coverage stays full.
TEST(CoverageSpan, OverlappingSpansFollowTheScreenRule) {
    std::vector<float> map(4 * 3, 0.0f);
    map[1 * 4 + 3] = 1.0f;
    CoverageTarget target = {map.data(), 4, 3};
    // FreeType's row y = 1 is map row 3 - 1 - 1 = 1.
    const FT_Span spans[] = {{1, 1, 51}, {1, 3, 51}, {3, 1, 255}};
    coverage_span(1, 3, spans, &target);
    EXPECT_FLOAT_EQ(0.36f, map[1 * 4 + 1]);
    EXPECT_FLOAT_EQ(0.2f, map[1 * 4 + 2]);
    EXPECT_EQ(1.0f, map[1 * 4 + 3]);
    EXPECT_EQ(0.0f, map[1 * 4 + 0]);
    for (int x = 0; x < 4; x++) EXPECT_EQ(0.0f, map[x]) << "row 0 untouched";
    for (int x = 0; x < 4; x++) EXPECT_EQ(0.0f, map[8 + x]) << "row 2 untouched";
}

// Spans reaching past any edge lose the part outside; nothing wraps into the
// neighbouring row or past the map.
TEST(CoverageSpan, SpansPastTheEdgesAreCutNotWrapped) {
    const int w = 5, h = 3;
    GuardedMap m(w, h);
    CoverageTarget target = {m.map(), w, h};
    const FT_Span left[] = {{-3, 5, 255}};
    const FT_Span right[] = {{3, 9, 255}};
    coverage_span(1, 1, left, &target);   // row 1
    coverage_span(0, 1, right, &target);  // row 2, the bottom one
    coverage_span(-1, 1, left, &target);  // below the map
    coverage_span(h, 1, right, &target);  // above the map
    coverage_span(-100000, 1, left, &target);
    const float expected[h][w] = {{0, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {0, 0, 0, 1, 1}};
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) EXPECT_EQ(expected[y][x], m.at(x, y)) << x << "," << y;
    }
    EXPECT_TRUE(m.guards_clean());
}

// The expected ink box of a run drawn upright at (cx, cy), from FreeType's
// own unhinted outlines and metrics: the pen starts half the run's advance
// left of cx, the baseline lies half of (ascender + descender) below cy.
struct Box {
    double left, right, top, bottom;
};
static Box expected_box(FontSet* fonts, const std::vector<uint32_t>& run, float px, double cx,
                        double cy) {
    FT_Face face = fonts->faces[0];
    double pen = cx - text_advance(fonts, 0, run.data(), (int)run.size(), px) / 2.0;
    double k = px / face->units_per_EM;
    double baseline = cy + (face->ascender + face->descender) * k / 2.0;
    Box box = {1e9, -1e9, 1e9, -1e9};
    FT_UInt prev = 0;
    for (uint32_t c : run) {
        FT_UInt g = FT_Get_Char_Index(face, c);
        if (prev && g) {
            FT_Vector kern;
            FT_Get_Kerning(face, prev, g, FT_KERNING_UNFITTED, &kern);
            pen += kern.x / 64.0;
        }
        FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        FT_BBox cbox;
        FT_Outline_Get_CBox(&face->glyph->outline, &cbox);
        box.left = fmin(box.left, pen + cbox.xMin / 64.0);
        box.right = fmax(box.right, pen + cbox.xMax / 64.0);
        box.top = fmin(box.top, baseline - cbox.yMax / 64.0);
        box.bottom = fmax(box.bottom, baseline - cbox.yMin / 64.0);
        pen += face->glyph->linearHoriAdvance / 65536.0;
        prev = g;
    }
    return box;
}

static Box ink_box(const GuardedMap& m) {
    Box box = {1e9, -1e9, 1e9, -1e9};
    for (int y = 0; y < m.height; y++) {
        for (int x = 0; x < m.width; x++) {
            if (m.at(x, y) < 0.004f) continue;
            box.left = fmin(box.left, x);
            box.right = fmax(box.right, x + 1);
            box.top = fmin(box.top, y);
            box.bottom = fmax(box.bottom, y + 1);
        }
    }
    return box;
}

TEST_F(Raster, RunIsCentredOnItsAdvanceAndEmBox) {
    const std::vector<std::vector<uint32_t>> runs = {{ALEF}, {SHIN}, {ALEF, BET}, {GIMEL, ALEF}};
    for (const auto& run : runs) {
        const float px = 40.0f;
        GuardedMap m = render(fonts, run, px, {1, 0, 0, 1, 48, 40}, 0.0f, 96, 80);
        Box want = expected_box(fonts, run, px, 48, 40);
        Box got = ink_box(m);
        // Anti-aliased edges reach into the pixel that holds the outline's edge.
        EXPECT_NEAR(want.left, got.left, 1.0) << run.size() << " letters from " << run[0];
        EXPECT_NEAR(want.right, got.right, 1.0) << run.size() << " letters from " << run[0];
        EXPECT_NEAR(want.top, got.top, 1.0) << run.size() << " letters from " << run[0];
        EXPECT_NEAR(want.bottom, got.bottom, 1.0) << run.size() << " letters from " << run[0];
        EXPECT_TRUE(m.guards_clean());
    }
}

// xx = yy = 0, yx = -s, xy = s turns the run to read upwards: map pixel
// (i, j) of the upright run reappears at (j, 2c - 1 - i) when both are drawn
// about the centre c.
TEST_F(Raster, QuarterTurnReadsFromTheBottomUp) {
    const int n = 64, c = 32;
    const std::vector<uint32_t> run = {ALEF, GIMEL};
    GuardedMap upright = render(fonts, run, 20.0f, {1, 0, 0, 1, c, c}, 0.0f, n, n);
    GuardedMap turned = render(fonts, run, 20.0f, {0, -1, 1, 0, c, c}, 0.0f, n, n);
    ASSERT_GT(upright.ink(), 20.0);
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            ASSERT_NEAR(upright.at(i, j), turned.at(j, 2 * c - 1 - i), 0.02) << i << "," << j;
        }
    }
    // Scaled by 2 the area, and with it the ink, grows four times.
    GuardedMap doubled = render(fonts, run, 20.0f, {0, -2, 2, 0, c, c}, 0.0f, n, n);
    EXPECT_NEAR(4.0, doubled.ink() / upright.ink(), 0.08);
}

// A letter pushed over each edge of a small map shows exactly the part that
// the same letter shows in a map three times as large.
TEST_F(Raster, EdgesClipWithoutWrapping) {
    const int w = 30, h = 24;
    const std::vector<uint32_t> run = {SHIN};
    struct Case {
        const char* edge;
        double x0, y0;
    };
    const Case cases[] = {
        {"left", 2, h / 2.0},       {"right", w - 2, h / 2.0},      {"top", w / 2.0, 1},
        {"bottom", w / 2.0, h - 1}, {"all four", w / 2.0, h / 2.0},
    };
    for (const Case& c : cases) {
        // 60 px overflows the 30 x 24 map on every side in the last case.
        const float px = c.edge[0] == 'a' ? 60.0f : 32.0f;
        GuardedMap small = render(fonts, run, px, {1, 0, 0, 1, c.x0, c.y0}, 0.0f, w, h);
        GuardedMap large =
            render(fonts, run, px, {1, 0, 0, 1, c.x0 + w, c.y0 + h}, 0.0f, 3 * w, 3 * h);
        EXPECT_TRUE(small.guards_clean()) << c.edge;
        EXPECT_GT(small.ink(), 1.0) << c.edge;
        EXPECT_LT(small.ink(), large.ink() - 1.0) << c.edge << ": something was cut";
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                ASSERT_NEAR(large.at(x + w, y + h), small.at(x, y), 1e-6)
                    << c.edge << " " << x << "," << y;
            }
        }
    }
}

// The contour's length, estimated from the anti-aliased edge of the filled
// letter: the gradient's magnitude sums to about one per pixel of edge.
static double contour_length(const GuardedMap& fill) {
    double length = 0.0;
    for (int y = 1; y < fill.height - 1; y++) {
        for (int x = 1; x < fill.width - 1; x++) {
            double gx = (fill.at(x + 1, y) - fill.at(x - 1, y)) / 2.0;
            double gy = (fill.at(x, y + 1) - fill.at(x, y - 1)) / 2.0;
            length += sqrt(gx * gx + gy * gy);
        }
    }
    return length;
}

// stroke_px 0.5 at 40 px draws a line half a pixel wide along the contour
// (radius 16 in 26.6 units): about half a pixel of ink per pixel of contour.
// Drawn larger, the letter's solid inside stays empty, apart from the lines
// where a variable font's contours overlap (each contour is stroked whole).
// A stroke of 0 or less is the plain fill.
TEST_F(Raster, OutlineIsAHollowLineOfTheGivenWidth) {
    const Affine at = {1, 0, 0, 1, 32, 32};
    GuardedMap fill = render(fonts, {BET}, 40.0f, at, 0.0f, 64, 64);
    GuardedMap line = render(fonts, {BET}, 40.0f, at, 0.5f, 64, 64);
    // Overlapping contours add a little inner line, hence the tolerance.
    EXPECT_NEAR(0.5, line.ink() / contour_length(fill), 0.15);
    GuardedMap wide = render(fonts, {BET}, 40.0f, at, 2.0f, 64, 64);
    EXPECT_NEAR(2.0, wide.ink() / contour_length(fill), 0.3);
    EXPECT_EQ(fill.buffer, render(fonts, {BET}, 40.0f, at, -1.0f, 64, 64).buffer);

    const Affine big_at = {1, 0, 0, 1, 64, 64};
    GuardedMap big_fill = render(fonts, {BET}, 100.0f, big_at, 0.0f, 128, 128);
    GuardedMap big_line = render(fonts, {BET}, 100.0f, big_at, 0.5f, 128, 128);
    int deep = 0, empty = 0;
    for (int y = 1; y < 127; y++) {
        for (int x = 1; x < 127; x++) {
            bool solid = true;
            for (int dy = -1; dy <= 1; dy++) {
                for (int dx = -1; dx <= 1; dx++)
                    solid = solid && big_fill.at(x + dx, y + dy) == 1.0f;
            }
            if (!solid) continue;
            deep++;
            empty += big_line.at(x, y) == 0.0f;
        }
    }
    ASSERT_GT(deep, 50) << "the letter needs a solid inside for this test";
    EXPECT_GT(empty, deep * 8 / 10) << deep << " solid pixels";
}

// Kerning applies between two real glyphs only, unfitted; a code point the
// font lacks still moves the pen by the missing-glyph shape's advance.
TEST_F(Raster, AdvanceKernsRealPairsOnlyAndCountsMissingGlyphs) {
    const float px = 40.0f;
    auto advance = [&](std::vector<uint32_t> run) {
        return (double)text_advance(fonts, 0, run.data(), (int)run.size(), px);
    };
    const double alef = advance({ALEF}), bet = advance({BET}), missing = advance({UNMAPPED});
    EXPECT_GT(missing, 1.0);
    const double kern = KERN_ALEF_BET * (double)px / 2048.0;  // -3.515625 px
    struct Case {
        const char* what;
        std::vector<uint32_t> run;
        double expected;
    };
    const Case cases[] = {
        {"kerned pair", {ALEF, BET}, alef + bet + kern},
        {"pair without kerning", {BET, ALEF}, bet + alef},
        {"missing then bet", {UNMAPPED, BET}, missing + bet},
        {"alef then missing", {ALEF, UNMAPPED}, alef + missing},
        {"kerned twice", {ALEF, BET, ALEF, BET}, 2 * (alef + bet + kern)},
        {"empty run", {}, 0.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.expected, advance(c.run), 1e-4) << c.what;
}

// A size change between calls on the same face must not leak into the next
// call: each call sets its own size.
TEST_F(Raster, EachCallSetsItsOwnSize) {
    const Affine at = {1, 0, 0, 1, 32, 32};
    GuardedMap first = render(fonts, {ALEF}, 20.0f, at, 0.0f, 64, 64);
    const uint32_t alef = ALEF;
    text_advance(fonts, 0, &alef, 1, 55.0f);
    GuardedMap again = render(fonts, {ALEF}, 20.0f, at, 0.0f, 64, 64);
    EXPECT_EQ(first.buffer, again.buffer);
    // Nothing at all for an empty run or an empty map.
    GuardedMap none = render(fonts, {}, 20.0f, at, 2.0f, 64, 64);
    EXPECT_EQ(0.0, none.ink());
    GuardedMap empty_map = render(fonts, {ALEF}, 20.0f, at, 0.0f, 0, 0);
    EXPECT_TRUE(empty_map.buffer.empty());
}
