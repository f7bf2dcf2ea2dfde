// The fonts every benchmark draws with: loaded from the tree's data/fonts on
// first use and kept for the whole run (main frees them at the end).
#pragma once

#include "fonts/fonts.h"

// Null, with the reason on stderr, when the fonts cannot be loaded.
FontSet* shared_fonts(void);
