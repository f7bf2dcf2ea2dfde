// What a compositor spends on the damage the Wayland presenter sends
// (present/wayland_shm.h), done the way headless sway with its pixman
// renderer does it: the surface's damage region built one request at a time,
// then for each of its boxes the output cleared and the surface's buffer
// composited, clipped to the box. Frames of the real rain at 1920x1080, cut
// into bands of WAYLAND_DAMAGE_BAND rows, runs joined across gaps of 0, 16,
// 32 and 64 columns; the counters give the boxes a frame and the share of
// the screen they cover. It is a model of the compositor's side, for
// comparing damage shapes; bench/wayland.sh measures sway itself.
//   build/bench/mirovel-bench --benchmark_filter=CompositorDamage
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <vector>

#include "draw/cpu_frame.h"
#include "present/wayland_shm.h"
#include "scene/scene.h"
#include "shared_fonts.h"
#include "style/style.h"

namespace {

const char* const DAMAGE_STYLES[3] = {"quendra", "solmeth", "varrow"};
const int32_t WIDTH = 1920, HEIGHT = 1080;

struct RecordedFrames {
    SDL_Surface* last;                         // the last frame drawn: the buffer composited
    std::vector<std::vector<SDL_Rect>> rects;  // each frame's changed rectangles
};

// 200 frames of a style's rain after 100 to settle, drawn once per style.
const RecordedFrames& recorded(int style) {
    static RecordedFrames frames[3];
    RecordedFrames& r = frames[style];
    if (r.last) return r;
    Scene* scene = scene_create_cpu(shared_fonts(), style_find(DAMAGE_STYLES[style]), 1, 42);
    scene_start(scene, WIDTH, HEIGHT, 1.0f);
    r.last = SDL_CreateRGBSurfaceWithFormat(0, WIDTH, HEIGHT, 32, SDL_PIXELFORMAT_XRGB8888);
    CpuFrame* frame = cpu_frame_create();
    for (int i = 0; i < 300; i++) {
        scene_advance(scene, 1.0 / 60.0);
        const SDL_Rect* rects;
        const int count = scene_render_cpu(scene, frame, r.last, i == 0, &rects);
        if (i >= 100 && count > 0) r.rects.emplace_back(rects, rects + count);
    }
    cpu_frame_free(frame);
    scene_free(scene);
    return r;
}

// Arguments: style (0 quendra, 1 solmeth, 2 varrow), gap in columns.
void BM_CompositorDamage(benchmark::State& state) {
    const RecordedFrames& frames = recorded((int)state.range(0));
    const int32_t gap = (int32_t)state.range(1);
    std::vector<std::vector<SDL_Rect>> damage;
    for (const std::vector<SDL_Rect>& rects : frames.rects) {
        const int32_t count = (int32_t)rects.size();
        const int32_t bands = (HEIGHT + WAYLAND_DAMAGE_BAND - 1) / WAYLAND_DAMAGE_BAND;
        std::vector<SDL_Rect> out((size_t)bands * (size_t)count);
        std::vector<int32_t> spans(2 * (size_t)count);
        out.resize((size_t)wayland_damage_bands(rects.data(), count, HEIGHT, WAYLAND_DAMAGE_BAND,
                                                gap, out.data(), spans.data()));
        damage.push_back(out);
    }
    pixman_image_t* buffer = pixman_image_create_bits(
        PIXMAN_x8r8g8b8, WIDTH, HEIGHT, (uint32_t*)frames.last->pixels, frames.last->pitch);
    pixman_image_t* output = pixman_image_create_bits(PIXMAN_a8r8g8b8, WIDTH, HEIGHT, nullptr, 0);
    const pixman_color_t black = {0, 0, 0, 0xffff};
    pixman_image_t* clear = pixman_image_create_solid_fill(&black);
    double boxes = 0.0, area = 0.0, done = 0.0;
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<SDL_Rect>& rects = damage[next];
        next = (next + 1) % damage.size();
        pixman_region32_t region;
        pixman_region32_init(&region);
        for (const SDL_Rect& r : rects)
            pixman_region32_union_rect(&region, &region, r.x, r.y, (uint32_t)r.w, (uint32_t)r.h);
        int count = 0;
        const pixman_box32_t* box = pixman_region32_rectangles(&region, &count);
        for (int k = 0; k < count; k++) {
            pixman_region32_t clip;
            pixman_region32_init_rect(&clip, box[k].x1, box[k].y1,
                                      (uint32_t)(box[k].x2 - box[k].x1),
                                      (uint32_t)(box[k].y2 - box[k].y1));
            pixman_image_set_clip_region32(output, &clip);
            pixman_image_composite32(PIXMAN_OP_SRC, clear, nullptr, output, 0, 0, 0, 0, 0, 0, WIDTH,
                                     HEIGHT);
            pixman_image_composite32(PIXMAN_OP_OVER, buffer, nullptr, output, 0, 0, 0, 0, 0, 0,
                                     WIDTH, HEIGHT);
            pixman_region32_fini(&clip);
            area += (double)(box[k].x2 - box[k].x1) * (double)(box[k].y2 - box[k].y1);
        }
        pixman_image_set_clip_region32(output, nullptr);
        pixman_region32_fini(&region);
        boxes += count;
        done += 1.0;
    }
    state.counters["boxes"] = boxes / done;
    state.counters["share"] = area / (done * WIDTH * HEIGHT);
    state.SetLabel(DAMAGE_STYLES[state.range(0)]);
    pixman_image_unref(clear);
    pixman_image_unref(output);
    pixman_image_unref(buffer);
}
BENCHMARK(BM_CompositorDamage)
    ->ArgsProduct({{0, 1, 2}, {0, 16, 32, 64}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
