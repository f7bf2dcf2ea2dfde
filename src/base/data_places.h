// Where the program's installed data (the fonts folder, HIDDEN_MESSAGES.txt)
// may lie, in the order it is looked for. One list for every kind of data,
// so the fonts and the verse list are always found in the same places.
#pragma once

#include <stddef.h>

// The places, from the program's folder `base` (SDL_GetBasePath, ending in a
// separator):
//   0  beside the program (a build folder, an unpacked zip)
//   1  ../share/mirovel     as installed, seen from bin/
//   2  ../../share/mirovel  as installed, seen from libexec/xscreensaver/
//   3  the data folder of the install prefix the build was configured for,
//      found from a copy of the program anywhere (/usr/share/mirovel for
//      the Debian package)
enum { DATA_PLACES = 4 };

// Writes the path of `name` in place `index` into `out`. 0 when that place
// does not apply (no base path for 0..2, no configured prefix for 3) or the
// path does not fit: a cut path would name something else.
int data_place_path(const char* base, int index, const char* name, char* out, size_t out_size);
