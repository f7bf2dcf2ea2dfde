// The CPU drawing path: draws a CPU scene (scene_create_cpu) into a 32-bit
// SDL surface, the window surface on screen or the memory surface offscreen,
// with one compositor, so a snapshot shows exactly what a machine without a
// GPU shows. A CpuFrame remembers what it drew last; the next frame repaints
// only around the letters that appeared, disappeared, moved, changed glyph
// or changed alpha byte (background restored, letters composited again in
// the frame's order, label strip last) and reports a few hundred rectangles
// covering those letters' images, old and new, to present. Letters sit on
// whole pixels, so a part drawn again is bit for bit that part of a full
// redraw. Compositing is premultiplied OVER with the letter's alpha byte,
// in the spans of draw/cpu_blend.h.
//
// On X11, SDL backs a window surface with an OpenGL texture unless the hint
// SDL_HINT_FRAMEBUFFER_ACCELERATION is "0" (set before
// SDL_GetWindowSurface): with llvmpipe that upload cost some 15 ms of CPU a
// frame at 1920x1080, against next to nothing for X11's own shared-memory
// framebuffer, which SDL_UpdateWindowSurfaceRects sends rectangle by
// rectangle.
#pragma once

#include <SDL.h>
#include <stdint.h>

#include "draw/frame.h"

struct CpuFrame;

CpuFrame* cpu_frame_create(void);
void cpu_frame_free(CpuFrame* frame);
// Advances nothing: draws the source's current state into `target` (its
// size must be the source's area; formats ARGB8888, XRGB8888, ABGR8888,
// XBGR8888; anything else, or glyphs that are not a CPU cache, draws nothing
// and returns 0). Locks the surface where SDL says it must. With
// `full` nonzero, or when the target, its size or the glyph cache's start changed
// since the last call, the whole target is drawn. Sets *rects to the frame's
// own array of changed rectangles (valid until the next call; they may
// overlap) and returns how many there are: 0 when nothing changed, 1
// covering the target after a full draw. Switches off cells whose time is over, as render_frame
// does.
int cpu_frame_render(CpuFrame* frame, const FrameSource* source, SDL_Surface* target, int full,
                     const SDL_Rect** rects);
// The caller has copied what the frame last drew into `target` (another
// surface of the same size, pitch and format, such as the next of a chain of
// buffers): the next cpu_frame_render into `target` draws only the changes,
// as if it were the surface drawn last. Anything else about `target` leaves
// the next call drawing it whole.
void cpu_frame_follow(CpuFrame* frame, SDL_Surface* target);
// As cpu_frame_follow, for a `target` that holds the frame before the one
// last drawn (two buffers taking turns): the next cpu_frame_render into it
// draws the region the last call drew as well as this frame's changes, so
// the buffer catches up without a copy, where the same letters mostly change
// in both frames anyway. The rectangles it reports are still only this
// frame's changes (what differs from the frame last drawn).
void cpu_frame_behind(CpuFrame* frame, SDL_Surface* target);
