// Frame pacing on the performance counter.
#include "run/pacer.h"

#include <string.h>

#ifndef _WIN32
#include <time.h>
#endif

enum {
    PACER_RATE_DEFAULT = 60,  // frames per second, where the display says 0
    PACER_RATE_MAX = 1000,    // a display claiming more is taken as not knowing
};

// A vsync renderer is watched over half-second spans: 30 frames at 60 Hz are
// enough to tell 60 from 75, and a rate above 1.25 times the display's is
// clearly not vsync (a real display never runs 25 % faster than it says).
static const double PACER_WATCH_SECONDS = 0.5;
static const double PACER_WATCH_EXCESS = 1.25;

int pacer_display_rate(SDL_Window* window) {
    SDL_DisplayMode mode;
    memset(&mode, 0, sizeof mode);
    int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (index < 0) index = 0;
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0;
    if (mode.refresh_rate <= 0 || mode.refresh_rate > PACER_RATE_MAX) return 0;
    return mode.refresh_rate;
}

void pacer_start(FramePacer* pacer, int rate, int vsync_claimed) {
    memset(pacer, 0, sizeof *pacer);
    int known = rate > 0 && rate <= PACER_RATE_MAX;
    if (!known) rate = PACER_RATE_DEFAULT;
    pacer->rate = rate;
    pacer->frequency = SDL_GetPerformanceFrequency();
    // Rounded up: a period one count short would run a hair above the rate.
    pacer->period = (pacer->frequency + (uint64_t)rate - 1) / (uint64_t)rate;
    pacer->active = !vsync_claimed || !known;
    pacer->slot = SDL_GetPerformanceCounter();
    pacer->watch_start = pacer->slot;
}

// Sleeps at least until the counter reaches `until`. On POSIX systems
// nanosleep wakes within about 0.1 ms; on Windows SDL_Delay has the 1 ms
// timer SDL asks for, so a frame may start up to a millisecond late there.
// Either way nothing spins: the next slot is counted from this one's, not
// from the wake-up, so lateness does not add up.
static void pacer_sleep_until(const FramePacer* pacer, uint64_t until) {
    for (;;) {
        uint64_t now = SDL_GetPerformanceCounter();
        if (now >= until) return;
        double left = (double)(until - now) / (double)pacer->frequency;  // seconds
#ifdef _WIN32
        Uint32 ms = (Uint32)(left * 1000.0);
        SDL_Delay(ms > 0 ? ms : 1);
#else
        timespec wait;
        wait.tv_sec = (time_t)left;
        wait.tv_nsec = (long)((left - (double)wait.tv_sec) * 1e9);
        if (wait.tv_nsec < 1000) wait.tv_nsec = 1000;
        nanosleep(&wait, nullptr);
#endif
    }
}

// While vsync is trusted: counts frames per half second and takes over when
// presenting clearly runs faster than the display.
static void pacer_watch(FramePacer* pacer, uint64_t now) {
    pacer->watch_frames++;
    double seconds = (double)(now - pacer->watch_start) / (double)pacer->frequency;
    if (seconds < PACER_WATCH_SECONDS) return;
    if ((double)pacer->watch_frames > seconds * (double)pacer->rate * PACER_WATCH_EXCESS) {
        pacer->active = 1;
        pacer->slot = now;
    }
    pacer->watch_start = now;
    pacer->watch_frames = 0;
}

// Sleeps until the slot after the current one, or restarts the grid at
// `now` when that slot has passed.
static void pacer_wait_slot(FramePacer* pacer, uint64_t now) {
    uint64_t next = pacer->slot + pacer->period;
    if (now >= next) {
        // The frame took its whole slot or more: start at once and count
        // from here.
        pacer->slot = now;
        return;
    }
    pacer_sleep_until(pacer, next);
    pacer->slot = next;
}

void pacer_wait(FramePacer* pacer) {
    uint64_t now = SDL_GetPerformanceCounter();
    if (!pacer->active) {
        pacer_watch(pacer, now);
        return;
    }
    pacer_wait_slot(pacer, now);
}

void pacer_wait_unsynced(FramePacer* pacer) {
    pacer_wait_slot(pacer, SDL_GetPerformanceCounter());
}
