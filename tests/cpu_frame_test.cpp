// The CPU drawing path with the real fonts: frames drawn in part are bit for
// bit the frames drawn whole, in every target format and among overlapping
// letters that change one at a time, and the rectangles it reports hold
// every changed pixel; it lists and places the same letters
// as the GPU path; whole-pixel letters keep every column where float32 once
// lost one (near x = 64, 128, 256, 512, 1024); targets it cannot draw into
// are refused, not written.
#include "draw/cpu_frame.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "draw/atlas.h"
#include "draw/cpu_image.h"
#include "draw/frame.h"
#include "scene/scene.h"
#include "test_support.h"

namespace {

const char* const STYLES[3] = {"quendra", "solmeth", "varrow"};

std::vector<uint8_t> pixels_of(const SDL_Surface* s) {
    const uint8_t* p = (const uint8_t*)s->pixels;
    return std::vector<uint8_t>(p, p + (size_t)s->pitch * s->h);
}

class CpuFrameTest : public ShippedFontsTest {
   protected:
    void TearDown() override {
        for (Scene* s : scenes) scene_free(s);
        for (CpuFrame* f : frames) cpu_frame_free(f);
        for (SDL_Surface* s : surfaces) SDL_FreeSurface(s);
    }
    Scene* cpu_scene(const char* style, int w, int h, float scale, uint64_t seed) {
        Scene* scene = scene_create_cpu(fonts, style_find(style), 1, seed);
        scene_start(scene, w, h, scale);
        scenes.push_back(scene);
        return scene;
    }
    CpuFrame* frame() {
        frames.push_back(cpu_frame_create());
        return frames.back();
    }
    SDL_Surface* surface(int w, int h, uint32_t format) {
        surfaces.push_back(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format));
        return surfaces.back();
    }
    std::vector<Scene*> scenes;
    std::vector<CpuFrame*> frames;
    std::vector<SDL_Surface*> surfaces;
};

// Every pixel that changed from one frame to the next lies in a reported
// rectangle, so presenting only those rectangles shows the whole frame.
void expect_changes_inside(const std::vector<uint8_t>& before, const SDL_Surface* after,
                           const SDL_Rect* rects, int count, int frame_number) {
    const uint8_t* now = (const uint8_t*)after->pixels;
    for (int y = 0; y < after->h; y++)
        for (int x = 0; x < after->w; x++) {
            const size_t at = (size_t)y * after->pitch + (size_t)x * 4;
            if (memcmp(&before[at], now + at, 4) == 0) continue;
            bool inside = false;
            for (int r = 0; r < count && !inside; r++)
                inside = x >= rects[r].x && x < rects[r].x + rects[r].w && y >= rects[r].y &&
                         y < rects[r].y + rects[r].h;
            ASSERT_TRUE(inside) << "pixel " << x << "," << y << " of frame " << frame_number;
        }
}

TEST_F(CpuFrameTest, PartlyRedrawnFramesEqualWholeFramesAndChangesLieInTheRects) {
    // A size that is not a whole number of the region's 8-pixel cells, so
    // the last row and column of cells are cut; a verse or two appear within
    // 300 frames.
    const uint32_t formats[3] = {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_ARGB8888,
                                 SDL_PIXELFORMAT_ABGR8888};
    for (int s = 0; s < 3; s++) {
        SCOPED_TRACE(STYLES[s]);
        const int w = 400, h = 270;
        Scene* scene = cpu_scene(STYLES[s], w, h, 1.0f, 2024 + s);
        SDL_Surface* incremental = surface(w, h, formats[s]);
        SDL_Surface* whole = surface(w, h, formats[s]);
        CpuFrame* step = frame();
        CpuFrame* full = frame();
        for (int k = 0; k < 300; k++) {
            scene_advance(scene, 1.0 / 60.0);
            const std::vector<uint8_t> before = pixels_of(incremental);
            const SDL_Rect* rects = nullptr;
            const int count = scene_render_cpu(scene, step, incremental, 0, &rects);
            const SDL_Rect* full_rects = nullptr;
            ASSERT_EQ(scene_render_cpu(scene, full, whole, 1, &full_rects), 1);
            EXPECT_EQ(full_rects[0].w, w);
            EXPECT_EQ(full_rects[0].h, h);
            ASSERT_TRUE(pixels_of(incremental) == pixels_of(whole)) << "frame " << k;
            if (k > 0) expect_changes_inside(before, incremental, rects, count, k);
        }
    }
}

