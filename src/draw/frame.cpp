// Placeholder until this module is written.
#include "draw/frame.h"
void render_frame(Scene*) {}
