// Placeholder until this module is written.
#include "run/screen.h"
#include "app/error_text.h"
int run_on_screen(RunMode, uint64_t, FontSet*, const Style*, int, float, double) { error_textf("No window could be opened: %s", "not built yet"); return 1; }
int setup_screen_window(ScreenWindow*, SDL_Window*, int, FontSet*, const Style*, int, float) { return 0; }
float auto_scale(SDL_Window*, SDL_Renderer*) { return 1.0f; }
