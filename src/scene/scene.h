// Scene: everything one window (or one offscreen picture) shows: the rain
// layers, the hidden verses, the clock, the generator, the painted background
// and the glyph atlas made for its renderer, or, for a CPU scene, the same
// pictures as images in memory. One zero-filled block; it owns the layers'
// arrays, its textures, images and batch buffers. The renderer, font set and
// style belong to the caller and must outlive it. Runners drive it only through
// the functions below: create, start (again on every size change), advance,
// free.
#pragma once

#include <SDL.h>
#include <stdint.h>

#include "draw/atlas.h"
#include "draw/frame.h"
#include "fonts/fonts.h"
#include "sim/letters.h"
#include "sim/world.h"
#include "style/style.h"

enum {
    SCENE_WARMUP_STEPS = 240,
    // Entries of Scene::glyphs (and glyph_images), indexed as one flat array
    // by LetterDraw::glyph.
    GLYPH_TABLE_SIZE = STYLE_LAYER_MAX * HAND_COUNT * LETTER_COUNT * GLYPH_VARIANTS,
};

struct CpuImage;

// Scales a user may ask for. Outside them the grids and glyph rasters outgrow
// memory (a scale of 0.01 on 1920x1080 asks for about 5 GB of cells, a scale
// of 100 for glyph rasters of hundreds of megabytes each).
static const float SCENE_SCALE_MIN = 0.1f;
static const float SCENE_SCALE_MAX = 8.0f;

// The simulated world (rng, clock, layers, verses) is the base record, so
// the rain and verse code take a Scene wherever they take a World.
struct Scene : World {
    // borrowed
    SDL_Renderer* renderer;
    // drawable
    int32_t width, height;  // pixels
    float scale;            // pixels per logical unit, > 0
    double view_w, view_h;  // logical units (divided in float32)
    // background
    SDL_Texture* background_texture;
    SDL_Texture* label_texture;
    int32_t label_width;
    // glyph atlas
    SDL_Texture* atlas_pages[ATLAS_PAGES_MAX];
    int32_t atlas_page_count;
    int32_t max_texture_size;
    int32_t atlas_cursor_x, atlas_shelf_y, atlas_shelf_height;
    GlyphEntry glyphs[STYLE_LAYER_MAX][HAND_COUNT][LETTER_COUNT][GLYPH_VARIANTS];
    // quad batch
    SDL_Vertex* batch_vertices;
    int32_t* batch_indices;
    int32_t batch_count, batch_capacity;  // quads
    int32_t batch_page;                   // -1 = none
    // the GPU path's letters of the frame, reused from frame to frame
    DrawList draws;
    // CPU scene (scene_create_cpu): pictures in memory instead of textures,
    // all premultiplied a8r8g8b8 (draw/cpu_image.h), owned by the scene
    int32_t cpu;                 // 1 for a CPU scene
    CpuImage* background_image;  // width x height, opaque
    CpuImage* label_image;       // label_width x height, or null
    CpuImage* glyph_images[STYLE_LAYER_MAX][HAND_COUNT][LETTER_COUNT][GLYPH_VARIANTS];
    // scene starts so far: pictures a CPU frame kept from an earlier start
    // are out of date once this moves on
    uint32_t start_count;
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
void scene_advance(Scene* scene, double dt);
void scene_advance_and_render(Scene* scene, double dt);
double scene_time(const Scene* scene);
// A seed that differs from run to run: calendar seconds XOR the performance
// counter shifted left by 17. Callers XOR in more where two seeds are made
// in the same instant.
uint64_t scene_seed_from_clock(void);
void scene_free(Scene* scene);
