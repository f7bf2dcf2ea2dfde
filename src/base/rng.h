// Rng: the scene's own random generator (xoshiro256** seeded by splitmix64).
// Every random decision of a scene draws from its Rng in an order the callers
// fix, so a scene is reproducible from its seed. Never shared between scenes.
#pragma once

#include <stdint.h>

struct Rng {
    uint64_t s[4];
};

void rng_seed(Rng* rng, uint64_t seed);
// A double r with 0 <= r < 1, a multiple of 2^-53.
double rng_next(Rng* rng);
