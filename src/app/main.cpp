// Entry point of Mirovel-Quendra, Mirovel-Solmeth and Mirovel-Varrow; the
// build gives each its default style key.
#include <SDL.h>  // SDL's main shim turns the Windows command line into UTF-8 argv

#include "app/app.h"

#ifndef MIROVEL_DEFAULT_STYLE
#define MIROVEL_DEFAULT_STYLE "quendra"
#endif

int main(int argc, char** argv) {
    return mirovel_main(argc, argv, MIROVEL_DEFAULT_STYLE);
}
