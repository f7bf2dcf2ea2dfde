// The offscreen way: the CPU compositor draws into a memory surface (what a
// machine without a GPU shows on screen) and every frame is written as a BMP
// file. Frames after the first repaint only around the letters that changed,
// which gives the same bytes as drawing them all.
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>

#include "base/error_text.h"
#include "base/files.h"
#include "draw/cpu_frame.h"
#include "present/present.h"

enum { FRAME_PATH_SIZE = 4096 };

struct OffscreenState {
    SDL_Surface* surface;  // ABGR8888, the picture's size
    CpuFrame* cpu_frame;
    const char* path;  // borrowed
    int32_t series;
    long next_frame;  // number of the next file of a series
};

// ---- writing a BMP file -----------------------------------------------------

// 1 when the whole picture reached the file. SDL_SaveBMP_RW ignores the
// result of closing a stream it closes itself, and a full disk often shows
// only there (the last buffered bytes are written by fclose), so the stream
// is closed here and its result checked.
static int save_bmp(SDL_Surface* surface, const char* path) {
    SDL_RWops* stream = SDL_RWFromFile(path, "wb");
    if (!stream) return 0;
    int saved = SDL_SaveBMP_RW(surface, stream, 0) == 0;
    int closed = SDL_RWclose(stream) == 0;
    if (saved && closed) return 1;
    file_remove_partial(path);
    return 0;
}

// ---- the way --------------------------------------------------------------------

static int offscreen_setup(Presenter* presenter, const PresentTarget* target) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, target->width, target->height, 32,
                                                          SDL_PIXELFORMAT_ABGR8888);
    CpuFrame* frame = surface ? cpu_frame_create() : nullptr;
    OffscreenState* state = frame ? (OffscreenState*)calloc(1, sizeof(OffscreenState)) : nullptr;
    if (!state) {
        error_textf("Offscreen drawing failed: %s", surface ? "out of memory" : SDL_GetError());
        cpu_frame_free(frame);
        if (surface) SDL_FreeSurface(surface);
        return 0;
    }
    state->surface = surface;
    state->cpu_frame = frame;
    state->path = target->path;
    state->series = target->series;
    presenter->state = state;
    return 1;
}

static void offscreen_drawable_size(const Presenter* presenter, int* width, int* height) {
    const OffscreenState* state = (const OffscreenState*)presenter->state;
    *width = state->surface->w;
    *height = state->surface->h;
}

static int offscreen_frame(Presenter* presenter, Scene* scene) {
    OffscreenState* state = (OffscreenState*)presenter->state;
    const SDL_Rect* rects;
    scene_render_cpu(scene, state->cpu_frame, state->surface, 0, &rects);
    if (!state->path) return 1;
    if (!state->series) {
        if (save_bmp(state->surface, state->path)) return 1;
        error_textf("Could not write %s", state->path);
        return 0;
    }
    char path[FRAME_PATH_SIZE];
    int length = snprintf(path, sizeof path, "%s/frame-%05ld.bmp", state->path, state->next_frame);
    // A cut path would name some other file: fail instead of writing it.
    if (length < 0 || length >= (int)sizeof path || !save_bmp(state->surface, path)) {
        error_textf("Could not write %.900s", path);
        return 0;
    }
    state->next_frame += 1;
    return 1;
}

// Every frame is drawn into memory and written whole.
static void offscreen_repaint(Presenter*) {}

static int offscreen_claims_vsync(const Presenter*) {
    return 0;
}

static void offscreen_describe(const Presenter*, char* text, size_t size) {
    snprintf(text, size, "software (cpu path, offscreen)");
}

static void offscreen_free(Presenter* presenter) {
    OffscreenState* state = (OffscreenState*)presenter->state;
    cpu_frame_free(state->cpu_frame);
    SDL_FreeSurface(state->surface);
    free(state);
}

// clang-format off
const PresentWay present_offscreen = {
    "offscreen",                     // name
    offscreen_setup,                 // setup
    present_cpu_scene_create,        // scene_create
    offscreen_drawable_size,         // drawable_size
    offscreen_frame,                 // frame
    offscreen_repaint,               // repaint
    offscreen_claims_vsync,          // claims_vsync
    offscreen_describe,              // describe
    offscreen_free,                  // free
};
// clang-format on
