// The glyph atlas and the quad batch on a real software renderer with the
// real fonts: pixel size and cell, the trimmed image with its coloured
// transparent border, shelf and page packing (pages made small so that they
// fill cheaply), dropped glyphs, quad geometry and vertex alpha, and one
// SDL_RenderGeometry call per run of quads on one page.
#include "draw/atlas.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "draw/frame.h"
#include "fonts/fonts.h"
#include "scene/scene.h"
#include "test_support.h"

namespace {

// SDL_RenderGeometry calls seen while a test records them (null: not recording).
struct GeometryCall {
    SDL_Texture* texture;
    int vertex_count;
};
std::vector<GeometryCall>* recorded_calls = nullptr;

}  // namespace

// This executable's own SDL_RenderGeometry: the library's calls bind to it,
// it notes the call and passes it on unchanged to SDL's.
extern "C" int SDL_RenderGeometry(SDL_Renderer* renderer, SDL_Texture* texture,
                                  const SDL_Vertex* vertices, int num_vertices, const int* indices,
                                  int num_indices) {
    using Fn = int (*)(SDL_Renderer*, SDL_Texture*, const SDL_Vertex*, int, const int*, int);
    static Fn sdl = (Fn)dlsym(RTLD_NEXT, "SDL_RenderGeometry");
    if (recorded_calls) recorded_calls->push_back({texture, num_vertices});
    return sdl(renderer, texture, vertices, num_vertices, indices, num_indices);
}

