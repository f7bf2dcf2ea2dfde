// Benchmarks of the per-frame costs that decide how light the saver is:
// one simulation step; one frame on the GPU path drawn by SDL's software
// renderer, and the CPU time of just listing the letters and building the
// batch; one frame on the CPU path (the compositor of draw/cpu_frame.h into
// a window-like XRGB8888 surface): the first after a start (glyph images
// made), then drawn whole and drawn from one frame to the next; one scene
// start (background, warm-up) and the whole way to the first picture on
// both paths, with the background painter of before
// (bench/baseline_painter.cpp) timed beside today's.
//   build/bench/mirovel-bench [--benchmark_filter=...]
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "baseline_painter.h"
#include "draw/background.h"
#include "draw/cpu_blend.h"
#include "draw/cpu_frame.h"
#include "draw/cpu_image.h"
#include "draw/frame.h"
#include "scene/scene.h"
#include "shared_fonts.h"
#include "style/style.h"

FontSet* shared_fonts(void) {
    static FontSet* fonts = nullptr;
    if (!fonts) {
        char message[1024];
        fonts = fonts_load(MIROVEL_FONTS_DIR, message, sizeof message);
        if (!fonts) fprintf(stderr, "%s\n", message);
    }
    return fonts;
}

namespace {

const char* const STYLES[3] = {"quendra", "solmeth", "varrow"};

// One simulation step of 1/60 s at 1920x1080, no drawing.
void BM_RainStep(benchmark::State& state) {
    Scene* scene = scene_create(nullptr, nullptr, style_find(STYLES[state.range(0)]), 1, 42);
    scene_start(scene, 1920, 1080, 1.0f);
    for (auto _ : state) scene_advance(scene, 1.0 / 60.0);
    state.SetLabel(STYLES[state.range(0)]);
    scene_free(scene);
}
BENCHMARK(BM_RainStep)->DenseRange(0, 2);

// A scene drawn by a software renderer into a 1920x1080 surface.
struct DrawnScene {
    SDL_Surface* surface;
    SDL_Renderer* renderer;
    Scene* scene;
};

// Started, then `warm` frames drawn so that the glyph atlas is built.
DrawnScene drawn_scene_make(const char* style_key, int warm) {
    DrawnScene d;
    d.surface = SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_ABGR8888);
    d.renderer = SDL_CreateSoftwareRenderer(d.surface);
    d.scene = scene_create(d.renderer, shared_fonts(), style_find(style_key), 1, 42);
    scene_start(d.scene, 1920, 1080, 1.0f);
    for (int i = 0; i < warm; i++) scene_advance_and_render(d.scene, 1.0 / 60.0);
    return d;
}

void drawn_scene_free(DrawnScene* d) {
    scene_free(d->scene);
    SDL_DestroyRenderer(d->renderer);
    SDL_FreeSurface(d->surface);
}

