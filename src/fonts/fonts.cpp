// Placeholder until this module is written.
#include "fonts/fonts.h"
#include <stdlib.h>
#include "app/error_text.h"
const HandInfo hand_table[HAND_COUNT] = {};
const char* const AGE_NAMES[AGE_COUNT] = {"Pictographs", "Early alphabet", "Paleo-Hebrew", "Dead Sea Scrolls", "Modern Hebrew"};
FontSet* fonts_find_and_load(void) { error_textf("The letter fonts were not found."); return nullptr; }
int fonts_dir_usable(const char*) { return 0; }
FontSet* fonts_load(const char*, char*, size_t) { return nullptr; }
uint8_t* read_whole_file(const char*, size_t*) { return nullptr; }
void fonts_free(FontSet* fonts) { free(fonts); }
