// The programs as Wayland clients of a real compositor (headless sway with
// the pixman renderer; weston for a compositor without a seat): what the
// outputs show against the offscreen snapshot, every output covered at its
// own scale, the input that ends the saver, the compositor going away, the
// damage each commit carries, the live wallpaper, and the real swayidle
// starting the saver. Each test starts its own compositor
// (support/compositor.h).
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "compositor.h"
#include "test_support.h"

namespace {

const char* const PROGRAM = "Mirovel-Quendra";

class WaylandTest : public CompositorFixture {
   protected:
    // An offscreen snapshot as 8-bit R, G, B bytes.
    std::string snapshot_rgb(const std::string& size, const std::string& scale,
                             const std::string& seed) {
        std::string bmp = dir_ + "/snapshot.bmp";
        ProgramResult r = run_program({PROGRAM, "--saver", "--snapshot", bmp, "--size", size,
                                       "--seed", seed, "--at", AT, "--scale", scale});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return file_rgb(bmp);
    }

    // Keeps a screenshot and its snapshot where a person can look at them.
    void keep_for_review(const std::string& name, const Picture& screen,
                         const std::string& snapshot) {
        std::string out = std::string(MIROVEL_BIN_DIR) + "/test-output";
        mkdir(out.c_str(), 0755);
        std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
        write_file(dir_ + "/screen.rgb", screen.rgb);
        write_file(dir_ + "/snapshot.rgb", snapshot);
        sh("convert -size " + size + " -depth 8 rgb:" + dir_ + "/screen.rgb " + out + "/" + name +
           "-screen.png && convert -size " + size + " -depth 8 rgb:" + dir_ + "/snapshot.rgb " +
           out + "/" + name + "-snapshot.png");
        ADD_FAILURE() << "pictures kept as " << out << "/" << name << "-{screen,snapshot}.png";
    }

    // Seconds from `since` until the child ends, up to `timeout` (then it is
    // killed and the result is larger than `timeout`); its exit status.
    double seconds_until_end(Child* child, double since, double timeout, int* status) {
        double deadline = now_seconds() + timeout;
        *status = -1;
        while (now_seconds() < deadline) {
            if (waitpid(child->pid, status, WNOHANG) == child->pid) {
                child->pid = -1;
                return now_seconds() - since;
            }
            usleep(2000);
        }
        wait_child(child, 0);
        return timeout + 1;
    }

    // The ids of the live processes whose command line is `command_line`.
    std::string running(const std::string& command_line) {
        std::string pids;
        sh("pgrep -f -x '" + command_line + "' || true", &pids);
        return pids;
    }