// One step and one frame, with the glyph atlas already built.
void BM_SoftwareFrame(benchmark::State& state) {
    DrawnScene d = drawn_scene_make(STYLES[state.range(0)], 120);
    for (auto _ : state) scene_advance_and_render(d.scene, 1.0 / 60.0);
    state.SetLabel(STYLES[state.range(0)]);
    drawn_scene_free(&d);
}
BENCHMARK(BM_SoftwareFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The GPU path's own CPU work, without any renderer's: list the frame's
// letters (building no glyph once warm) and fill the vertex batch.
void BM_GpuBatchBuild(benchmark::State& state) {
    DrawnScene d = drawn_scene_make(STYLES[state.range(0)], 120);
    const GlyphEntry* glyphs = &d.scene->glyph_cache.glyphs[0][0][0][0];
    for (auto _ : state) {
        scene_advance(d.scene, 1.0 / 60.0);
        scene_collect(d.scene, &d.scene->draws);
        d.scene->glyph_cache.batch_count = 0;
        for (int32_t k = 0; k < d.scene->draws.count; k++) {
            const LetterDraw* draw = &d.scene->draws.items[k];
            batch_add_quad(&d.scene->glyph_cache, &glyphs[draw->glyph], draw->x, draw->y,
                           draw->alpha);
            // Capacity grows to the frame's letters; no flush is ever needed.
        }
        benchmark::DoNotOptimize(d.scene->glyph_cache.batch_vertices);
    }
    state.counters["letters"] = d.scene->draws.count;
    d.scene->glyph_cache.batch_count = 0;
    state.SetLabel(STYLES[state.range(0)]);
    drawn_scene_free(&d);
}
BENCHMARK(BM_GpuBatchBuild)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The compositing alone, the letters of one quendra frame at 1920x1080
// (about 3,300) each laid over a cached XRGB8888 target: through pixman, a
// pixman_image_composite32 call a letter with a solid mask for its alpha
// byte (arg 0), or through the spans of draw/cpu_blend.h, a call a letter
// row: the SSE2 span (arg 1) or the one the CPU path picks on this machine
// (arg 2: AVX2 where there is AVX2). Same bytes every way; the spans are why
// the CPU path no longer composites with pixman.
void BM_LetterCompositing(benchmark::State& state) {
    const BlendOverSpan over = state.range(0) == 2 ? blend_over_span_fastest() : blend_over_span;
    Scene* scene = scene_create_cpu(shared_fonts(), style_find("quendra"), 1, 42);
    scene_start(scene, 1920, 1080, 1.0f);
    for (int i = 0; i < 120; i++) scene_advance(scene, 1.0 / 60.0);
    DrawList list = {nullptr, 0, 0};
    scene_collect(scene, &list);
    std::vector<uint32_t> pixels((size_t)1920 * 1080, 0xff202020u);
    pixman_image_t* dest =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, 1920, 1080, pixels.data(), 1920 * 4);
    pixman_image_t* masks[256] = {};
    for (int a = 0; a < 255; a++) {
        const pixman_color_t color = {0, 0, 0, (uint16_t)(a * 257)};
        masks[a] = pixman_image_create_solid_fill(&color);
    }
    // The glyph images wrapped for pixman, once.
    CpuImage* const* images = &scene->glyph_cache.glyph_images[0][0][0][0];
    const GlyphEntry* glyphs = &scene->glyph_cache.glyphs[0][0][0][0];
    std::vector<pixman_image_t*> wrapped(GLYPH_TABLE_SIZE, nullptr);
    for (size_t i = 0; i < GLYPH_TABLE_SIZE; i++) {
        if (!images[i]) continue;
        wrapped[i] = pixman_image_create_bits(PIXMAN_a8r8g8b8, images[i]->width, images[i]->height,
                                              images[i]->pixels, images[i]->stride * 4);
    }
    for (auto _ : state) {
        for (int32_t k = 0; k < list.count; k++) {
            const LetterDraw* d = &list.items[k];
            const CpuImage* image = images[d->glyph];
            if (!image) continue;
            // The image without its border, clipped to the target.
            const int32_t x1 = std::max(d->x + 1, 0), y1 = std::max(d->y + 1, 0);
            const int32_t x2 = std::min(d->x + 1 + glyphs[d->glyph].width - 2, 1920);
            const int32_t y2 = std::min(d->y + 1 + glyphs[d->glyph].height - 2, 1080);
            if (x1 >= x2 || y1 >= y2) continue;
            if (state.range(0) == 0) {
                pixman_image_composite32(PIXMAN_OP_OVER, wrapped[d->glyph], masks[d->alpha], dest,
                                         x1 - d->x - 1, y1 - d->y - 1, 0, 0, x1, y1, x2 - x1,
                                         y2 - y1);
                continue;
            }
            const uint32_t* source = image->pixels;
            const int32_t stride = image->stride;
            for (int32_t y = y1; y < y2; y++) {
                over(pixels.data() + (size_t)y * 1920 + x1,
                     source + (size_t)(y - d->y - 1) * stride + (x1 - d->x - 1), x2 - x1, d->alpha,
                     0);
            }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["letters"] = list.count;
    state.SetLabel(state.range(0) == 0   ? "pixman"
                   : state.range(0) == 1 ? "spans (sse2)"
                                         : "spans (fastest here)");
    for (pixman_image_t* m : masks) {
        if (m) pixman_image_unref(m);
    }
    for (pixman_image_t* w : wrapped) {
        if (w) pixman_image_unref(w);
    }
    pixman_image_unref(dest);
    draw_list_free(&list);
    scene_free(scene);
}
BENCHMARK(BM_LetterCompositing)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// One step and one CPU frame into a window-like XRGB8888 surface, after
// 120 frames that build the glyph images. `full`: the whole frame
// composited (a first frame, a restart, an exposed window); otherwise only
// around the letters that changed, the steady state on screen.
void cpu_frames(benchmark::State& state, int full) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_XRGB8888);
    CpuFrame* frame = cpu_frame_create();
    Scene* scene = scene_create_cpu(shared_fonts(), style_find(STYLES[state.range(0)]), 1, 42);
    scene_start(scene, 1920, 1080, 1.0f);
    const SDL_Rect* rects;
    for (int i = 0; i < 120; i++) {
        scene_advance(scene, 1.0 / 60.0);
        scene_render_cpu(scene, frame, surface, 0, &rects);
    }
    double area = 0.0, frames = 0.0, presented = 0.0;
    for (auto _ : state) {
        scene_advance(scene, 1.0 / 60.0);
        const int count = scene_render_cpu(scene, frame, surface, full, &rects);
        for (int r = 0; r < count; r++) area += (double)rects[r].w * rects[r].h;
        presented += count;
        frames += 1.0;
    }
    // The share of the screen presented (pixels in overlapping rectangles
    // counted once for each) and the rectangles per frame: what the X server
    // copies and how many requests that takes.
    if (!full) {
        state.counters["repainted"] = area / (frames * 1920.0 * 1080.0);
        state.counters["rects"] = presented / frames;
    }
    state.SetLabel(STYLES[state.range(0)]);
    scene_free(scene);
    cpu_frame_free(frame);
    SDL_FreeSurface(surface);
}

