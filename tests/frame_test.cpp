// Frame rendering on a real software renderer with the real fonts: what each
// pass draws and at which alpha, which cells it switches off, the order of the
// copies and geometry calls, and whole frames: repeatable for a seed, nothing
// drawn without a renderer, no fault at extreme drawables.
#include "draw/frame.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "draw/atlas.h"
#include "fonts/fonts.h"
#include "scene/scene.h"
#include "test_support.h"

namespace {

// What reached the renderer while a test records: copies ('c', with their
// destination) and geometry ('g', with its vertices), in order.
struct RenderCall {
    // Either 'c' for a copy or 'g' for geometry.
    char kind;
    // The texture the call drew from, compared against the scene's background and label textures.
    SDL_Texture* texture;
    // True when the copy had no destination rectangle, so it covered the whole target.
    bool whole_target;
    // A copy of the caller's rectangle, taken because the pointer is only valid during the call;
    // left zeroed for geometry and whole-target copies.
    SDL_Rect dst;
    // Only filled for geometry calls; the index array is not kept, so grouping into quads relies
    // on vertex order alone.
    std::vector<SDL_Vertex> vertices;
};
// Stays null except between a test's set and reset, so calls made while scenes are set up or
// started are not noted; TearDown clears it as well, because a failed ASSERT can skip the reset
// and leave it pointing at a destroyed local vector.
std::vector<RenderCall>* recorded = nullptr;

}  // namespace

// This executable's own SDL_RenderCopy and SDL_RenderGeometry: the library's
// calls bind to them; they note each call and hand it on unchanged to SDL.
extern "C" int SDL_RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src,
                              const SDL_Rect* dst) {
    using Fn = int (*)(SDL_Renderer*, SDL_Texture*, const SDL_Rect*, const SDL_Rect*);
    // RTLD_NEXT finds the next definition after this executable in the lookup order, which is
    // SDL's own; the static caches it after the first call.
    static Fn sdl = (Fn)dlsym(RTLD_NEXT, "SDL_RenderCopy");
    // Checking the pointer first keeps recording optional, and the call is forwarded whether or
    // not it was noted.
    if (recorded) recorded->push_back({'c', texture, dst == nullptr, dst ? *dst : SDL_Rect{}, {}});
    return sdl(renderer, texture, src, dst);
}

// Same scheme as the copy hook: note the texture and the vertices, then forward every argument
// unchanged.
extern "C" int SDL_RenderGeometry(SDL_Renderer* renderer, SDL_Texture* texture,
                                  const SDL_Vertex* vertices, int num_vertices, const int* indices,
                                  int num_indices) {
    using Fn = int (*)(SDL_Renderer*, SDL_Texture*, const SDL_Vertex*, int, const int*, int);
    // Looked up once, as for the copy hook.
    static Fn sdl = (Fn)dlsym(RTLD_NEXT, "SDL_RenderGeometry");
    if (recorded) {
        recorded->push_back({'g', texture, false, SDL_Rect{},
                             std::vector<SDL_Vertex>(vertices, vertices + num_vertices)});
    }
    return sdl(renderer, texture, vertices, num_vertices, indices, num_indices);
}