namespace {

class Atlas : public ShippedFontsTest {
   protected:
    void SetUp() override {
        surface = SDL_CreateRGBSurfaceWithFormat(0, 512, 512, 32, SDL_PIXELFORMAT_ABGR8888);
        ASSERT_NE(surface, nullptr);
        renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(renderer, nullptr);
    }
    void TearDown() override {
        recorded_calls = nullptr;
        for (Scene* s : scenes) scene_free(s);
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
    // A scene whose three layers all have the given size and blur (not
    // started: no rain, no background), pages of side `page`.
    Scene* make_scene(const Style* style, float size, float blur, float scale, int page,
                      SDL_Renderer* with = nullptr, int use_renderer = 1) {
        Scene* scene =
            scene_create(use_renderer ? (with ? with : renderer) : nullptr, fonts, style, 1, 1);
        scenes.push_back(scene);
        scene->scale = scale;
        scene->glyph_cache.max_texture_size = page;
        scene->layer_count = 3;
        for (int i = 0; i < 3; i++) {
            scene->layers[i].size = size;
            scene->layers[i].blur = blur;
        }
        return scene;
    }
    // The bytes of `glyph`'s image, read back from its page.
    std::vector<uint8_t> read_image(Scene* scene, const GlyphEntry* glyph) {
        const int S = scene->glyph_cache.max_texture_size;
        SDL_Texture* page = scene->glyph_cache.atlas_pages[glyph->page];
        SDL_SetTextureBlendMode(page, SDL_BLENDMODE_NONE);
        SDL_Rect whole = {0, 0, S, S};
        SDL_RenderCopy(renderer, page, nullptr, &whole);
        SDL_SetTextureBlendMode(page, SDL_BLENDMODE_BLEND);
        std::vector<uint8_t> bytes((size_t)glyph->width * glyph->height * 4);
        SDL_Rect rect = {glyph->x, glyph->y, glyph->width, glyph->height};
        SDL_RenderReadPixels(renderer, &rect, SDL_PIXELFORMAT_ABGR8888, bytes.data(),
                             glyph->width * 4);
        return bytes;
    }

    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::vector<Scene*> scenes;
};

const int ALEF = 0, BET = 1, SHIN = 20;
const int SQUARE_HAND = 9;  // Great Isaiah Scroll

TEST_F(Atlas, PixelSizeAndCellIncludingTinySizes) {
    struct Case {
        float size, scale;
        int variant;
        int cell;  // D + 2 ceil(0.6 D)
    };
    const Case cases[] = {
        {13.0f, 1.0f, GLYPH_PLAIN, 29},   // D 13
        {13.0f, 1.0f, GLYPH_VERSE, 33},   // 14.56 -> D 15
        {2.5f, 1.0f, GLYPH_PLAIN, 7},     // 2.5 rounds away from zero: D 3
        {1.0f, 1.0f, GLYPH_PLAIN, 6},     // D raised to 2
        {12.0f, 0.1f, GLYPH_HEAD, 6},     // 1.2 -> 1 -> 2
        {21.0f, 1.5f, GLYPH_BOLD, 72},    // 31.5 -> D 32
        {32.0f, 8.0f, GLYPH_VERSE, 633},  // 286.72 -> D 287
    };
    for (const Case& c : cases) {
        Scene* scene = make_scene(style_find("quendra"), c.size, 0.0f, c.scale, 2048);
        build_glyph(&scene->glyph_cache, scene, scene->scale, 0, SQUARE_HAND, BET, c.variant);
        const GlyphEntry& g = scene->glyph_cache.glyphs[0][SQUARE_HAND][BET][c.variant];
        EXPECT_EQ(g.built, 1);
        EXPECT_EQ(g.cell, c.cell) << c.size << " x " << c.scale;
        if (g.width > 0) {
            // The image lies within the cell and its one-pixel border.
            EXPECT_GE(g.left, -1);
            EXPECT_GE(g.top, -1);
            EXPECT_LE(g.left + g.width, g.cell + 1);
            EXPECT_LE(g.top + g.height, g.cell + 1);
        }
    }
}

TEST_F(Atlas, ImageCarriesTheInkColourAndATransparentBorder) {
    const Style* style = style_find("quendra");
    Scene* scene = make_scene(style, 40.0f, 0.0f, 1.0f, 256);
    build_glyph(&scene->glyph_cache, scene, scene->scale, 0, SQUARE_HAND, SHIN, GLYPH_PLAIN);
    const GlyphEntry& g = scene->glyph_cache.glyphs[0][SQUARE_HAND][SHIN][GLYPH_PLAIN];
    ASSERT_GT(g.width, 2);
    std::vector<uint8_t> image = read_image(scene, &g);
    const uint8_t ink[3] = {43, 42, 39};
    int opaque = 0;
    for (int y = 0; y < g.height; y++)
        for (int x = 0; x < g.width; x++) {
            const uint8_t* p = &image[((size_t)y * g.width + x) * 4];
            // One colour throughout, straight alpha: the edge filters to ink.
            EXPECT_EQ(p[0], ink[0]);
            EXPECT_EQ(p[1], ink[1]);
            EXPECT_EQ(p[2], ink[2]);
            const bool border = x == 0 || y == 0 || x == g.width - 1 || y == g.height - 1;
            if (border) {
                EXPECT_EQ(p[3], 0) << x << "," << y;
            }
            opaque += p[3] == 255;
        }
    // Each side of the box holds a visible pixel: the trim is tight.
    auto alpha = [&](int x, int y) { return image[((size_t)y * g.width + x) * 4 + 3]; };
    int top = 0, bottom = 0, left = 0, right = 0;
    for (int x = 1; x < g.width - 1; x++)
        top += alpha(x, 1) > 0, bottom += alpha(x, g.height - 2) > 0;
    for (int y = 1; y < g.height - 1; y++)
        left += alpha(1, y) > 0, right += alpha(g.width - 2, y) > 0;
    EXPECT_GT(top * bottom * left * right, 0);
    EXPECT_GT(opaque, 20);
}

TEST_F(Atlas, GlowReachingTheCellEdgeGivesBorderMinusOne) {
    // solmeth heads glow with sigma 0.55 D / 2; a layer blur of 6 units on
    // top spreads visible alpha over the whole cell, so the box is the cell
    // and the border lies just outside it.
    const Style* style = style_find("solmeth");
    Scene* scene = make_scene(style, 20.0f, 6.0f, 1.0f, 256);
    build_glyph(&scene->glyph_cache, scene, scene->scale, 2, SQUARE_HAND, SHIN, GLYPH_HEAD);
    const GlyphEntry& g = scene->glyph_cache.glyphs[2][SQUARE_HAND][SHIN][GLYPH_HEAD];
    ASSERT_GT(g.width, 0);
    EXPECT_EQ(g.left, -1);
    EXPECT_EQ(g.top, -1);
    EXPECT_EQ(g.width, g.cell + 2);
    EXPECT_EQ(g.height, g.cell + 2);
    // The border carries the glow colour (240, 200, 96) at alpha 0.
    std::vector<uint8_t> image = read_image(scene, &g);
    const uint8_t corner[4] = {240, 200, 96, 0};
    EXPECT_EQ(memcmp(&image[0], corner, 4), 0);
    EXPECT_EQ(memcmp(&image[image.size() - 4], corner, 4), 0);
}

TEST_F(Atlas, VerseLetterIsBiggerAndBolderThanPlain) {
    Scene* scene = make_scene(style_find("quendra"), 30.0f, 0.0f, 1.0f, 512);
    build_glyph(&scene->glyph_cache, scene, scene->scale, 0, SQUARE_HAND, ALEF, GLYPH_PLAIN);
    build_glyph(&scene->glyph_cache, scene, scene->scale, 0, SQUARE_HAND, ALEF, GLYPH_VERSE);
    const GlyphEntry& plain = scene->glyph_cache.glyphs[0][SQUARE_HAND][ALEF][GLYPH_PLAIN];
    const GlyphEntry& verse = scene->glyph_cache.glyphs[0][SQUARE_HAND][ALEF][GLYPH_VERSE];
    ASSERT_GT(plain.width, 0);
    ASSERT_GT(verse.width, 0);
    EXPECT_GT(verse.width, plain.width);
    EXPECT_GT(verse.height, plain.height);
    // Count pixels of full ink: scale 1.12 alone gives 1.25 times the area;
    // the outline stroke adds more.
    auto full = [&](const GlyphEntry* g) {
        std::vector<uint8_t> image = read_image(scene, g);
        int n = 0;
        for (size_t i = 3; i < image.size(); i += 4) n += image[i] >= 250;
        return n;
    };
    EXPECT_GT(full(&verse), full(&plain) * 5 / 4);
}

TEST_F(Atlas, ShelvesFillExactlyAndOverflowToNewPages) {
    // Plain, bold and head glyphs of one letter in the quendra style have the
    // same coverage, hence the same image size in all three layers.
    const int S = 64;
    Scene* scene = make_scene(style_find("quendra"), 10.0f, 0.0f, 1.0f, S);
    build_glyph(&scene->glyph_cache, scene, scene->scale, 0, SQUARE_HAND, BET, GLYPH_PLAIN);
    const GlyphEntry& first = scene->glyph_cache.glyphs[0][SQUARE_HAND][BET][GLYPH_PLAIN];
    const int Q = first.width, P = first.height;
    ASSERT_GT(Q, 0);
    ASSERT_LT(2 * P, S);
    EXPECT_EQ(scene->glyph_cache.atlas_page_count, 1);
    EXPECT_EQ(first.page, 0);
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(first.y, 0);
    EXPECT_EQ(scene->glyph_cache.atlas_cursor_x, Q);
    EXPECT_EQ(scene->glyph_cache.atlas_shelf_height, P);

    auto place = [&](int layer, int variant) {
        build_glyph(&scene->glyph_cache, scene, scene->scale, layer, SQUARE_HAND, BET, variant);
        const GlyphEntry& g = scene->glyph_cache.glyphs[layer][SQUARE_HAND][BET][variant];
        EXPECT_EQ(g.width, Q);
        EXPECT_EQ(g.height, P);
        return g;
    };
    // Exactly as wide as what is left: on this shelf.
    scene->glyph_cache.atlas_cursor_x = S - Q;
    GlyphEntry g = place(0, GLYPH_BOLD);
    EXPECT_EQ(g.page, 0);
    EXPECT_EQ(g.x, S - Q);
    EXPECT_EQ(g.y, 0);
    // One pixel wider than what is left: a new shelf under the tallest image.
    scene->glyph_cache.atlas_cursor_x = S - Q + 1;
    g = place(0, GLYPH_HEAD);
    EXPECT_EQ(g.page, 0);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, P);
    // A new shelf that ends exactly at the page bottom still fits.
    scene->glyph_cache.atlas_cursor_x = S;
    scene->glyph_cache.atlas_shelf_y = S - 2 * P;
    scene->glyph_cache.atlas_shelf_height = P;
    g = place(1, GLYPH_PLAIN);
    EXPECT_EQ(g.page, 0);
    EXPECT_EQ(g.y, S - P);
    // The next shelf would not: a new page, cleared, the image at its corner.
    scene->glyph_cache.atlas_cursor_x = S;
    g = place(1, GLYPH_BOLD);
    EXPECT_EQ(scene->glyph_cache.atlas_page_count, 2);
    EXPECT_EQ(g.page, 1);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(scene->glyph_cache.atlas_shelf_y, 0);
    EXPECT_EQ(scene->glyph_cache.atlas_cursor_x, Q);
}

TEST_F(Atlas, SixteenFullPagesDropNewGlyphsButKeepPackedOnes) {
    const int S = 32;
    Scene* scene = make_scene(style_find("quendra"), 12.0f, 0.0f, 1.0f, S);
    // Build glyph after glyph; once sixteen pages exist, glyphs that need a
    // seventeenth are dropped (smaller ones may still fit the last shelf).
    int packed = 0, dropped = 0;
    for (int hand = 0; hand < HAND_COUNT && dropped < 5; hand++)
        for (int letter = 0; letter < 27 && dropped < 5; letter++) {
            build_glyph(&scene->glyph_cache, scene, scene->scale, 0, hand, letter, GLYPH_PLAIN);
            const GlyphEntry& g = scene->glyph_cache.glyphs[0][hand][letter][GLYPH_PLAIN];
            ASSERT_EQ(g.built, 1);
            ASSERT_LE(scene->glyph_cache.atlas_page_count, 16);
            if (g.width > 0) {
                ASSERT_LT(g.page, scene->glyph_cache.atlas_page_count);
                ASSERT_LE(g.x + g.width, S);
                ASSERT_LE(g.y + g.height, S);
                packed++;
            } else if (scene->glyph_cache.atlas_page_count == 16) {
                dropped++;
            }
        }
    EXPECT_EQ(scene->glyph_cache.atlas_page_count, 16);
    EXPECT_EQ(dropped, 5);
    EXPECT_GT(packed, 16);
    // The very first glyph still draws: one geometry call on page 0.
    std::vector<GeometryCall> calls;
    recorded_calls = &calls;
    const GlyphEntry* g0 = &scene->glyph_cache.glyphs[0][0][0][GLYPH_PLAIN];
    ASSERT_GT(g0->width, 0);
    scene->glyph_cache.batch_page = g0->page;
    batch_add_quad(&scene->glyph_cache, g0, 50.0, 50.0, 1.0f);
    batch_flush(&scene->glyph_cache);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texture, scene->glyph_cache.atlas_pages[0]);
    recorded_calls = nullptr;

