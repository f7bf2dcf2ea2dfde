// Placeholder until this module is written.
#include "sim/verse.h"
#include "sim/scene.h"
const VerseText verse_table[VERSE_COUNT] = {};
void verses_convert(VerseWords*) {}
int verse_layout(Scene*, const VerseWords*, int, VerseLine*) { return 0; }
void verse_log_add(Scene*, char, double) {}
void verse_runs_move(Scene*, Layer*, int, double, double) {}
void verse_drops_move(Scene*, Layer*, int, double, double) {}
void verse_schedule(Scene*, Layer*, int, double, double) {}
