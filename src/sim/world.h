// World: the simulated part of a scene, everything the rain and the verses
// read and write: the generator, the clock, the layers and the verse state.
// It knows nothing of renderers, textures or pixels; the Scene (scene/) adds
// those around it. Layers own their arrays; the font set and style are
// borrowed and must outlive it.
#pragma once

#include <stdint.h>

#include "base/rng.h"
#include "fonts/fonts.h"
#include "sim/rain.h"
#include "sim/verse.h"
#include "style/style.h"

struct World {
    // borrowed
    FontSet* fonts;
    const Style* style;
    // the generator
    Rng rng;
    // rain
    int32_t layer_count;
    Layer layers[STYLE_LAYER_MAX];
    double time;  // seconds; 10.0 at creation
    int32_t messages;
    // verses
    VerseWords verses[VERSE_COUNT];
    int32_t verse_counter;
    int32_t pattern_pos;
    double next_verse_check;
    double vertical_until[VERTICAL_UNTIL_MAX];
    int32_t vertical_count;
    double banner_until;
    VerseLogEntry verse_log[VERSE_LOG_MAX];
    int32_t verse_log_count;
    int32_t verses_skipped;
};