    static constexpr const char* SEED = "5";
    static constexpr const char* AT = "3";
};

// The seed of the saver's window on the output numbered `index` from 0: a
// fixed seed goes to every window XOR its number, as on X11.
std::string seed_of_window(const char* seed, int index) {
    return std::to_string(atoi(seed) ^ index);
}

// ---- pictures ------------------------------------------------------------------------

// The window line of the report for `output`, or "".
std::string window_line_on(const Report& report, const std::string& output) {
    for (const std::string& line : report.window_lines) {
        if (line.find(" on output " + output + " ") != std::string::npos) return line;
    }
    return "";
}

// Two outputs: HEADLESS-1 at 640x480 and scale 1, HEADLESS-2 at 800x600 and
// scale 2, where the buffer has the output's full resolution. A given
// --scale holds on both; without one the rain follows the output's scale,
// twice the pixels per unit on the second.
struct PictureRun {
    const char* name;
    std::vector<std::string> args;
    const char* scales[2];  // the style scale on each output
};

const PictureRun PICTURE_RUNS[] = {
    {"--scale 1", {"--scale", "1"}, {"1", "1"}},
    {"automatic scale", {}, {"1", "2"}},
};

// The CPU path on Wayland shows exactly the offscreen snapshot of the same
// seed, moment, size and scale, on every output and at every scale.
TEST_F(WaylandTest, OutputsShowTheSnapshotOfTheSameSeedAndMoment) {
    const char* const outputs[] = {"HEADLESS-1", "HEADLESS-2"};
    const char* const sizes[] = {"640x480", "800x600"};
    ASSERT_TRUE(start_sway(640, 480));
    ASSERT_EQ(add_output(800, 600, 2), outputs[1]);
    for (const PictureRun& run : PICTURE_RUNS) {
        SCOPED_TRACE(run.name);
        std::vector<std::string> args = {PROGRAM, "--saver", "--seed",    SEED,
                                         "--at",  AT,        "--run-for", "6"};
        args.insert(args.end(), run.args.begin(), run.args.end());
        Child child = start_program(args, {"MIROVEL_RENDERER=cpu"});
        for (const char* output : outputs) {
            ASSERT_TRUE(wait_drawn(output)) << read_file(child.err_path);
        }
        usleep(500000);
        for (int i = 0; i < 2; i++) {
            SCOPED_TRACE(outputs[i]);
            Picture screen;
            ASSERT_TRUE(screenshot(outputs[i], &screen));
            std::string snapshot = snapshot_rgb(sizes[i], run.scales[i], seed_of_window(SEED, i));
            EXPECT_EQ(std::to_string(screen.width) + "x" + std::to_string(screen.height), sizes[i]);
            EXPECT_EQ(screen.rgb.size(), snapshot.size());
            if (screen.rgb != snapshot) {
                keep_for_review(std::string(outputs[i]) + "-scale-" + run.scales[i], screen,
                                snapshot);
            }
        }
        Report report = finished(&child);
        ASSERT_TRUE(report.parsed);
        EXPECT_EQ(report.path, "cpu") << report.err;
        EXPECT_TRUE(report.wayland) << report.err;
        EXPECT_NE(window_line_on(report, outputs[1])
                      .find(std::string("size 800x600, buffer scale 2, style scale ") +
                            run.scales[1] + ".00"),
                  std::string::npos)
            << report.err;
    }
}

// ---- the saver's outputs and its end ----------------------------------------------------

// Every output is covered, also one added while the saver runs, and the
// report names each. (sway 1.7 cannot take a headless output away again:
// "output NAME disable" leaves it active and tells its clients nothing.)
TEST_F(WaylandTest, SaverCoversEveryOutputAlsoOneAddedLater) {
    ASSERT_TRUE(start_sway(640, 480));
    ASSERT_EQ(add_output(800, 600, 2), "HEADLESS-2");
    Child child = start_program({PROGRAM, "--saver", "--run-for", "60"});
    ASSERT_TRUE(wait_drawn("HEADLESS-1")) << read_file(child.err_path);
    ASSERT_TRUE(wait_drawn("HEADLESS-2")) << read_file(child.err_path);
    ASSERT_EQ(add_output(320, 240, 1), "HEADLESS-3");
    EXPECT_TRUE(wait_drawn("HEADLESS-3", 10)) << "an output added while running stayed bare";
    double sent = press_key("a");
    ASSERT_GT(sent, 0);
    int status;
    EXPECT_LT(seconds_until_end(&child, sent, 10, &status), 10) << "a key did not end the saver";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(child.err_path);
    Report report = parse_report(read_file(child.err_path));
    ASSERT_TRUE(report.parsed) << report.err;
    EXPECT_EQ(report.windows, 3) << report.err;
    for (const char* output : {"HEADLESS-1", "HEADLESS-2", "HEADLESS-3"}) {
        EXPECT_NE(window_line_on(report, output), "") << output << ": " << report.err;
    }
}

// Input arrives a second after the first frame, past the half second in
// which motion only sets where the pointer rests.
struct InputCase {
    const char* name;
    const char* key;    // typed with wtype, or null
    const char* steps;  // mirovel-wl-pointer's steps, each line one, or null
    bool ends;
};

const InputCase INPUT_CASES[] = {
    {"key", "a", nullptr, true},
    {"button", nullptr, "click", true},
    {"wheel", nullptr, "scroll", true},
    {"40 px of motion", nullptr, "move 10 0\nmove 10 0\nmove 10 0\nmove 10 0", true},
    {"8 px of motion", nullptr, "move 4 0\nmove 4 0", false},
};

// Ends within half a second of a key, a button, a wheel step or 40 px of
// motion; 8 px of motion changes nothing.
TEST_F(WaylandTest, SaverEndsOnKeyButtonWheelAndMotionButNotOnEightPixels) {
    ASSERT_TRUE(start_sway(640, 480));
    for (const InputCase& c : INPUT_CASES) {
        SCOPED_TRACE(c.name);
        Child child = start_program({PROGRAM, "--saver", "--run-for", c.ends ? "30" : "5"});
        ASSERT_TRUE(wait_drawn("HEADLESS-1")) << read_file(child.err_path);
        usleep(1000000);
        // Timed from when the key had been sent (wtype waits 1.5 s first),
        // or from before the first pointer step.
        double sent = 0;
        if (c.key) {
            sent = press_key(c.key);
        } else {
            sent = now_seconds();
            std::istringstream steps(c.steps);
            std::string step;
            while (std::getline(steps, step)) ASSERT_GT(pointer(step), 0) << step;
        }
        ASSERT_GT(sent, 0);
        if (c.ends) {
            int status;
            double seconds = seconds_until_end(&child, sent, 10, &status);
            EXPECT_LT(seconds, 0.5) << read_file(child.err_path);
            fprintf(stderr, "%s: ended %.0f ms after the input\n", c.name, seconds * 1000);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(child.err_path);
        } else {
            Report report = finished(&child);
            ASSERT_TRUE(report.parsed);
            EXPECT_GE(report.seconds, 5.0) << "the saver ended";
        }
    }
}

// ---- the compositor ----------------------------------------------------------------------

// The compositor going away (the session ended, or it crashed) ends the run
// within a second with a line that says so, the same exit code as when the
// X server goes away.
TEST_F(WaylandTest, CompositorGoingAwayEndsTheRunWithItsMessage) {
    const char* const modes[] = {"--saver", "--window"};
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(start_sway(640, 480));
        Child child = start_program({PROGRAM, mode});
        ASSERT_TRUE(wait_drawn("HEADLESS-1")) << read_file(child.err_path);
        double killed = now_seconds();
        kill_server();
        int status;
        double seconds = seconds_until_end(&child, killed, 5, &status);
        fprintf(stderr, "%s: ended %.0f ms after the compositor\n", mode, seconds * 1000);
        EXPECT_LT(seconds, 1.0);
        std::string err = read_file(child.err_path);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
        EXPECT_NE(err.find("Mirovel: "), std::string::npos) << err;
        EXPECT_NE(err.find("Wayland"), std::string::npos) << err;
        TearDown();
    }
}

