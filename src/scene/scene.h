// Scene: everything one window (or one offscreen picture) shows: the world
// (rain layers, hidden verses, clock, generator), the drawable it is started
// for, and what frames are drawn from: the glyph cache (an atlas for its
// renderer, or for a CPU scene the glyph images in memory) and the painted
// background. One zero-filled block; it owns the layers' arrays, its
// textures, images and batch buffers. The renderer, font set and style
// belong to the caller and must outlive it. Runners drive it only through
// the functions below: create, start (again on every size change), advance,
// draw, free; the drawing code of draw/ takes its parts, never the Scene.
#pragma once

#include <SDL.h>
#include <stdint.h>

#include "draw/area.h"
#include "draw/atlas.h"
#include "draw/background.h"
#include "draw/cpu_frame.h"
#include "draw/frame.h"
#include "fonts/fonts.h"
#include "sim/world.h"
#include "style/style.h"

enum { SCENE_WARMUP_STEPS = 240 };

// Scales a user may ask for. Outside them the grids and glyph rasters outgrow
// memory (a scale of 0.01 on 1920x1080 asks for about 5 GB of cells, a scale
// of 100 for glyph rasters of hundreds of megabytes each).
static const float SCENE_SCALE_MIN = 0.1f;
static const float SCENE_SCALE_MAX = 8.0f;

// The simulated world (rng, clock, layers, verses) is a base record, so the
// rain and verse code take a Scene wherever they take a World; the drawable
// (width, height, scale, view) is the other, so the drawing code takes it
// wherever it takes a DrawArea.
struct Scene : World, DrawArea {
    // what frames are drawn from, owned: the glyph atlas or CPU glyph
    // images, and the painted background (both hold the borrowed renderer,
    // or are marked cpu for a CPU scene)
    GlyphCache glyph_cache;
    Background background;
    // the GPU path's letters of the frame, reused from frame to frame
    DrawList draws;
};

// `renderer` may be null for simulation-only use (tests): nothing is then
// painted or drawn, but every random draw is still made.
Scene* scene_create(SDL_Renderer* renderer, FontSet* fonts, const Style* style, int messages,
                    uint64_t seed);
// A scene for the CPU drawing path (draw/cpu_frame.h): no renderer; its
// background, label strip and glyph images stay in memory for the
// compositor. scene_advance_and_render only advances it; cpu_frame_render
// draws it.
Scene* scene_create_cpu(FontSet* fonts, const Style* style, int messages, uint64_t seed);
void scene_start(Scene* scene, int width, int height, float scale);
// What a frame of the scene is drawn from (draw/frame.h); valid while the
// scene lives.
FrameSource scene_frame_source(Scene* scene);
// The drawing functions of draw/ applied to the whole scene: its letters
// listed (frame_collect), drawn by its renderer (render_frame), or drawn by
// the CPU compositor into `target` (cpu_frame_render, same contract).
void scene_collect(Scene* scene, DrawList* list);
void scene_render(Scene* scene);
int scene_render_cpu(Scene* scene, CpuFrame* frame, SDL_Surface* target, int full,
                     const SDL_Rect** rects);
void scene_advance(Scene* scene, double dt);
void scene_advance_and_render(Scene* scene, double dt);
double scene_time(const Scene* scene);
// A seed that differs from run to run: calendar seconds XOR the performance
// counter shifted left by 17. Callers XOR in more where two seeds are made
// in the same instant.
uint64_t scene_seed_from_clock(void);
void scene_free(Scene* scene);
