// The program's entry, as a library function so the three programs share it.
#pragma once

#define MIROVEL_NAME "Mirovel"
#define MIROVEL_VERSION "1.0.0.0"
// The maker's address, ending the about text and in the Windows version block.
#define MIROVEL_WEB_ADDRESS "https://www.mirovel.org"

// Runs the whole program; returns the process exit code (0, 1 or 2).
int mirovel_main(int argc, char** argv, const char* default_style_key);
// Releases a font set if there is one.
struct FontSet;
void fonts_free_if_any(FontSet* fonts);