// The first frame after a scene start: every glyph image the frame needs
// is rasterised, blurred and tinted, then the whole frame composited. The
// start itself (background, warm-up) is not timed.
void BM_CpuFirstFrame(benchmark::State& state) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_XRGB8888);
    CpuFrame* frame = cpu_frame_create();
    Scene* scene = scene_create_cpu(shared_fonts(), style_find(STYLES[state.range(0)]), 1, 42);
    const SDL_Rect* rects;
    for (auto _ : state) {
        state.PauseTiming();
        scene_start(scene, 1920, 1080, 1.0f);
        state.ResumeTiming();
        scene_render_cpu(scene, frame, surface, 0, &rects);
    }
    state.SetLabel(STYLES[state.range(0)]);
    scene_free(scene);
    cpu_frame_free(frame);
    SDL_FreeSurface(surface);
}
BENCHMARK(BM_CpuFirstFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_CpuFrameWhole(benchmark::State& state) {
    cpu_frames(state, 1);
}
BENCHMARK(BM_CpuFrameWhole)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_CpuFrameSteady(benchmark::State& state) {
    cpu_frames(state, 0);
}
BENCHMARK(BM_CpuFrameSteady)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// ---- the start ------------------------------------------------------------
// Arguments: style (0 quendra, 1 solmeth, 2 varrow), size (0 1920x1080,
// 1 3840x2160), all at scale 1.

const int START_SIZES[2][2] = {{1920, 1080}, {3840, 2160}};

std::string start_label(const benchmark::State& state) {
    return std::string(STYLES[state.range(0)]) + " " +
           std::to_string(START_SIZES[state.range(1)][0]) + "x" +
           std::to_string(START_SIZES[state.range(1)][1]);
}

struct Target {
    SDL_Surface* surface;
    SDL_Renderer* renderer;
};

Target target_make(int w, int h) {
    Target t;
    t.surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    t.renderer = SDL_CreateSoftwareRenderer(t.surface);
    return t;
}

void target_free(Target* t) {
    SDL_DestroyRenderer(t->renderer);
    SDL_FreeSurface(t->surface);
}

// The background as painted before: one operation after the other, one
// pixel at a time, then the same upload as today.
void BM_BackgroundBefore(benchmark::State& state) {
    const Style* style = style_find(STYLES[state.range(0)]);
    const int w = START_SIZES[state.range(1)][0], h = START_SIZES[state.range(1)][1];
    Target t = target_make(w, h);
    for (auto _ : state) {
        Rng rng;
        rng_seed(&rng, 42);
        Canvas canvas = {w, h, (uint8_t*)calloc((size_t)w * h, 4)};
        baseline_paint(&canvas, &rng, 1.0, w, h, style->dark_background == 1, style->age_bands);
        SDL_DestroyTexture(canvas_to_texture(t.renderer, &canvas, SDL_BLENDMODE_NONE));
        free(canvas.pixels);
    }
    state.SetLabel(start_label(state));
    target_free(&t);
}

// A software renderer of the benchmark's size and a scene on it (created
// with seed 42, not started).
struct StartRig {
    Target target;
    Scene* scene;
    int w, h;
};

StartRig start_rig_make(const benchmark::State& state) {
    StartRig rig;
    rig.w = START_SIZES[state.range(1)][0];
    rig.h = START_SIZES[state.range(1)][1];
    rig.target = target_make(rig.w, rig.h);
    rig.scene = scene_create(rig.target.renderer, shared_fonts(),
                             style_find(STYLES[state.range(0)]), 1, 42);
    return rig;
}

void start_rig_free(StartRig* rig, benchmark::State& state) {
    state.SetLabel(start_label(state));
    scene_free(rig->scene);
    target_free(&rig->target);
}

// Today's background: paint_background, label strip included.
void BM_Background(benchmark::State& state) {
    StartRig rig = start_rig_make(state);
    Scene* scene = rig.scene;
    scene->width = rig.w;
    scene->height = rig.h;
    scene->scale = 1.0f;
    scene->view_w = rig.w;
    scene->view_h = rig.h;
    for (auto _ : state) paint_background(&scene->background, scene, scene);
    start_rig_free(&rig, state);
}

// A restart: background, layers, 240 warm-up steps; the atlas is emptied.
void BM_SceneStart(benchmark::State& state) {
    StartRig rig = start_rig_make(state);
    scene_start(rig.scene, rig.w, rig.h, 1.0f);
    for (auto _ : state) scene_start(rig.scene, rig.w, rig.h, 1.0f);
    start_rig_free(&rig, state);
}

// The first frame after a start alone: every glyph it shows is built.
void BM_FirstFrame(benchmark::State& state) {
    StartRig rig = start_rig_make(state);
    for (auto _ : state) {
        state.PauseTiming();
        scene_start(rig.scene, rig.w, rig.h, 1.0f);
        state.ResumeTiming();
        scene_render(rig.scene);
    }
    start_rig_free(&rig, state);
}

// From nothing to the first picture: scene made, started, first frame
// drawn (what a window shows first, less the window and the present).
void BM_FirstPicture(benchmark::State& state) {
    const int w = START_SIZES[state.range(1)][0], h = START_SIZES[state.range(1)][1];
    Target t = target_make(w, h);
    const Style* style = style_find(STYLES[state.range(0)]);
    for (auto _ : state) {
        Scene* scene = scene_create(t.renderer, shared_fonts(), style, 1, 42);
        scene_start(scene, w, h, 1.0f);
        scene_advance_and_render(scene, 0.0);
        scene_free(scene);
    }
    state.SetLabel(start_label(state));
    target_free(&t);
}

// The same on the CPU path, what a machine without a GPU shows first.
void BM_CpuFirstPicture(benchmark::State& state) {
    const int w = START_SIZES[state.range(1)][0], h = START_SIZES[state.range(1)][1];
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_XRGB8888);
    const Style* style = style_find(STYLES[state.range(0)]);
    const SDL_Rect* rects;
    for (auto _ : state) {
        CpuFrame* frame = cpu_frame_create();
        Scene* scene = scene_create_cpu(shared_fonts(), style, 1, 42);
        scene_start(scene, w, h, 1.0f);
        scene_advance(scene, 0.0);
        scene_render_cpu(scene, frame, surface, 1, &rects);
        scene_free(scene);
        cpu_frame_free(frame);
    }
    state.SetLabel(start_label(state));
    SDL_FreeSurface(surface);
}

void start_args(benchmark::internal::Benchmark* b) {
    for (int size = 0; size < 2; size++)
        for (int style = 0; style < 3; style++) b->Args({style, size});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}
BENCHMARK(BM_BackgroundBefore)->Apply(start_args);
BENCHMARK(BM_Background)->Apply(start_args);
BENCHMARK(BM_SceneStart)->Apply(start_args);
BENCHMARK(BM_FirstFrame)->Apply(start_args);
BENCHMARK(BM_FirstPicture)->Apply(start_args);
BENCHMARK(BM_CpuFirstPicture)->Apply(start_args);

}  // namespace

int main(int argc, char** argv) {
    SDL_Init(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (shared_fonts()) fonts_free(shared_fonts());
    SDL_Quit();
    return 0;
}
