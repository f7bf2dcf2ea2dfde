// The offscreen runner: one scene on simulated time, drawn by a software
// renderer into a memory surface, writing a snapshot, a frame series or the
// probe trace of the verses. With a fixed seed its output is repeatable.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "fonts/fonts.h"
#include "style/style.h"

struct Scene;

// 0 on success, 1 on failure (message in error_text). Paths may be null.
// at, seconds and every are finite and at most OPTIONS_SECONDS_MAX, fps at
// most OPTIONS_FPS_MAX (main refuses others): the step loops count up to
// them, and the frame count, seconds x fps <= 10^9, fits a long even where
// it has 32 bits (Windows).
int run_offscreen(FontSet* fonts, const Style* style, int messages, int width, int height,
                  float scale, uint64_t seed, const char* snapshot, double at,
                  const char* frames_dir, int fps, double seconds, const char* probe, double every);
// Advances a scene just started to `at` seconds the way the snapshot does:
// steps of 1/60 s while the summed time is below `at` (4.0 s takes 241
// steps). The on-screen still pictures (--at) use it too, so a screenshot
// matches the snapshot byte for byte. `at` is finite.
void offscreen_step_to(Scene* scene, double at);
// Writes the "S" line and one "M" line per live log entry.
void write_probe_record(const Scene* scene, FILE* file);
