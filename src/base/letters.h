// The letter alphabet: indices 0..21 are alef..tav in order, 22..26 the final
// forms of kaf, mem, nun, pe and tsadi. Cells, verses and glyphs name letters
// by these indices; only glyph rasterising and the probe trace need the code
// points.
#pragma once

#include <stdint.h>

enum { LETTER_COUNT = 27, BASE_LETTER_COUNT = 22 };

extern const int32_t letter_codepoints[LETTER_COUNT];

// Final form of a letter (kaf 10 -> 22, mem 12 -> 23, nun 13 -> 24,
// pe 16 -> 25, tsadi 17 -> 26), or -1 for every other value.
int letter_final_form(int letter);
// Index whose code point equals `codepoint`, or -1.
int letter_from_codepoint(int codepoint);
