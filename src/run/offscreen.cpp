// The offscreen runner: one scene on simulated time, shown by the offscreen
// presenter (the CPU compositor into a memory surface, what a machine
// without a GPU shows on screen, written as BMP files), and exactly one
// output (snapshot, frames or probe, first given wins). No clock is read and
// nothing waits.
//
// Sections: the probe record; the three outputs; run_offscreen.
#include "run/offscreen.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "base/error_text.h"
#include "base/files.h"
#include "base/letters.h"
#include "present/present.h"
#include "scene/scene.h"

// 1/60 s: the snapshot and the probe advance the scene as a 60 Hz display would.
static const double OFFSCREEN_STEP = 1.0 / 60.0;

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

void offscreen_step_to(Scene* scene, double at) {
    // t accumulates by addition: at = 4.0 takes 241 steps, at = 1.0 takes 60.
    for (double t = 0.0; at > t; t = t + OFFSCREEN_STEP) scene_advance(scene, OFFSCREEN_STEP);
}

static int offscreen_snapshot(Presenter* presenter, Scene* scene, double at) {
    offscreen_step_to(scene, at);
    return presenter_frame(presenter, scene) ? 0 : 1;
}

static int offscreen_frames(Presenter* presenter, Scene* scene, int fps, double seconds) {
    double product = seconds * (double)fps;
    long count = lround(product);
    if (count < 1) return 0;
    double dt = 1.0 / (double)fps;
    for (long i = 0; i < count; i++) {
        scene_advance(scene, dt);
        if (!presenter_frame(presenter, scene)) return 1;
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
        file_remove_partial(path);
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
    PresentTarget target;
    memset(&target, 0, sizeof target);
    target.width = width;
    target.height = height;
    target.path = snapshot ? snapshot : frames_dir;
    target.series = !snapshot && frames_dir;
    Presenter presenter;
    if (!presenter_setup(&presenter, &present_offscreen, &target)) return 1;

    // The seed goes in unchanged: that is what makes the output repeatable.
    Scene* scene = presenter_scene_create(&presenter, fonts, style, messages, seed);
    scene_start(scene, width, height, scale > 0.0f ? scale : 1.0f);

    int result = 0;
    if (snapshot) {
        result = offscreen_snapshot(&presenter, scene, at);
    } else if (frames_dir) {
        result = offscreen_frames(&presenter, scene, fps, seconds);
    } else if (probe) {
        result = offscreen_probe(scene, probe, seconds, every);
    }

    scene_free(scene);
    presenter_free(&presenter);
    return result;
}