// Weston's headless backend offers no seat at all: no keyboard, no pointer,
// nothing to end the saver but the clock.
TEST_F(WaylandTest, CompositorWithoutSeatRunsTheSaver) {
    ASSERT_TRUE(start_weston(640, 480));
    ProgramResult mouse = run_program({"mirovel-wl-pointer"}, env_, 20);
    ASSERT_EQ(mouse.err, "mirovel-wl-pointer: the compositor offers no seat\n")
        << "weston has a seat: the test would not show what it is for";
    Child child = start_program({PROGRAM, "--saver", "--run-for", "3"});
    Report report = finished(&child, 60);
    ASSERT_TRUE(report.parsed);
    EXPECT_GE(report.seconds, 3.0);
    EXPECT_GT(report.frames, 0);
}

// With both displays set, the program is a client of the compositor unless
// SDL_VIDEODRIVER names X11 first (regression: SDL 2 preferred X11, and
// through Xwayland every window landed on the first output). DISPLAY names
// no X server here, so a run that went to X fails.
TEST_F(WaylandTest, BothDisplaysSetTheCompositorWinsUnlessX11IsAskedFor) {
    ASSERT_TRUE(start_weston(640, 480));
    const std::string no_x = "DISPLAY=:9999";
    Child child = start_program({PROGRAM, "--saver", "--run-for", "2"}, {no_x});
    Report report = finished(&child);
    ASSERT_TRUE(report.parsed);
    EXPECT_TRUE(report.wayland) << report.err;
    Child x11 =
        start_program({PROGRAM, "--saver", "--run-for", "2"}, {no_x, "SDL_VIDEODRIVER=x11"});
    EXPECT_EQ(wait_child(&x11, 60), 1) << read_file(x11.err_path);
    EXPECT_EQ(read_file(x11.err_path),
              "Mirovel: The screen could not be opened: x11 not available\n");
}

// ---- damage ------------------------------------------------------------------------------

// What WAYLAND_DEBUG logs of one surface's requests.
struct SurfaceLog {
    long commits = 0;
    long whole_damage_commits = 0;  // after the first commit
    bool whole_pending = false;
};

