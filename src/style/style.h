// The style catalogue: the three constant looks of the saver.
// A Style is read-only data shared by every subsystem through a pointer; the
// only behaviour it carries is the hand_weights hook, which decides how likely
// each of the twelve hands is for a letter. Nothing here allocates or fails
// except style_find, which returns null for an unknown key.
#pragma once

#include <stdint.h>

#include "base/color.h"

struct Rng;
struct Style;

enum { STYLE_LAYER_MAX = 3, STYLE_HAND_COUNT = 12 };

// Parameters of one rain layer; sizes in logical units, speeds in rows/second.
struct StyleLayer {
    float size;       // letter size, logical units
    float alpha;      // brightness of the layer's letters, 0..1
    float density;    // streams kept falling per column
    float speed_min;  // rows per second
    float speed_max;
    float trail_min;  // rows; a letter lives trail / speed seconds
    float trail_max;
    float blur;           // softening of the glyphs, logical units
    float cell_w_factor;  // cell width as a multiple of size
    float cell_h_factor;  // cell height as a multiple of size
};

// Fills weights[0..11] for one letter; weight 0 excludes a hand. x is in
// [0, 1): the row's height on screen for rain letters, a fresh draw for a word
// stream's fixed hand. The varrow hook draws three numbers from rng.
typedef void (*HandWeightsFn)(const Style* style, int32_t layer_index, double x,
                              float weights[STYLE_HAND_COUNT], Rng* rng);

struct Style {
    // identity
    const char* key;
    const char* title;
    // background
    int32_t dark_background;
    int32_t age_bands;
    // rain colours and behaviour
    ColorF ink;
    ColorF bold_ink;
    ColorF head_ink;
    ColorF head_glow;
    int32_t head_glow_on;
    float fade_exponent;
    float word_chance;
    float flicker_rate;  // letter changes per cell per second
    float rain_margin;   // logical units kept free at the left edge
    int32_t hand_by_row;
    int32_t layer_count;
    StyleLayer layers[STYLE_LAYER_MAX];  // back to front; unused entries zero
    HandWeightsFn hand_weights;
    // hidden verses
    int32_t verse_hand;
    int32_t name_hand;
    int32_t verse_layer;
    float verse_type_speed;  // rows per second
    float verse_linger;      // seconds
    float verse_fade;        // seconds
    float verse_gap_min;     // seconds
    float verse_gap_max;
    const char* verse_pattern;  // "v" vertical, "b" banner, in turn
    int32_t max_vertical_verses;
    float banner_letter_interval;  // seconds
    ColorF verse_ink;
    ColorF verse_glow;
    int32_t verse_glow_on;
    float verse_stroke;  // outline width in glyph sizes; 0 = none
    float verse_scale;   // verse letters are this many times the layer size
};

// The style whose key equals `key` byte for byte, or null.
const Style* style_find(const char* key);

// The hooks, exposed so tests can call them directly.
void style_quendra_weights(const Style* style, int32_t layer_index, double x,
                           float weights[STYLE_HAND_COUNT], Rng* rng);
void style_solmeth_weights(const Style* style, int32_t layer_index, double x,
                           float weights[STYLE_HAND_COUNT], Rng* rng);
void style_varrow_weights(const Style* style, int32_t layer_index, double x,
                          float weights[STYLE_HAND_COUNT], Rng* rng);
