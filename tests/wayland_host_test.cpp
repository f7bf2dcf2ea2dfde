// Which runs become clients of the program's own Wayland host: every
// on-screen mode that makes its own surfaces, whenever WAYLAND_DISPLAY is
// set, unless SDL_VIDEODRIVER names another driver first; X's own modes
// never (regression: SDL 2 preferred X11 when both displays were set, and
// through Xwayland every window landed on the first output).
#include "run/wayland_host.h"

#include <gtest/gtest.h>

namespace {

struct WantedCase {
    RunMode mode;
    const char* wayland_display;  // WAYLAND_DISPLAY, null = unset
    const char* video_driver;     // SDL_VIDEODRIVER, null = unset
    int wanted;
};

TEST(WaylandHostWanted, FollowsTheDisplayTheDriverAndTheMode) {
    const WantedCase cases[] = {
        {RUN_SAVER, "wayland-1", nullptr, 1},
        {RUN_WINDOW, "wayland-1", nullptr, 1},
        {RUN_BACKGROUND, "wayland-1", nullptr, 1},
        {RUN_SAVER, "wayland-1", "", 1},
        {RUN_SAVER, "wayland-1", "wayland", 1},
        {RUN_SAVER, "wayland-1", "Wayland,x11", 1},  // the first of a list decides
        {RUN_SAVER, "wayland-1", "x11", 0},
        {RUN_SAVER, "wayland-1", "x11,wayland", 0},
        {RUN_SAVER, "wayland-1", "waylandx", 0},  // another name, not a list
        {RUN_SAVER, "wayland-1", "dummy", 0},
        {RUN_SAVER, nullptr, nullptr, 0},
        {RUN_SAVER, "", nullptr, 0},
        {RUN_FOREIGN_WINDOW, "wayland-1", nullptr, 0},  // --window-id, --root: X11
        {RUN_PREVIEW, "wayland-1", nullptr, 0},
        {RUN_CONFIGURE, "wayland-1", nullptr, 0},
    };
    for (const WantedCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << (int)c.mode << ", WAYLAND_DISPLAY "
                     << (c.wayland_display ? c.wayland_display : "(unset)") << ", SDL_VIDEODRIVER "
                     << (c.video_driver ? c.video_driver : "(unset)"));
        EXPECT_EQ(wayland_host_wanted(c.mode, c.wayland_display, c.video_driver), c.wanted);
    }
}

}  // namespace
