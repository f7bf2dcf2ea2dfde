// The offscreen runner: one scene on simulated time, drawn into a memory
// surface by the CPU compositor (what a machine without a GPU shows on
// screen), and exactly one output (snapshot, frames or probe, first given
// wins). No clock is read and nothing waits.
//
// Sections: writing a BMP file; the probe record; run_offscreen.
#include "run/offscreen.h"

#include <SDL.h>
#include <math.h>
#include <stdio.h>
#include <sys/stat.h>

#include "base/error_text.h"
#include "draw/cpu_frame.h"
#include "scene/scene.h"
#include "sim/letters.h"

enum { FRAME_PATH_SIZE = 4096 };

// 1/60 s: the snapshot and the probe advance the scene as a 60 Hz display would.
static const double OFFSCREEN_STEP = 1.0 / 60.0;

// ---- writing a BMP file -----------------------------------------------------

// A file that a failed write left behind is removed, so that no half-written
// picture stays beside the good ones. Only regular files go: a path such as
// /dev/full must never be unlinked.
static void remove_partial_file(const char* path) {
    struct stat info;
    if (stat(path, &info) == 0 && S_ISREG(info.st_mode)) remove(path);
}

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
    remove_partial_file(path);
    return 0;
}

// ---- the probe record ---------------------------------------------------------

// A log cell is live while the verse still owns it: inside the grid, marked
// as a verse cell, lit, and not yet faded at the scene's clock.
static const Cell* probe_live_cell(const Layer* layer, int row, int column, double now) {
    if (row < 0 || column < 0 || row >= layer->rows || column >= layer->columns) return nullptr;
    const Cell* cell = &layer->cells[(size_t)row * (size_t)layer->columns + (size_t)column];
    if (!cell->verse || !cell->lit) return nullptr;
    if (!(cell->fade_start + cell->fade_length > now)) return nullptr;
    return cell;
}

void write_probe_record(const Scene* scene, FILE* file) {
    fprintf(file, "S %d\n", scene->verses_skipped);
    const double now = scene->time;
    const Layer* layer = &scene->layers[scene->style->verse_layer];
    for (int e = 0; e < scene->verse_log_count; e++) {
        const VerseLogEntry* entry = &scene->verse_log[e];
        if (now > entry->end_time) continue;
        fprintf(file, "M %d %c", entry->verse, entry->kind);
        for (int c = 0; c < entry->cell_count; c++) {
            int row = entry->cell_rows[c];
            int column = entry->cell_columns[c];
            const Cell* cell = layer->cells ? probe_live_cell(layer, row, column, now) : nullptr;
            if (!cell) {
                fprintf(file, " %d,%d,-", row, column);
            } else if (cell->blank) {
                fprintf(file, " %d,%d,0,0", row, column);
            } else {
                fprintf(file, " %d,%d,%04X,%d", row, column,
                        (unsigned)letter_codepoints[cell->letter], cell->hand);
            }
        }
        fputc('\n', file);
    }
}

// ---- the three outputs -------------------------------------------------------------

// Draws the scene's current state; frames after the first repaint only
// around the letters that changed, which gives the same bytes as drawing
// them all.
static void draw_frame(CpuFrame* frame, Scene* scene, SDL_Surface* surface) {
    const SDL_Rect* rects;
    cpu_frame_render(frame, scene, surface, 0, &rects);
}

static int offscreen_snapshot(CpuFrame* frame, Scene* scene, SDL_Surface* surface, const char* path,
                              double at) {
    // t accumulates by addition: at = 4.0 takes 241 steps, at = 1.0 takes 60.
    for (double t = 0.0; at > t; t = t + OFFSCREEN_STEP) scene_advance(scene, OFFSCREEN_STEP);
    draw_frame(frame, scene, surface);
    if (!save_bmp(surface, path)) {
        error_textf("Could not write %s", path);
        return 1;
    }
    return 0;
}

static int offscreen_frames(CpuFrame* frame, Scene* scene, SDL_Surface* surface, const char* dir,
                            int fps, double seconds) {
    double product = seconds * (double)fps;
    long count = lround(product);
    if (count < 1) return 0;
    double dt = 1.0 / (double)fps;
    char path[FRAME_PATH_SIZE];
    for (long i = 0; i < count; i++) {
        scene_advance(scene, dt);
        draw_frame(frame, scene, surface);
        int length = snprintf(path, sizeof path, "%s/frame-%05ld.bmp", dir, i);
        // A cut path would name some other file: fail instead of writing it.
        if (length < 0 || length >= (int)sizeof path || !save_bmp(surface, path)) {
            error_textf("Could not write %.900s", path);
            return 1;
        }
    }
    return 0;
}

static int offscreen_probe(Scene* scene, const char* path, double seconds, double every) {
    FILE* file = fopen(path, "w");
    if (!file) {
        error_textf("Could not write %s", path);
        return 1;
    }
    if (seconds > 0.0) {
        double t = 0.0, next = 0.0;
        do {
            scene_advance(scene, OFFSCREEN_STEP);
            if (t >= next) {
                fprintf(file, "T %.3f\n", scene_time(scene));
                write_probe_record(scene, file);
                next = next + every;
            }
            t = t + OFFSCREEN_STEP;
        } while (seconds > t);
    }
    // fprintf buffers: a full disk shows in ferror or only when fclose
    // writes the last block. A cut trace must not pass for a whole one.
    int failed = ferror(file) != 0;
    if (fclose(file) != 0) failed = 1;
    if (failed) {
        remove_partial_file(path);
        error_textf("Could not write %s", path);
        return 1;
    }
    return 0;
}

// ---- run_offscreen -------------------------------------------------------------------

int run_offscreen(FontSet* fonts, const Style* style, int messages, int width, int height,
                  float scale, uint64_t seed, const char* snapshot, double at,
                  const char* frames_dir, int fps, double seconds, const char* probe,
                  double every) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888);
    CpuFrame* frame = surface ? cpu_frame_create() : nullptr;
    if (!surface || !frame) {
        error_textf("Offscreen drawing failed: %s", surface ? "out of memory" : SDL_GetError());
        if (surface) SDL_FreeSurface(surface);
        return 1;
    }

    // The seed goes in unchanged: that is what makes the output repeatable.
    Scene* scene = scene_create_cpu(fonts, style, messages, seed);
    scene_start(scene, width, height, scale > 0.0f ? scale : 1.0f);

    int result = 0;
    if (snapshot) {
        result = offscreen_snapshot(frame, scene, surface, snapshot, at);
    } else if (frames_dir) {
        result = offscreen_frames(frame, scene, surface, frames_dir, fps, seconds);
    } else if (probe) {
        result = offscreen_probe(scene, probe, seconds, every);
    }

    scene_free(scene);
    cpu_frame_free(frame);
    SDL_FreeSurface(surface);
    return result;
}
