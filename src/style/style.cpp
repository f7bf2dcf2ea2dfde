#include "style/style.h"

#include <math.h>
#include <string.h>

#include "base/rng.h"

// clang-format off
// Colours are bytes over 255 in float32 (the nearest float to n/255).
#define RGBA(r, g, b, a) ColorF{(float)(r) / 255.0f, (float)(g) / 255.0f, (float)(b) / 255.0f, (float)(a)}
#define NO_COLOR         ColorF{0.0f, 0.0f, 0.0f, 0.0f}
// Every layer's cell is 1.05 x 1.12 letter sizes.
#define LAYER(size, alpha, density, speed_min, speed_max, trail_min, trail_max, blur) \
    StyleLayer{size, alpha, density, speed_min, speed_max, trail_min, trail_max, blur, 1.05f, 1.12f}
// clang-format on

void style_quendra_weights(const Style*, int32_t, double, float weights[STYLE_HAND_COUNT], Rng*) {
    // Pictographs lead, the early alphabet (1) never shows, Samaritan (8) is rare.
    // clang-format off
    //                                         0     1     2     3     4     5     6     7     8     9    10    11
    static const float W[STYLE_HAND_COUNT] = {2.2f, 0.0f, 1.0f, 1.0f, 1.2f, 1.0f, 1.0f, 1.4f, 0.4f, 1.4f, 1.0f, 0.9f};
    // clang-format on
    memcpy(weights, W, sizeof W);
}

void style_solmeth_weights(const Style*, int32_t layer_index, double,
                           float weights[STYLE_HAND_COUNT], Rng*) {
    // The oldest hands fall at the back, the scribal ones at the front.
    // clang-format off
    static const float W[3][STYLE_HAND_COUNT] = {
        //         0     1     2     3     4     5     6     7     8     9    10    11
        /*back*/  {4.0f, 1.0f, 0,    0,    0,    0,    0,    0,    0.5f, 0,    0,    1.4f},
        /*mid*/   {1.0f, 0,    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.2f, 0,    0,    0,    0   },
        /*front*/ {0.8f, 0,    0,    0,    1.0f, 0,    1.0f, 1.5f, 0,    1.2f, 0.8f, 0   },
    };
    // clang-format on
    int row = layer_index <= 0 ? 0 : layer_index == 1 ? 1 : 2;
    memcpy(weights, W[row], sizeof W[row]);
}

void style_varrow_weights(const Style*, int32_t, double x, float weights[STYLE_HAND_COUNT],
                          Rng* rng) {
    // Three draws on every call, so the age border is noisy by up to 0.825 band.
    double r1 = rng_next(rng);
    double r2 = rng_next(rng);
    double r3 = rng_next(rng);
    int age = (int)floor((r1 + r2 + r3 - 1.5) * 0.55 + x * 5.0);
    for (int i = 0; i < STYLE_HAND_COUNT; i++) weights[i] = 0.0f;
    if (age <= 0) {
        weights[0] = 1.0f;  // Pictographs
    } else if (age == 1) {  // Early alphabet
        weights[1] = 1.0f;
        weights[2] = 1.2f;
        weights[3] = 1.2f;
    } else if (age == 2) {  // Paleo-Hebrew
        weights[4] = 1.0f;
        weights[5] = 1.0f;
        weights[6] = 1.0f;
        weights[7] = 1.3f;
    } else if (age == 3) {  // Dead Sea Scrolls
        weights[9] = 1.2f;
        weights[10] = 1.0f;
    } else {  // Modern Hebrew
        weights[11] = 1.0f;
    }
}

static Style make_style(const char* key, const char* title) {
    Style s;
    memset(&s, 0, sizeof s);
    s.key = key;
    s.title = title;
    // Verse settings are the same in every style.
    s.verse_hand = 9;  // Great Isaiah Scroll
    s.name_hand = 7;   // BaR Paleo
    s.verse_linger = 4.0f;
    s.verse_fade = 2.0f;
    s.verse_gap_min = 3.0f;
    s.verse_gap_max = 6.0f;
    s.verse_pattern = "vvb";
    s.max_vertical_verses = 2;
    s.banner_letter_interval = 0.06f;
    s.verse_glow_on = 1;
    s.verse_stroke = 0.06f;
    s.verse_scale = 1.12f;
    return s;
}

