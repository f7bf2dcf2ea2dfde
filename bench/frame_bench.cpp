// Benchmarks of the per-frame costs that decide how light the saver is:
// one simulation step; one frame on the GPU path drawn by SDL's software
// renderer, and the CPU time of just listing the letters and building the
// batch; one frame on the CPU path (the compositor of draw/cpu_frame.h into
// a window-like XRGB8888 surface), drawn whole and drawn from one frame to
// the next; one scene start (background, warm-up). All at 1920x1080.
//   build/bench/mirovel-bench [--benchmark_filter=...]
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "draw/cpu_frame.h"
#include "draw/frame.h"
#include "fonts/fonts.h"
#include "scene/scene.h"
#include "style/style.h"

namespace {

FontSet* shared_fonts() {
    static FontSet* fonts = nullptr;
    if (!fonts) {
        char message[1024];
        fonts = fonts_load(MIROVEL_FONTS_DIR, message, sizeof message);
        if (!fonts) fprintf(stderr, "%s\n", message);
    }
    return fonts;
}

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
    const GlyphEntry* glyphs = &d.scene->glyphs[0][0][0][0];
    for (auto _ : state) {
        scene_advance(d.scene, 1.0 / 60.0);
        frame_collect(d.scene, &d.scene->draws);
        d.scene->batch_count = 0;
        for (int32_t k = 0; k < d.scene->draws.count; k++) {
            const LetterDraw* draw = &d.scene->draws.items[k];
            batch_add_quad(d.scene, &glyphs[draw->glyph], draw->x, draw->y, draw->alpha);
            // Capacity grows to the frame's letters; no flush is ever needed.
        }
        benchmark::DoNotOptimize(d.scene->batch_vertices);
    }
    state.counters["letters"] = d.scene->draws.count;
    d.scene->batch_count = 0;
    state.SetLabel(STYLES[state.range(0)]);
    drawn_scene_free(&d);
}
BENCHMARK(BM_GpuBatchBuild)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// One step and one CPU frame into a window-like XRGB8888 surface, after
// 120 frames that build the glyph images. `full`: the whole frame
// composited (a first frame, a restart, an exposed window); otherwise only
// the tiles that changed, the steady state on screen, counting the share of
// the frame's pixels repainted.
void cpu_frames(benchmark::State& state, int full) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_XRGB8888);
    CpuFrame* frame = cpu_frame_create();
    Scene* scene = scene_create_cpu(shared_fonts(), style_find(STYLES[state.range(0)]), 1, 42);
    scene_start(scene, 1920, 1080, 1.0f);
    const SDL_Rect* rects;
    for (int i = 0; i < 120; i++) {
        scene_advance(scene, 1.0 / 60.0);
        cpu_frame_render(frame, scene, surface, 0, &rects);
    }
    double area = 0.0, frames = 0.0;
    for (auto _ : state) {
        scene_advance(scene, 1.0 / 60.0);
        const int count = cpu_frame_render(frame, scene, surface, full, &rects);
        for (int r = 0; r < count; r++) area += (double)rects[r].w * rects[r].h;
        frames += 1.0;
    }
    if (!full) state.counters["repainted"] = area / (frames * 1920.0 * 1080.0);
    state.SetLabel(STYLES[state.range(0)]);
    scene_free(scene);
    cpu_frame_free(frame);
    SDL_FreeSurface(surface);
}

void BM_CpuFrameWhole(benchmark::State& state) {
    cpu_frames(state, 1);
}
BENCHMARK(BM_CpuFrameWhole)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_CpuFrameSteady(benchmark::State& state) {
    cpu_frames(state, 0);
}
BENCHMARK(BM_CpuFrameSteady)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A restart at 1920x1080: background painting plus 240 warm-up steps.
void BM_SceneStart(benchmark::State& state) {
    DrawnScene d = drawn_scene_make(STYLES[state.range(0)], 0);
    for (auto _ : state) scene_start(d.scene, 1920, 1080, 1.0f);
    state.SetLabel(STYLES[state.range(0)]);
    drawn_scene_free(&d);
}
BENCHMARK(BM_SceneStart)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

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
