// Tests on a real Wayland compositor: headless sway (or weston) per test,
// in a runtime folder of its own, with outputs made and sized through
// swaymsg, screenshots through grim, a keyboard through wtype and a mouse
// through mirovel-wl-pointer. Both compositors refuse to run as root: under
// root the fixture runs them as the ordinary user "mirovel-wayland" (made
// once); the programs under test run as the caller.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "x_server.h"

// A picture from grim: 8-bit R, G, B, rows top first.
struct Picture {
    int width = 0, height = 0;
    std::string rgb;
};

// The R, G, B bytes of a binary PPM (grim -t ppm); false when it is not one.
bool picture_from_ppm(const std::string& bytes, Picture* picture);
// The share of the picture's pixels that have exactly the colour r, g, b.
double picture_share_of(const Picture& picture, uint8_t r, uint8_t g, uint8_t b);

class CompositorFixture : public DisplayServerFixture {
   protected:
    void SetUp() override;
    void TearDown() override;

    // Headless sway with one output, HEADLESS-1, of width x height, and a
    // virtual mouse plugged in; false (with the compositor's log in the test
    // output) when it did not start.
    bool start_sway(int width, int height);
    // Headless weston with no seat at all, width x height.
    bool start_weston(int width, int height);

    int swaymsg(const std::string& command, std::string* out = nullptr);
    // A new headless output of width x height at `scale`; its name, or ""
    // when sway did not make it.
    std::string add_output(int width, int height, int scale);
    bool set_output(const std::string& name, int width, int height, int scale);

    // What `output` shows, at its full resolution; false when grim failed.
    bool screenshot(const std::string& output, Picture* picture);
    // Waits up to `timeout` s until `output` is covered: under 1 % of it
    // shows the compositor's bare grey.
    bool wait_drawn(const std::string& output, double timeout = 30);

    // Types `key` on a virtual keyboard that appears 1.5 s before the key,
    // so that clients have asked for its events by then; the monotonic time
    // at which the key had been sent, or 0 on failure.
    double press_key(const std::string& key);
    // Plays one of mirovel-wl-pointer's steps ("move DX DY", "click",
    // "scroll") on the mouse that start_sway plugged in; the monotonic time
    // at which the compositor had it, or 0 on failure.
    double pointer(const std::string& step);

    // env_ holds WAYLAND_DISPLAY, XDG_RUNTIME_DIR and SWAYSOCK.
    std::string runtime_, log_;

   private:
    void make_dir();
    bool start_compositor(const std::vector<std::string>& command, bool sway);
    bool plug_pointer();

    Child pointer_;
    FILE* pointer_in_ = nullptr;   // its steps
    FILE* pointer_out_ = nullptr;  // its answers
};