static void build_catalogue(Style styles[3]) {
    Style* q = &styles[0];
    *q = make_style("quendra", "Quendra");
    q->ink = RGBA(43, 42, 39, 1);
    q->bold_ink = RGBA(29, 28, 26, 1);
    q->head_ink = RGBA(163, 48, 28, 1);
    q->head_glow = NO_COLOR;
    q->fade_exponent = 1.5f;
    q->word_chance = 0.06f;
    q->flicker_rate = 0.6f;
    q->layer_count = 2;
    // clang-format off
    //                      size   alpha density speed  min/max trail min/max  blur
    q->layers[0] = LAYER( 13.0f,   0.3f,   0.7f,   5.0f,   9.0f,  14.0f,  30.0f,  0.0f);
    q->layers[1] = LAYER( 22.0f,  0.92f,  0.95f,   8.0f,  16.0f,  12.0f,  32.0f,  0.0f);
    // clang-format on
    q->hand_weights = style_quendra_weights;
    q->verse_layer = 1;
    q->verse_type_speed = 6.0f;
    q->verse_ink = RGBA(20, 18, 16, 1);
    q->verse_glow = RGBA(250, 244, 228, 0.95f);

    Style* s = &styles[1];
    *s = make_style("solmeth", "Solmeth");
    s->dark_background = 1;
    s->ink = RGBA(230, 214, 173, 1);
    s->bold_ink = RGBA(244, 231, 195, 1);
    s->head_ink = RGBA(255, 250, 240, 1);
    s->head_glow = RGBA(240, 200, 96, 1);
    s->head_glow_on = 1;
    s->fade_exponent = 1.8f;
    s->word_chance = 0.05f;
    s->flicker_rate = 0.8f;
    s->layer_count = 3;
    // clang-format off
    //                      size   alpha density speed  min/max trail min/max  blur
    s->layers[0] = LAYER( 12.0f,   0.3f,   0.9f,   4.0f,   8.0f,  16.0f,  34.0f,  0.6f);
    s->layers[1] = LAYER( 19.0f,   0.7f,  0.85f,   7.0f,  13.0f,  14.0f,  30.0f,  0.0f);
    s->layers[2] = LAYER( 32.0f,   1.0f,   0.3f,  10.0f,  18.0f,   8.0f,  20.0f,  0.0f);
    // clang-format on
    s->hand_weights = style_solmeth_weights;
    s->verse_layer = 2;
    s->verse_type_speed = 5.0f;
    s->verse_ink = RGBA(255, 250, 240, 1);
    s->verse_glow = RGBA(240, 200, 96, 0.85f);

    Style* v = &styles[2];
    *v = make_style("varrow", "Varrow");
    v->age_bands = 1;
    v->ink = RGBA(43, 42, 39, 1);
    v->bold_ink = RGBA(29, 28, 26, 1);
    v->head_ink = RGBA(163, 48, 28, 1);
    v->head_glow = NO_COLOR;
    v->fade_exponent = 1.3f;
    v->word_chance = 0.1f;
    v->flicker_rate = 0.5f;
    v->rain_margin = 30.0f;
    v->hand_by_row = 1;
    v->layer_count = 1;
    // clang-format off
    //                      size   alpha density speed  min/max trail min/max  blur
    v->layers[0] = LAYER( 21.0f,  0.95f,   0.9f,   6.0f,  12.0f,  16.0f,  34.0f,  0.0f);
    // clang-format on
    v->hand_weights = style_varrow_weights;
    v->verse_layer = 0;
    v->verse_type_speed = 6.0f;
    v->verse_ink = RGBA(20, 18, 16, 1);
    v->verse_glow = RGBA(250, 244, 228, 0.95f);
}

const Style* style_find(const char* key) {
    // Built once on first use and never written again.
    static Style styles[3];
    static bool built = false;
    if (!built) {
        build_catalogue(styles);
        built = true;
    }
    if (!key) return nullptr;
    for (int i = 0; i < 3; i++) {
        if (strcmp(styles[i].key, key) == 0) return &styles[i];
    }
    return nullptr;
}
