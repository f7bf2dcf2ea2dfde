// Benchmarks of the per-frame costs that decide how light the saver is:
// one simulation step, one rendered frame (software renderer, the slowest
// path the saver may fall back to) and one scene start (background, warm-up).
//   build/bench/mirovel-bench [--benchmark_filter=...]
#include <SDL.h>
#include <benchmark/benchmark.h>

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

DrawnScene drawn_scene_make(const char* style_key) {
    DrawnScene d;
    d.surface = SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_ABGR8888);
    d.renderer = SDL_CreateSoftwareRenderer(d.surface);
    d.scene = scene_create(d.renderer, shared_fonts(), style_find(style_key), 1, 42);
    scene_start(d.scene, 1920, 1080, 1.0f);
    return d;
}

void drawn_scene_free(DrawnScene* d) {
    scene_free(d->scene);
    SDL_DestroyRenderer(d->renderer);
    SDL_FreeSurface(d->surface);
}

// One step and one frame, with the glyph atlas already built.
void BM_SoftwareFrame(benchmark::State& state) {
    DrawnScene d = drawn_scene_make(STYLES[state.range(0)]);
    for (int i = 0; i < 120; i++) scene_advance_and_render(d.scene, 1.0 / 60.0);
    for (auto _ : state) scene_advance_and_render(d.scene, 1.0 / 60.0);
    state.SetLabel(STYLES[state.range(0)]);
    drawn_scene_free(&d);
}
BENCHMARK(BM_SoftwareFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A restart at 1920x1080: background painting plus 240 warm-up steps.
void BM_SceneStart(benchmark::State& state) {
    DrawnScene d = drawn_scene_make(STYLES[state.range(0)]);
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
