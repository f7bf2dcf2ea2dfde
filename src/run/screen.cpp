// The on-screen runner: window set-up (saver, window, foreign window,
// preview), the automatic scale, the frame loop with the rules that end the
// saver, the --run-for report and the tear-down. How each window is drawn and
// presented (GPU or CPU path) is its presenter's (present/); keeping the loop at the
// display's rate is run/pacer's.
//
// Sections: set-up of one window; automatic scale; making the windows per
// mode; the frame loop; the report; run_on_screen (with the tear-down).
#include "run/screen.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "base/error_text.h"
#include "run/offscreen.h"
#include "run/pacer.h"
#include "run/x11_host.h"
#include "scene/scene.h"

enum {
    SAVER_WINDOW_FLAGS = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS |
                         SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_ALWAYS_ON_TOP,  // 0xB011
    PLAIN_WINDOW_FLAGS = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI,      // 0x2020
    PLAIN_WINDOW_WIDTH = 1280,                                                 // pixels
    PLAIN_WINDOW_HEIGHT = 800,
    PREVIEW_FRAME_DELAY = 30,  // ms; the preview's renderer has no vsync
};

// The preview in the settings dialog is only about 152x112 pixels; a fixed
// 0.4 pixels per unit keeps several columns of rain in it, whatever --scale
// says.
static const float PREVIEW_SCALE = 0.4f;
// A foreign window smaller than 640x400 pixels is a preview too (XScreenSaver's
// settings dialog shows one of about 300x200): at an automatic scale it shows
// what a 640x400 window shows at scale 1, about 27 columns of the front
// layer's 23-unit cells, shrunk to fit; never below the Windows preview's 0.4,
// under which letters of 20 units are 8 pixels tall and unreadable. At 639
// pixels the rule gives 0.998, so growing past 640 changes nothing visible.
enum { SMALL_VIEW_WIDTH = 640, SMALL_VIEW_HEIGHT = 400 };  // pixels
// While no window is seen the loop sleeps until an event comes: a window
// shown or uncovered, input, a close. Some ends come without one (the
// --run-for time, an X screen process or a Windows preview parent that
// ended), so it also looks every 100 ms: ten wake-ups a second cost nothing
// measurable, and an end is noticed within a tenth of a second.
static const int UNSEEN_WAIT_MS = 100;
// SDL's wait wakes itself by sending an event to the window it waits on,
// over a connection of its own. A foreign window can be destroyed at any
// moment, and that send then fails with BadWindow on a connection no quiet
// error handler of ours can flush, so the error reaches Xlib's fatal
// handler as SDL closes it. Unseen foreign windows are watched in short
// sleeps instead: twenty wake-ups a second, still nothing measurable.
static const int FOREIGN_UNSEEN_STEP_MS = 50;

// ---- set-up of one window ------------------------------------------------

uint64_t screen_window_seed(const uint64_t* seed, int index, const void* record) {
    if (seed) return *seed ^ (uint64_t)index;
    return scene_seed_from_clock() ^ (uint64_t)(uintptr_t)record;
}

static void step_to_still(ScreenWindow* record) {
    if (record->still) offscreen_step_to(record->scene, record->still_at);
}

// Starts the scene for the record's size (and, if still, steps it on).
static void start_window_scene(ScreenWindow* record) {
    scene_start(record->scene, record->width, record->height, screen_window_scale(record));
    step_to_still(record);
}

int setup_screen_window(ScreenWindow* record, SDL_Window* window, int vsync, FontSet* fonts,
                        const Style* style, int messages, float scale, uint64_t seed) {
    memset(record, 0, sizeof *record);
    record->window = window;
    record->scale = scale;
    record->foreign = (SDL_GetWindowFlags(window) & SDL_WINDOW_FOREIGN) != 0;
    if (!present_setup_window(&record->presenter, window, vsync)) return 0;
    record->scene = presenter_scene_create(&record->presenter, fonts, style, messages, seed);
    if (!record->scene) {
        presenter_free(&record->presenter);
        error_textf("The screen could not be drawn on: out of memory");
        return 0;
    }

    int width = 0, height = 0;
    presenter_drawable_size(&record->presenter, &width, &height);
    record->width = width;
    record->height = height;
    start_window_scene(record);
    x11_view_open(&record->view, window);
    return 1;
}

