// The painted backgrounds on a real SDL software renderer: the vignette and a
// small parchment compared pixel for pixel with a straightforward painter
// written separately here (whole-canvas loops, no bounding boxes, plain min/max);
// the generator's use (17356 numbers, or none); repeatability; the varrow
// dividers and age labels; textures replaced without leaks.
#include "draw/background.h"

#include <ctype.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/rng.h"
#include "draw/canvas.h"
#include "fonts/fonts.h"
#include "fonts/raster.h"
#include "reference_painter.h"
#include "scene/scene.h"
#include "test_support.h"

namespace {

// ---- an independent painter ------------------------------------------------
// The shapes are in tests/support/reference_painter.h; here, the painter's
// own sequence of them.

// Straight alpha, as the texture holds it.
void ref_unpremultiply(RefCanvas& c) {
    for (size_t i = 0; i < c.px.size(); i += 4) {
        const int al = c.px[i + 3];
        if (al == 0 || al == 255) continue;
        for (int k = 0; k < 3; k++)
            c.px[i + k] = (uint8_t)std::min(255, (c.px[i + k] * 255 + al / 2) / al);
    }
}

RefCanvas ref_vignette(int w, int h, double s, double vw, double vh) {
    RefCanvas c(w, h);
    ref_fill(c, byte_color(14, 14, 12, 1.0f));
    const double off[2] = {0, 1};
    const ColorF cols[2] = {byte_color(40, 40, 38, 0.35f), byte_color(0, 0, 0, 0.65f)};
    ref_gradient(c, s, vw / 2, vh / 2, 0.2 * std::min(vw, vh), vw / 2, vh / 2,
                 0.75 * std::max(vw, vh), 2, off, cols);
    ref_unpremultiply(c);
    return c;
}

RefCanvas ref_parchment(int w, int h, double s, double vw, double vh, uint64_t seed, bool bands) {
    RefCanvas c(w, h);
    Rng rng;
    rng_seed(&rng, seed);
    auto r = [&] { return rng_next(&rng); };
    const double mn = std::min(vw, vh), mx = std::max(vw, vh);
    ref_fill(c, byte_color(241, 231, 207, 1.0f));
    const double off3[3] = {0, 0.6, 1};
    const ColorF base[3] = {byte_color(248, 241, 223, 1), byte_color(241, 231, 207, 1),
                            byte_color(226, 210, 172, 1)};
    ref_gradient(c, s, 0.5 * vw, 0.45 * vh, 0.1 * mn, 0.5 * vw, 0.5 * vh, 0.75 * mx, 3, off3, base);
    for (int i = 0; i < 14; i++) {
        double cx = r() * vw;
        double cy = r() * vh;
        double u = r();
        double v = r();
        double R = 0.25 * mn + u * (0.45 * mx - 0.25 * mn);
        bool dark = v < 0.55;
        ColorF col = dark ? byte_color(160, 140, 100, 0) : byte_color(255, 251, 240, 0);
        ColorF cols[3] = {col, col, col};
        cols[0].a = dark ? 0.06f : 0.10f;
        cols[1].a = dark ? 0.03f : 0.05f;
        const double off[3] = {0, 0.5, 1};
        ref_gradient(c, s, cx, cy, 0, cx, cy, R, 3, off, cols);
    }
    for (int i = 0; i < 900; i++) {
        double x = r() * vw;
        double y = r() * vh;
        double th = 0.8 * r() - 0.4;
        double L = 8 + 32 * r();
        float a = (float)(0.03 + 0.05 * r());
        double wd = 0.4 + 0.6 * r();
        double bend = 6 * r() - 3;
        ref_stroke(c, s, x, y, x + 0.5 * L, y + bend, x + L * cos(th), y + L * sin(th), wd,
                   byte_color(120, 100, 70, a));
    }
    for (int i = 0; i < 2200; i++) {
        float a = (float)(0.05 + 0.13 * r());
        double x = r() * vw;
        double y = r() * vh;
        double sw = r() + 0.6;
        double sh = r() + 0.6;
        ref_rect(c, s, x, y, sw, sh, byte_color(90, 75, 55, a));
    }
    if (bands) {
        for (int i = 1; i <= 4; i++) {
            double k = round(i * vh / 5);
            for (double pos = 0; pos < vw; pos += 2 + 6)
                ref_rect(c, s, pos, k + 0.5 - 0.5, std::min(vw - pos, 2.0), 1,
                         byte_color(80, 70, 50, 0.1f));
        }
    }
    ref_unpremultiply(c);
    return c;
}

// ---- fixtures ----------------------------------------------------------------

class Background : public ShippedFontsTest {
   protected:
    void TearDown() override {
        for (Scene* s : scenes) scene_free(s);
        for (SDL_Renderer* r : renderers) SDL_DestroyRenderer(r);
        for (SDL_Surface* s : surfaces) SDL_FreeSurface(s);
    }
    SDL_Renderer* make_renderer(int w, int h) {
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
        surfaces.push_back(surface);
        SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
        renderers.push_back(renderer);
        return renderer;
    }
    // A created (not started) scene with the drawable fields set as a start
    // sets them; paint_background reads nothing else.
    Scene* make_scene(SDL_Renderer* renderer, const Style* style, uint64_t seed, int w, int h,
                      float scale) {
        Scene* scene = scene_create(renderer, fonts, style, 1, seed);
        scenes.push_back(scene);
        scene->width = w;
        scene->height = h;
        scene->scale = scale;
        scene->view_w = (float)w / scale;
        scene->view_h = (float)h / scale;
        return scene;
    }
    // The texture's bytes: copied with blending off into the top-left corner
    // of its own renderer's surface and read back.
    static std::vector<uint8_t> read_texture(SDL_Renderer* owner, SDL_Texture* texture) {
        int w = 0, h = 0;
        SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
        SDL_BlendMode mode;
        SDL_GetTextureBlendMode(texture, &mode);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        const SDL_Rect rect = {0, 0, w, h};
        SDL_RenderCopy(owner, texture, nullptr, &rect);
        std::vector<uint8_t> bytes((size_t)w * h * 4);
        SDL_RenderReadPixels(owner, &rect, SDL_PIXELFORMAT_ABGR8888, bytes.data(), w * 4);
        SDL_SetTextureBlendMode(texture, mode);
        return bytes;
    }

