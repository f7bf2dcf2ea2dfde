// The two drawing paths on a real X server (Xvfb; Mesa's llvmpipe behind the
// GPU path): what the screen shows against the offscreen snapshot of the
// same seed, size and moment, a resized window drawn afresh, the frame rate
// held to the display's where nothing waits for the vertical blank, and the
// report naming the path.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "present/present.h"
#include "test_support.h"
#include "x_server.h"

namespace {

const char* const PROGRAM = "Mirovel-Quendra";

// Mesa 22.3's llvmpipe blends in floating point and the CPU path in integers
// with pixman's rounding: measured at 640x400, at most 2 (quendra, varrow) and 3
// (solmeth) apart in a channel, on 1-7 % of the channels; the background is
// copied exactly. A letter missing or misplaced is tens to hundreds apart.
const int GPU_TOLERANCE = 4;

// Xvfb says 0 Hz; the saver then takes 60.
const double DISPLAY_RATE = 60.0;

struct Difference {
    size_t size_a = 0, size_b = 0;
    int largest = 0;    // over every channel
    long channels = 0;  // channels that differ at all
};

Difference compare_rgb(const std::string& a, const std::string& b) {
    Difference d;
    d.size_a = a.size();
    d.size_b = b.size();
    if (a.size() != b.size()) return d;
    for (size_t i = 0; i < a.size(); i++) {
        int delta = abs((int)(unsigned char)a[i] - (int)(unsigned char)b[i]);
        if (delta > d.largest) d.largest = delta;
        if (delta) d.channels++;
    }
    return d;
}

class CpuPathTest : public XServerFixture {
   protected:
    // An offscreen snapshot; its path.
    std::string snapshot(const std::string& style, const std::string& size) {
        std::string path = dir_ + "/snapshot-" + style + "-" + size + ".bmp";
        ProgramResult r = run_program({PROGRAM, "--saver", "--style", style, "--snapshot", path,
                                       "--size", size, "--seed", SEED, "--at", AT, "--scale", "1"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return path;
    }

    // As XServerFixture::finished, and the report must name `path`.
    Report finished(Child* child, const char* path) {
        Report report = XServerFixture::finished(child);
        EXPECT_EQ(report.path, path) << report.err;
        if (report.path != path) report.parsed = false;
        return report;
    }

    // Keeps both pictures where a person can look at them.
    void keep_for_review(const std::string& name, const std::string& screen,
                         const std::string& offscreen) {
        std::string out = std::string(MIROVEL_BIN_DIR) + "/test-output";
        mkdir(out.c_str(), 0755);
        sh("convert '" + screen + "' '" + out + "/" + name + "-screen.png' && convert '" +
           offscreen + "' '" + out + "/" + name + "-snapshot.png'");
        ADD_FAILURE() << "pictures kept as " << out << "/" << name << "-{screen,snapshot}.png";
    }

    static constexpr const char* SEED = "5";
    static constexpr const char* AT = "3";
};

// ---- the same picture on both paths -------------------------------------------------

struct PictureCase {
    const char* style;
    const char* path;  // MIROVEL_RENDERER
    int tolerance;     // per channel
};

const PictureCase PICTURE_CASES[] = {
    {"quendra", "cpu", 0},
    {"solmeth", "cpu", 0},
    {"varrow", "cpu", 0},
    {"quendra", "gpu", GPU_TOLERANCE},
    {"solmeth", "gpu", GPU_TOLERANCE},
    {"varrow", "gpu", GPU_TOLERANCE},
};

// The saver stills its scene at the snapshot's seed and moment; the screen
// then holds exactly the snapshot's pixels on the CPU path, and nearly them
// on the GPU path.
TEST_F(CpuPathTest, ScreenShowsTheSnapshotOfTheSameSeedAndMoment) {
    ASSERT_TRUE(start_server({"-screen", "0", "640x400x24"}));
    for (const PictureCase& c : PICTURE_CASES) {
        SCOPED_TRACE(std::string(c.style) + " on the " + c.path + " path");
        std::string offscreen = snapshot(c.style, "640x400");
        Child child = start_program({PROGRAM, "--saver", "--style", c.style, "--seed", SEED, "--at",
                                     AT, "--scale", "1", "--run-for", "6"},
                                    {std::string("MIROVEL_RENDERER=") + c.path});
        ASSERT_TRUE(wait_drawn(320, 200)) << read_file(child.err_path);
        usleep(500000);
        std::string screen = dir_ + "/screen-" + c.style + "-" + c.path + ".png";
        Difference d = compare_rgb(window_rgb("root", screen), file_rgb(offscreen));
        ASSERT_TRUE(finished(&child, c.path).parsed);
        ASSERT_EQ(d.size_a, 640u * 400u * 3u);
        ASSERT_EQ(d.size_a, d.size_b);
        EXPECT_LE(d.largest, c.tolerance) << d.channels << " channels differ";
        if (d.largest > c.tolerance) {
            keep_for_review(std::string(c.style) + "-" + c.path, screen, offscreen);
        }
    }
}

// A window made larger gets a new, empty surface and the X server shows the
// black root through the new part until something is sent there: the scene
// restarts at the new size and the whole surface must be drawn and sent, not
// just the tiles whose letters changed. The varrow parchment has no black
// pixel anywhere.
TEST_F(CpuPathTest, GrownWindowIsDrawnWholeAtItsNewSize) {
    ASSERT_TRUE(start_server({"-screen", "0", "1280x1024x24"}));
    Child child = start_program({PROGRAM, "--window", "--style", "varrow", "--seed", SEED, "--at",
                                 AT, "--scale", "1", "--run-for", "8"},
                                {"MIROVEL_RENDERER=cpu"});
    ASSERT_TRUE(wait_drawn(640, 500));
    std::string id;
    ASSERT_EQ(sh("xdotool search --name '^Mirovel$' | head -n 1", &id), 0);
    ASSERT_EQ(sh("xdotool windowsize " + id + " 1280 900"), 0);
    usleep(1500000);
    std::string screen = dir_ + "/screen-grown.png";
    std::string rgb = window_rgb(id, screen);
    EXPECT_EQ(wait_child(&child, 60), 0) << read_file(child.err_path);
    ASSERT_EQ(rgb.size(), 1280u * 900u * 3u);  // still inside the 1280x1024 screen
    long black = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        if (rgb[i] == 0 && rgb[i + 1] == 0 && rgb[i + 2] == 0) black++;
    }
    EXPECT_EQ(black, 0) << "pixels never drawn after the resize";
    if (black) keep_for_review("grown", screen, screen);
}

// ---- pacing and the report -------------------------------------------------------------

struct PacingCase {
    const char* name;
    const char* env;   // NAME=value
    const char* path;  // as the report names it
};

// On a 320x240 screen a frame takes well under a millisecond on the CPU path,
// so without pacing these would run at hundreds to thousands of frames a
// second. llvmpipe on Xvfb claims vsync without waiting for anything.
const PacingCase PACING_CASES[] = {
    {"CPU path forced", "MIROVEL_RENDERER=cpu", "cpu"},
    {"SDL's software renderer", "SDL_RENDER_DRIVER=software", "cpu"},
    {"llvmpipe forced", "MIROVEL_RENDERER=gpu", "gpu"},
};

TEST_F(CpuPathTest, FramesNeverOutrunTheDisplay) {
    ASSERT_TRUE(start_server({"-screen", "0", "320x240x24"}));
    for (const PacingCase& c : PACING_CASES) {
        SCOPED_TRACE(c.name);
        Child child = start_program({PROGRAM, "--saver", "--run-for", "2"}, {c.env});
        Report report = finished(&child, c.path);
        ASSERT_TRUE(report.parsed);
        // One frame starts at 0 s and one may start just before the end.
        EXPECT_LE(report.frames, report.seconds * DISPLAY_RATE + 2.0) << report.seconds << " s";
        EXPECT_GT(report.frames, 0);
    }
}

// ---- telling a software rasteriser -------------------------------------------------

// Every renderer SDL can make on Xvfb draws on the CPU: OpenGL is Mesa's
// llvmpipe there (GL_RENDERER "llvmpipe (LLVM 15.0.6, 256 bits)").
TEST_F(CpuPathTest, RenderersOnXvfbAreToldApartAsSoftware) {
    ASSERT_TRUE(start_server({"-screen", "0", "320x240x24"}));
    setenv("DISPLAY", display_.c_str(), 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    int tried = 0;
    for (int i = 0; i < SDL_GetNumRenderDrivers(); i++) {
        SDL_RendererInfo info;
        ASSERT_EQ(SDL_GetRenderDriverInfo(i, &info), 0);
        SCOPED_TRACE(info.name);
        Uint32 flags = strncmp(info.name, "opengl", 6) == 0 ? SDL_WINDOW_OPENGL : 0;
        SDL_Window* window = SDL_CreateWindow("probe", 0, 0, 320, 240, flags);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_Renderer* renderer = SDL_CreateRenderer(window, i, 0);
        if (renderer) {
            EXPECT_EQ(present_renderer_is_software(renderer), 1);
            SDL_DestroyRenderer(renderer);
            tried++;
        }
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    EXPECT_GE(tried, 2) << "neither OpenGL nor the software renderer could be made";
}

TEST_F(CpuPathTest, UnknownRendererChoiceIsRefused) {
    ASSERT_TRUE(start_server({"-screen", "0", "320x240x24"}));
    Child child =
        start_program({PROGRAM, "--window", "--run-for", "2"}, {"MIROVEL_RENDERER=metal"});
    EXPECT_EQ(wait_child(&child, 60), 1);
    EXPECT_EQ(read_file(child.err_path),
              "Mirovel: MIROVEL_RENDERER is \"metal\": use gpu or cpu (or leave it unset).\n");
}

}  // namespace
