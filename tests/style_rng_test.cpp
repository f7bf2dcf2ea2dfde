// The generator's reference values, the letter alphabet, the style catalogue
// and the three hand-weight hooks.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "base/letters.h"
#include "base/rng.h"
#include "style/style.h"

namespace {

TEST(Rng, SeedZeroReferenceValues) {
    Rng rng;
    rng_seed(&rng, 0);
    EXPECT_EQ(rng.s[0], 0xE220A8397B1DCDAFull);
    EXPECT_EQ(rng.s[1], 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(rng.s[2], 0x06C45D188009454Full);
    EXPECT_EQ(rng.s[3], 0xF88BB8A8724C81ECull);
    EXPECT_EQ(rng_next(&rng), 0.6012629994179048);
    EXPECT_EQ(rng_next(&rng), 0.7477740925472398);
    EXPECT_EQ(rng_next(&rng), 0.10301998939503632);
}

TEST(Rng, LargestValueIsBelowOne) {
    // The largest possible output, (2^53 - 1) * 2^-53, stays below 1; every
    // draw is a multiple of 2^-53 and repeats for the same seed.
    EXPECT_LT((double)(UINT64_MAX >> 11) * 1.1102230246251565e-16, 1.0);
    Rng a, b;
    rng_seed(&a, 12345);
    rng_seed(&b, 12345);
    for (int i = 0; i < 100000; i++) {
        double x = rng_next(&a);
        ASSERT_EQ(x, rng_next(&b));
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
        ASSERT_EQ(x * 9007199254740992.0, (double)(uint64_t)(x * 9007199254740992.0));
    }
}

TEST(Letters, FinalFormsAndCodepoints) {
    const int finals[][2] = {{10, 22}, {12, 23}, {13, 24}, {16, 25},  {17, 26},
                             {11, -1}, {14, -1}, {15, -1}, {9, -1},   {18, -1},
                             {22, -1}, {26, -1}, {-5, -1}, {1000, -1}};
    for (const auto& f : finals) EXPECT_EQ(letter_final_form(f[0]), f[1]) << f[0];
    EXPECT_EQ(letter_from_codepoint(0x05DA), 22);
    EXPECT_EQ(letter_from_codepoint(0x05D0), 0);
    EXPECT_EQ(letter_from_codepoint(0x05EA), 21);
    EXPECT_EQ(letter_from_codepoint(0x05BC), -1);
    EXPECT_EQ(letter_from_codepoint(0x41), -1);
    // Each final form's code point comes right before its base letter's.
    for (int letter = 10; letter <= 17; letter++) {
        int final_form = letter_final_form(letter);
        if (final_form >= 0) {
            EXPECT_EQ(letter_codepoints[final_form] + 1, letter_codepoints[letter]);
        }
    }
}

TEST(Styles, FindMatchesKeysExactly) {
    const char* keys[] = {"quendra", "solmeth", "varrow"};
    const char* titles[] = {"Quendra", "Solmeth", "Varrow"};
    for (int i = 0; i < 3; i++) {
        const Style* s = style_find(keys[i]);
        ASSERT_NE(s, nullptr) << keys[i];
        EXPECT_STREQ(s->key, keys[i]);
        EXPECT_STREQ(s->title, titles[i]);
        EXPECT_LT(s->verse_layer, s->layer_count);
        EXPECT_EQ(style_find(keys[i]), s);  // the same constant record every time
    }
    for (const char* bad : {"Quendra", "quendra ", "", "quend", "varrow\n"}) {
        EXPECT_EQ(style_find(bad), nullptr) << "[" << bad << "]";
    }
}

TEST(Styles, ValuesAreFloat32OfTheTables) {
    const Style* q = style_find("quendra");
    const Style* s = style_find("solmeth");
    const Style* v = style_find("varrow");
    EXPECT_EQ(q->ink.r, 43.0f / 255.0f);
    EXPECT_EQ(q->head_ink.g, 48.0f / 255.0f);
    EXPECT_EQ(s->verse_glow.a, 0.85f);
    EXPECT_EQ(q->verse_glow.a, 0.95f);
    EXPECT_EQ(s->head_glow.b, 96.0f / 255.0f);
    EXPECT_EQ(q->head_glow.a, 0.0f);
    EXPECT_EQ(s->layers[0].blur, 0.6f);
    EXPECT_EQ(s->layers[2].size, 32.0f);
    EXPECT_EQ(q->layers[1].alpha, 0.92f);
    EXPECT_EQ(v->layers[0].density, 0.9f);
    EXPECT_EQ(v->rain_margin, 30.0f);
    EXPECT_EQ(v->hand_by_row, 1);
    EXPECT_EQ(q->layers[2].size, 0.0f);  // unused layers stay zero
    for (const Style* st : {q, s, v}) {
        for (int i = 0; i < st->layer_count; i++) {
            EXPECT_EQ(st->layers[i].cell_w_factor, 1.05f);
            EXPECT_EQ(st->layers[i].cell_h_factor, 1.12f);
        }
        EXPECT_STREQ(st->verse_pattern, "vvb");
        EXPECT_EQ(st->verse_hand, 9);
        EXPECT_EQ(st->name_hand, 7);
    }
}

// Feeds a generator whose next three draws are known by seeding and peeking.
struct Weights {
    float w[12];
};

Weights call(const Style* style, int layer, double x, Rng* rng) {
    Weights out;
    for (float& f : out.w) f = -1.0f;  // the hook must write all twelve
    style->hand_weights(style, layer, x, out.w, rng);
    return out;
}

TEST(Styles, FixedHooksDrawNothing) {
    const Style* q = style_find("quendra");
    const Style* s = style_find("solmeth");
    Rng rng, before;
    rng_seed(&rng, 7);
    before = rng;
    const float quendra[12] = {2.2f, 0, 1.0f, 1.0f, 1.2f, 1.0f, 1.0f, 1.4f, 0.4f, 1.4f, 1.0f, 0.9f};
    Weights w = call(q, 1, 0.3, &rng);
    for (int i = 0; i < 12; i++) EXPECT_EQ(w.w[i], quendra[i]) << i;
    const float front[12] = {0.8f, 0, 0, 0, 1.0f, 0, 1.0f, 1.5f, 0, 1.2f, 0.8f, 0};
    const float back[12] = {4.0f, 1.0f, 0, 0, 0, 0, 0, 0, 0.5f, 0, 0, 1.4f};
    const float middle[12] = {1.0f, 0, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.2f, 0, 0, 0, 0};
    Weights w5 = call(s, 5, 0.9, &rng);  // beyond the front layer: the front's weights
    Weights w0 = call(s, 0, 0.9, &rng);
    Weights w1 = call(s, 1, 0.9, &rng);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(w5.w[i], front[i]) << i;
        EXPECT_EQ(w0.w[i], back[i]) << i;
        EXPECT_EQ(w1.w[i], middle[i]) << i;
    }
    EXPECT_EQ(memcmp(&rng, &before, sizeof rng), 0);
}

// The draws cannot be chosen, so each call's three draws are read ahead from a
// copy of the generator and the band they give is checked against the weights.
TEST(Styles, VarrowHookAgesAndDraws) {
    const Style* v = style_find("varrow");
    Rng rng;
    rng_seed(&rng, 99);
    for (int trial = 0; trial < 2000; trial++) {
        Rng peek = rng;
        double r1 = rng_next(&peek), r2 = rng_next(&peek), r3 = rng_next(&peek);
        double x = (trial % 100) / 100.0;
        int age = (int)floor((r1 + r2 + r3 - 1.5) * 0.55 + x * 5.0);
        Weights w = call(v, 0, x, &rng);
        EXPECT_EQ(memcmp(&rng, &peek, sizeof rng), 0) << "three draws on every call";
        static const int HANDS[5][4] = {
            {0, -1}, {1, 2, 3, -1}, {4, 5, 6, 7}, {9, 10, -1}, {11, -1}};
        int band = age < 0 ? 0 : age > 4 ? 4 : age;
        bool expected[12] = {};
        for (int h : HANDS[band]) {
            if (h < 0) break;
            expected[h] = true;
        }
        for (int i = 0; i < 12; i++) {
            ASSERT_EQ(w.w[i] > 0, expected[i]) << "x " << x << " age " << age << " hand " << i;
        }
        EXPECT_EQ(w.w[8], 0.0f);  // Samaritan never in this style
    }
}

// The noise is at most +-0.825 of a band, so the top of the screen is always
// pictographs, the bottom always modern, and the middle never either.
TEST(Styles, VarrowNoiseNeverCrossesMoreThanOneBand) {
    const Style* v = style_find("varrow");
    Rng rng;
    rng_seed(&rng, 2024);
    for (int trial = 0; trial < 3000; trial++) {
        Weights top = call(v, 0, 0.0, &rng);
        Weights bottom = call(v, 0, 0.999, &rng);
        Weights middle = call(v, 0, 0.5, &rng);
        for (int i = 0; i < 12; i++) {
            ASSERT_EQ(top.w[i] > 0, i == 0) << "hand " << i;
            ASSERT_EQ(bottom.w[i] > 0, i == 11) << "hand " << i;
        }
        ASSERT_EQ(middle.w[0], 0.0f);
        ASSERT_EQ(middle.w[11], 0.0f);
    }
}

}  // namespace