namespace {

// Points into a RenderCall's vertex vector, so it is valid only while the recorded calls are
// neither changed nor destroyed.
struct Quad {
    const SDL_Vertex* v;  // its four vertices
};

// Splits each geometry call's vertices into consecutive runs of four, keeping call order; a
// trailing run shorter than four is dropped, so 10 vertices give 2 quads.
std::vector<Quad> quads_of(const std::vector<RenderCall>& calls) {
    std::vector<Quad> quads;
    for (const RenderCall& c : calls)
        if (c.kind == 'g')
            for (size_t i = 0; i + 3 < c.vertices.size(); i += 4) quads.push_back({&c.vertices[i]});
    return quads;
}

// Byte of a float alpha as the batch rounds it (min 1, halves away from zero).
int alpha_byte(float a) {
    // For example, 0.8 gives 204, and any alpha above 1 gives 255.
    return (int)lroundf((a < 1.0f ? a : 1.0f) * 255.0f);
}

// Owns every scene, renderer and surface made through its helpers; TearDown frees scenes, then
// renderers, then surfaces, since a scene is made with a renderer and a software renderer draws
// into its surface.
class Frame : public ShippedFontsTest {
   protected:
    void TearDown() override {
        recorded = nullptr;
        for (Scene* s : scenes) scene_free(s);
        for (SDL_Renderer* r : renderers) SDL_DestroyRenderer(r);
        for (SDL_Surface* s : surfaces) SDL_FreeSurface(s);
    }
    // A software renderer over a 32-bit ABGR8888 surface, so the frame's pixels can be read back
    // from memory; out hands the surface to callers that need them.
    SDL_Renderer* make_renderer(int w, int h, SDL_Surface** out = nullptr) {
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
        surfaces.push_back(surface);
        SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
        renderers.push_back(renderer);
        if (out) *out = surface;
        return renderer;
    }
    // Every scene is recorded for TearDown, including scenes made with a null renderer.
    Scene* make_scene(SDL_Renderer* renderer, const Style* style, uint64_t seed) {
        Scene* scene = scene_create(renderer, fonts, style, 1, seed);
        scenes.push_back(scene);
        return scene;
    }
    // A scene with one hand-made 3 x 3 layer and no background, for
    // checking the passes cell by cell.
    Scene* grid_scene(const Style* style, float alpha, float scale) {
        // Fields are set by hand with no scene_start, so no background or label textures exist and
        // only the cells placed by the test are drawn.
        Scene* scene = make_scene(make_renderer(200, 200), style, 1);
        scene->scale = scale;
        scene->width = scene->height = 200;
        scene->layer_count = 1;
        Layer* layer = &scene->layers[0];
        layer->size = 12.0f;
        layer->alpha = alpha;
        layer->cell_w = 12.6;
        layer->cell_h = 13.44;
        layer->columns = 3;
        layer->rows = 3;
        // Zeroed cells are the untouched ones, and the tests below expect nothing drawn for them.
        layer->cells = (Cell*)calloc(9, sizeof(Cell));
        return scene;
    }
    // Row-major: in a 3-column layer, row 1, column 2 is index 5.
    static Cell* cell(Scene* scene, int row, int column) {
        return &scene->layers[0].cells[row * scene->layers[0].columns + column];
    }
    // Birth is set age lives before now, so age is the fraction of life used: age 0.5 with life
    // 2.0 means born one second ago.
    static void rain_cell(Scene* scene, int row, int column, int letter, double age, double life,
                          int bold = 0) {
        *cell(scene, row, column) = Cell{
            1, 9, (uint8_t)letter, (uint8_t)bold, 0, 0, scene->time - age * life, life, 0.0, 0.0};
    }
    // Born now with no life; its alpha depends only on the fade window starting at fade_start.
    static void verse_cell(Scene* scene, int row, int column, int letter, double fade_start,
                           double fade_length, int blank = 0) {
        *cell(scene, row, column) = Cell{
            1, 9, (uint8_t)letter, 1, 1, (uint8_t)blank, scene->time, 0.0, fade_start, fade_length};
    }
    // Which variant of the layer-0 glyph table a quad samples.
    static int variant_of(Scene* scene, const Quad& q) {
        const float S = (float)scene->glyph_cache.max_texture_size;
        for (int h = 0; h < HAND_COUNT; h++)
            for (int l = 0; l < 27; l++)
                for (int v = 0; v < GLYPH_VARIANTS; v++) {
                    const GlyphEntry& g = scene->glyph_cache.glyphs[0][h][l][v];
                    if (g.width > 0 && q.v[0].tex_coord.x == (float)g.x / S &&
                        q.v[0].tex_coord.y == (float)g.y / S)
                        return v;
                }
        return -1;
    }