    std::vector<Scene*> scenes;
    std::vector<SDL_Renderer*> renderers;
    std::vector<SDL_Surface*> surfaces;
};

void expect_same_pixels(const std::vector<uint8_t>& got, const RefCanvas& want, const char* what) {
    ASSERT_EQ(got.size(), want.px.size());
    int mismatches = 0;
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i] != want.px[i] && mismatches++ < 5) {
            ADD_FAILURE() << what << ": byte " << i << " (pixel " << i / 4 / want.w << ","
                          << i / 4 % want.w << " channel " << i % 4 << ") is " << (int)got[i]
                          << ", independent painter says " << (int)want.px[i];
        }
    }
    EXPECT_EQ(mismatches, 0) << what;
}

// ---- tests -----------------------------------------------------------------

TEST_F(Background, VignetteMatchesAnIndependentPainterAndDrawsNothing) {
    const Style* style = style_find("solmeth");
    Scene* scene = make_scene(make_renderer(40, 24), style, 7, 40, 24, 0.75f);
    const Rng before = scene->rng;
    paint_background(&scene->background, scene, scene);
    ASSERT_NE(scene->background.background_texture, nullptr);
    EXPECT_EQ(scene->background.label_texture, nullptr);
    EXPECT_EQ(memcmp(&before, &scene->rng, sizeof before), 0);
    expect_same_pixels(
        read_texture(scene->background.renderer, scene->background.background_texture),
        ref_vignette(40, 24, 0.75, scene->view_w, scene->view_h), "vignette");
}

TEST_F(Background, ParchmentMatchesAnIndependentPainter) {
    struct Case {
        const char* style;
        int w, h;
        float scale;
    };
    const Case cases[] = {
        {"quendra", 48, 32, 1.0f}, {"varrow", 36, 50, 0.4f}, {"quendra", 20, 30, 2.5f}};
    for (const Case& c : cases) {
        const Style* style = style_find(c.style);
        Scene* scene = make_scene(make_renderer(c.w, c.h), style, 42, c.w, c.h, c.scale);
        paint_background(&scene->background, scene, scene);
        ASSERT_NE(scene->background.background_texture, nullptr);
        expect_same_pixels(
            read_texture(scene->background.renderer, scene->background.background_texture),
            ref_parchment(c.w, c.h, c.scale, scene->view_w, scene->view_h, 42,
                          style->age_bands != 0),
            c.style);
    }
}