    // A reset frees all sixteen pages and forgets every glyph.
    const int allocations = SDL_GetNumAllocations();
    atlas_reset(&scene->glyph_cache);
    EXPECT_LT(SDL_GetNumAllocations(), allocations);
    EXPECT_EQ(scene->glyph_cache.atlas_page_count, 0);
    EXPECT_EQ(scene->glyph_cache.atlas_cursor_x + scene->glyph_cache.atlas_shelf_y +
                  scene->glyph_cache.atlas_shelf_height,
              0);
    EXPECT_EQ(scene->glyph_cache.glyphs[0][0][0][GLYPH_PLAIN].built, 0);
    EXPECT_EQ(scene->glyph_cache.glyphs[0][0][0][GLYPH_PLAIN].width, 0);
}

TEST_F(Atlas, GlyphsThatCannotBePlacedAreDroppedOnce) {
    // Bigger than a page.
    Scene* small = make_scene(style_find("quendra"), 40.0f, 0.0f, 1.0f, 16);
    build_glyph(&small->glyph_cache, small, small->scale, 0, SQUARE_HAND, SHIN, GLYPH_PLAIN);
    EXPECT_EQ(small->glyph_cache.glyphs[0][SQUARE_HAND][SHIN][GLYPH_PLAIN].built, 1);
    EXPECT_EQ(small->glyph_cache.glyphs[0][SQUARE_HAND][SHIN][GLYPH_PLAIN].width, 0);
    EXPECT_EQ(small->glyph_cache.atlas_page_count, 0);
    // No texture can be made (no renderer): dropped, no page counted.
    Scene* bare = make_scene(style_find("quendra"), 20.0f, 0.0f, 1.0f, 256, nullptr, 0);
    build_glyph(&bare->glyph_cache, bare, bare->scale, 0, SQUARE_HAND, SHIN, GLYPH_PLAIN);
    EXPECT_EQ(bare->glyph_cache.glyphs[0][SQUARE_HAND][SHIN][GLYPH_PLAIN].built, 1);
    EXPECT_EQ(bare->glyph_cache.glyphs[0][SQUARE_HAND][SHIN][GLYPH_PLAIN].width, 0);
    EXPECT_EQ(bare->glyph_cache.atlas_page_count, 0);
    // A space-like letter with no visible pixel at a size too small to
    // show anything still yields a well-formed entry (image or none).
    Scene* tiny = make_scene(style_find("solmeth"), 0.01f, 0.0f, 1.0f, 256);
    for (int v = 0; v < GLYPH_VARIANTS; v++) {
        build_glyph(&tiny->glyph_cache, tiny, tiny->scale, 0, SQUARE_HAND, 5, v);
        EXPECT_EQ(tiny->glyph_cache.glyphs[0][SQUARE_HAND][5][v].cell, 6);
    }
    // An absurd scale (the command line does not bound it) gives up before
    // allocating a cell of gigabytes.
    Scene* huge = make_scene(style_find("quendra"), 32.0f, 0.0f, 4000.0f, 2048);
    build_glyph(&huge->glyph_cache, huge, huge->scale, 0, SQUARE_HAND, SHIN, GLYPH_VERSE);
    EXPECT_EQ(huge->glyph_cache.glyphs[0][SQUARE_HAND][SHIN][GLYPH_VERSE].built, 1);
    EXPECT_EQ(huge->glyph_cache.glyphs[0][SQUARE_HAND][SHIN][GLYPH_VERSE].width, 0);
}