// 1 when someone may see the window: SDL has it shown and not minimised, and
// on X11 it is mapped and not covered. A foreign X window's map state is the
// view's alone: SDL read it once, when it wrapped the window, before
// anything followed it, and a map in between would leave it dark for good.
static int window_seen(const ScreenWindow* record) {
    if (!x11_view_seen(&record->view)) return 0;
    if (record->foreign && record->view.window) return 1;
    const Uint32 flags = SDL_GetWindowFlags(record->window);
    return (flags & SDL_WINDOW_SHOWN) && !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

// ---- automatic scale ---------------------------------------------------------

// A forced scale outside the usable range is ignored like one of 0.
float screen_asked_scale(float requested) {
    if (requested > 0.0f) return requested;
    const char* forced = getenv("MIROVEL_SCALE");
    if (forced && atof(forced) > 0.0) {
        float f = (float)atof(forced);
        if (f >= SCENE_SCALE_MIN && f <= SCENE_SCALE_MAX) return f;
    }
    return 0.0f;
}

float screen_small_view_scale(int width, int height) {
    float s =
        fminf((float)width / (float)SMALL_VIEW_WIDTH, (float)height / (float)SMALL_VIEW_HEIGHT);
    return s < PREVIEW_SCALE ? PREVIEW_SCALE : s;
}

static float measured_scale(SDL_Window* window, int ow);

float screen_window_scale(const ScreenWindow* record) {
    float asked = screen_asked_scale(record->scale);
    if (asked > 0.0f) return asked;
    if (record->foreign && (record->width < SMALL_VIEW_WIDTH || record->height < SMALL_VIEW_HEIGHT))
        return screen_small_view_scale(record->width, record->height);
    return measured_scale(record->window, record->width);
}

float auto_scale(SDL_Window* window, SDL_Renderer* renderer) {
    float forced = screen_asked_scale(0.0f);
    if (forced > 0.0f) return forced;
    int ow = 0, oh = 0;
    if (renderer) {
        SDL_GetRendererOutputSize(renderer, &ow, &oh);
    } else {
        SDL_GetWindowSizeInPixels(window, &ow, &oh);  // the CPU path has no renderer
    }
    return measured_scale(window, ow);
}

// The scale a drawable `ow` pixels wide calls for, MIROVEL_SCALE aside.
static float measured_scale(SDL_Window* window, int ow) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    float s = ww > 0 ? (float)ow / (float)ww : 1.0f;
    if (ww <= 0 || s < 1.01f) {
        // Wayland reports a made-up DPI; there the pixel ratio alone is trusted.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!(driver && strcmp(driver, "wayland") == 0)) {
            float ddpi = 0.0f;
            if (SDL_GetDisplayDPI(SDL_GetWindowDisplayIndex(window), &ddpi, nullptr, nullptr) ==
                    0 &&
                ddpi > 0.0f) {
                s = ddpi / 96.0f;
            }
        }
    }
    return screen_ratio_scale(s);
}

float screen_ratio_scale(float ratio) {
    // The nearest quarter, halves away from zero: 108 DPI (1.125) gives 1.25.
    float r = roundf(ratio * 4.0f) * 0.25f;
    if (r < 1.0f) return 1.0f;
    if (r > 2.0f) return 2.0f;
    return r;
}

// ---- making the windows ----------------------------------------------------