// A hand-built scene with two overlapping layers, changed one thing at a
// time: the letters around a change that did not change themselves are
// drawn again only where the changed region meets them, which is where a
// letter could be drawn twice or left out. Each step's frame drawn in part
// must equal the frame drawn whole, and its changes lie in the rectangles.
TEST_F(CpuFrameTest, ChangesAmongOverlappingLettersRedrawTheRightPixels) {
    Scene* scene = scene_create_cpu(fonts, style_find("quendra"), 1, 1);
    scenes.push_back(scene);
    const int w = 120, h = 60;
    scene->scale = 1.0f;
    scene->width = w;
    scene->height = h;
    scene->layer_count = 2;
    // Layer 0: a row of 12-pixel columns past the right edge; layer 1: larger
    // letters on a 16 x 20 grid over it, its first row partly above the top.
    const struct {
        float size;
        double cell_w, cell_h;
        int columns, rows;
    } grids[2] = {{20.0f, 12.0, 24.0, 11, 2}, {28.0f, 16.0, 20.0, 8, 3}};
    for (int L = 0; L < 2; L++) {
        Layer* layer = &scene->layers[L];
        layer->size = grids[L].size;
        layer->alpha = 0.8f;
        layer->cell_w = grids[L].cell_w;
        layer->cell_h = grids[L].cell_h;
        layer->columns = grids[L].columns;
        layer->rows = grids[L].rows;
        layer->cells = (Cell*)calloc((size_t)grids[L].columns * grids[L].rows, sizeof(Cell));
        // Every other cell lit, all but a few with the same letter, so that
        // equal letters sit side by side; a life of 1000 s keeps them at
        // their layer's alpha.
        for (int c = 0; c < grids[L].columns * grids[L].rows; c += 2)
            layer->cells[c] = Cell{1, (uint8_t)(c % 3), 4, 0, 0, 0, scene->time, 1000.0, 0.0, 0.0};
    }
    Layer* back = &scene->layers[0];
    Layer* front = &scene->layers[1];
    struct Step {
        const char* what;
        void (*change)(Layer* back, Layer* front);
    };
    const Step steps[] = {
        {"the back layer fades under a front that does not",
         [](Layer* b, Layer*) { b->alpha = 0.5f; }},
        {"the front layer fades over a back that does not",
         [](Layer*, Layer* f) { f->alpha = 0.6f; }},
        {"a front letter goes out", [](Layer*, Layer* f) { f->cells[2].lit = 0; }},
        {"a letter appears before equal ones", [](Layer* b, Layer*) { b->cells[1] = b->cells[0]; }},
        {"a letter cut by the right edge changes glyph",
         [](Layer* b, Layer*) { b->cells[10].letter = 7; }},
        {"a letter cut by the top edge changes hand",
         [](Layer*, Layer* f) { f->cells[4].hand = 5; }},
        {"two letters trade places in one column",
         [](Layer* b, Layer*) {
             const Cell c = b->cells[4];
             b->cells[4] = b->cells[15];
             b->cells[15] = c;
         }},
        {"everything goes out", [](Layer* b, Layer* f) { b->alpha = f->alpha = 0.0f; }},
    };
    SDL_Surface* incremental = surface(w, h, SDL_PIXELFORMAT_XRGB8888);
    SDL_Surface* whole = surface(w, h, SDL_PIXELFORMAT_XRGB8888);
    CpuFrame* step = frame();
    CpuFrame* full = frame();
    const SDL_Rect* rects = nullptr;
    ASSERT_EQ(scene_render_cpu(scene, step, incremental, 0, &rects), 1);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const std::vector<uint8_t> before = pixels_of(incremental);
        s.change(back, front);
        const int count = scene_render_cpu(scene, step, incremental, 0, &rects);
        const SDL_Rect* whole_rects = nullptr;
        ASSERT_EQ(scene_render_cpu(scene, full, whole, 1, &whole_rects), 1);
        const std::vector<uint8_t> now = pixels_of(incremental);
        ASSERT_TRUE(now == pixels_of(whole));
        EXPECT_FALSE(now == before) << "the step changed nothing";
        expect_changes_inside(before, incremental, rects, count, 0);
    }
}