    std::vector<Scene*> scenes;
    std::vector<SDL_Renderer*> renderers;
    std::vector<SDL_Surface*> surfaces;
};

// The cells use ages 0, 0.5, 1.0 and 3.0 of their life; only the first two are still alive.
TEST_F(Frame, RainLettersFadeByTheExponentAndSwitchOffAtTheEndOfLife) {
    // quendra: fade_exponent 1.5.
    Scene* scene = grid_scene(style_find("quendra"), 0.8f, 1.0f);
    rain_cell(scene, 0, 0, 1, 0.0, 2.0);
    rain_cell(scene, 0, 1, 2, 0.5, 2.0, 1);
    rain_cell(scene, 0, 2, 3, 1.0, 2.0);
    rain_cell(scene, 1, 0, 4, 3.0, 2.0);
    std::vector<RenderCall> calls;
    recorded = &calls;
    scene_render(scene);
    recorded = nullptr;

    // No background texture: nothing copied, the letters still drawn.
    for (const RenderCall& c : calls) EXPECT_EQ(c.kind, 'g');
    std::vector<Quad> quads = quads_of(calls);
    // The cell at exactly the end of its life and the one past it draw nothing.
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].v[0].color.a, alpha_byte(0.8f));
    EXPECT_EQ(variant_of(scene, quads[0]), GLYPH_PLAIN);
    // pow(0.5, 1.5) = 0.35355...: 0.8 * 0.3536 = 0.2828 -> 72.
    EXPECT_EQ(quads[1].v[0].color.a, 72);
    EXPECT_EQ(variant_of(scene, quads[1]), GLYPH_BOLD);
    // Rendering itself switches off the expired cells, while the live one stays lit.
    EXPECT_EQ(cell(scene, 0, 0)->lit, 1);
    EXPECT_EQ(cell(scene, 0, 2)->lit, 0);
    EXPECT_EQ(cell(scene, 1, 0)->lit, 0);
}

TEST_F(Frame, PassesDrawRainThenHeadsThenFallingThenVerseLetters) {
    // Scale 1.5 turns the 12.6 x 13.44 cells into 18.9 x 20.16 pixels.
    Scene* scene = grid_scene(style_find("varrow"), 0.9f, 1.5f);
    const double t = scene->time;
    rain_cell(scene, 0, 0, 1, 0.0, 10.0);
    rain_cell(scene, 1, 2, 2, 0.0, 10.0);
    verse_cell(scene, 0, 2, 3, t - 1.0, 2.0);     // half faded
    verse_cell(scene, 1, 1, 4, t + 1.0, 2.0);     // fully lit
    verse_cell(scene, 2, 2, 5, t + 1.0, 2.0, 1);  // blank: never drawn, stays lit
    verse_cell(scene, 2, 0, 6, t - 2.0, 2.0);     // faded out this frame
    Layer* layer = &scene->layers[0];
    const Stream streams[] = {
        {0, 0.5, 0, 5, 10, 2, -1, 0, -1},    // head on (0,0)
        {1, 1.5, 1, 5, 10, 2, -1, 0, -1},    // head on a verse cell: nothing
        {2, -0.5, -1, 5, 10, 2, -1, 0, -1},  // above the grid
        {0, 3.5, 3, 5, 10, 2, -1, 0, -1},    // below the grid
    };
    layer->streams = (Stream*)malloc(sizeof streams);
    memcpy(layer->streams, streams, sizeof streams);
    layer->stream_count = layer->stream_capacity = 4;
    // The head quad at (1,2) comes from drops[0]; the drop that has not started and the arrived
    // one add nothing to the falling pass.
    VerseDrop drops[3] = {};
    drops[0] = {2, 2, 1.5, 1, 5.0, t - 0.1, 0.0, 0, 0, 0};  // falling through (1,2)
    drops[1] = {2, 2, 1.5, 1, 5.0, t + 0.1, 0.0, 0, 0, 0};  // not started
    drops[2] = {2, 1, 1.5, 1, 5.0, t - 0.1, 0.0, 0, 0, 0};  // arrived
    layer->drops = (VerseDrop*)malloc(sizeof drops);
    memcpy(layer->drops, drops, sizeof drops);
    layer->drop_count = layer->drop_capacity = 3;

    std::vector<RenderCall> calls;
    recorded = &calls;
    scene_render(scene);
    recorded = nullptr;
    std::vector<Quad> quads = quads_of(calls);
    // Expected order: rain at (0,0) and (1,2), the stream head on (0,0), the falling drop at (1,2)
    // drawn with the head variant, then the two visible verse letters.
    ASSERT_EQ(quads.size(), 6u);
    struct Want {
        int row, column, variant, alpha;
    };
    const Want want[6] = {
        {0, 0, GLYPH_PLAIN, alpha_byte(0.9f)},
        {1, 2, GLYPH_PLAIN, alpha_byte(0.9f)},
        {0, 0, GLYPH_HEAD, 255},  // 1.25 * 0.9 capped at 1
        {1, 2, GLYPH_HEAD, 255},
        {0, 2, GLYPH_VERSE, 126},  // 0.5 * 0.99
        {1, 1, GLYPH_VERSE, 252},  // 1.1 * 0.9
    };
    // Cell centres: X = (j cw + margin) + cw / 2 with margin 30 * 1.5 units,
    // Y = i ch + ch / 2; the quad's corner is the image corner in the cell,
    // rounded to a whole pixel (halves right and down).
    const double cw = 12.6 * 1.5, ch = 1.5 * 13.44, margin = 45.0;
    // For quad 0, at (0,0), the centre is X = 0 + 45 + 9.45 = 54.45 and Y = 10.08; at (1,2) it is
    // X = 37.8 + 45 + 9.45 = 92.25 and Y = 30.24.
    for (int k = 0; k < 6; k++) {
        const Want& w = want[k];
        EXPECT_EQ(variant_of(scene, quads[k]), w.variant) << k;
        EXPECT_EQ(quads[k].v[0].color.a, w.alpha) << k;
        const Cell* c = cell(scene, w.row, w.column);
        const GlyphEntry& g = scene->glyph_cache.glyphs[0][c->hand][c->letter][w.variant];
        const double x = (w.column * cw + margin) + 0.5 * cw;
        const double y = w.row * ch + 0.5 * ch;
        EXPECT_EQ(quads[k].v[0].position.x, (float)floor(g.left + (x - g.cell * 0.5) + 0.5)) << k;
        EXPECT_EQ(quads[k].v[0].position.y, (float)floor(g.top + (y - g.cell * 0.5) + 0.5)) << k;
        // Vertex 2 is taken as the corner opposite vertex 0, so the horizontal span is the glyph's
        // width.
        EXPECT_EQ(quads[k].v[2].position.x - quads[k].v[0].position.x, (float)g.width) << k;
    }
    // The blank verse cell is never drawn yet stays lit, while the one whose fade ended goes out.
    EXPECT_EQ(cell(scene, 2, 2)->lit, 1);
    EXPECT_EQ(cell(scene, 2, 0)->lit, 0);
}