#ifdef _WIN32
LRESULT CALLBACK preview_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The child window inside the host's preview parent; the parent and the
// child belong to the host and are never destroyed here.
static int make_preview_window(ScreenWindow* record, uint64_t handle, FontSet* fonts,
                               const Style* style, int messages, const uint64_t* seed) {
    HWND parent = (HWND)(uintptr_t)handle;
    if (!IsWindow(parent)) {
        error_textf("The preview window could not be made.");
        return 0;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class;
    memset(&window_class, 0, sizeof window_class);
    window_class.lpfnWndProc = preview_window_proc;
    window_class.hInstance = instance;
    // IDC_ARROW is a wide resource name when UNICODE is defined.
    window_class.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    window_class.lpszClassName = L"MirovelPreview";
    RegisterClassW(&window_class);  // a class left registered from before is fine

    RECT client;
    GetClientRect(parent, &client);
    HWND child = CreateWindowExW(
        0, L"MirovelPreview", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
        client.right - client.left, client.bottom - client.top, parent, nullptr, instance, nullptr);
    if (!child) {
        error_textf("The preview window could not be made.");
        return 0;
    }
    SDL_Window* window = SDL_CreateWindowFrom(child);
    if (!window) return 0;
    return setup_screen_window(record, window, 0, fonts, style, messages, PREVIEW_SCALE,
                               screen_window_seed(seed, 0, record));
}

static int preview_parent_gone(uint64_t handle) {
    return !IsWindow((HWND)(uintptr_t)handle);
}
#else
// The preview lives inside the Windows settings dialog; there is no such
// parent anywhere else.
static int make_preview_window(ScreenWindow*, uint64_t, FontSet*, const Style*, int,
                               const uint64_t*) {
    error_textf("The preview window could not be made.");
    return 0;
}

static int preview_parent_gone(uint64_t) {
    return 0;
}
#endif

// One full-screen window per display, at most SCREEN_WINDOWS_MAX; a display
// whose window or renderer fails is skipped. Returns the windows set up.
static int make_saver_windows(ScreenWindow* records, FontSet* fonts, const Style* style,
                              int messages, float scale, const uint64_t* seed) {
    int displays = SDL_GetNumVideoDisplays();
    if (displays <= 0) {
        SDL_ShowCursor(SDL_DISABLE);
        return 0;
    }
    if (displays > SCREEN_WINDOWS_MAX) displays = SCREEN_WINDOWS_MAX;
    // SDL cannot place windows on more than one X screen: with several
    // screens each process covers one display, the others are left to
    // screen processes (see x11_host.h).
    if (displays > 1 && x11_screens_several()) displays = 1;
    int count = 0;
    for (int i = 0; i < displays; i++) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
        SDL_Window* window = SDL_CreateWindow("Mirovel", SDL_WINDOWPOS_CENTERED_DISPLAY(i),
                                              SDL_WINDOWPOS_CENTERED_DISPLAY(i), bounds.w, bounds.h,
                                              SAVER_WINDOW_FLAGS);
        if (!window) continue;
        // Only the first window waits for the vertical blank: it paces the
        // loop, and a second wait per frame would halve the frame rate.
        if (!setup_screen_window(&records[count], window, count == 0, fonts, style, messages, scale,
                                 screen_window_seed(seed, count, &records[count]))) {
            memset(&records[count], 0, sizeof records[count]);
            SDL_DestroyWindow(window);
            continue;
        }
        count++;
    }
    SDL_ShowCursor(SDL_DISABLE);
    return count;
}

// ---- the frame loop ------------------------------------------------------------

struct LoopState {
    int mouse_x, mouse_y;  // reference position, desktop pixels
    double elapsed;        // seconds since the loop began, at the top of this frame
    int quit;
};

// Applies one event to the loop state. In every mode but the saver only a
// quit or a closed window ends the run.
static void loop_handle_event(LoopState* state, const SDL_Event* event, RunMode mode) {
    if (event->type == SDL_QUIT) {
        state->quit = 1;
        return;
    }
    if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_CLOSE) {
        state->quit = 1;
        return;
    }
    if (mode != RUN_SAVER) return;
    switch (event->type) {
        case SDL_KEYDOWN:
        case SDL_FINGERDOWN:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEWHEEL:
        case SDL_CONTROLLERBUTTONDOWN:
            state->quit = 1;
            break;
        case SDL_MOUSEMOTION: {
            // The desktop position, not the event's: the event is relative
            // to whichever of the saver's windows the mouse is over.
            int x = 0, y = 0;
            SDL_GetGlobalMouseState(&x, &y);
            if (state->elapsed <= SCREEN_MOUSE_SETTLE_SECONDS) {
                state->mouse_x = x;
                state->mouse_y = y;
            } else if (abs(x - state->mouse_x) > SCREEN_MOUSE_MOVE_LIMIT ||
                       abs(y - state->mouse_y) > SCREEN_MOUSE_MOVE_LIMIT) {
                state->quit = 1;
            }
            break;
        }
        default:
            break;
    }
}

// A window that was uncovered, shown again or restored has lost what was on
// screen; the CPU path sends its whole surface again with the next frame
// (the GPU path presents whole frames anyway).
static void loop_handle_window_event(ScreenWindow* records, int count, const SDL_Event* event) {
    for (int i = 0; i < count; i++) {
        if (x11_view_event(&records[i].view, event) && window_seen(&records[i]))
            presenter_repaint(&records[i].presenter);
    }
    if (event->type != SDL_WINDOWEVENT) return;
    Uint8 what = event->window.event;
    if (what != SDL_WINDOWEVENT_EXPOSED && what != SDL_WINDOWEVENT_SHOWN &&
        what != SDL_WINDOWEVENT_RESTORED && what != SDL_WINDOWEVENT_SIZE_CHANGED) {
        return;
    }
    for (int i = 0; i < count; i++) {
        if (SDL_GetWindowID(records[i].window) == event->window.windowID) {
            presenter_repaint(&records[i].presenter);
        }
    }
}

// ---- the report ------------------------------------------------------------------