TEST(GlyphCorner, RoundsHalvesRightAndDownAndClampsFarOff) {
    // left -1, top 2, cell 12 (half 6): corner = left + (centre - 6).
    const GlyphEntry g = {0, 10, 20, 8, 6, -1, 2, 12, 1};
    struct Case {
        double cx, cy;
        int32_t x, y;
    };
    const Case cases[] = {
        {100.25, 50.5, 93, 47},      // 93.25 down, 46.5 up
        {100.5, 50.49, 94, 46},      // 93.5 up, 46.49 down
        {6.5, 3.5, 0, 0},            // -0.5 rounds up to 0 (floor(0.0))
        {6.4, 3.6, -1, 0},           // -0.6 rounds to -1
        {134.674995, 0.0, 128, -4},  // 127.674995: the corner of a letter over x = 128
        {1e300, -1e300, 1 << 30, -(1 << 30)},
        {NAN, INFINITY, -(1 << 30), 1 << 30},
    };
    for (const Case& c : cases) {
        int32_t x = 0, y = 0;
        glyph_corner(&g, c.cx, c.cy, &x, &y);
        EXPECT_EQ(x, c.x) << c.cx;
        EXPECT_EQ(y, c.y) << c.cy;
    }
    const float alphas[] = {1.4f, 1.0f, 0.5f, 0.25f, 0.001f, 0.0f, -1.0f, NAN};
    const uint8_t bytes[] = {255, 255, 128, 64, 0, 0, 0, 0};
    for (int i = 0; i < 8; i++) EXPECT_EQ(glyph_alpha_byte(alphas[i]), bytes[i]) << alphas[i];
}

