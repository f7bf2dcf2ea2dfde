#include "base/letters.h"

// clang-format off
const int32_t letter_codepoints[LETTER_COUNT] = {
    // alef   bet     gimel   dalet   he      vav     zayin   het     tet     yod     kaf
    0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05D6, 0x05D7, 0x05D8, 0x05D9, 0x05DB,
    // lamed  mem     nun     samekh  ayin    pe      tsadi   qof     resh    shin    tav
    0x05DC, 0x05DE, 0x05E0, 0x05E1, 0x05E2, 0x05E4, 0x05E6, 0x05E7, 0x05E8, 0x05E9, 0x05EA,
    // final: kaf mem     nun     pe      tsadi
    0x05DA, 0x05DD, 0x05DF, 0x05E3, 0x05E5,
};
// clang-format on

// Letters 10..17: kaf, lamed, mem, nun, samekh, ayin, pe, tsadi.
static const int FINAL_FORMS[8] = {22, -1, 23, 24, -1, -1, 25, 26};

int letter_final_form(int letter) {
    if (letter < 10 || letter > 17) return -1;
    return FINAL_FORMS[letter - 10];
}

int letter_from_codepoint(int codepoint) {
    for (int i = 0; i < LETTER_COUNT; i++) {
        if (letter_codepoints[i] == codepoint) return i;
    }
    return -1;
}