static void print_run_report(const ScreenWindow* records, int count, long frames, uint64_t start,
                             uint64_t frequency) {
    char renderer_name[64];
    presenter_describe(&records[0].presenter, renderer_name, sizeof renderer_name);

    SDL_Window* focus = SDL_GetKeyboardFocus();
    int focused = 0;
    for (int i = 0; i < count; i++) {
        if (focus && focus == records[i].window) focused = 1;
    }
    for (int i = 0; i < count; i++) {
        int x = 0, y = 0;
        SDL_GetWindowPosition(records[i].window, &x, &y);
        fprintf(stderr, "window %d on display %d at %d,%d size %dx%d\n", i,
                SDL_GetWindowDisplayIndex(records[i].window), x, y, records[i].width,
                records[i].height);
    }
    double seconds = (double)(SDL_GetPerformanceCounter() - start) / (double)frequency;
    screen_print_report_end(focused, frames, seconds, count, records[0].width, records[0].height,
                            renderer_name);
}

void screen_print_report_end(int focused, long frames, double seconds, int windows, int width,
                             int height, const char* renderer) {
    fprintf(stderr, "keyboard focus: %s\n", focused ? "yes" : "no");
    fprintf(stderr,
            "%ld frames in %.2f s = %.1f frames per second (%d window(s) %dx%d, renderer %s)\n",
            frames, seconds, seconds > 0.0 ? (double)frames / seconds : 0.0, windows, width, height,
            renderer);
}

// ---- run_on_screen ---------------------------------------------------------------