TEST_F(Frame, VerseLetterHoldsThenFadesLinearlyThenGoesOut) {
    struct Case {
        double after_fade_start;  // t - fade_start
        int alpha;                // -1: not drawn, switched off
    };
    // Before and at fade_start the alpha holds at 1.1 * 0.9; afterwards it falls linearly over
    // 2.0, so 0.5 in leaves 0.75 of 252.45, about 189, and 1.9 in leaves 0.05, about 13.
    const Case cases[] = {{-0.5, 252}, {0.0, 252}, {0.5, 189}, {1.0, 126}, {1.9, 13}, {2.0, -1}};
    for (const Case& c : cases) {
        // A new scene per case, so no switch-off carries over between cases.
        Scene* scene = grid_scene(style_find("solmeth"), 0.9f, 1.0f);
        verse_cell(scene, 1, 1, 7, scene->time - c.after_fade_start, 2.0);
        std::vector<RenderCall> calls;
        recorded = &calls;
        scene_render(scene);
        recorded = nullptr;
        std::vector<Quad> quads = quads_of(calls);
        if (c.alpha < 0) {
            EXPECT_TRUE(quads.empty());
            EXPECT_EQ(cell(scene, 1, 1)->lit, 0);
        } else {
            ASSERT_EQ(quads.size(), 1u) << c.after_fade_start;
            EXPECT_EQ(quads[0].v[0].color.a, c.alpha) << c.after_fade_start;
        }
    }
}

