// Placeholder until this module is written.
#include "run/offscreen.h"
#include "app/error_text.h"
int run_offscreen(FontSet*, const Style*, int, int, int, float, uint64_t, const char*, double, const char*, int, double, const char*, double) { error_textf("Offscreen drawing failed: %s", "not built yet"); return 1; }
void write_probe_record(const Scene*, FILE*) {}