TEST_F(Background, ParchmentTakesExactly17356NumbersWithOrWithoutARenderer) {
    Rng expected;
    rng_seed(&expected, 99);
    for (int i = 0; i < 17356; i++) rng_next(&expected);
    for (const char* key : {"quendra", "varrow"}) {
        Scene* drawn = make_scene(make_renderer(30, 20), style_find(key), 99, 30, 20, 1.0f);
        Scene* bare = make_scene(nullptr, style_find(key), 99, 30, 20, 1.0f);
        paint_background(&drawn->background, drawn, drawn);
        paint_background(&bare->background, bare, bare);
        EXPECT_EQ(memcmp(&drawn->rng, &expected, sizeof expected), 0) << key;
        EXPECT_EQ(memcmp(&bare->rng, &expected, sizeof expected), 0) << key;
        EXPECT_EQ(bare->background.background_texture, nullptr);
        EXPECT_EQ(bare->background.label_texture, nullptr);
    }
    Scene* dark = make_scene(nullptr, style_find("solmeth"), 99, 30, 20, 1.0f);
    Rng untouched = dark->rng;
    paint_background(&dark->background, dark, dark);
    EXPECT_EQ(memcmp(&dark->rng, &untouched, sizeof untouched), 0);
}

TEST_F(Background, SameSeedSameParchmentOtherSeedOtherParchment) {
    const Style* style = style_find("quendra");
    std::vector<uint8_t> pictures[3];
    const uint64_t seeds[3] = {5, 5, 6};
    for (int i = 0; i < 3; i++) {
        Scene* scene = make_scene(make_renderer(64, 48), style, seeds[i], 64, 48, 1.0f);
        paint_background(&scene->background, scene, scene);
        pictures[i] =
            read_texture(scene->background.renderer, scene->background.background_texture);
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_NE(pictures[0], pictures[2]);
}

TEST_F(Background, VarrowDividersSitOnTheFifthsOfAThousandUnitView) {
    // The same parchment without bands differs only on rows 200, 400, 600
    // and 800 (dividers centred on k + 0.5, one unit thick), in dashes of
    // two columns every eight.
    Style plain = *style_find("varrow");
    plain.age_bands = 0;
    Scene* banded = make_scene(make_renderer(24, 1000), style_find("varrow"), 3, 24, 1000, 1.0f);
    Scene* bare = make_scene(make_renderer(24, 1000), &plain, 3, 24, 1000, 1.0f);
    paint_background(&banded->background, banded, banded);
    paint_background(&bare->background, bare, bare);
    EXPECT_EQ(bare->background.label_texture, nullptr);
    std::vector<uint8_t> a =
        read_texture(banded->background.renderer, banded->background.background_texture);
    std::vector<uint8_t> b =
        read_texture(bare->background.renderer, bare->background.background_texture);
    for (int y = 0; y < 1000; y++)
        for (int x = 0; x < 24; x++) {
            bool divider = (y == 200 || y == 400 || y == 600 || y == 800) && x % 8 < 2;
            bool differs =
                memcmp(&a[((size_t)y * 24 + x) * 4], &b[((size_t)y * 24 + x) * 4], 4) != 0;
            ASSERT_EQ(differs, divider) << x << "," << y;
        }
}

// Runs of rows in which some column of x_begin .. x_end - 1 of the strip
// has alpha at least `min_alpha`.
std::vector<std::pair<int, int>> alpha_runs(const std::vector<uint8_t>& strip, int width,
                                            int height, int x_begin, int x_end, int min_alpha) {
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < height; y++) {
        bool on = false;
        for (int x = x_begin; x < x_end && !on; x++)
            on = strip[((size_t)y * width + x) * 4 + 3] >= min_alpha;
        if (on && (runs.empty() || runs.back().second != y))
            runs.push_back({y, y + 1});
        else if (on)
            runs.back().second = y + 1;
    }
    return runs;
}