TEST_F(Atlas, QuadGeometryTextureCoordinatesAndVertexAlpha) {
    Scene* scene = make_scene(style_find("quendra"), 10.0f, 0.0f, 1.0f, 64);
    const GlyphEntry g = {0, 10, 20, 8, 6, -1, 2, 12, 1};
    const uint8_t alphas[] = {255, 128, 64, 0, 1};
    for (uint8_t a : alphas) batch_add_quad(&scene->glyph_cache, &g, 93, 47, a);
    ASSERT_EQ(scene->glyph_cache.batch_count, 5);
    EXPECT_EQ(scene->glyph_cache.batch_capacity, 4096);
    for (int q = 0; q < 5; q++) {
        const SDL_Vertex* v = &scene->glyph_cache.batch_vertices[4 * q];
        // The corner as given, the far edges a whole image away.
        const float x[4] = {93.0f, 101.0f, 101.0f, 93.0f};
        const float y[4] = {47.0f, 47.0f, 53.0f, 53.0f};
        const float u[4] = {10 / 64.0f, 18 / 64.0f, 18 / 64.0f, 10 / 64.0f};
        const float w[4] = {20 / 64.0f, 20 / 64.0f, 26 / 64.0f, 26 / 64.0f};
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(v[k].position.x, x[k]);
            EXPECT_EQ(v[k].position.y, y[k]);
            EXPECT_EQ(v[k].tex_coord.x, u[k]);
            EXPECT_EQ(v[k].tex_coord.y, w[k]);
            EXPECT_EQ(v[k].color.r, 255);
            EXPECT_EQ(v[k].color.a, alphas[q]);
        }
        const int n = 4 * q;
        const int want[6] = {n, n + 1, n + 2, n, n + 2, n + 3};
        for (int k = 0; k < 6; k++) EXPECT_EQ(scene->glyph_cache.batch_indices[6 * q + k], want[k]);
    }
    // A full batch is drawn and emptied before it doubles.
    scene->glyph_cache.batch_count = 4096;
    scene->glyph_cache.batch_page = -1;  // no page: the flush draws nothing
    batch_add_quad(&scene->glyph_cache, &g, 0, 0, 255);
    EXPECT_EQ(scene->glyph_cache.batch_capacity, 8192);
    EXPECT_EQ(scene->glyph_cache.batch_count, 1);
}

