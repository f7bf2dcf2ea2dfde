// The on-screen runner on a real X server (Xvfb) with real input (xdotool):
// the --run-for report, the rules that end the saver, window mode, resizing,
// drawing into a foreign X window, two displays, and the automatic scale.
// Each test starts its own Xvfb (support/x_server.h).
#include "run/screen.h"

#include <SDL.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "x_server.h"

namespace {

// Processes of group `group` that are still alive (zombies are dead).
int live_processes_in_group(pid_t group) {
    int live = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::string stat = read_file(std::string("/proc/") + entry->d_name + "/stat");
        // "pid (name) state ppid pgrp ...": the name may hold spaces.
        size_t close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) continue;
        char state = 0;
        int process_group = 0;
        if (sscanf(stat.c_str() + close_paren + 1, " %c %*d %d", &state, &process_group) != 2)
            continue;
        if (process_group == group && state != 'Z') live++;
    }
    closedir(proc);
    return live;
}

// An X window made by another client, as XScreenSaver or a settings dialog
// makes one, at 0,0 (mirovel-x11-helper). It lives until its stdin closes.
struct HostWindow {
    Child child;
    int stdin_fd = -1;
    std::string id;  // "0x..."
};

class XServerTest : public XServerFixture {
   protected:
    void run_saver_cases(bool ends);

    void TearDown() override {
        if (host_.stdin_fd >= 0) destroy_host();
        XServerFixture::TearDown();
    }

    // `kind` is "window" or "input-only" (an InputOnly window).
    bool open_window(HostWindow* window, int width, int height, const char* kind = "window") {
        int to_host[2], from_host[2];
        // Close-on-exec, so that no other child keeps the host's stdin open.
        if (pipe2(to_host, O_CLOEXEC) != 0 || pipe2(from_host, O_CLOEXEC) != 0) return false;
        window->child =
            spawn({"mirovel-x11-helper", kind, std::to_string(width), std::to_string(height)}, env_,
                  dir_, to_host[0], from_host[1]);
        close(to_host[0]);
        close(from_host[1]);
        window->stdin_fd = to_host[1];
        char text[64] = {0};
        ssize_t n;
        do {
            n = read(from_host[0], text, sizeof text - 1);
        } while (n < 0 && errno == EINTR);
        close(from_host[0]);
        if (n <= 2) {
            fprintf(stderr, "the host window did not start (read %zd): %s\n", n,
                    read_file(window->child.err_path).c_str());
            return false;
        }
        window->id = std::string(text, strcspn(text, "\n"));
        return true;
    }

    // The window's client destroys it (and has done so when this returns 0).
    int close_window(HostWindow* window) {
        close(window->stdin_fd);
        window->stdin_fd = -1;
        return wait_child(&window->child, 20);
    }

    // The one host window most tests draw into; `id` gets its id.
    bool open_host(int width, int height, std::string* id, const char* kind = "window") {
        if (!open_window(&host_, width, height, kind)) return false;
        *id = host_.id;
        return true;
    }
    int destroy_host() { return close_window(&host_); }

    HostWindow host_;
};

const char* const PROGRAM = "Mirovel-Quendra";

// ---- window mode -----------------------------------------------------------------------

TEST_F(XServerTest, WindowRunForPrintsReportAndExits) {
    ASSERT_TRUE(start_server({"-screen", "0", "1280x1024x24"}));
    Child child = start_program({PROGRAM, "--window", "--run-for", "2"});
    Report report = finished(&child);
    ASSERT_TRUE(report.parsed);
    EXPECT_EQ(report.window_lines[0].rfind("window 0 on display 0 at ", 0), 0u) << report.err;
    EXPECT_NE(report.window_lines[0].find(" size 1280x800"), std::string::npos) << report.err;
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
    Report report = finished(&child);
    ASSERT_TRUE(report.parsed);
    EXPECT_GE(report.seconds, 3.0) << "window mode ended on a key, click or move";

    child = start_program({PROGRAM, "--window", "--run-for", "30"});
    ASSERT_TRUE(wait_drawn(640, 500));
    std::string id;
    ASSERT_EQ(sh("xdotool search --name '^Mirovel$' | head -n 1", &id), 0);
    ASSERT_EQ(sh(bin_path("mirovel-x11-helper") + " close " + id), 0);
    report = finished(&child);
    ASSERT_TRUE(report.parsed);
    EXPECT_LT(report.seconds, 20.0) << "a close request did not end window mode";
}