TEST_F(Background, AgeLabelsAreCentredInTheirBandsInOrder) {
    Scene* scene = make_scene(make_renderer(300, 1000), style_find("varrow"), 3, 300, 1000, 1.0f);
    paint_background(&scene->background, scene, scene);
    ASSERT_NE(scene->background.label_texture, nullptr);
    ASSERT_EQ(scene->background.label_width, 40);
    std::vector<uint8_t> strip =
        read_texture(scene->background.renderer, scene->background.label_texture);

    // Column 6 lies in every panel (x 5..23): one panel per band, centred on
    // 100, 300, 500, 700, 900, each as long as its name plus 16 units.
    std::vector<std::pair<int, int>> panels = alpha_runs(strip, 40, 1000, 6, 7, 1);
    ASSERT_EQ(panels.size(), 5u);
    for (int n = 0; n < 5; n++) {
        uint32_t cps[64];
        int count = 0;
        for (const char* c = AGE_NAMES[n]; *c; c++) cps[count++] = toupper((unsigned char)*c);
        double w = text_advance(fonts, FACE_MODERN_BOLD, cps, count, 12.0f);
        double centre = 0.5 * (panels[n].first + panels[n].second);
        EXPECT_NEAR(centre, 100.0 + 200.0 * n, 1.0) << AGE_NAMES[n];
        EXPECT_NEAR(panels[n].second - panels[n].first, w + 16.0, 2.0) << AGE_NAMES[n];
    }
    // The ink (darker than the panel) lies around x = 15 and stays in the band.
    int inked = 0;
    for (int y = 0; y < 1000; y++)
        for (int x = 0; x < 40; x++) {
            const uint8_t* p = &strip[((size_t)y * 40 + x) * 4];
            if (p[3] > 0 && p[0] < 150) {
                inked++;
                EXPECT_GE(x, 5);
                EXPECT_LT(x, 24);
                EXPECT_LT(fabs(y - (100.0 + 200.0 * (y / 200))), 100.0);
            }
        }
    EXPECT_GT(inked, 100);
}

TEST_F(Background, AgeLabelsOnShortViewsShrinkToFitWholeInTheirBands) {
    // Below a view about 630 units high the design's panels (a name at an
    // em of 12 plus 16 units) are longer than a fifth of the view: they
    // overlapped and "DEAD SEA SCROLLS" lost letters. Each label, panel
    // and ink, must now lie whole inside its own band, apart from the next.
    struct Case {
        int w, h;
        float scale;
    };
    const Case cases[] = {{640, 400, 1.0f}, {300, 200, 0.4f}, {1366, 768, 1.5f}};
    for (const Case& c : cases) {
        Scene* scene =
            make_scene(make_renderer(c.w, c.h), style_find("varrow"), 3, c.w, c.h, c.scale);
        paint_background(&scene->background, scene, scene);
        ASSERT_NE(scene->background.label_texture, nullptr);
        const int width = scene->background.label_width;
        std::vector<uint8_t> strip =
            read_texture(scene->background.renderer, scene->background.label_texture);
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);

        // Rows painted at all (panel or ink), in runs: one per band.
        const std::vector<std::pair<int, int>> runs = alpha_runs(strip, width, c.h, 0, width, 1);
        ASSERT_EQ(runs.size(), 5u) << what;
        for (int n = 0; n < 5; n++) {
            const double top = n * (double)c.h / 5.0, bottom = (n + 1) * (double)c.h / 5.0;
            EXPECT_GE(runs[n].first, top) << what << " band " << n;
            EXPECT_LE(runs[n].second, bottom) << what << " band " << n;
            // The ink (darker than the pale panel) sits inside the panel,
            // clear of its ends and of the strip's edges: the name is whole.
            int ink_top = c.h, ink_bottom = -1, ink_left = width, ink_right = -1;
            for (int y = runs[n].first; y < runs[n].second; y++)
                for (int x = 0; x < width; x++) {
                    const uint8_t* p = &strip[((size_t)y * width + x) * 4];
                    if (p[3] == 0 || p[0] >= 200) continue;
                    ink_top = std::min(ink_top, y), ink_bottom = std::max(ink_bottom, y);
                    ink_left = std::min(ink_left, x), ink_right = std::max(ink_right, x);
                }
            ASSERT_GE(ink_bottom, 0) << what << " band " << n << " has no ink";
            EXPECT_GT(ink_top, runs[n].first) << what << " band " << n;
            EXPECT_LT(ink_bottom, runs[n].second - 1) << what << " band " << n;
            EXPECT_GT(ink_left, 0) << what << " band " << n;
            EXPECT_LT(ink_right, width - 1) << what << " band " << n;
        }
    }
}

