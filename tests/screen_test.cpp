// The on-screen runner on a real X server (Xvfb) with real input (xdotool):
// the --run-for report, the rules that end the saver, window mode, resizing,
// drawing into a foreign X window, two displays, and the automatic scale.
// Each test starts its own Xvfb (support/x_server.h).
#include "run/screen.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "x_server.h"

namespace {

class XServerTest : public XServerFixture {
   protected:
    void run_saver_cases(bool ends);
};

const char* const PROGRAM = "Mirovel-Quendra";

// ---- window mode -----------------------------------------------------------------------

TEST_F(XServerTest, WindowRunForPrintsReportAndExits) {
    ASSERT_TRUE(start_server({"-screen", "0", "1280x1024x24"}));
    Child child = start_program({PROGRAM, "--window", "--run-for", "2"});
    int code = wait_child(&child, 60);
    std::string err = read_file(child.err_path);
    ASSERT_EQ(code, 0) << err;
    Report report = parse_report(err);
    ASSERT_TRUE(report.parsed) << err;
    EXPECT_EQ(report.window_lines[0].rfind("window 0 on display 0 at ", 0), 0u) << err;
    EXPECT_NE(report.window_lines[0].find(" size 1280x800"), std::string::npos) << err;
    EXPECT_EQ(report.windows, 1);
    EXPECT_EQ(report.width, 1280);
    EXPECT_EQ(report.height, 800);
    EXPECT_GE(report.seconds, 2.0);
    EXPECT_GT(report.frames, 0);
}

// In window mode keys and clicks belong to the user of the window: only a
// close request (or --run-for) ends it.
TEST_F(XServerTest, WindowIgnoresKeysButEndsOnClose) {
    ASSERT_TRUE(start_server({"-screen", "0", "1280x1024x24"}));
    ASSERT_EQ(sh("xdotool mousemove 640 500"), 0);
    Child child = start_program({PROGRAM, "--window", "--run-for", "3"});
    ASSERT_TRUE(wait_drawn(640, 500));
    sh("xdotool key a; xdotool click 1; xdotool mousemove 900 700");
    int code = wait_child(&child, 60);
    std::string err = read_file(child.err_path);
    ASSERT_EQ(code, 0) << err;
    Report report = parse_report(err);
    ASSERT_TRUE(report.parsed) << err;
    EXPECT_GE(report.seconds, 3.0) << "window mode ended on a key, click or move";

    child = start_program({PROGRAM, "--window", "--run-for", "30"});
    ASSERT_TRUE(wait_drawn(640, 500));
    std::string id;
    ASSERT_EQ(sh("xdotool search --name '^Mirovel$' | head -n 1", &id), 0);
    ASSERT_EQ(sh(bin_path("mirovel-x11-helper") + " close " + id), 0);
    code = wait_child(&child, 60);
    err = read_file(child.err_path);
    ASSERT_EQ(code, 0) << err;
    report = parse_report(err);
    ASSERT_TRUE(report.parsed) << err;
    EXPECT_LT(report.seconds, 20.0) << "a close request did not end window mode";
}

TEST_F(XServerTest, ResizingRestartsTheSceneAtTheNewSize) {
    ASSERT_TRUE(start_server({"-screen", "0", "1280x1024x24"}));
    Child child = start_program({PROGRAM, "--window", "--run-for", "3"});
    ASSERT_TRUE(wait_drawn(640, 500));
    std::string id;
    ASSERT_EQ(sh("xdotool search --name '^Mirovel$' | head -n 1", &id), 0);
    ASSERT_EQ(sh("xdotool windowsize " + id + " 800 600"), 0);
    int code = wait_child(&child, 60);
    std::string err = read_file(child.err_path);
    ASSERT_EQ(code, 0) << err;
    Report report = parse_report(err);
    ASSERT_TRUE(report.parsed) << err;
    EXPECT_NE(report.window_lines[0].find(" size 800x600"), std::string::npos) << err;
    EXPECT_EQ(report.width, 800);
    EXPECT_EQ(report.height, 600);
}

// ---- saver mode ----------------------------------------------------------------------------

// The pointer rests at 300,200 before the saver starts. `early` input comes
// right after the first frame (inside the first half second), the rest a
// second later.
struct SaverCase {
    const char* name;
    const char* early;  // xdotool arguments, or null
    const char* late;   // xdotool arguments, or null
    bool ends;
};

// Moves are relative, as a real mouse makes them: SDL learns that the
// desktop position changed from XInput2 raw motion, which a warp of the
// pointer (xdotool's absolute mousemove) does not produce.
const SaverCase SAVER_CASES[] = {
    {"key", nullptr, "key a", true},
    {"click", nullptr, "click 1", true},
    {"wheel", nullptr, "click 5", true},
    {"move 13 in x", nullptr, "mousemove_relative 13 0", true},
    {"move 13 in y", nullptr, "mousemove_relative -- 0 -13", true},
    {"move 12 in x and y", nullptr, "mousemove_relative 12 12", false},
    {"move 100 in the first half second, then still", "mousemove_relative 100 0", nullptr, false},
    {"move 100 early, then 12 from there", "mousemove_relative 100 0", "mousemove_relative 12 0",
     false},
};

// Runs the cases whose `ends` is `ends`. A small screen keeps frames short,
// so that the early input reliably lands inside the first half second.
void XServerTest::run_saver_cases(bool ends) {
    ASSERT_TRUE(start_server({"-screen", "0", "640x480x24"}));
    const std::string xdotool = "xdotool ";
    for (const SaverCase& c : SAVER_CASES) {
        if (c.ends != ends) continue;
        SCOPED_TRACE(c.name);
        ASSERT_EQ(sh("xdotool mousemove 300 200"), 0);
        // Cases that must not end use a short --run-for, so the saver ends
        // by itself and reports how long it ran.
        const char* run_for = c.ends ? "20" : "3";
        Child child = start_program({PROGRAM, "--saver", "--run-for", run_for});
        // The early move follows the first frame in the same shell, without
        // a round trip through this test.
        std::string early = c.early ? " && xdotool " + std::string(c.early) : "";
        ASSERT_EQ(sh(bin_path("mirovel-x11-helper") + " wait-drawn 100 100 60" + early), 0);
        usleep(1000000);
        if (c.late) sh(xdotool + c.late);
        int code = wait_child(&child, 60);
        std::string err = read_file(child.err_path);
        ASSERT_EQ(code, 0) << err;
        Report report = parse_report(err);
        ASSERT_TRUE(report.parsed) << err;
        EXPECT_EQ(report.width, 640);
        EXPECT_EQ(report.height, 480);
        if (c.ends) {
            EXPECT_LT(report.seconds, 10.0) << "the saver did not end";
        } else {
            EXPECT_GE(report.seconds, 3.0) << "the saver ended";
        }
    }
}

TEST_F(XServerTest, SaverEndsOnKeyClickWheelAndMovesOver12Pixels) {
    run_saver_cases(true);
}

TEST_F(XServerTest, SaverIgnoresSmallMovesAndMovesInTheFirstHalfSecond) {
    run_saver_cases(false);
}

TEST_F(XServerTest, SaverCoversEveryDisplay) {
    ASSERT_TRUE(start_server({"-screen", "0", "1280x1024x24", "-screen", "1", "800x600x24"}));
    Child child = start_program({PROGRAM, "--saver", "--run-for", "2"});
    int code = wait_child(&child, 60);
    std::string err = read_file(child.err_path);
    ASSERT_EQ(code, 0) << err;
    Report report = parse_report(err);
    ASSERT_TRUE(report.parsed) << err;
    if (report.windows < 2) GTEST_SKIP() << "SDL sees one display on this server: " << err;
    EXPECT_EQ(report.windows, 2);
    EXPECT_EQ(report.window_lines[1].rfind("window 1 on display ", 0), 0u) << err;
}

// ---- foreign and preview windows ----------------------------------------------------------------

TEST_F(XServerTest, ForeignWindowIsDrawnIntoAndSurvives) {
    ASSERT_TRUE(start_server({"-screen", "0", "1280x1024x24"}));
    // The host window lives until its stdin closes.
    int to_host[2], from_host[2];
    // Close-on-exec, so that no other child keeps the host's stdin open.
    ASSERT_EQ(pipe2(to_host, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_host, O_CLOEXEC), 0);
    Child host =
        spawn({"mirovel-x11-helper", "window", "640", "480"}, env_, dir_, to_host[0], from_host[1]);
    close(to_host[0]);
    close(from_host[1]);
    char id_text[64] = {0};
    ssize_t n = read(from_host[0], id_text, sizeof id_text - 1);
    close(from_host[0]);
    ASSERT_GT(n, 2) << read_file(host.err_path);
    std::string id(id_text, strcspn(id_text, "\n"));

    std::string pixel_before;
    sh(bin_path("mirovel-x11-helper") + " pixel 320 240", &pixel_before);
    EXPECT_EQ(pixel_before, "0 0 0");

    Child child = start_program({PROGRAM, "--window-id", id, "--run-for", "2"});
    int code = wait_child(&child, 60);
    std::string err = read_file(child.err_path);
    EXPECT_EQ(code, 0) << err;
    Report report = parse_report(err);
    ASSERT_TRUE(report.parsed) << err;
    EXPECT_EQ(report.width, 640);
    EXPECT_EQ(report.height, 480);

    // Still there, still mapped, and showing what the saver drew.
    std::string info;
    EXPECT_EQ(sh("xwininfo -id " + id, &info), 0);
    EXPECT_NE(info.find("IsViewable"), std::string::npos) << info;
    std::string pixel_after;
    sh(bin_path("mirovel-x11-helper") + " pixel 320 240", &pixel_after);
    EXPECT_NE(pixel_after, "0 0 0") << "nothing was drawn into the window";

    close(to_host[1]);
    EXPECT_EQ(wait_child(&host, 20), 0);
}

// Xlib's own handler ends the program on a window id that names no window:
// an exit code, never a hang or a crash.
TEST_F(XServerTest, ForeignWindowThatDoesNotExistFails) {
    ASSERT_TRUE(start_server({"-screen", "0", "1280x1024x24"}));
    Child child = start_program({PROGRAM, "--window-id", "0x1", "--run-for", "2"});
    EXPECT_EQ(wait_child(&child, 60), 1) << read_file(child.err_path);
}

TEST_F(XServerTest, PreviewFailsWhereThereIsNoPreviewParent) {
    ASSERT_TRUE(start_server({"-screen", "0", "1280x1024x24"}));
    Child child = start_program({PROGRAM, "/p", "1234"});
    EXPECT_EQ(wait_child(&child, 60), 1);
    EXPECT_EQ(read_file(child.err_path), "Mirovel: The preview window could not be made.\n");
}

// ---- automatic scale ------------------------------------------------------------------

// auto_scale against a real window and renderer. SDL reads the display's DPI
// through Xlib when XRandR is off, so Xvfb's -dpi sets it.
struct ScaleCase {
    const char* dpi;
    const char* forced;  // MIROVEL_SCALE, or null
    float expected;
};

const ScaleCase SCALE_CASES[] = {
    {"96", nullptr, 1.0f},
    {"108", nullptr, 1.25f},
    {"120", nullptr, 1.25f},
    {"144", nullptr, 1.5f},
    {"192", nullptr, 2.0f},
    {"240", nullptr, 2.0f},
    {"72", nullptr, 1.0f},
    // forced: unrounded and not rounded to the 1..2 range; 0, no number or a
    // scale whose grids would outgrow memory falls back to the DPI
    {"144", "3", 3.0f},
    {"96", "1.3", 1.3f},
    {"144", "0", 1.5f},
    {"144", "abc", 1.5f},
    {"144", "-2", 1.5f},
    {"144", "0.01", 1.5f},
    {"144", "100", 1.5f},
};

TEST_F(XServerTest, AutoScaleFollowsTheDisplayOrMirovelScale) {
    for (const ScaleCase& c : SCALE_CASES) {
        SCOPED_TRACE(std::string("dpi ") + c.dpi + " MIROVEL_SCALE " +
                     (c.forced ? c.forced : "(unset)"));
        ASSERT_TRUE(start_server({"-screen", "0", "800x600x24", "-dpi", c.dpi}));
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("SDL_VIDEO_X11_XRANDR", "0", 1);
        if (c.forced) {
            setenv("MIROVEL_SCALE", c.forced, 1);
        } else {
            unsetenv("MIROVEL_SCALE");
        }
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_Window* window = SDL_CreateWindow("scale", 0, 0, 320, 200, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        EXPECT_EQ(auto_scale(window, renderer), c.expected);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_Quit();
        unsetenv("MIROVEL_SCALE");
        TearDown();
    }
}

}  // namespace