// Regression: in float32 a corner such as 126.174995 plus a width of 7 gave
// 133.174988, and the renderer then drew texel columns 0 1 2 4 5 6 of a
// letter crossing x = 128. On whole pixels every column arrives, in order,
// near every power of two where float32 loses precision.
TEST_F(Atlas, LetterCrossingAPowerOfTwoKeepsEveryColumn) {
    SDL_Surface* wide = SDL_CreateRGBSurfaceWithFormat(0, 1100, 4, 32, SDL_PIXELFORMAT_ABGR8888);
    SDL_Renderer* sw = SDL_CreateSoftwareRenderer(wide);
    Scene* scene = make_scene(style_find("quendra"), 10.0f, 0.0f, 1.0f, 16, sw);
    // One 16 x 16 page: a 7 x 3 image whose column u is red 30 u + 10.
    SDL_Texture* page =
        SDL_CreateTexture(sw, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 16, 16);
    ASSERT_NE(page, nullptr);
    SDL_SetTextureBlendMode(page, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(page, SDL_ScaleModeLinear);
    std::vector<uint8_t> texels(16 * 16 * 4, 0);
    for (int v = 0; v < 3; v++)
        for (int u = 0; u < 7; u++) {
            uint8_t* t = &texels[(v * 16 + u) * 4];
            t[0] = (uint8_t)(30 * u + 10);
            t[3] = 255;
        }
    SDL_UpdateTexture(page, nullptr, texels.data(), 16 * 4);
    scene->glyph_cache.atlas_pages[0] = page;
    scene->glyph_cache.atlas_page_count = 1;
    const GlyphEntry g = {0, 0, 0, 7, 3, 0, 0, 8, 1};

    for (int edge : {64, 128, 256, 512, 1024})
        for (int start = edge - 6; start <= edge; start++)
            for (double fraction : {0.174995, 0.5, 0.82}) {
                SDL_SetRenderDrawColor(sw, 0, 0, 0, 255);
                SDL_RenderClear(sw);
                int32_t x, y;
                glyph_corner(&g, start + fraction + 4.0, 4.0 + 0.25, &x, &y);
                scene->glyph_cache.batch_page = 0;
                batch_add_quad(&scene->glyph_cache, &g, x, y, 255);
                batch_flush(&scene->glyph_cache);
                const uint8_t* row = (const uint8_t*)wide->pixels + wide->pitch;  // y = 1
                std::vector<int> drawn;
                for (int px = x - 2; px < x + 9; px++) drawn.push_back(row[px * 4]);
                const std::vector<int> want = {0, 0, 10, 40, 70, 100, 130, 160, 190, 0, 0};
                EXPECT_EQ(drawn, want) << "corner " << start + fraction;
            }
    SDL_DestroyRenderer(sw);  // takes the page with it
    scene->glyph_cache.atlas_pages[0] = nullptr;
    scene->glyph_cache.atlas_page_count = 0;
    SDL_FreeSurface(wide);
}

TEST_F(Atlas, OneGeometryCallPerRunOfQuadsOnOnePage) {
    // Two letters of one layer on two pages, drawn through the frame: the
    // frame flushes whenever the page changes.
    const Style* style = style_find("quendra");
    Scene* scene = make_scene(style, 10.0f, 0.0f, 1.0f, 64);
    build_glyph(&scene->glyph_cache, scene, scene->scale, 0, SQUARE_HAND, ALEF, GLYPH_PLAIN);
    scene->glyph_cache.atlas_cursor_x = 64;
    scene->glyph_cache.atlas_shelf_y = 64;  // full: the next glyph opens page 1
    build_glyph(&scene->glyph_cache, scene, scene->scale, 0, SQUARE_HAND, BET, GLYPH_PLAIN);
    ASSERT_EQ(scene->glyph_cache.glyphs[0][SQUARE_HAND][ALEF][GLYPH_PLAIN].page, 0);
    ASSERT_EQ(scene->glyph_cache.glyphs[0][SQUARE_HAND][BET][GLYPH_PLAIN].page, 1);

    scene->layer_count = 1;
    Layer* layer = &scene->layers[0];
    layer->alpha = 1.0f;
    layer->cell_w = 10.5;
    layer->cell_h = 11.2;
    layer->columns = 4;
    layer->rows = 1;
    layer->cells = (Cell*)calloc(4, sizeof(Cell));
    struct Case {
        int letters[4];
        size_t calls;
    };
    const Case cases[] = {
        {{ALEF, BET, ALEF, BET}, 4}, {{ALEF, ALEF, BET, BET}, 2}, {{BET, BET, BET, BET}, 1}};
    for (const Case& c : cases) {
        for (int j = 0; j < 4; j++) {
            layer->cells[j] =
                Cell{1, SQUARE_HAND, (uint8_t)c.letters[j], 0, 0, 0, scene->time, 100.0, 0.0, 0.0};
        }
        std::vector<GeometryCall> calls;
        recorded_calls = &calls;
        scene_render(scene);
        recorded_calls = nullptr;
        ASSERT_EQ(calls.size(), c.calls);
        int quads = 0;
        for (const GeometryCall& call : calls) quads += call.vertex_count / 4;
        EXPECT_EQ(quads, 4);
        EXPECT_EQ(calls.front().texture,
                  scene->glyph_cache.atlas_pages[c.letters[0] == ALEF ? 0 : 1]);
    }
}

}  // namespace