TEST_F(Background, LabelStripWidthFollowsScaleAndDrawable) {
    struct Case {
        int w, h;
        float scale;
        int label_width;
    };
    const Case cases[] = {
        {200, 100, 2.0f, 80}, {50, 100, 2.0f, 50}, {1, 1, 0.1f, 1}, {300, 60, 1.01f, 41}};
    for (const Case& c : cases) {
        Scene* scene =
            make_scene(make_renderer(c.w, c.h), style_find("varrow"), 1, c.w, c.h, c.scale);
        paint_background(&scene->background, scene, scene);
        ASSERT_NE(scene->background.label_texture, nullptr);
        EXPECT_EQ(scene->background.label_width, c.label_width);
        int w = 0, h = 0;
        SDL_QueryTexture(scene->background.label_texture, nullptr, nullptr, &w, &h);
        EXPECT_EQ(w, c.label_width);
        EXPECT_EQ(h, c.h);
    }
}

TEST_F(Background, RepaintReplacesTexturesWithoutLeaking) {
    SDL_Renderer* renderer = make_renderer(64, 64);
    for (const char* key : {"varrow", "solmeth"}) {
        Scene* scene = make_scene(renderer, style_find(key), 1, 64, 64, 1.0f);
        paint_background(&scene->background, scene, scene);
        const int allocations = SDL_GetNumAllocations();
        for (int i = 0; i < 3; i++) {
            paint_background(&scene->background, scene, scene);
            EXPECT_EQ(SDL_GetNumAllocations(), allocations) << key;
        }
    }
}

TEST_F(Background, ExtremeDrawablesPaintWithoutFault) {
    // Sizes and scales at the ends of what the runners accept; the sanitizer
    // build checks that nothing is written outside a buffer.
    struct Case {
        int w, h;
        float scale;
    };
    const Case cases[] = {{1, 1, 0.1f}, {1, 1, 8.0f}, {3, 700, 8.0f}, {700, 2, 0.1f}};
    for (const Case& c : cases)
        for (const char* key : {"quendra", "solmeth", "varrow"}) {
            Scene* scene =
                make_scene(make_renderer(c.w, c.h), style_find(key), 1, c.w, c.h, c.scale);
            paint_background(&scene->background, scene, scene);
            EXPECT_NE(scene->background.background_texture, nullptr)
                << key << " " << c.w << "x" << c.h;
        }
}

// ---- the background bytes, pinned ---------------------------------------------

