// The fade's thresholds, and looking an age up among them.
#include "draw/fade.h"

#include <math.h>
#include <string.h>

#include "draw/atlas.h"

// Relative distance from a threshold within which pow decides; see fade.h.
// 2^-43 is 512 to 1,024 ulps: room for a pow within two ulps even at
// exponent 0.01 (the styles use 1.3 to 1.8), while about one letter in a
// hundred million falls inside.
static const double FADE_GUARD = 1.0 / 8796093022208.0;  // 2^-43

float fade_alpha(float layer_alpha, float exponent, double x) {
    return (float)((double)layer_alpha * pow(x, (double)exponent));
}

// Whether x reaches level k: 0 = listed (a > 0), k >= 1 = byte at least k.
static int reaches(const FadeTable* table, double x, int k) {
    const float a = fade_alpha(table->layer_alpha, table->exponent, x);
    if (!(a > 0.0f)) return 0;
    return k == 0 || glyph_alpha_byte(a) >= k;
}

static uint64_t double_bits(double x) {
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

static double bits_double(uint64_t bits) {
    double x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

// The smallest positive x <= 1 that reaches level k, found among the bit
// patterns of positive doubles (which order as the numbers do); 2.0 when
// even 1 does not reach it.
static double smallest_reaching(const FadeTable* table, int k) {
    if (!reaches(table, 1.0, k)) return 2.0;
    uint64_t lo = 0, hi = double_bits(1.0);  // lo (0.0) never reaches: a is 0 there
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (reaches(table, bits_double(mid), k)) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return bits_double(hi);
}

void fade_table_make(FadeTable* table, float layer_alpha, float exponent) {
    table->layer_alpha = layer_alpha;
    table->exponent = exponent;
    for (int k = 0; k < 256; k++) table->at_least[k] = smallest_reaching(table, k);
    table->ready = 1;
}

int fade_table_lookup(const FadeTable* table, double x, int* listed, uint8_t* byte) {
    if (!(x > 0.0 && x <= 1.0)) return 0;  // NaN too
    // n = how many thresholds x has reached (they ascend), without a branch
    // a step: ages are random, and mispredicted halvings cost as much as pow.
    int n = 0;
    for (int step = 128; step >= 1; step /= 2) n += table->at_least[n + step - 1] <= x ? step : 0;
    if (n == 255 && table->at_least[255] <= x) n = 256;
    if (n > 0 && x < table->at_least[n - 1] * (1.0 + FADE_GUARD)) return 0;
    if (n < 256 && table->at_least[n] <= 1.0 && x > table->at_least[n] * (1.0 - FADE_GUARD)) {
        return 0;
    }
    *listed = n > 0;
    *byte = (uint8_t)(n > 0 ? n - 1 : 0);
    return 1;
}