// A chain of buffers as a compositor hands them back: two taking turns, each
// told it holds the frame before the last one drawn (cpu_frame_behind), then
// one that is a copy of the last (cpu_frame_follow); some frames change
// nothing. Every buffer drawn holds the whole frame, and the rectangles still
// cover every pixel that differs from the frame drawn last.
TEST_F(CpuFrameTest, BuffersTakingTurnsOrCopiedHoldWholeFrames) {
    const int w = 301, h = 203;
    Scene* scene = cpu_scene("solmeth", w, h, 1.0f, 5);
    SDL_Surface* buffers[2] = {surface(w, h, SDL_PIXELFORMAT_XRGB8888),
                               surface(w, h, SDL_PIXELFORMAT_XRGB8888)};
    SDL_Surface* whole = surface(w, h, SDL_PIXELFORMAT_XRGB8888);
    CpuFrame* step = frame();
    CpuFrame* full = frame();
    const SDL_Rect* rects = nullptr;
    std::vector<uint8_t> last_whole = pixels_of(whole);
    for (int k = 0; k < 160; k++) {
        if (k % 7 != 3) scene_advance(scene, 1.0 / 30.0);
        SDL_Surface* target = buffers[k % 2];
        if (k < 100) {
            cpu_frame_behind(step, target);
        } else {
            memcpy(target->pixels, buffers[1 - k % 2]->pixels, (size_t)target->pitch * h);
            cpu_frame_follow(step, target);
        }
        const int count = scene_render_cpu(scene, step, target, 0, &rects);
        ASSERT_EQ(scene_render_cpu(scene, full, whole, 1, nullptr), 1);
        ASSERT_TRUE(pixels_of(target) == pixels_of(whole)) << "frame " << k;
        expect_changes_inside(last_whole, whole, rects, count, k);
        last_whole = pixels_of(whole);
    }
}

TEST_F(CpuFrameTest, ARestartANewTargetOrANewSizeDrawsEverything) {
    Scene* scene = cpu_scene("varrow", 300, 200, 1.0f, 9);
    SDL_Surface* a = surface(300, 200, SDL_PIXELFORMAT_XRGB8888);
    SDL_Surface* b = surface(300, 200, SDL_PIXELFORMAT_XRGB8888);
    CpuFrame* f = frame();
    const SDL_Rect* rects = nullptr;
    EXPECT_EQ(scene_render_cpu(scene, f, a, 0, &rects), 1);  // first call: all of it
    EXPECT_EQ(scene_render_cpu(scene, f, a, 0, &rects), 0);  // nothing moved
    EXPECT_EQ(scene_render_cpu(scene, f, b, 0, &rects), 1);  // another target
    EXPECT_EQ(pixels_of(a), pixels_of(b));
    scene_start(scene, 300, 200, 1.0f);  // new background and glyphs
    EXPECT_EQ(scene_render_cpu(scene, f, b, 0, &rects), 1);
    EXPECT_EQ(rects[0].w, 300);
    EXPECT_EQ(rects[0].h, 200);

    // A larger drawable: a longer row of tiles, then frames drawn in part
    // again equal frames drawn whole (the sanitizer build checks that no
    // buffer of the smaller grid is written past its end).
    scene_start(scene, 700, 90, 1.0f);
    SDL_Surface* wide = surface(700, 90, SDL_PIXELFORMAT_XRGB8888);
    SDL_Surface* whole = surface(700, 90, SDL_PIXELFORMAT_XRGB8888);
    CpuFrame* full = frame();
    for (int k = 0; k < 40; k++) {
        scene_advance(scene, 1.0 / 30.0);
        scene_render_cpu(scene, f, wide, 0, &rects);
        scene_render_cpu(scene, full, whole, 1, &rects);
        ASSERT_EQ(pixels_of(wide), pixels_of(whole)) << k;
    }
}