TEST_F(XServerTest, ResizingRestartsTheSceneAtTheNewSize) {
    ASSERT_TRUE(start_server({"-screen", "0", "1280x1024x24"}));
    Child child = start_program({PROGRAM, "--window", "--run-for", "3"});
    ASSERT_TRUE(wait_drawn(640, 500));
    std::string id;
    ASSERT_EQ(sh("xdotool search --name '^Mirovel$' | head -n 1", &id), 0);
    ASSERT_EQ(sh("xdotool windowsize " + id + " 800 600"), 0);
    Report report = finished(&child);
    ASSERT_TRUE(report.parsed);
    EXPECT_NE(report.window_lines[0].find(" size 800x600"), std::string::npos) << report.err;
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
        Report report = finished(&child);
        ASSERT_TRUE(report.parsed);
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

// Regression: SDL 2 put both windows on screen 0 and left screen 1 bare,
// while the report claimed two windows. Where each window really is comes
// from the server, screen by screen.
TEST_F(XServerTest, SaverCoversEveryXScreen) {
    ASSERT_TRUE(start_server({"-screen", "0", "1280x1024x24", "-screen", "1", "800x600x24"}));
    Child child = start_program({PROGRAM, "--saver", "--run-for", "60"});
    const std::string sizes[2] = {"1280x1024+0+0", "800x600+0+0"};
    for (int screen = 0; screen < 2; screen++) {
        SCOPED_TRACE("screen " + std::to_string(screen));
        const std::string on_screen = "DISPLAY=" + display_ + "." + std::to_string(screen) + " ";
        ASSERT_EQ(sh(on_screen + bin_path("mirovel-x11-helper") + " wait-drawn 100 100 60"), 0);
        std::string tree;
        ASSERT_EQ(
            sh("xwininfo -root -tree -display " + display_ + "." + std::to_string(screen), &tree),
            0);
        size_t at = tree.find("\"Mirovel\"");
        ASSERT_NE(at, std::string::npos) << tree;
        EXPECT_NE(tree.find(sizes[screen], at), std::string::npos) << tree;
        EXPECT_EQ(tree.find("\"Mirovel\"", at + 1), std::string::npos)
            << "two windows on one screen:\n"
            << tree;
    }
    // A click on screen 1 (input for the second process) ends both.
    ASSERT_EQ(sh("DISPLAY=" + display_ + ".1 xdotool mousemove --screen 1 400 300 click 1"), 0);
    pid_t group = child.pid;
    Report report = finished(&child, 20);
    ASSERT_TRUE(report.parsed);
    EXPECT_LT(report.seconds, 30.0) << "input on screen 1 did not end the saver";
    EXPECT_EQ(live_processes_in_group(group), 0);
}

// ---- foreign and preview windows ----------------------------------------------------------------

TEST_F(XServerTest, ForeignWindowIsDrawnIntoAndSurvives) {
    ASSERT_TRUE(start_server({"-screen", "0", "1280x1024x24"}));
    std::string id;
    ASSERT_TRUE(open_host(640, 480, &id));

    std::string pixel_before;
    sh(bin_path("mirovel-x11-helper") + " pixel 320 240", &pixel_before);
    EXPECT_EQ(pixel_before, "0 0 0");

    Child child = start_program({PROGRAM, "--window-id", id, "--run-for", "2"});
    Report report = finished(&child);
    ASSERT_TRUE(report.parsed);
    EXPECT_EQ(report.width, 640);
    EXPECT_EQ(report.height, 480);

    // Still there, still mapped, and showing what the saver drew.
    std::string info;
    EXPECT_EQ(sh("xwininfo -id " + id, &info), 0);
    EXPECT_NE(info.find("IsViewable"), std::string::npos) << info;
    std::string pixel_after;
    sh(bin_path("mirovel-x11-helper") + " pixel 320 240", &pixel_after);
    EXPECT_NE(pixel_after, "0 0 0") << "nothing was drawn into the window";

    EXPECT_EQ(destroy_host(), 0);
}

// Regressions: SDL reports no size change for a window it did not make, so a
// host grown from 500x400 to 800x300 kept a black strip; and a host that
// destroyed its window while a frame was presented ended the program through
// Xlib's fatal handler (exit 1), or hung it for good inside SDL's X error
// handler. The window is destroyed twice over: between frames, and right
// after a resize, while the scene restarts at the new size (a second or more
// of work that must not delay the end). Both drawing paths: the GL renderer,
// and SDL's window surface (XShmPutImage), which the software renderer
// presents through.
TEST_F(XServerTest, ForeignWindowIsFollowedUntilItsHostDestroysIt) {
    for (const char* driver : {"opengl", "software"}) {
        for (bool restarting : {false, true}) {
            SCOPED_TRACE(std::string(driver) + (restarting ? ", destroyed while restarting" : ""));
            ASSERT_TRUE(start_server({"-screen", "0", "1280x1024x24"}));
            env_.push_back(std::string("SDL_RENDER_DRIVER=") + driver);
            std::string id;
            ASSERT_TRUE(open_host(500, 400, &id));
            Child child = start_program({PROGRAM, "--window-id", id});
            ASSERT_TRUE(wait_drawn(250, 200));
            ASSERT_EQ(sh("xdotool windowsize " + id + " 800 300"), 0);
            // The strip the old size left uncovered is painted within a few
            // frames (a restart lays the scene out anew: allow it seconds).
            EXPECT_EQ(sh(bin_path("mirovel-x11-helper") + " wait-drawn 780 150 5"), 0)
                << "the grown part of the window stays black";
            if (restarting) {
                // The next frame starts the restart; it then runs for a
                // second or so at this size.
                ASSERT_EQ(sh("xdotool windowsize " + id + " 1280 1024"), 0);
                usleep(150000);
            }

            double destroyed = now_seconds();
            ASSERT_EQ(destroy_host(), 0);
            int code = wait_child(&child, 20);
            double seconds = now_seconds() - destroyed;
            EXPECT_EQ(code, 0) << read_file(child.err_path);
            EXPECT_LT(seconds, 0.2) << "the end of the host window was not seen at once";
            fprintf(stderr, "[ %s%s ] ended %.0f ms after its host window\n", driver,
                    restarting ? ", restarting" : "", seconds * 1000);
            TearDown();
        }
    }
}

// The host may destroy its window at any moment, also while SDL wraps it or
// the scene starts: before the program found it that is "no window" (1),
// after that a normal end (0); never Xlib's fatal report, a crash or a hang.
TEST_F(XServerTest, ForeignWindowDestroyedAtAnyMomentEndsCleanly) {
    ASSERT_TRUE(start_server({"-screen", "0", "640x480x24"}));
    for (int delay_ms : {0, 40, 80, 150, 250, 400}) {
        for (const char* driver : {"opengl", "software"}) {
            SCOPED_TRACE(std::string(driver) + ", destroyed after " + std::to_string(delay_ms) +
                         " ms");
            std::string id;
            ASSERT_TRUE(open_host(400, 300, &id));
            Child child = start_program({PROGRAM, "--window-id", id},
                                        {std::string("SDL_RENDER_DRIVER=") + driver});
            usleep((useconds_t)delay_ms * 1000);
            ASSERT_EQ(destroy_host(), 0);
            int code = wait_child(&child, 10);
            std::string err = read_file(child.err_path);
            EXPECT_TRUE(code == 0 || code == 1) << "exit " << code << ": " << err;
            EXPECT_EQ(err.find("X Error"), std::string::npos) << err;
            if (code == 1) {
                EXPECT_NE(err.find("No window could be opened"), std::string::npos) << err;
            }
        }
    }
}

// The X server itself goes away (the session ends): the run ends at once and
// quietly, not through Xlib's "fatal IO error" and exit 1.
TEST_F(XServerTest, ForeignWindowRunEndsQuietlyWhenTheServerGoesAway) {
    ASSERT_TRUE(start_server({"-screen", "0", "640x480x24"}));
    std::string id;
    ASSERT_TRUE(open_host(400, 300, &id));
    Child child = start_program({PROGRAM, "--window-id", id});
    ASSERT_TRUE(wait_drawn(200, 150));
    kill_server();
    EXPECT_EQ(wait_child(&child, 10), 0) << read_file(child.err_path);
    EXPECT_EQ(read_file(child.err_path), "");
}

// A window id that names no window is a plain failure with a message,
// not Xlib's fatal "BadWindow" report; so is an InputOnly window, which
// would take the frames and show none of them, whether named by
// --window-id or by XSCREENSAVER_WINDOW.
TEST_F(XServerTest, ForeignWindowThatDoesNotExistFails) {
    ASSERT_TRUE(start_server({"-screen", "0", "1280x1024x24"}));
    Child child = start_program({PROGRAM, "--window-id", "0x1", "--run-for", "2"});
    EXPECT_EQ(wait_child(&child, 60), 1);
    EXPECT_EQ(read_file(child.err_path),
              "Mirovel: No window could be opened: there is no X window 0x1\n");

    std::string id;
    ASSERT_TRUE(open_host(320, 200, &id, "input-only"));
    const std::string expected = "Mirovel: No window could be opened: X window " + id +
                                 " is an InputOnly window, which shows nothing\n";
    Child named = start_program({PROGRAM, "--window-id", id, "--run-for", "2"});
    EXPECT_EQ(wait_child(&named, 60), 1);
    EXPECT_EQ(read_file(named.err_path), expected);
    Child root =
        start_program({PROGRAM, "--root", "--run-for", "2"}, {"XSCREENSAVER_WINDOW=" + id});
    EXPECT_EQ(wait_child(&root, 60), 1);
    EXPECT_EQ(read_file(root.err_path), expected);
}

// --root as every XScreenSaver hack reads it: the daemon's window from
// XSCREENSAVER_WINDOW (it writes hex; decimal is accepted too), else the root
// window of the default screen.
TEST_F(XServerTest, RootDrawsIntoTheNamedWindowElseTheRootWindow) {
    ASSERT_TRUE(start_server({"-screen", "0", "1024x768x24"}));
    std::string id;
    ASSERT_TRUE(open_host(320, 200, &id));
    const std::string decimal = std::to_string(strtoul(id.c_str(), nullptr, 16));
    struct Case {
        std::string variable;  // XSCREENSAVER_WINDOW, or empty for unset
        std::vector<std::string> args;
        int width, height;
    };
    const Case cases[] = {
        {id, {"--root"}, 320, 200},
        {decimal, {"-root"}, 320, 200},
        {"", {"--root"}, 1024, 768},
        {"", {"--window-id", id, "-root"}, 320, 200},  // the usual hand-written line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("XSCREENSAVER_WINDOW=" + c.variable + " " + c.args[0]);
        std::vector<std::string> args = {PROGRAM};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--run-for", "1"});
        Child child = c.variable.empty()
                          ? start_program(args)
                          : start_program(args, {"XSCREENSAVER_WINDOW=" + c.variable});
        Report report = finished(&child);
        ASSERT_TRUE(report.parsed);
        EXPECT_EQ(report.width, c.width);
        EXPECT_EQ(report.height, c.height);
    }
    // A variable that names no window is an error, not a run over the root;
    // so is an id beyond the 29 bits of an X id, which Xlib would cut to the
    // low bits (0x10000050d to 0x50d, someone else's window), as
    // --window-id refuses it.
    const struct {
        const char* variable;
        const char* message;
    } refused[] = {
        {"window", "XSCREENSAVER_WINDOW is \"window\", no window id"},
        {"0x10000050d", "XSCREENSAVER_WINDOW is \"0x10000050d\", beyond the 29 bits of an X id"},
        {"0x20000000", "XSCREENSAVER_WINDOW is \"0x20000000\", beyond the 29 bits of an X id"},
        {"99999999999999999999999",
         "XSCREENSAVER_WINDOW is \"99999999999999999999999\", "
         "beyond the 29 bits of an X id"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.variable);
        Child child = start_program({PROGRAM, "--root", "--run-for", "1"},
                                    {std::string("XSCREENSAVER_WINDOW=") + r.variable});
        EXPECT_EQ(wait_child(&child, 60), 1);
        EXPECT_EQ(read_file(child.err_path),
                  std::string("Mirovel: No window could be opened: ") + r.message + "\n");
    }
}

// ---- ending at once --------------------------------------------------------------------

// XScreenSaver ends a hack with SIGTERM, at any moment: while SDL starts,
// while fonts load and the scene warms up, while a frame is drawn. The
// default action must end it there and then, leaving nothing behind
// (regression: SDL's handler only queued a quit event, and a saver hung in
// Xlib never read it).
TEST_F(XServerTest, SigtermEndsEveryRunAtOnceAndLeavesNoProcess) {
    ASSERT_TRUE(start_server({"-screen", "0", "640x480x24", "-screen", "1", "400x300x24"}));
    std::string id;
    ASSERT_TRUE(open_host(400, 300, &id));
    const std::vector<std::vector<std::string>> modes = {
        {PROGRAM, "--window-id", id},
        {PROGRAM, "--root"},
        {PROGRAM, "--window"},
        {PROGRAM, "--saver"},  // two X screens: two processes
    };
    const int delays_ms[] = {0, 30, 120, 300, -1};  // -1: once the first frame is shown
    double slowest = 0;
    for (const std::vector<std::string>& args : modes) {
        for (int delay : delays_ms) {
            SCOPED_TRACE(args[1] + " after " + std::to_string(delay) + " ms");
            Child child = start_program(args);
            if (delay >= 0) {
                usleep((useconds_t)delay * 1000);
            } else {
                ASSERT_TRUE(wait_drawn(200, 150));
            }
            pid_t group = child.pid;
            double sent = now_seconds();
            kill(child.pid, SIGTERM);
            int status = 0;
            while (waitpid(child.pid, &status, WNOHANG) == 0 && now_seconds() - sent < 5) {
                usleep(500);
            }
            double seconds = now_seconds() - sent;
            if (seconds > slowest) slowest = seconds;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
                << read_file(child.err_path);
            EXPECT_LT(seconds, 0.1);
            // A screen process follows its first process at once too.
            double deadline = now_seconds() + 0.1;
            while (live_processes_in_group(group) > 0 && now_seconds() < deadline) usleep(500);
            EXPECT_EQ(live_processes_in_group(group), 0);
            kill(-group, SIGKILL);  // never leave one behind for the next case
        }
    }
    fprintf(stderr, "slowest end after SIGTERM: %.1f ms\n", slowest * 1000);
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

// ---- a signal during the start ------------------------------------------------

TEST_F(XServerTest, TermOrInterruptDuringTheStartEndsTheRunAtOnce) {
    // XScreenSaver ends a saver with SIGTERM, often while it is still
    // starting. A 3840x2160 screen at MIROVEL_SCALE 0.1 takes seconds to
    // start (a view of 38400x21600 units to fill with rain), so a signal
    // 0.8 s in lands in the middle of it. The default action ends the
    // process wherever it is: from kill to reaped is the kernel unmapping
    // some 400 MB, 15 to 40 ms measured on a loaded two-core machine; the
    // bound is the 100 ms a user would notice.
    ASSERT_TRUE(start_server({"-screen", "0", "3840x2160x24"}));
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        Child child = start_program({PROGRAM, "--saver"}, {"MIROVEL_SCALE=0.1"});
        usleep(800000);
        int status = 0;
        ASSERT_EQ(waitpid(child.pid, &status, WNOHANG), 0) << "ended by itself before the signal";
        std::string colour;
        sh(bin_path("mirovel-x11-helper") + " pixel 1920 1080", &colour);
        EXPECT_EQ(colour, "0 0 0") << "the first frame was already shown: not a start";

        const double sent = now_seconds();
        ASSERT_EQ(kill(child.pid, sig), 0);
        pid_t done = 0;
        while ((done = waitpid(child.pid, &status, WNOHANG)) == 0 && now_seconds() < sent + 10)
            usleep(1000);
        const double reaped = now_seconds() - sent;
        if (done != child.pid) wait_child(&child, 0);  // killed, so the test can go on
        ASSERT_EQ(done, child.pid) << "still running 10 s after the signal";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_LT(reaped, 0.1) << "ended " << reaped << " s after the signal";
        printf("signal %d to reaped: %.1f ms\n", sig, reaped * 1e3);
        fflush(stdout);  // before the next fork copies the buffer
    }
}

// ---- windows nobody sees -------------------------------------------------------------------

struct UnseenCase {
    const char* name;
    bool own;    // the program's own --window, else a foreign window
    bool cover;  // covered by a window of the screen's size, else unmapped
};

const UnseenCase UNSEEN_CASES[] = {
    {"foreign window, unmapped", false, false},
    {"foreign window, covered", false, true},
    {"own window, unmapped", true, false},
    {"own window, covered", true, true},
};

// Regression: frames went on being drawn into a window that was unmapped or
// covered, some 10 % of a core for pictures nobody saw. Unseen, the loop
// sleeps until an event; 2 % of a core is a generous bound for that. Shown
// or uncovered again, the rain is drawn again.
TEST_F(XServerTest, UnseenWindowCostsNothingAndIsDrawnWhenSeenAgain) {
    ASSERT_TRUE(start_server({"-screen", "0", "1280x1024x24"}));
    const std::string helper = bin_path("mirovel-x11-helper");
    for (const UnseenCase& c : UNSEEN_CASES) {
        SCOPED_TRACE(c.name);
        std::string id;
        Child child;
        if (c.own) {
            child = start_program({PROGRAM, "--window", "--run-for", "60"});
            ASSERT_TRUE(wait_drawn(640, 500));
            ASSERT_EQ(sh("xdotool search --name '^Mirovel$' | head -n 1", &id), 0);
        } else {
            ASSERT_TRUE(open_host(640, 480, &id));
            child = start_program({PROGRAM, "--window-id", id, "--run-for", "60"});
            ASSERT_TRUE(wait_drawn(320, 240));
        }
        const double seen = 100 * core_share(child.pid, 1.0);

        HostWindow cover;
        if (c.cover) {
            ASSERT_TRUE(open_window(&cover, 1280, 1024));
        } else {
            ASSERT_EQ(sh("xdotool windowunmap " + id), 0);
        }
        // The program learns of it through the X server, late on a busy
        // machine: it has a few seconds to go quiet for two.
        double unseen = 100;
        for (int i = 0; i < 4 && unseen >= 2.0; i++) unseen = 100 * core_share(child.pid, 2.0);
        EXPECT_LT(unseen, 2.0) << "percent of a core while nobody sees the window";
        fprintf(stderr, "[ %s ] %.1f %% of a core seen, %.1f %% unseen\n", c.name, seen, unseen);

        // The covering window was black, and so is a window shown again
        // before anything is drawn into it.
        if (c.cover) {
            ASSERT_EQ(close_window(&cover), 0);
        } else {
            ASSERT_EQ(sh("xdotool windowmap " + id), 0);
        }
        EXPECT_EQ(sh(helper + (c.own ? " wait-drawn 640 500 10" : " wait-drawn 320 240 10")), 0)
            << "not drawn again once seen";
        kill(child.pid, SIGTERM);
        wait_child(&child, 20);
        if (!c.own) {
            ASSERT_EQ(destroy_host(), 0);
        }
    }
}

// Only a window covered all over is unseen: with half of it under another
// window, the rain goes on in the half that shows.
TEST_F(XServerTest, PartlyCoveredWindowIsStillDrawn) {
    ASSERT_TRUE(start_server({"-screen", "0", "640x480x24"}));
    std::string id;
    ASSERT_TRUE(open_host(640, 480, &id));
    Child child = start_program({PROGRAM, "--window-id", id, "--run-for", "60"});
    ASSERT_TRUE(wait_drawn(320, 240));
    HostWindow cover;
    ASSERT_TRUE(open_window(&cover, 320, 480));
    usleep(300000);
    // The right half of the window, row by row, twice a second apart.
    std::string halves[2];
    for (std::string& half : halves) {
        std::string rgb = window_rgb(id, dir_ + "/partly-covered.png");
        ASSERT_EQ(rgb.size(), 640u * 480u * 3u);
        for (size_t row = 0; row < 480; row++) half += rgb.substr(row * 640 * 3 + 320 * 3, 320 * 3);
        usleep(1000000);
    }
    EXPECT_NE(halves[0], halves[1]) << "the part that shows stood still";
    kill(child.pid, SIGTERM);
    wait_child(&child, 20);
    EXPECT_EQ(close_window(&cover), 0);
}

// A window shown again, or uncovered, has lost what it showed: the next frame
// is sent whole. A still picture changes nothing from frame to frame, so a
// frame sent only where letters changed would leave the window black; the
// screen must hold exactly the offscreen snapshot of the same seed and
// moment after each.
TEST_F(XServerTest, WindowSeenAgainShowsTheWholePicture) {
    ASSERT_TRUE(start_server({"-screen", "0", "640x480x24"}));
    const std::string snapshot = dir_ + "/snapshot.bmp";
    const std::vector<std::string> still = {"--seed", "5", "--at", "3", "--scale", "1"};
    std::vector<std::string> args = {PROGRAM,  "--saver", "--snapshot",
                                     snapshot, "--size",  "640x480"};
    args.insert(args.end(), still.begin(), still.end());
    ProgramResult offscreen = run_program(args);
    ASSERT_EQ(offscreen.exit_code, 0) << offscreen.err;
    const std::string expected = file_rgb(snapshot);
    ASSERT_EQ(expected.size(), 640u * 480u * 3u);

    std::string id;
    ASSERT_TRUE(open_host(640, 480, &id));
    args = {PROGRAM, "--window-id", id, "--run-for", "60"};
    args.insert(args.end(), still.begin(), still.end());
    Child child = start_program(args, {"MIROVEL_RENDERER=cpu"});
    // The picture stands still, so the window shows it exactly once a whole
    // frame has arrived, however slow the machine is at the moment.
    auto shows_snapshot = [&](const std::string& keep_as) {
        const double deadline = now_seconds() + 10;
        do {
            if (window_rgb(id, keep_as) == expected) return true;
            usleep(200000);
        } while (now_seconds() < deadline);
        return false;
    };
    ASSERT_TRUE(wait_drawn(320, 240));
    EXPECT_TRUE(shows_snapshot(dir_ + "/first.png")) << "the first frame";
    for (bool cover : {false, true}) {
        SCOPED_TRACE(cover ? "uncovered" : "mapped again");
        HostWindow covering;
        if (cover) {
            ASSERT_TRUE(open_window(&covering, 640, 480));
            usleep(300000);
            ASSERT_EQ(close_window(&covering), 0);
        } else {
            ASSERT_EQ(sh("xdotool windowunmap " + id), 0);
            usleep(300000);
            ASSERT_EQ(sh("xdotool windowmap " + id), 0);
        }
        const std::string screen = dir_ + (cover ? "/uncovered.png" : "/mapped-again.png");
        const bool same = shows_snapshot(screen);
        EXPECT_TRUE(same) << "the window does not show the snapshot";
        if (!same) {
            std::string out = std::string(MIROVEL_BIN_DIR) + "/test-output";
            sh("mkdir -p '" + out + "' && cp '" + screen + "' '" + out + "/' && convert '" +
               snapshot + "' '" + out + "/snapshot.png'");
            ADD_FAILURE() << "pictures kept in " << out;
        }
    }
    kill(child.pid, SIGTERM);
    wait_child(&child, 20);
}

// ---- no display ----------------------------------------------------------------------

// Regression: with no DISPLAY (ssh, cron, a systemd unit) SDL 2.26 quietly
// chose its offscreen driver, so --saver ran unseen at most of a core and
// --run-for reported success. Only a driver the user asked for may show
// nothing.
TEST(NoDisplay, EveryOnScreenModeFailsAtOnce) {
    const std::vector<std::vector<std::string>> modes = {
        {"--saver"},
        {"--window"},
        {"--window-id", "0x200001"},
        {"--root"},
        {"--saver", "--run-for", "2"},
    };
    const std::vector<std::string> no_display = {
        "/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", bin_path(PROGRAM)};
    for (const std::vector<std::string>& mode : modes) {
        SCOPED_TRACE(mode[0]);
        std::vector<std::string> args = no_display;
        args.insert(args.end(), mode.begin(), mode.end());
        double started = now_seconds();
        ProgramResult r = run_program(args, {}, 30);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find("Mirovel: The screen could not be opened: there is no display"),
                  std::string::npos)
            << r.err;
        EXPECT_LT(now_seconds() - started, 10.0);
    }
    std::vector<std::string> asked = no_display;
    asked.insert(asked.end(), {"--window", "--run-for", "1"});
    ProgramResult r = run_program(asked, {"SDL_VIDEODRIVER=offscreen"}, 30);
    EXPECT_EQ(r.exit_code, 0) << "SDL_VIDEODRIVER=offscreen asks for no screen: " << r.err;
}

// ---- small views ---------------------------------------------------------------------

// XScreenSaver's settings dialog previews a hack in about 300x200 pixels. At
// scale 1 that shows a dozen columns of the front layer; the preview scale
// shows what 640x400 shows, but never goes under the 0.4 below which letters
// turn to specks, and meets scale 1 where windows stop being small.
TEST(SmallView, PreviewScaleKeepsTheRainLegible) {
    struct Case {
        int width, height;
        float expected;
    };
    const Case cases[] = {
        {320, 200, 0.5f}, {300, 200, 0.46875f}, {320, 160, 0.4f},
        {152, 112, 0.4f}, {1, 1, 0.4f},         {640, 400, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(screen_small_view_scale(c.width, c.height), c.expected)
            << c.width << "x" << c.height;
    }
    EXPECT_GT(screen_small_view_scale(639, 399), 0.99f);
}

}  // namespace
