// Placeholder until this module is written.
#include "sim/rain.h"
#include "sim/scene.h"
const int8_t STREAM_WORDS[STREAM_WORD_COUNT][STREAM_WORD_MAX] = {};
const int32_t NAME_HANDS[NAME_HAND_COUNT] = {1, 2, 3, 4, 5, 6, 7};
int stream_word_length(int) { return 0; }
void layer_build(Layer*, const StyleLayer*, double, double, float) {}
void layer_free(Layer*) {}
void stream_spawn(Scene*, Layer*, int, int) {}
int pick_hand(Scene*, int, double) { return 9; }
LetterPick next_letter(Scene*, int, int, int, Stream*) { return LetterPick{0, 9, 0}; }
int rain_write_cell(Cell*, LetterPick, double, double) { return 0; }
void rain_step(Scene*, double, double) {}
