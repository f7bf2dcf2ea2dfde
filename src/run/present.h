// Drawing one window and putting it on the screen, by one of two paths:
//
//   GPU path  the window's accelerated SDL renderer draws the scene from the
//             glyph atlas (render_frame) and presents the whole frame.
//   CPU path  a scene without renderer is drawn by the compositor
//             (draw/cpu_frame.h) into the window's own surface, and only the
//             rectangles that changed are sent to the screen
//             (SDL_UpdateWindowSurfaceRects; MIT-SHM on X11).
//
// The CPU path is taken where the accelerated renderer is itself a software
// rasteriser (Mesa llvmpipe, softpipe or swrast, Windows' GDI generic OpenGL,
// the WARP "Microsoft Basic Render Driver" adapter) or where SDL has only its
// software renderer: there a renderer only adds cost (whole frames through a
// general rasteriser) to what the compositor does around the changed letters alone.
// On Linux a machine without any GPU device file takes the CPU path without
// making a renderer first.
// MIROVEL_RENDERER=gpu or cpu forces a path; any other non-empty value fails
// the set-up with a message.
//
// The record's renderer (GPU path) or cpu_frame (CPU path), and its scene,
// are made here and freed by present_free; the window is never touched.
#pragma once

#include <SDL.h>
#include <stdint.h>

#include "fonts/fonts.h"
#include "style/style.h"

struct ScreenWindow;

// Chooses the window's path and makes its renderer or CPU frame and its scene
// (created with `seed`, not started). vsync: ask the GPU path's renderer to
// wait for the vertical blank. 1 on success, 0 on failure (message in
// error_text; nothing of the record is left to free).
int present_setup(ScreenWindow* record, int vsync, FontSet* fonts, const Style* style, int messages,
                  uint64_t seed);
// The window's drawable size in pixels: the renderer's output size, or the
// window's size in pixels on the CPU path.
void present_output_size(const ScreenWindow* record, int* width, int* height);
// Draws the scene's current state (the caller has advanced it) and presents
// it. The CPU path sends only the changed rectangles, or the whole surface
// after present_repaint or a change of the window's surface.
void present_frame(ScreenWindow* record);
// The window was exposed or its surface was lost: the next frame sends all of it.
void present_repaint(ScreenWindow* record);
// 1 when presenting waits for the vertical blank by the renderer's own claim.
int present_claims_vsync(const ScreenWindow* record);
// The report's renderer name: "software (cpu path)", "opengl (gpu path)", ...
// Written into `text` (at least 64 bytes).
void present_describe(const ScreenWindow* record, char* text, size_t size);
// 1 when `renderer` draws on the CPU: SDL's software renderer, or OpenGL
// (read while its context is current) or Direct3D on a software rasteriser.
int present_renderer_is_software(SDL_Renderer* renderer);
// Reads MIROVEL_RENDERER and looks for a GPU before any window is made: *cpu
// = 1 when the CPU path is asked for, or chosen because the machine has no
// GPU device (Linux; elsewhere only a renderer can tell). 0 when the
// variable holds another value than gpu or cpu (message in error_text).
int present_cpu_path_chosen(int* cpu);
// Frees the scene, then the CPU frame or the renderer; the window stays.
void present_free(ScreenWindow* record);
