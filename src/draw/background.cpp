// Placeholder until this module is written.
#include "draw/background.h"
void paint_background(Scene*) {}
