#include "app/app.h"

#include <SDL.h>
#include <stdio.h>

#include "app/boxes.h"
#include "base/error_text.h"
#include "app/options.h"
#include "fonts/fonts.h"
#include "run/offscreen.h"
#include "run/screen.h"
#include "scene/scene.h"
#include "style/style.h"

static const int OFFSCREEN_SIDE_MAX = 8192;

void fonts_free_if_any(FontSet* fonts) {
    if (fonts) fonts_free(fonts);
}

int mirovel_main(int argc, char** argv, const char* default_style_key) {
    Options o;
    options_defaults(&o, default_style_key);
    if (argc >= 2) {
        ParseResult parsed = options_parse(&o, argc, argv, default_style_key, stdout, stderr);
        if (parsed == PARSE_EXIT_OK) return 0;
        if (parsed == PARSE_USAGE) return 2;
    }

    const Style* style = style_find(o.style_key);
    if (!style) {
        error_textf("Unknown style \"%s\". Use quendra, solmeth or varrow.", o.style_key);
        show_error_box();
        return 2;
    }
    // On screen, --seed and --at give a still picture that a test can
    // compare with the offscreen snapshot of the same seed, size and time.
    const uint64_t* screen_seed = o.seed_given ? &o.seed : nullptr;
    const double* screen_at = o.at_given ? &o.at : nullptr;
    if (!o.seed_given) {
        o.seed = scene_seed_from_clock();
    }
    // The about box comes before the offscreen test: offscreen options without
    // a mode still show it.
    if (o.mode == RUN_CONFIGURE) {
        show_about_box(o.config_parent, style);
        return 0;
    }
    const bool offscreen = o.snapshot || o.frames_dir || o.probe;
    if (offscreen && !(o.width > 0 && o.height > 0)) {
        fputs("--size WxH is needed\n", stderr);
        return 2;
    }
    // Larger pictures and scales out of range would outgrow memory: refused up
    // front instead of ending in a failed allocation.
    if (offscreen && (o.width > OFFSCREEN_SIDE_MAX || o.height > OFFSCREEN_SIDE_MAX)) {
        fprintf(stderr, "--size WxH must be at most %dx%d\n", OFFSCREEN_SIDE_MAX,
                OFFSCREEN_SIDE_MAX);
        return 2;
    }
    if (o.scale > 0.0f && !(o.scale >= SCENE_SCALE_MIN && o.scale <= SCENE_SCALE_MAX)) {
        fputs("--scale must be between 0.1 and 8 (or 0 for automatic)\n", stderr);
        return 2;
    }

    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    SDL_SetHint("SDL_VIDEO_MINIMIZE_ON_FOCUS_LOSS", "0");
    SDL_SetHint("SDL_VIDEO_ALLOW_SCREENSAVER", "1");
    SDL_SetHint("SDL_RENDER_BATCHING", "1");
    // SIGTERM and SIGINT keep their default action and end the process at
    // once, at any moment, start-up included: XScreenSaver ends its hacks
    // with SIGTERM, and SDL's handler would only queue a quit event that a
    // saver busy painting, or hung inside Xlib, never reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(offscreen ? 0 : (SDL_INIT_VIDEO | SDL_INIT_EVENTS)) != 0) {
        error_textf("The screen could not be opened: %s", SDL_GetError());
        show_error_box();
        return 1;
    }
    FontSet* fonts = fonts_find_and_load();
    if (!fonts) {
        show_error_box();
        SDL_Quit();
        return 1;
    }

    int result;
    if (offscreen) {
        result = run_offscreen(fonts, style, o.messages, o.width, o.height, o.scale, o.seed,
                               o.snapshot, o.at, o.frames_dir, o.fps, o.seconds, o.probe, o.every);
    } else {
        result = run_on_screen(o.mode, o.handle, fonts, style, o.messages, o.scale, o.run_for,
                               screen_seed, screen_at);
    }
    if (result != 0 && error_text[0]) show_error_box();
    fonts_free_if_any(fonts);
    SDL_Quit();
    return result;
}