TEST_F(CpuFrameTest, TargetsItCannotDrawAreLeftUntouched) {
    Scene* scene = cpu_scene("quendra", 200, 100, 1.0f, 4);
    Scene* gpu_scene = scene_create(nullptr, fonts, style_find("quendra"), 1, 4);
    scenes.push_back(gpu_scene);
    scene_start(gpu_scene, 200, 100, 1.0f);
    struct Case {
        const char* what;
        Scene* scene;
        int w, h;
        uint32_t format;
    };
    const Case cases[] = {
        {"16-bit format", scene, 200, 100, SDL_PIXELFORMAT_RGB565},
        {"24-bit format", scene, 200, 100, SDL_PIXELFORMAT_RGB24},
        {"other size", scene, 201, 100, SDL_PIXELFORMAT_ARGB8888},
        {"not a CPU scene", gpu_scene, 200, 100, SDL_PIXELFORMAT_ARGB8888},
    };
    for (const Case& c : cases) {
        SDL_Surface* target = surface(c.w, c.h, c.format);
        const std::vector<uint8_t> before = pixels_of(target);
        const SDL_Rect* rects = nullptr;
        EXPECT_EQ(scene_render_cpu(c.scene, frame(), target, 1, &rects), 0) << c.what;
        EXPECT_EQ(pixels_of(target), before) << c.what;
    }
}

// The background keeps its bytes on the CPU path: without letters, a CPU
// frame is the GPU path's background texture pixel for pixel. The label
// strip is composited from its painted, premultiplied bytes here; the GPU
// path's texture holds them divided by alpha and rounded, which for the
// faint edges of the letters (alpha near 0.1) moves a blended byte by up to 3.
TEST_F(CpuFrameTest, BackgroundBytesAreTheGpuPathsAndTheLabelStripAlmost) {
    for (const char* key : STYLES) {
        SCOPED_TRACE(key);
        const int w = 320, h = 200;
        SDL_Surface* gpu_target = surface(w, h, SDL_PIXELFORMAT_ABGR8888);
        SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(gpu_target);
        Scene* gpu = scene_create(renderer, fonts, style_find(key), 1, 8);
        scene_start(gpu, w, h, 1.0f);
        Scene* cpu = cpu_scene(key, w, h, 1.0f, 8);
        gpu->layer_count = cpu->layer_count = 0;  // the pictures without letters
        scene_render(gpu);
        SDL_RenderPresent(renderer);
        SDL_Surface* cpu_target = surface(w, h, SDL_PIXELFORMAT_ABGR8888);
        const SDL_Rect* rects;
        ASSERT_EQ(scene_render_cpu(cpu, frame(), cpu_target, 1, &rects), 1);
        const int strip = gpu->background.label_texture ? gpu->background.label_width : 0;
        EXPECT_EQ(strip, cpu->background.label_image ? cpu->background.label_width : 0);
        int worst = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint8_t* a =
                    (const uint8_t*)gpu_target->pixels + y * gpu_target->pitch + x * 4;
                const uint8_t* b =
                    (const uint8_t*)cpu_target->pixels + y * cpu_target->pitch + x * 4;
                if (x >= strip) {
                    ASSERT_EQ(memcmp(a, b, 4), 0) << x << "," << y;
                } else {
                    for (int c = 0; c < 4; c++) worst = std::max(worst, abs(a[c] - b[c]));
                }
            }
        EXPECT_LE(worst, 3);
        scene_free(gpu);
        SDL_DestroyRenderer(renderer);
    }
}

