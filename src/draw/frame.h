// Frame rendering. frame_collect runs the frame's four passes per layer
// (rain letters, stream heads, falling verse letters, resting verse letters,
// layers back to front) and lists the letters to draw in that order; it also
// switches off cells whose time is over and builds missing glyphs. Both
// drawing paths draw from that one list: render_frame feeds it to the GPU
// batch, cpu_frame_render (draw/cpu_frame.h) composites it in memory.
#pragma once

#include <stdint.h>

struct Scene;

// One letter of a frame: which glyph, where, how faded.
struct LetterDraw {
    int32_t x, y;   // whole-pixel top-left corner of the glyph image (glyph_corner)
    int32_t glyph;  // flat index into scene->glyphs (and glyph_images)
    uint8_t alpha;  // byte the image is faded by (glyph_alpha_byte)
};

// A growing list; starts at 1024 entries and doubles. The owner frees items.
struct DrawList {
    LetterDraw* items;
    int32_t count, capacity;
};

// Empties `list` and fills it with the frame's letters that have an image
// and an alpha above 0, in drawing order. Needs a scene that can draw (a
// renderer, or a CPU scene); otherwise the list stays empty and no cell
// changes.
void frame_collect(Scene* scene, DrawList* list);
void draw_list_free(DrawList* list);

// Draws one scene into its renderer's current target (background, the
// collected letters through the batch, the label strip). Does not clear and
// does not present. Does nothing for a scene without a renderer.
void render_frame(Scene* scene);