int run_on_screen(const RunSettings* settings) {
    const RunMode mode = settings->mode;
    const uint64_t handle = settings->handle;
    FontSet* fonts = settings->fonts;
    const Style* style = settings->style;
    const int messages = settings->messages;
    const float scale = settings->scale;
    const double run_for = settings->run_for;
    const uint64_t* seed = settings->seed;
    const double* still_at = settings->still_at;
    // An endless moment would step the scene forever.
    if (still_at && !isfinite(*still_at)) {
        error_textf("--at needs a finite number of seconds.");
        return 1;
    }
    ScreenWindow records[SCREEN_WINDOWS_MAX];
    memset(records, 0, sizeof records);
    X11Host host;
    memset(&host, 0, sizeof host);
    SDL_Window* foreign = nullptr;  // SDL's wrapper of a foreign window
    int count = 0;
    X11Screens screens;
    memset(&screens, 0, sizeof screens);

    if (mode == RUN_SAVER) {
        count = make_saver_windows(records, fonts, style, messages, scale, seed);
        if (count > 0) x11_screens_start(&screens, records[0].window, style->key, messages, scale);
    } else if (mode == RUN_WINDOW) {
        SDL_Window* window =
            SDL_CreateWindow("Mirovel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             PLAIN_WINDOW_WIDTH, PLAIN_WINDOW_HEIGHT, PLAIN_WINDOW_FLAGS);
        if (window && setup_screen_window(&records[0], window, 1, fonts, style, messages, scale,
                                          screen_window_seed(seed, 0, &records[0]))) {
            count = 1;
        }
    } else if (mode == RUN_FOREIGN_WINDOW) {
        // The watch comes first: its error handler must be in place before
        // SDL touches a window that may already be gone.
        if (!x11_host_open(&host, handle)) return 1;
        foreign = SDL_CreateWindowFrom((const void*)(uintptr_t)handle);
        if (foreign) x11_host_follow(&host, foreign);
        if (foreign && setup_screen_window(&records[0], foreign, 1, fonts, style, messages, scale,
                                           screen_window_seed(seed, 0, &records[0]))) {
            count = 1;
            x11_host_watch(&host);
        } else if (x11_host_gone(&host)) {
            // Destroyed while being set up: the host is done with the saver.
            x11_host_close(&host, foreign);
            return 0;
        }
    } else if (mode == RUN_PREVIEW) {
        if (make_preview_window(&records[0], handle, fonts, style, messages, seed)) count = 1;
    }
    if (count == 0) {
        x11_host_close(&host, foreign);
        x11_screens_stop(&screens);
        // A window made here but not set up is left to SDL_Quit (on X11 a
        // foreign window's wrapper went with the watch).
        if (!error_text[0]) error_textf("No window could be opened: %s", SDL_GetError());
        return 1;
    }

    if (still_at) {
        for (int i = 0; i < count; i++) {
            records[i].still = 1;
            records[i].still_at = *still_at;
            step_to_still(&records[i]);
        }
    }

    // The preview's fixed delay is its pace; elsewhere the pacer holds the
    // loop to the first window's display unless its vsync does.
    FramePacer pacer;
    pacer_start(&pacer, pacer_display_rate(records[0].window),
                presenter_claims_vsync(&records[0].presenter));

    LoopState state;
    memset(&state, 0, sizeof state);
    SDL_GetGlobalMouseState(&state.mouse_x, &state.mouse_y);
    const uint64_t frequency = SDL_GetPerformanceFrequency();
    const uint64_t start = SDL_GetPerformanceCounter();
    uint64_t last = start;
    long frames = 0;  // passes that drew at least one window
    int drawn = 1;    // windows the last pass drew

    for (;;) {
        SDL_Event event;
        if (!drawn) {
            // Nobody sees any window: sleep instead of drawing (see
            // UNSEEN_WAIT_MS), never past the --run-for time.
            int wait_ms = UNSEEN_WAIT_MS;
            if (run_for > 0.0) {
                double left =
                    run_for - (double)(SDL_GetPerformanceCounter() - start) / (double)frequency;
                if (left * 1000.0 < (double)wait_ms)
                    wait_ms = left > 0.0 ? (int)(left * 1000.0) + 1 : 1;
            }
            if (mode == RUN_FOREIGN_WINDOW) {
                SDL_Delay(
                    (Uint32)(wait_ms < FOREIGN_UNSEEN_STEP_MS ? wait_ms : FOREIGN_UNSEEN_STEP_MS));
            } else if (SDL_WaitEventTimeout(&event, wait_ms)) {
                loop_handle_event(&state, &event, mode);
                loop_handle_window_event(records, count, &event);
            }
        }
        state.elapsed = (double)(SDL_GetPerformanceCounter() - start) / (double)frequency;
        while (SDL_PollEvent(&event)) {
            loop_handle_event(&state, &event, mode);
            loop_handle_window_event(records, count, &event);
        }
        if (mode == RUN_PREVIEW && preview_parent_gone(handle)) break;
        if (run_for > 0.0 && state.elapsed >= run_for) break;
        if (state.quit) break;
        // SDL's connection may bring the DestroyNotify before the watch's.
        if (mode == RUN_FOREIGN_WINDOW && (x11_host_gone(&host) || records[0].view.destroyed))
            break;
        if (x11_screens_ended(&screens)) break;  // input on another X screen

        // An unseen window's scene stands still: nothing of it is drawn, so
        // its rain picks up where it was when the window shows again, after
        // one step of at most 50 ms, as after any stall. The loop's own
        // clock (--run-for, the mouse's first half second) keeps to the
        // wall clock.
        uint64_t now = SDL_GetPerformanceCounter();
        double dt = (double)(now - last) / (double)frequency;
        drawn = 0;
        int first_drawn = 0;
        for (int i = 0; i < count; i++) {
            ScreenWindow* record = &records[i];
            if (!window_seen(record)) continue;
            int width = 0, height = 0;
            presenter_drawable_size(&record->presenter, &width, &height);
            if (width != record->width || height != record->height) {
                record->width = width;
                record->height = height;
                // A minimised window reports 0 in one direction: keep the old
                // scene until there is something to lay it out for.
                if (width > 0 && height > 0) start_window_scene(record);
            }
            if (!record->still) scene_advance(record->scene, dt);
            presenter_frame(&record->presenter, record->scene);
            drawn++;
            if (i == 0) first_drawn = 1;
        }
        last = now;
        if (!drawn) continue;
        frames++;
        if (mode == RUN_PREVIEW) {
            SDL_Delay(PREVIEW_FRAME_DELAY);
        } else if (first_drawn) {
            pacer_wait(&pacer);
        } else {
            // The first window's vsync paces the loop, and it was not drawn.
            pacer_wait_unsynced(&pacer);
        }
    }

    if (run_for > 0.0) {
        // The other X screens' windows belong to their own processes.
        for (int i = 0; i < screens.count; i++) {
            if (screens.pid[i] > 0)
                fprintf(stderr, "screen %d drawn by process %d\n", screens.screen[i],
                        screens.pid[i]);
        }
        print_run_report(records, count, frames, start, frequency);
    }
    x11_screens_stop(&screens);

    // ---- tear-down: scene before renderer before window; native windows
    // handed to the program are only forgotten.
    for (int i = 0; i < count; i++) {
        ScreenWindow* record = &records[i];
        if (mode == RUN_FOREIGN_WINDOW || mode == RUN_PREVIEW) record->window = nullptr;
        // The scene first: a GPU scene's textures belong to the presenter's renderer.
        if (record->scene) scene_free(record->scene);
        record->scene = nullptr;
        presenter_free(&record->presenter);
        if (record->window) SDL_DestroyWindow(record->window);
        memset(record, 0, sizeof *record);
    }
    x11_host_close(&host, foreign);
    SDL_ShowCursor(SDL_ENABLE);
    return 0;
}
