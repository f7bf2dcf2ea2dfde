// The fade looked up in a table gives the very bytes of pow: for every
// layer of every style, at random ages and at every threshold, a few ulps
// either side of it and right at the edge of the guard around it; and ages
// the table does not cover are sent back to pow.
#include "draw/fade.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "draw/atlas.h"
#include "style/style.h"

namespace {

// What the rain computes without the table: listed, and the byte.
void by_pow(float layer_alpha, float exponent, double x, int* listed, uint8_t* byte) {
    const float a = fade_alpha(layer_alpha, exponent, x);
    *listed = a > 0.0f;
    *byte = *listed ? glyph_alpha_byte(a) : 0;
}

double step_ulps(double x, int64_t ulps) {
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    bits = (uint64_t)((int64_t)bits + ulps);
    memcpy(&x, &bits, sizeof x);
    return x;
}

// Checks one x: where the table answers, its answer is pow's.
void expect_same(const FadeTable& table, double x, int* answered) {
    int listed = -1, want_listed;
    uint8_t byte = 0, want_byte;
    if (!fade_table_lookup(&table, x, &listed, &byte)) return;
    *answered += 1;
    by_pow(table.layer_alpha, table.exponent, x, &want_listed, &want_byte);
    ASSERT_EQ(listed, want_listed) << "x " << x << ", alpha " << table.layer_alpha;
    if (listed) {
        ASSERT_EQ(byte, want_byte) << "x " << x << ", alpha " << table.layer_alpha;
    }
}

TEST(FadeTable, GivesPowsBytesForEveryLayerOfEveryStyle) {
    const char* const styles[] = {"quendra", "solmeth", "varrow"};
    for (const char* key : styles) {
        const Style* style = style_find(key);
        ASSERT_NE(style, nullptr);
        for (int l = 0; l < style->layer_count; l++) {
            FadeTable table;
            fade_table_make(&table, style->layers[l].alpha, style->fade_exponent);
            int answered = 0;
            uint64_t seed = 12345u + (uint64_t)l;
            for (int i = 0; i < 200000; i++) {
                seed = seed * 6364136223846793005u + 1442695040888963407u;
                const double age = (double)(seed >> 11) * (1.0 / 9007199254740992.0);
                expect_same(table, 1.0 - age, &answered);
            }
            for (int k = 0; k < 256; k++) {
                const double t = table.at_least[k];
                if (t > 1.0) continue;
                for (int64_t u = -64; u <= 64; u++) expect_same(table, step_ulps(t, u), &answered);
                // Just outside the guard, where the table answers again.
                for (double edge :
                     {t * (1.0 + 1.0 / 8796093022208.0), t * (1.0 - 1.0 / 8796093022208.0)}) {
                    for (int64_t u = -4; u <= 4; u++)
                        expect_same(table, step_ulps(edge, u), &answered);
                }
            }
            EXPECT_GT(answered, 190000) << key << " layer " << l;
        }
    }
}

TEST(FadeTable, AgesOutsideTheTableAreLeftToPow) {
    FadeTable table;
    fade_table_make(&table, 0.8f, 1.5f);
    int listed;
    uint8_t byte;
    const double outside[] = {
        0.0, -0.25, 1.0000000000000002, 1.5, (double)NAN, -(double)INFINITY, (double)INFINITY};
    for (double x : outside) {
        EXPECT_EQ(fade_table_lookup(&table, x, &listed, &byte), 0) << x;
    }
    // A newborn letter (age 0) and a nearly dead one are answered.
    ASSERT_EQ(fade_table_lookup(&table, 1.0, &listed, &byte), 1);
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(byte, glyph_alpha_byte(0.8f));
}

}  // namespace