// A letter whose image crosses x = 64, 128 or 256 is composited with all
// its columns: every column of its image that has ink shows on the target,
// at the image's own width (the float32 renderer once lost one there).
TEST_F(CpuFrameTest, LetterCrossingAPowerOfTwoShowsEveryInkedColumn) {
    Scene* scene = scene_create_cpu(fonts, style_find("quendra"), 1, 1);
    scenes.push_back(scene);
    // One row of 24 columns 12 pixels apart, letters some 14 pixels wide so
    // that each edge is crossed, no background (black), one letter lit at a
    // time.
    scene->scale = 1.0f;
    scene->width = 320;
    scene->height = 24;
    scene->layer_count = 1;
    Layer* layer = &scene->layers[0];
    layer->size = 20.0f;
    layer->alpha = 1.0f;
    layer->cell_w = 12.0;
    layer->cell_h = 24.0;
    layer->columns = 24;
    layer->rows = 1;
    layer->cells = (Cell*)calloc(24, sizeof(Cell));
    SDL_Surface* target = surface(320, 24, SDL_PIXELFORMAT_XRGB8888);
    CpuFrame* whole = frame();
    int crossings = 0;
    for (int j = 0; j < 24; j++) {
        memset(layer->cells, 0, 24 * sizeof(Cell));
        layer->cells[j] = Cell{1, 9, 20, 0, 0, 0, scene->time, 100.0, 0.0, 0.0};
        DrawList list = {};
        scene_collect(scene, &list);
        ASSERT_EQ(list.count, 1);
        const LetterDraw d = list.items[0];
        draw_list_free(&list);
        const GlyphEntry& g = (&scene->glyph_cache.glyphs[0][0][0][0])[d.glyph];
        const int left = d.x + 1, width = g.width - 2;  // the image without its border
        bool crosses = false;
        for (int edge : {64, 128, 256}) crosses = crosses || (left < edge && edge < left + width);
        if (!crosses) continue;
        crossings++;
        const SDL_Rect* rects;
        ASSERT_EQ(scene_render_cpu(scene, whole, target, 1, &rects), 1);
        const CpuImage* image = (&scene->glyph_cache.glyph_images[0][0][0][0])[d.glyph];
        const uint32_t* texels = image->pixels;
        const int stride = image->stride;
        for (int u = -1; u <= width; u++) {
            bool inked = false, shown = false;
            for (int v = 0; v < g.height - 2 && u >= 0 && u < width; v++)
                inked |= texels[v * stride + u] >> 24 != 0;
            for (int y = 0; y < 24; y++) {
                const uint32_t p = ((const uint32_t*)((const uint8_t*)target->pixels +
                                                      y * target->pitch))[left + u];
                shown |= (p & 0xffffff) != 0;
            }
            EXPECT_EQ(shown, inked) << "column " << u << " of the letter at x " << left;
        }
    }
    EXPECT_GE(crossings, 3);
}

// The CPU path and the GPU path list the same letters at the same whole
// pixels for the same seed; the batch turns each into a quad of the glyph's
// exact size at that corner.
TEST_F(CpuFrameTest, CpuAndGpuPathsPlaceTheSameLettersOnWholePixels) {
    for (const char* key : STYLES) {
        SCOPED_TRACE(key);
        SDL_Surface* target = surface(480, 300, SDL_PIXELFORMAT_ABGR8888);
        SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
        Scene* gpu = scene_create(renderer, fonts, style_find(key), 1, 31);
        Scene* cpu = scene_create_cpu(fonts, style_find(key), 1, 31);
        scene_start(gpu, 480, 300, 1.5f);
        scene_start(cpu, 480, 300, 1.5f);
        DrawList cpu_draws = {};
        for (int k = 0; k < 60; k++) {
            scene_advance(gpu, 1.0 / 30.0);
            scene_advance(cpu, 1.0 / 30.0);
            scene_render(gpu);  // also switches cells off, as the CPU path does
            scene_collect(cpu, &cpu_draws);
            const DrawList& g = gpu->draws;
            ASSERT_EQ(g.count, cpu_draws.count) << k;
            ASSERT_GT(g.count, 0);
            for (int i = 0; i < g.count; i++) {
                const LetterDraw& a = g.items[i];
                const LetterDraw& b = cpu_draws.items[i];
                ASSERT_TRUE(a.x == b.x && a.y == b.y && a.glyph == b.glyph && a.alpha == b.alpha)
                    << "letter " << i << " of frame " << k;
            }
        }
        // The last batch's quads: corners whole, sizes the glyph's own.
        gpu->glyph_cache.batch_page = -1;
        const GlyphEntry* glyphs = &gpu->glyph_cache.glyphs[0][0][0][0];
        for (int i = 0; i < gpu->draws.count; i++) {
            const LetterDraw& d = gpu->draws.items[i];
            gpu->glyph_cache.batch_count = 0;
            batch_add_quad(&gpu->glyph_cache, &glyphs[d.glyph], d.x, d.y, d.alpha);
            const SDL_Vertex* v = gpu->glyph_cache.batch_vertices;
            EXPECT_EQ(v[0].position.x, (float)d.x);
            EXPECT_EQ(v[0].position.y, (float)d.y);
            EXPECT_EQ(v[2].position.x - v[0].position.x, (float)glyphs[d.glyph].width);
            EXPECT_EQ(v[2].position.y - v[0].position.y, (float)glyphs[d.glyph].height);
        }
        gpu->glyph_cache.batch_count = 0;
        draw_list_free(&cpu_draws);
        scene_free(cpu);
        scene_free(gpu);
        SDL_DestroyRenderer(renderer);
    }
}

}  // namespace