// FNV-1a over the texture's bytes.
uint64_t digest_bytes(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// The painted bytes of every style at screen sizes from a preview to 4K, at
// whole and odd scales, seed 42. The painter may be made faster in any way
// that leaves these bytes alone (bands over threads, SIMD lanes), so the
// digests were taken before any such change. Styles without age bands have
// no label strip (digest 0). The label strips of the four varrow views under
// about 630 units high (640x400, 1366x768 at 1.25 and 1.5, 300x200 at 0.4)
// changed once, when their labels were shrunk to fit their bands; every
// other byte is as it was. Set MIROVEL_PRINT_DIGESTS=1 to print the rows
// afresh.
struct DigestCase {
    const char* style;
    int w, h;
    float scale;
    uint64_t background;
    uint64_t labels;  // varrow only
};
const DigestCase DIGESTS[] = {
    // style     width height scale  background digest       label strip digest
    {"quendra", 1920, 1080, 1.00f, 0x5885be214c40def9ull, 0x0000000000000000ull},
    {"quendra", 640, 400, 1.00f, 0x8ddb001374d7e5fcull, 0x0000000000000000ull},
    {"quendra", 3840, 2160, 1.00f, 0xf31d7f0f0df10e97ull, 0x0000000000000000ull},
    {"quendra", 1280, 720, 1.00f, 0xc2fe230919313392ull, 0x0000000000000000ull},
    {"quendra", 1366, 768, 1.25f, 0x87ba2dd026b937a7ull, 0x0000000000000000ull},
    {"quendra", 1366, 768, 1.50f, 0x8527c0d7a97fc089ull, 0x0000000000000000ull},
    {"quendra", 1920, 1080, 1.25f, 0xba7afcc9d39abbd3ull, 0x0000000000000000ull},
    {"quendra", 1001, 777, 0.40f, 0x601b6655d7c58ebdull, 0x0000000000000000ull},
    {"quendra", 300, 200, 0.40f, 0x9f0e74293fcf9ac0ull, 0x0000000000000000ull},
    {"quendra", 3840, 2160, 2.00f, 0x5fe131717a0524beull, 0x0000000000000000ull},
    {"solmeth", 1920, 1080, 1.00f, 0x57c6796522ab7afbull, 0x0000000000000000ull},
    {"solmeth", 640, 400, 1.00f, 0xa54cf5c2b0450e6bull, 0x0000000000000000ull},
    {"solmeth", 3840, 2160, 1.00f, 0x8ebce0ea9b54d82bull, 0x0000000000000000ull},
    {"solmeth", 1280, 720, 1.00f, 0xbd5bd11e340897dbull, 0x0000000000000000ull},
    {"solmeth", 1366, 768, 1.25f, 0x738c84b67eed3f43ull, 0x0000000000000000ull},
    {"solmeth", 1366, 768, 1.50f, 0x738c84b67eed3f43ull, 0x0000000000000000ull},
    {"solmeth", 1920, 1080, 1.25f, 0x57c6796522ab7afbull, 0x0000000000000000ull},
    {"solmeth", 1001, 777, 0.40f, 0x20f83d6773b35de1ull, 0x0000000000000000ull},
    {"solmeth", 300, 200, 0.40f, 0x3d4a7d65d5cbecabull, 0x0000000000000000ull},
    {"solmeth", 3840, 2160, 2.00f, 0x8ebce0ea9b54d82bull, 0x0000000000000000ull},
    {"varrow", 1920, 1080, 1.00f, 0xab309faff5a88790ull, 0xcb27e48029ba0ea5ull},
    {"varrow", 640, 400, 1.00f, 0xdb7ebc223ee2a436ull, 0x2de5c8980c8da5f3ull},
    {"varrow", 3840, 2160, 1.00f, 0x2333a2ac09090ed0ull, 0x9dacb92d35a416a5ull},
    {"varrow", 1280, 720, 1.00f, 0xdd3a74538e206637ull, 0xf9693be44646b6a5ull},
    {"varrow", 1366, 768, 1.25f, 0x006eae6f971aa6adull, 0x5d111a90ec42b5f7ull},
    {"varrow", 1366, 768, 1.50f, 0x398a125b11622a22ull, 0x6a45a5cc45ab3471ull},
    {"varrow", 1920, 1080, 1.25f, 0x58d1379b85e0f9c0ull, 0x522d571e6b1da5efull},
    {"varrow", 1001, 777, 0.40f, 0xe192d6fb7deab9d8ull, 0xdd0b819ad67a1c2eull},
    {"varrow", 300, 200, 0.40f, 0x85638a81bd347c17ull, 0xe541b8ac0325bf56ull},
    {"varrow", 3840, 2160, 2.00f, 0xaecfe3aa6bee7ac7ull, 0x839ded10997c0168ull},
};

TEST_F(Background, PaintedBytesMatchTheirDigests) {
    const bool print = getenv("MIROVEL_PRINT_DIGESTS") != nullptr;
    for (const DigestCase& c : DIGESTS) {
        const Style* style = style_find(c.style);
        Scene* scene = make_scene(make_renderer(c.w, c.h), style, 42, c.w, c.h, c.scale);
        paint_background(&scene->background, scene, scene);
        ASSERT_NE(scene->background.background_texture, nullptr);
        const uint64_t background = digest_bytes(
            read_texture(scene->background.renderer, scene->background.background_texture));
        uint64_t labels = 0;
        if (style->age_bands) {
            ASSERT_NE(scene->background.label_texture, nullptr);
            labels = digest_bytes(
                read_texture(scene->background.renderer, scene->background.label_texture));
        } else {
            EXPECT_EQ(scene->background.label_texture, nullptr) << c.style;
        }
        if (print) {
            printf("    {%-10s %4d, %4d, %.2ff, 0x%016llxull, 0x%016llxull},\n",
                   (std::string("\"") + c.style + "\",").c_str(), c.w, c.h, c.scale,
                   (unsigned long long)background, (unsigned long long)labels);
        } else {
            const std::string what = std::string(c.style) + " " + std::to_string(c.w) + "x" +
                                     std::to_string(c.h) + " at " + std::to_string(c.scale);
            EXPECT_EQ(background, c.background) << what;
            EXPECT_EQ(labels, c.labels) << what << " labels";
        }
        // A 4K canvas and its surface are 66 MB: free each case's before the next.
        TearDown();
        scenes.clear();
        renderers.clear();
        surfaces.clear();
    }
}

}  // namespace