// The CPU path sends only the rectangles that changed: after the first
// frame, under one commit in ten carries damage over the whole surface.
TEST_F(WaylandTest, CommitsCarryTheChangedRectanglesNotTheWholeSurface) {
    ASSERT_TRUE(start_sway(640, 480));
    Child child = start_program({PROGRAM, "--saver", "--run-for", "4"}, {"WAYLAND_DEBUG=client"});
    ASSERT_EQ(wait_child(&child, 60), 0) << read_file(child.err_path).substr(0, 4000);
    // "[time]  -> wl_surface@12.damage_buffer(0, 0, 640, 480)" and
    // "[time]  -> wl_surface@12.commit()".
    std::map<std::string, SurfaceLog> surfaces;
    std::istringstream lines(read_file(child.err_path));
    std::string line;
    while (std::getline(lines, line)) {
        size_t at = line.find("-> wl_surface@");
        if (at == std::string::npos) continue;
        size_t dot = line.find('.', at);
        std::string surface = line.substr(at + 3, dot - at - 3);
        std::string request = line.substr(dot + 1);
        SurfaceLog& log = surfaces[surface];
        long x, y, w, h;
        if (sscanf(request.c_str(), "damage_buffer(%ld, %ld, %ld, %ld)", &x, &y, &w, &h) == 4 ||
            sscanf(request.c_str(), "damage(%ld, %ld, %ld, %ld)", &x, &y, &w, &h) == 4) {
            if (x <= 0 && y <= 0 && x + w >= 640 && y + h >= 480) log.whole_pending = true;
        } else if (request.rfind("commit()", 0) == 0) {
            if (log.commits > 0 && log.whole_pending) log.whole_damage_commits++;
            log.whole_pending = false;
            log.commits++;
        }
    }
    // The surface with the most commits is the saver's.
    SurfaceLog saver;
    for (const auto& entry : surfaces) {
        if (entry.second.commits > saver.commits) saver = entry.second;
    }
    fprintf(stderr, "%ld commits, %ld with whole-surface damage after the first\n", saver.commits,
            saver.whole_damage_commits);
    ASSERT_GT(saver.commits, 10);
    EXPECT_LT(saver.whole_damage_commits * 10, saver.commits - 1);
}

// ---- the live wallpaper ------------------------------------------------------------------

// On every output, below the windows; keys, buttons and motion go past it,
// and only a signal ends it.
TEST_F(WaylandTest, BackgroundCoversEveryOutputTakesNoInputAndEndsOnSigterm) {
    ASSERT_TRUE(start_sway(640, 480));
    ASSERT_EQ(add_output(800, 600, 2), "HEADLESS-2");
    Child child = start_program({PROGRAM, "--background"}, {"WAYLAND_DEBUG=client"});
    ASSERT_TRUE(wait_drawn("HEADLESS-1")) << read_file(child.err_path).substr(0, 4000);
    ASSERT_TRUE(wait_drawn("HEADLESS-2")) << read_file(child.err_path).substr(0, 4000);
    usleep(1000000);
    ASSERT_GT(press_key("a"), 0);
    for (const char* step : {"move 40 0", "click", "scroll", "move 0 40"}) {
        ASSERT_GT(pointer(step), 0) << step;
    }
    usleep(500000);
    EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), 0) << "input ended the wallpaper";
    double sent = now_seconds();
    kill(child.pid, SIGTERM);
    int status;
    double seconds = seconds_until_end(&child, sent, 5, &status);
    EXPECT_LT(seconds, 1.0);
    EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM))
        << status;
    // Neither the keyboard nor the pointer ever entered it.
    static const std::regex entered("wl_(keyboard|pointer)@\\d+\\.enter\\(");
    std::string log = read_file(child.err_path);
    EXPECT_FALSE(std::regex_search(log, entered)) << "input reached the wallpaper";
}

