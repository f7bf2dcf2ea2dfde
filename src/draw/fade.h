// The rain's fade without a pow per letter per frame. A rain letter of age
// `age` (0 at its birth, 1 at its end) is drawn at alpha
//     a = (float)(layer_alpha * pow(1 - age, exponent))    (double inside)
// and listed only when a > 0, with the byte glyph_alpha_byte(a). Through
// pow, rounding to float and the byte all being non-decreasing in x =
// 1 - age, 256 numbers decide the outcome for a layer: the smallest x that
// is listed, and for each byte k from 1 the smallest x reaching k. A FadeTable
// holds them, found with this machine's own pow by bisection.
//
// Exactness does not rest on pow being monotonic to the last bit. The
// bisection leaves each threshold t reaching its level and the double just
// below t not; everything after pow is non-decreasing. An x at least
// FADE_GUARD (relative) above t, or below it, has x^exponent some exponent
// x FADE_GUARD (relative) away from the exact powers of t and of its
// neighbour, so while pow's relative error stays under exponent x
// FADE_GUARD / 2 (2^-44 x exponent: some 330 ulps at the styles' smallest
// exponent, 1.3; glibc's and the Windows runtime's are within an ulp), pow
// puts x on the same side of t as the exact powers do, and the table's
// answer is pow's. Within the guard, or outside (0, 1], the caller is told
// to use pow itself.
#pragma once

#include <stdint.h>

struct FadeTable {
    // what the table was made for; ready 0: not made
    float layer_alpha, exponent;
    int32_t ready;
    // at_least[0]: the smallest x in (0, 1] with a > 0; at_least[k], k >= 1:
    // the smallest with byte >= k; 2.0 (never reached) where there is none.
    double at_least[256];
};

// The alpha as the rain computes it, x = 1 - age.
float fade_alpha(float layer_alpha, float exponent, double x);
// Makes the table (some 16,000 calls of pow).
void fade_table_make(FadeTable* table, float layer_alpha, float exponent);
// 1: x is far enough from every threshold; *listed is 1 when a > 0 and
// *byte is then the letter's byte. 0: compute fade_alpha instead.
int fade_table_lookup(const FadeTable* table, double x, int* listed, uint8_t* byte);
