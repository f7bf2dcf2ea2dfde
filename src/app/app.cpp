#include "app/app.h"

#include <SDL.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/boxes.h"
#include "app/options.h"
#include "base/error_text.h"
#include "fonts/fonts.h"
#include "present/present.h"
#include "run/offscreen.h"
#include "run/screen.h"
#include "run/wayland_host.h"
#include "run/x11_host.h"
#include "scene/scene.h"
#include "style/style.h"

static const int OFFSCREEN_SIDE_MAX = 8192;

// SDL 2.26 falls back to its "offscreen" video driver when no display can be
// reached (no DISPLAY over ssh, from cron or a systemd unit), and a saver then
// runs unseen at most of a core. Drawing to nowhere, or to SDL's "dummy", is
// only what the user wants when SDL_VIDEODRIVER names that driver. Returns 1
// when the driver in use shows nothing; the reason goes to error_text.
static int screen_is_missing(void) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || !(strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) return 0;
    // SDL_VIDEODRIVER may be a comma-separated list of drivers to try.
    const char* asked = getenv("SDL_VIDEODRIVER");
    size_t length = strlen(driver);
    for (const char* at = asked; at && *at; at += strcspn(at, ",")) {
        if (*at == ',') at++;
        if (SDL_strncasecmp(at, driver, length) == 0 && (at[length] == ',' || at[length] == 0))
            return 0;
    }
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if ((x11 && x11[0]) || (wayland && wayland[0])) {
        error_textf("The screen could not be opened: the display \"%s\" could not be reached",
                    x11 && x11[0] ? x11 : wayland);
    } else {
        error_textf(
            "The screen could not be opened: there is no display (neither DISPLAY nor "
            "WAYLAND_DISPLAY is set)");
    }
    return 1;
}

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
    // Checked for every run, whether the value is used or not, so that a
    // command line is refused or accepted the same way in every mode (the
    // about box, which runs nothing, comes before, as for --scale).
    const struct {
        const char* option;
        double value;
    } times[] = {
        {"--at", o.at}, {"--run-for", o.run_for}, {"--seconds", o.seconds}, {"--every", o.every}};
    for (const auto& t : times) {
        if (!(isfinite(t.value) && t.value <= OPTIONS_SECONDS_MAX)) {
            fprintf(stderr, "%s must be finite and at most %.0f seconds\n", t.option,
                    OPTIONS_SECONDS_MAX);
            return 2;
        }
    }
    if (o.fps > OPTIONS_FPS_MAX) {
        fprintf(stderr, "--fps must be at most %d\n", (int)OPTIONS_FPS_MAX);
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

    // On Wayland the CPU path, and the wallpaper always, go through the
    // program's own Wayland host, without SDL's video: SDL 2 would pick X11
    // first (through Xwayland every window lands on the first output), and
    // its Wayland driver draws only through EGL. The GPU path stays on SDL,
    // told to use Wayland.
    int native_wayland = 0;
    if (!offscreen &&
        wayland_host_wanted(o.mode, getenv("WAYLAND_DISPLAY"), getenv("SDL_VIDEODRIVER"))) {
        int cpu = 0;
        if (!present_cpu_path_chosen(&cpu)) {
            show_error_box();
            return 1;
        }
        native_wayland = wayland_host_built() && (cpu || o.mode == RUN_BACKGROUND);
        if (!native_wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
    }
    const int sdl_video = !offscreen && !native_wayland;
    if (SDL_Init(sdl_video ? (SDL_INIT_VIDEO | SDL_INIT_EVENTS) : 0) != 0) {
        error_textf("The screen could not be opened: %s", SDL_GetError());
        show_error_box();
        return 1;
    }
    if (sdl_video && screen_is_missing()) {
        show_error_box();
        SDL_Quit();
        return 1;
    }
    // --root names its window only now that there is a display to ask.
    if (o.mode == RUN_FOREIGN_WINDOW && o.root && o.handle == 0) {
        o.handle = x11_host_root_target();
        if (o.handle == 0) {
            show_error_box();
            SDL_Quit();
            return 1;
        }
    }
    // On X11 the wallpaper is the root window, whatever XScreenSaver says.
    if (o.mode == RUN_BACKGROUND && !native_wayland) {
        o.mode = RUN_FOREIGN_WINDOW;
        o.handle = x11_host_root_window("--background");
        if (o.handle == 0) {
            show_error_box();
            SDL_Quit();
            return 1;
        }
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
        RunSettings settings;
        memset(&settings, 0, sizeof settings);
        settings.mode = o.mode;
        settings.handle = o.handle;
        settings.fonts = fonts;
        settings.style = style;
        settings.messages = o.messages;
        settings.scale = o.scale;
        settings.run_for = o.run_for;
        settings.seed = screen_seed;
        settings.still_at = screen_at;
        result = native_wayland ? run_on_wayland(&settings) : run_on_screen(&settings);
    }
    if (result != 0 && error_text[0]) show_error_box();
    fonts_free_if_any(fonts);
    SDL_Quit();
    return result;
}