// A wallpaper runs all day: while a full-screen window hides it, the
// compositor asks it for no frames and it draws none; once the window goes,
// the rain moves again.
TEST_F(WaylandTest, BackgroundCoveredByAFullScreenWindowCostsNothing) {
    ASSERT_TRUE(start_sway(640, 480));
    Child wallpaper = start_program({PROGRAM, "--background"});
    ASSERT_TRUE(wait_drawn("HEADLESS-1")) << read_file(wallpaper.err_path);
    const double shown = core_share(wallpaper.pid, 3);
    Child cover = start_program({"/usr/bin/weston-terminal"});
    // The terminal's window, made full screen once sway has it.
    const std::string criteria = "[pid=" + std::to_string(cover.pid) + "]";
    bool covered = false;
    for (int i = 0; i < 100 && !covered; i++) {
        std::string tree;
        sh("swaymsg -t get_tree", &tree);
        covered = tree.find("\"pid\": " + std::to_string(cover.pid)) != std::string::npos &&
                  swaymsg(criteria + " fullscreen enable") == 0;
        if (!covered) usleep(100000);
    }
    ASSERT_TRUE(covered) << read_file(cover.err_path);
    // Sway stops asking for frames once it has drawn the window, late on a
    // busy machine: the wallpaper has three stretches of 5 s to go quiet.
    double covered_share = 1;
    for (int i = 0; i < 3 && covered_share >= 0.01; i++) {
        covered_share = core_share(wallpaper.pid, 5);
    }
    fprintf(stderr, "the wallpaper used %.2f %% of a core shown, %.2f %% covered\n", 100 * shown,
            100 * covered_share);
    EXPECT_LT(covered_share, 0.01);
    EXPECT_EQ(waitpid(wallpaper.pid, nullptr, WNOHANG), 0) << read_file(wallpaper.err_path);
    kill(-cover.pid, SIGKILL);
    wait_child(&cover, 5);
    Picture first, second;
    ASSERT_TRUE(wait_drawn("HEADLESS-1", 5));
    ASSERT_TRUE(screenshot("HEADLESS-1", &first));
    usleep(500000);
    ASSERT_TRUE(screenshot("HEADLESS-1", &second));
    EXPECT_NE(first.rgb, second.rgb) << "the rain stood still once uncovered";
    kill(-wallpaper.pid, SIGTERM);
    wait_child(&wallpaper, 5);
}

// ---- the idle daemon ---------------------------------------------------------------------

// The calendar time in seconds, as file times give it.
double wall_seconds() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// swayidle runs the saver after its first timeout; a second, later timeout
// (the screen lock, say) is due while the saver still runs: the saver makes
// no idle inhibitor, so without -w it fires on time, and with -w swayidle
// first waits for the saver to end and runs it only then.
struct IdleCase {
    const char* name;
    std::vector<std::string> options;
    bool fires_while_the_saver_runs;
};

const IdleCase IDLE_CASES[] = {
    {"swayidle", {}, true},
    {"swayidle -w", {"-w"}, false},
};

TEST_F(WaylandTest, SwayidleStartsTheSaverAndALaterTimeoutStillFires) {
    for (const IdleCase& c : IDLE_CASES) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(start_sway(640, 480));
        const std::string saver = bin_path(PROGRAM) + " --saver";
        const std::string marker = dir_ + "/locked", saver_err = dir_ + "/saver-err";
        std::vector<std::string> args = {"/usr/bin/swayidle"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(),
                    {"timeout", "2", saver + " 2>" + saver_err, "timeout", "5", "touch " + marker});
        Child idle = start_program(args);
        const double started = now_seconds(), wall_started = wall_seconds();
        ASSERT_TRUE(wait_drawn("HEADLESS-1", 15)) << read_file(idle.err_path);
        const double shown = now_seconds() - started;
        EXPECT_GE(shown, 2.0);
        while (!path_exists(marker) && now_seconds() - started < 8) usleep(100000);
        EXPECT_EQ(path_exists(marker), c.fires_while_the_saver_runs);
        EXPECT_NE(running(saver), "") << "the saver ended: " << read_file(saver_err);
        // A key ends the saver (and with -w lets swayidle go on).
        ASSERT_GT(press_key("a"), 0);
        const double pressed = now_seconds();
        while (running(saver) != "" && now_seconds() - pressed < 5) usleep(100000);
        const double ended = now_seconds() - started;
        EXPECT_EQ(running(saver), "") << "a key did not end the saver";
        while (!path_exists(marker) && now_seconds() - pressed < 5) usleep(100000);
        EXPECT_TRUE(path_exists(marker)) << "the second timeout never fired";
        struct stat touched;
        const double fired = stat(marker.c_str(), &touched) == 0
                                 ? touched.st_mtim.tv_sec + touched.st_mtim.tv_nsec * 1e-9
                                 : 0;
        fprintf(stderr,
                "%s: the saver showed after %.1f s and ended after %.1f s; the second timeout "
                "fired after %.1f s\n",
                c.name, shown, ended, fired - wall_started);
        kill(-idle.pid, SIGTERM);
        wait_child(&idle, 5);
        TearDown();
    }
}

}  // namespace
