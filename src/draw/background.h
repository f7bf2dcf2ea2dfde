// Background painting: once per scene start, the style's still background is
// painted on the CPU (parchment with blotches, fibres and specks drawn from the
// world's generator, or the dark vignette with no draws) and uploaded as
// background_texture; the varrow style also gets the age-label strip
// label_texture. A CPU background keeps both as images in memory instead.
// Previous textures and images are destroyed first. The Background owns its
// textures and images; the renderer is borrowed.
#pragma once

#include <SDL.h>
#include <stdint.h>

#include "draw/area.h"
#include "sim/world.h"

struct CpuImage;

struct Background {
    // borrowed; null for a CPU background or simulation-only use
    SDL_Renderer* renderer;
    int32_t cpu;  // 1: images in memory instead of textures
    // size painted for, pixels
    int32_t width, height;
    // GPU path
    SDL_Texture* background_texture;
    SDL_Texture* label_texture;
    int32_t label_width;  // pixels; the strip is label_width x height
    // CPU path, premultiplied a8r8g8b8 (draw/cpu_image.h), owned
    CpuImage* background_image;  // width x height, opaque
    CpuImage* label_image;       // label_width x height, or null
};

// Paints for `area`, drawing from world->rng (every draw is made even when
// nothing can be painted: without renderer and cpu, or without memory).
void paint_background(Background* back, World* world, const DrawArea* area);
// Destroys the textures and images; the record can be painted again.
void background_free(Background* back);
