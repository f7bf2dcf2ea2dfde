// Frame pacing: keeps the on-screen loop from drawing faster than the display
// shows frames when nothing else holds it back: the CPU path, a renderer
// without vsync, or a driver that claims vsync but does not wait (Mesa's
// llvmpipe on Xvfb). Without it such a loop spins a whole core on frames no
// one sees (over 1,000 a second in a small window).
//
// Frames start on a fixed grid of the display's period; a frame that ends
// early sleeps until its slot, a late one starts the grid afresh (no burst of
// frames to catch up). Only the wait is paced: the scene's time still comes
// from the performance counter, so the rain falls at the same speed at any
// frame rate. One record per loop, no allocation.
#pragma once

#include <SDL.h>
#include <stdint.h>

struct FramePacer {
    // fixed at the start
    uint64_t frequency;  // performance counts per second
    uint64_t period;     // counts per frame at the display's rate
    int32_t rate;        // frames per second of the display
    // state
    int32_t active;        // 1: the pacer waits; 0: vsync is trusted, and watched
    uint64_t slot;         // counter reading at which this frame's slot began
    uint64_t watch_start;  // while not active: start of the current half second
    int32_t watch_frames;  // frames since watch_start
};

// The refresh rate of the window's display, in frames per second; 0 where
// SDL does not know it (Xvfb, some virtual machines).
int pacer_display_rate(SDL_Window* window);
// rate: the display's, 0 = unknown (then 60 is taken). vsync_claimed: the
// first window's presenting waits for the vertical blank by its renderer's
// own account. Against a known rate the pacer then only watches the measured
// rate and takes over once it is clearly above it. A vsync of unknown rate is
// not trusted: on Xvfb (0 Hz) both llvmpipe's and SDL's software renderer's
// "vsync" let frames through every 16 ms, 62.5 a second, above the 60 taken.
void pacer_start(FramePacer* pacer, int rate, int vsync_claimed);
// Called once per frame, after presenting: sleeps until the next frame's slot
// when the pacer is active.
void pacer_wait(FramePacer* pacer);
// Called instead on a frame that the vsync window did not present (it is
// hidden, the others were drawn): sleeps until the next slot even while
// vsync is trusted, since no vertical blank held this frame back.
void pacer_wait_unsynced(FramePacer* pacer);
