// Frame rendering. frame_collect runs the frame's four passes per layer
// (rain letters, stream heads, falling verse letters, resting verse letters,
// layers back to front) and lists the letters to draw in that order; it also
// switches off cells whose time is over and builds missing glyphs. Both
// drawing paths draw from that one list: render_frame feeds it to the GPU
// batch, cpu_frame_render (draw/cpu_frame.h) composites it in memory.
#pragma once

#include <stdint.h>

#include "draw/area.h"
#include "draw/atlas.h"
#include "draw/background.h"
#include "sim/world.h"

// What a frame is drawn from, each part owned by the caller (a scene): the
// world whose letters are listed (cells whose time is over are switched
// off), the glyph images (missing ones are built), the painted background
// and the drawable the letters are placed on.
struct FrameSource {
    World* world;
    GlyphCache* glyphs;
    const Background* background;
    const DrawArea* area;
};

// One letter of a frame: which glyph, where, how faded.
struct LetterDraw {
    int32_t x, y;   // whole-pixel top-left corner of the glyph image (glyph_corner)
    int32_t glyph;  // flat index into GlyphCache::glyphs (and glyph_images)
    uint8_t alpha;  // byte the image is faded by (glyph_alpha_byte)
};

// A growing list; starts at 1024 entries and doubles. The owner frees items.
struct DrawList {
    LetterDraw* items;
    int32_t count, capacity;
};

// Empties `list` and fills it with the world's letters that have an image
// and an alpha above 0, in drawing order. Needs glyphs that can be drawn (a
// renderer, or a CPU cache); otherwise the list stays empty and no cell
// changes.
void frame_collect(const FrameSource* source, DrawList* list);
void draw_list_free(DrawList* list);

// Draws one frame into the glyph cache's renderer's current target
// (background, the letters collected into `draws` through the batch, the
// label strip). Does not clear and does not present. Does nothing for a
// cache without a renderer.
void render_frame(const FrameSource* source, DrawList* draws);
