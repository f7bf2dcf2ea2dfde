// The scene's life: create, start (again on every size change), advance,
// free. The rain, verses, background and atlas code each keep their own
// fields; this file only calls them in the fixed order that makes a scene
// replay from its seed.
#include "scene/scene.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// The warm-up and the clock both step by the double nearest 1/30 s.
static const double WARMUP_STEP = 1.0 / 30.0;
// Frames slower than 20 per second advance the world by 50 ms at most, so a
// stalled machine never makes every stream jump several rows at once.
static const double STEP_MAX = 0.05;

Scene* scene_create(SDL_Renderer* renderer, FontSet* fonts, const Style* style, int messages,
                    uint64_t seed) {
    Scene* scene = (Scene*)calloc(1, sizeof(Scene));
    scene->fonts = fonts;
    scene->style = style;
    scene->messages = messages;
    scene->time = 10.0;
    rng_seed(&scene->rng, seed);
    verses_convert(scene->verses);
    glyph_cache_init(&scene->glyph_cache, renderer, 0);
    scene->background.renderer = renderer;
    return scene;
}

Scene* scene_create_cpu(FontSet* fonts, const Style* style, int messages, uint64_t seed) {
    Scene* scene = scene_create(nullptr, fonts, style, messages, seed);
    scene->glyph_cache.cpu = 1;
    scene->background.cpu = 1;
    return scene;
}

static void scene_free_layers(Scene* scene) {
    for (int i = 0; i < STYLE_LAYER_MAX; i++) layer_free(&scene->layers[i]);
    scene->layer_count = 0;
}

void scene_start(Scene* scene, int width, int height, float scale) {
    if (!(scale > 0.0f)) scale = 1.0f;
    scene->scale = scale;
    scene->width = width;
    scene->height = height;
    float view_w = (float)width / scale;
    float view_h = (float)height / scale;
    scene->view_w = view_w;
    scene->view_h = view_h;

    scene_free_layers(scene);
    atlas_reset(&scene->glyph_cache);

    const Style* style = scene->style;
    scene->layer_count = style->layer_count;
    for (int i = 0; i < scene->layer_count; i++) {
        layer_build(&scene->layers[i], &style->layers[i], scene->view_w, scene->view_h,
                    style->rain_margin);
    }
    scene->vertical_count = 0;
    scene->banner_until = 0.0;

    // The parchment painter draws from the same generator before the rain
    // does, so the rain depends on how many numbers it takes.
    paint_background(&scene->background, scene, scene);

    for (int i = 0; i < scene->layer_count; i++) {
        Layer* layer = &scene->layers[i];
        long count = lroundf((float)layer->columns * layer->density);
        for (long k = 0; k < count; k++) stream_spawn(scene, layer, i, 1);
    }

    // Eight seconds of rain before the first frame, with verses held off.
    scene->next_verse_check = INFINITY;
    for (int k = 0; k < SCENE_WARMUP_STEPS; k++) {
        scene->time += WARMUP_STEP;
        rain_step(scene, WARMUP_STEP, scene->time);
    }
    scene->next_verse_check = scene->time + 1.5;
}

void scene_advance(Scene* scene, double dt) {
    // NaN counts as negative: the clock never stops being a number.
    if (!(dt >= 0.0)) dt = 0.0;
    if (dt > STEP_MAX) dt = STEP_MAX;
    scene->time += dt;
    rain_step(scene, dt, scene->time);
}

void scene_advance_and_render(Scene* scene, double dt) {
    scene_advance(scene, dt);
    scene_render(scene);
}

FrameSource scene_frame_source(Scene* scene) {
    return FrameSource{scene, &scene->glyph_cache, &scene->background, scene};
}

void scene_collect(Scene* scene, DrawList* list) {
    const FrameSource source = scene_frame_source(scene);
    frame_collect(&source, list);
}

void scene_render(Scene* scene) {
    if (!scene) return;
    const FrameSource source = scene_frame_source(scene);
    render_frame(&source, &scene->draws);
}

int scene_render_cpu(Scene* scene, CpuFrame* frame, SDL_Surface* target, int full,
                     const SDL_Rect** rects) {
    if (!scene) {
        static const SDL_Rect NONE = {0, 0, 0, 0};
        if (rects) *rects = &NONE;
        return 0;
    }
    const FrameSource source = scene_frame_source(scene);
    return cpu_frame_render(frame, &source, target, full, rects);
}

double scene_time(const Scene* scene) {
    return scene->time;
}

uint64_t scene_seed_from_clock(void) {
    return (uint64_t)(int64_t)time(nullptr) ^ (SDL_GetPerformanceCounter() << 17);
}

void scene_free(Scene* scene) {
    if (!scene) return;
    scene_free_layers(scene);
    glyph_cache_free(&scene->glyph_cache);
    background_free(&scene->background);
    draw_list_free(&scene->draws);
    free(scene);
}