TEST_F(Frame, BackgroundFirstLabelStripLastOverTheLeftEdge) {
    Scene* scene = make_scene(make_renderer(320, 200), style_find("varrow"), 11);
    // Starting the scene is what creates the background and label textures asserted below.
    scene_start(scene, 320, 200, 2.0f);
    ASSERT_NE(scene->background.background_texture, nullptr);
    ASSERT_NE(scene->background.label_texture, nullptr);
    std::vector<RenderCall> calls;
    recorded = &calls;
    scene_render(scene);
    recorded = nullptr;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().kind, 'c');
    EXPECT_EQ(calls.front().texture, scene->background.background_texture);
    // The background copy has no destination rectangle and fills the target.
    EXPECT_TRUE(calls.front().whole_target);
    EXPECT_EQ(calls.back().kind, 'c');
    EXPECT_EQ(calls.back().texture, scene->background.label_texture);
    // The label strip is copied last, to an 80 x 200 rectangle at the left edge of the 320 x 200
    // drawable at scale 2.
    EXPECT_EQ(calls.back().dst.x, 0);
    EXPECT_EQ(calls.back().dst.y, 0);
    EXPECT_EQ(calls.back().dst.w, 80);
    EXPECT_EQ(calls.back().dst.h, 200);
    // Everything between the two copies is letter geometry.
    for (size_t i = 1; i + 1 < calls.size(); i++) EXPECT_EQ(calls[i].kind, 'g');
}

TEST_F(Frame, SameSeedGivesTheSameFrameByteForByte) {
    for (const char* key : {"quendra", "solmeth", "varrow"}) {
        std::vector<uint8_t> frames[3];
        // Two runs with seed 77 must match byte for byte, and seed 78 must differ.
        const uint64_t seeds[3] = {77, 77, 78};
        for (int i = 0; i < 3; i++) {
            SDL_Surface* surface = nullptr;
            SDL_Renderer* renderer = make_renderer(240, 160, &surface);
            Scene* scene = make_scene(renderer, style_find(key), seeds[i]);
            scene_start(scene, 240, 160, 1.0f);
            for (int k = 0; k < 20; k++) scene_advance(scene, 1.0 / 60.0);
            scene_render(scene);
            // Flushes the queued drawing into the surface before its pixels are read.
            SDL_RenderPresent(renderer);
            const uint8_t* p = (const uint8_t*)surface->pixels;
            // pitch * h covers every row, including any padding at row ends.
            frames[i].assign(p, p + (size_t)surface->pitch * surface->h);
        }
        EXPECT_EQ(frames[0], frames[1]) << key;
        EXPECT_NE(frames[0], frames[2]) << key;
    }
}

TEST_F(Frame, WithoutARendererNothingIsDrawnAndNoCellChanges) {
    // A null renderer: the scene is still started and advanced in time, but has nothing to draw
    // on.
    Scene* scene = make_scene(nullptr, style_find("quendra"), 5);
    scene_start(scene, 200, 120, 1.0f);
    // Life ends for every letter, so a render that drew would switch cells off.
    scene->time += 100.0;  // every letter's life is over by now
    const Layer* layer = &scene->layers[1];
    std::vector<uint8_t> before;
    for (int i = 0; i < layer->columns * layer->rows; i++) before.push_back(layer->cells[i].lit);
    std::vector<RenderCall> calls;
    recorded = &calls;
    scene_render(scene);
    recorded = nullptr;
    EXPECT_TRUE(calls.empty());
    std::vector<uint8_t> after;
    for (int i = 0; i < layer->columns * layer->rows; i++) after.push_back(layer->cells[i].lit);
    // No cell of layer 1 changes, so the switch-off happens only while drawing.
    EXPECT_EQ(before, after);
}

TEST_F(Frame, ExtremeDrawablesRenderWithoutFault) {
    // The sanitizer build checks that nothing is read or written outside a buffer.
    struct Case {
        int w, h;
        float scale;
    };
    // 1 x 1 at the smallest and largest scales, thin strips both ways, and a small drawable at a
    // small scale.
    const Case cases[] = {
        {1, 1, 0.1f}, {1, 1, 8.0f}, {2, 300, 8.0f}, {300, 2, 0.1f}, {64, 48, 0.1f}};
    for (const Case& c : cases)
        for (const char* key : {"quendra", "solmeth", "varrow"}) {
            Scene* scene = make_scene(make_renderer(c.w, c.h), style_find(key), 3);
            scene_start(scene, c.w, c.h, c.scale);
            // There is no assertion: a case passes when three steps of 0.05 s per style finish
            // without a crash or a sanitizer report.
            for (int k = 0; k < 3; k++) scene_advance_and_render(scene, 0.05);
        }
}

}  // namespace
