// The offscreen runner through the built program: repeatable pictures and
// traces, the frame series, the probe trace format and its golden copy, and
// every way an output can fail to be written.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char* const PROGRAM = "Mirovel-Quendra";

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Offscreen options only act with a mode option; without one the program
// shows its about text.
ProgramResult run(std::vector<std::string> args, double timeout_s = 120) {
    args.insert(args.begin(), {PROGRAM, "--saver"});
    return run_program(args, {}, timeout_s);
}

// A 32-bit BMP of the given size, as SDL writes it: "BM", then width and
// height (negative height would mean top-down; SDL writes bottom-up) and 32
// bits per pixel.
void expect_bmp(const std::string& bytes, int width, int height) {
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    int32_t w, h;
    uint16_t bits;
    memcpy(&w, bytes.data() + 18, 4);
    memcpy(&h, bytes.data() + 22, 4);
    memcpy(&bits, bytes.data() + 28, 2);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(bits, 32);
    EXPECT_GE(bytes.size(), (size_t)width * height * 4);
}

// ---- repeatability -------------------------------------------------------------------

TEST(Offscreen, SameSeedGivesIdenticalFilesForEveryStyle) {
    TempDir dir;
    for (const char* style : {"quendra", "solmeth", "varrow"}) {
        SCOPED_TRACE(style);
        std::string outputs[2][2];
        for (int i = 0; i < 2; i++) {
            std::string bmp = dir / (std::string(style) + std::to_string(i) + ".bmp");
            std::string txt = dir / (std::string(style) + std::to_string(i) + ".txt");
            ProgramResult r = run({"--style", style, "--seed", "42", "--size", "480x300", "--at",
                                   "2", "--snapshot", bmp});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            r = run({"--style", style, "--seed", "42", "--size", "480x300", "--seconds", "20",
                     "--probe", txt});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            outputs[i][0] = read_file(bmp);
            outputs[i][1] = read_file(txt);
        }
        expect_bmp(outputs[0][0], 480, 300);
        EXPECT_TRUE(outputs[0][0] == outputs[1][0]) << "snapshots differ";
        EXPECT_FALSE(outputs[0][1].empty());
        EXPECT_TRUE(outputs[0][1] == outputs[1][1]) << "probe traces differ";
    }
}

TEST(Offscreen, RunsWithoutSeedDiffer) {
    TempDir dir;
    ProgramResult a = run({"--size", "320x200", "--at", "0", "--snapshot", dir / "a.bmp"});
    ProgramResult b = run({"--size", "320x200", "--at", "0", "--snapshot", dir / "b.bmp"});
    ASSERT_EQ(a.exit_code, 0) << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.err;
    EXPECT_FALSE(read_file(dir / "a.bmp") == read_file(dir / "b.bmp"));
}

// The scene is laid out in logical units; at scale 2 a 640x480 picture holds
// the same 320x240 units as a 320x240 picture at scale 1, so the rain and the
// verses (everything the trace shows) are the same.
TEST(Offscreen, ScaleTwoLaysOutHalfTheUnits) {
    TempDir dir;
    ProgramResult big = run({"--seed", "5", "--size", "640x480", "--scale", "2", "--seconds", "15",
                             "--probe", dir / "big.txt"});
    ProgramResult small =
        run({"--seed", "5", "--size", "320x240", "--seconds", "15", "--probe", dir / "small.txt"});
    ProgramResult unscaled = run(
        {"--seed", "5", "--size", "640x480", "--seconds", "15", "--probe", dir / "unscaled.txt"});
    ASSERT_EQ(big.exit_code, 0) << big.err;
    ASSERT_EQ(small.exit_code, 0) << small.err;
    ASSERT_EQ(unscaled.exit_code, 0) << unscaled.err;
    std::string trace = read_file(dir / "big.txt");
    EXPECT_NE(trace.find("\nM "), std::string::npos) << "no verse in 15 s: the test shows nothing";
    EXPECT_TRUE(trace == read_file(dir / "small.txt"));
    EXPECT_FALSE(trace == read_file(dir / "unscaled.txt"));

    // A snapshot at scale 2 is a picture of the full requested size.
    ProgramResult r = run({"--seed", "5", "--size", "640x480", "--scale", "2", "--at", "0",
                           "--snapshot", dir / "big.bmp"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_bmp(read_file(dir / "big.bmp"), 640, 480);
}

// ---- frames ---------------------------------------------------------------------------------

TEST(Offscreen, FrameCountIsSecondsTimesFpsRounded) {
    struct Case {
        const char* seconds;
        const char* fps;
        int files;
    };
    const Case cases[] = {
        {"0", "30", 0},
        {"1", "0", 0},
        {"1", "-5", 0},
        {"0.05", "30", 2},
        {"0.1", "30", 3},
        {"0.5", "10", 5},
        // Any time of 0 or below is nothing; 1000 is the highest rate accepted.
        {"-1e300", "30", 0},
        {"0.002", "1000", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("--seconds ") + c.seconds + " --fps " + c.fps);
        TempDir dir;
        ProgramResult r = run({"--seed", "1", "--size", "160x100", "--seconds", c.seconds, "--fps",
                               c.fps, "--frames", dir.path});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> names = list_dir(dir.path);
        ASSERT_EQ((int)names.size(), c.files);
        for (int i = 0; i < c.files; i++) {
            char name[32];
            snprintf(name, sizeof name, "frame-%05d.bmp", i);
            EXPECT_EQ(names[i], name);
            expect_bmp(read_file(dir / name), 160, 100);
        }
    }
}

// Steps are clamped to 0.05 s, so 10 frames per second (steps of 0.1 s)
// advance the scene exactly as 20 frames per second do.
TEST(Offscreen, FramesBelowTwentyFpsAdvanceFiftyMilliseconds) {
    TempDir ten, twenty, thirty;
    ASSERT_EQ(run({"--seed", "3", "--size", "160x100", "--seconds", "0.4", "--fps", "10",
                   "--frames", ten.path})
                  .exit_code,
              0);
    ASSERT_EQ(run({"--seed", "3", "--size", "160x100", "--seconds", "0.2", "--fps", "20",
                   "--frames", twenty.path})
                  .exit_code,
              0);
    ASSERT_EQ(run({"--seed", "3", "--size", "160x100", "--seconds", "0.2", "--fps", "30",
                   "--frames", thirty.path})
                  .exit_code,
              0);
    ASSERT_EQ(list_dir(ten.path).size(), 4u);
    ASSERT_EQ(list_dir(twenty.path).size(), 4u);
    for (const std::string& name : list_dir(ten.path)) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(read_file(ten / name) == read_file(twenty / name));
    }
    EXPECT_FALSE(read_file(ten / "frame-00003.bmp") == read_file(thirty / "frame-00003.bmp"));
}

// A series is drawn from one frame to the next (only what changed), a
// snapshot in one piece: after the same 60 steps of 1/60 s they are the same
// file.
TEST(Offscreen, LastFrameOfASeriesIsTheSnapshotOfTheSameMoment) {
    for (const char* style : {"quendra", "solmeth", "varrow"}) {
        SCOPED_TRACE(style);
        TempDir dir;
        ProgramResult r = run({"--style", style, "--seed", "12", "--size", "400x250", "--seconds",
                               "1", "--fps", "60", "--frames", dir.path});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = run({"--style", style, "--seed", "12", "--size", "400x250", "--at", "1", "--snapshot",
                 dir / "at1.bmp"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string last = read_file(dir / "frame-00059.bmp");
        expect_bmp(last, 400, 250);
        EXPECT_TRUE(last == read_file(dir / "at1.bmp"));
        EXPECT_FALSE(last == read_file(dir / "frame-00058.bmp"));
    }
}

// ---- probe -------------------------------------------------------------------------------------

// Every line of a trace is one of the three record lines.
void expect_probe_format(const std::string& trace) {
    static const std::regex line_forms(
        "T \\d+\\.\\d{3}|S \\d+|M [0-8] [vb]( -?\\d+,-?\\d+,(-|0,0|[0-9A-F]{4,},(\\d|1[01])))*");
    ASSERT_FALSE(trace.empty());
    ASSERT_EQ(trace.back(), '\n');
    for (const std::string& line : split_lines(trace)) {
        EXPECT_TRUE(std::regex_match(line, line_forms)) << "bad line: " << line;
    }
}

int count_prefix(const std::string& trace, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : split_lines(trace)) n += line.rfind(prefix, 0) == 0;
    return n;
}

TEST(Offscreen, ProbeRecordsFollowEveryAndSeconds) {
    struct Case {
        std::vector<std::string> args;
        int records;
    };
    const Case cases[] = {
        {{}, 40},  // 10 s, a record every 0.25 s
        // t sums 1/60 thirty times to just under 0.5, so a 31st step runs
        {{"--seconds", "0.5", "--every", "0"}, 31},
        {{"--seconds", "0.5", "--every", "-1"}, 31},
        {{"--seconds", "1", "--every", "0.5"}, 2},
        {{"--seconds", "0.001"}, 1},
        {{"--seconds", "0.5", "--every", "1000000"}, 1},  // the longest interval accepted
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string trace_path = dir / "trace.txt";
        std::vector<std::string> args = {"--seed", "9", "--size", "320x200", "--probe", trace_path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramResult r = run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::string trace = read_file(trace_path);
        SCOPED_TRACE(trace.substr(0, 200));
        expect_probe_format(trace);
        EXPECT_EQ(count_prefix(trace, "T "), c.records);
        EXPECT_EQ(count_prefix(trace, "S "), c.records);
        // The first record comes one step after the start: 10 s on the clock,
        // 8 s of warm-up, one step of 1/60 s.
        EXPECT_EQ(trace.substr(0, 9), "T 18.017\n");
    }
}

TEST(Offscreen, ProbeWithoutMessagesHasOnlyTimeAndSkipLines) {
    TempDir dir;
    ProgramResult r = run({"--seed", "11", "--size", "480x300", "--no-messages", "--seconds", "20",
                           "--probe", dir / "plain.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = split_lines(read_file(dir / "plain.txt"));
    ASSERT_EQ(lines.size(), 160u);
    for (size_t i = 0; i < lines.size(); i += 2) {
        EXPECT_EQ(lines[i].substr(0, 2), "T ");
        EXPECT_EQ(lines[i + 1], "S 0");
    }
}

TEST(Offscreen, ProbeWithZeroSecondsIsAnEmptyFile) {
    TempDir dir;
    for (const char* seconds : {"0", "-3"}) {
        ProgramResult r =
            run({"--size", "320x200", "--seconds", seconds, "--probe", dir / "e.txt"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(path_exists(dir / "e.txt"));
        EXPECT_EQ(read_file(dir / "e.txt"), "");
    }
}

// Snapshot before frames before probe: only the first one given is made.
TEST(Offscreen, OnlyTheFirstOutputInOrderIsWritten) {
    TempDir dir, frames;
    ProgramResult r = run({"--size", "160x100", "--at", "0", "--probe", dir / "p.txt", "--frames",
                           frames.path, "--snapshot", dir / "s.bmp"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(path_exists(dir / "s.bmp"));
    EXPECT_FALSE(path_exists(dir / "p.txt"));
    EXPECT_TRUE(list_dir(frames.path).empty());

    r = run({"--size", "160x100", "--seconds", "0.1", "--probe", dir / "p.txt", "--frames",
             frames.path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(list_dir(frames.path).size(), 3u);
    EXPECT_FALSE(path_exists(dir / "p.txt"));
}

// A fixed trace pins the rain, the verse scheduler and the order of every
// random draw: any change to them shows here. Regenerate (after checking
// that the change is meant) with
//   for s in quendra solmeth varrow; do build/Mirovel-Quendra --saver --style $s
//     --seed 20240601 --size 640x400 --seconds 20 --every 0.5
//     --probe tests/reference/probe-$s-20240601-640x400.txt; done
// (one line).
// Each trace holds vertical and banner verses, blanks and letters.
TEST(Offscreen, ProbeMatchesGoldenTrace) {
    struct Golden {
        const char* style;
        const char* file;
    };
    const Golden goldens[] = {
        {"quendra", "probe-quendra-20240601-640x400.txt"},
        {"solmeth", "probe-solmeth-20240601-640x400.txt"},
        {"varrow", "probe-varrow-20240601-640x400.txt"},
    };
    TempDir dir;
    for (const Golden& g : goldens) {
        SCOPED_TRACE(g.file);
        std::string reference = std::string(MIROVEL_SOURCE_DIR) + "/tests/reference/" + g.file;
        std::string expected = read_file(reference);
        ASSERT_FALSE(expected.empty()) << "missing " << reference;
        std::string actual_path = dir / g.file;
        ProgramResult r = run({"--style", g.style, "--seed", "20240601", "--size", "640x400",
                               "--seconds", "20", "--every", "0.5", "--probe", actual_path});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::string actual = read_file(actual_path);
        if (actual != expected) {
            // Leave the actual trace beside the reference for a person to compare.
            write_file(reference + ".actual", actual);
            ADD_FAILURE() << "trace differs; actual written to " << reference << ".actual";
        }
    }
}

// ---- failures ----------------------------------------------------------------------------------

TEST(Offscreen, UnwritablePathsFailWithTheirMessage) {
    TempDir dir;
    write_file(dir / "a-file", "x");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string missing = dir / "missing";
    const Case cases[] = {
        {{"--snapshot", dir.path}, "Could not write " + dir.path},
        {{"--snapshot", missing + "/s.bmp"}, "Could not write " + missing + "/s.bmp"},
        {{"--snapshot", "/dev/full"}, "Could not write /dev/full"},
        {{"--probe", dir.path}, "Could not write " + dir.path},
        {{"--probe", missing + "/p.txt"}, "Could not write " + missing + "/p.txt"},
        {{"--probe", "/dev/full"}, "Could not write /dev/full"},
        {{"--frames", missing}, "Could not write " + missing + "/frame-00000.bmp"},
        {{"--frames", dir / "a-file"}, "Could not write " + dir.path + "/a-file/frame-00000.bmp"},
        {{"--frames", "/proc/self"}, "Could not write /proc/self/frame-00000.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {"--size", "160x100", "--at", "0", "--seconds", "0.1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramResult r = run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Mirovel: " + c.message + "\n");
    }
    EXPECT_FALSE(path_exists(missing)) << "the frames folder must not be created";
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"a-file"});
}

// A frame path longer than the 4096-byte buffer would be cut and name some
// other file; it must fail instead.
TEST(Offscreen, FramePathTooLongIsNotCutAndWritten) {
    TempDir dir;
    std::string deep = dir.path;
    while (deep.size() < 4090) deep += "/" + std::string(200, 'd');
    ProgramResult r = run({"--size", "160x100", "--seconds", "0.1", "--frames", deep});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("Mirovel: Could not write " + dir.path, 0), 0u) << r.err;
    EXPECT_LE(r.err.size(), std::string("Mirovel: Could not write \n").size() + 900);
}

// A disk that fills up in the middle of a file: the write fails part-way
// (here through a file size limit of 64 blocks), the program reports it and
// no half-written picture or trace is left behind as if it were whole.
// Regression: the probe used to report success, then to leave its cut trace.
TEST(Offscreen, FailedWriteMidFileLeavesNoPartialFileAndFails) {
    TempDir dir;
    const std::string program = bin_path(PROGRAM);
    struct Case {
        std::string args;
        std::string path;  // in the message, and must not exist afterwards
    };
    const Case cases[] = {
        {"--size 640x480 --at 0 --snapshot " + dir / "big.bmp", dir / "big.bmp"},
        {"--size 640x480 --seconds 0.1 --frames " + dir.path, dir / "frame-00000.bmp"},
        // A record after every step: about 60 KB, past the limit.
        {"--size 480x300 --seconds 20 --every 0 --probe " + dir / "t.txt", dir / "t.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Ignoring SIGXFSZ (kept across exec) makes the write fail with
        // EFBIG instead of killing the program.
        ProgramResult r = run_program(
            {"/bin/sh", "-c",
             "trap '' XFSZ; ulimit -f 64; exec '" + program + "' --saver --seed 4 " + c.args},
            {}, 120);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Mirovel: Could not write " + c.path + "\n");
        EXPECT_FALSE(path_exists(c.path));
    }
}

// Regression: a time the step loop could never reach (above about 1.4e14 s
// adding 1/60 to a double no longer changes it) ran until killed, and
// --frames with an endless or NaN length exited 0 having written nothing.
// They are usage errors now, like the other limits, and nothing is written.
TEST(Offscreen, TimesBeyondReachAreUsageErrors) {
    TempDir dir;
    const std::string snapshot = dir / "s.bmp", probe = dir / "p.txt";
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const char* const AT = "--at must be finite and at most 1000000 seconds\n";
    const char* const SECONDS = "--seconds must be finite and at most 1000000 seconds\n";
    const char* const EVERY = "--every must be finite and at most 1000000 seconds\n";
    const Case cases[] = {
        {{"--at", "1e300", "--snapshot", snapshot}, AT},
        {{"--at", "1000000.5", "--snapshot", snapshot}, AT},
        {{"--at", "nan", "--snapshot", snapshot}, AT},
        {{"--at", "inf", "--snapshot", snapshot}, AT},
        {{"--seconds", "1e300", "--probe", probe}, SECONDS},
        {{"--seconds", "-inf", "--probe", probe}, SECONDS},
        {{"--seconds", "inf", "--frames", dir.path}, SECONDS},
        {{"--seconds", "nan", "--frames", dir.path}, SECONDS},
        {{"--seconds", "1e300", "--frames", dir.path}, SECONDS},
        {{"--every", "inf", "--probe", probe}, EVERY},
        {{"--every", "1e7", "--probe", probe}, EVERY},
        // Unused by the snapshot, refused all the same.
        {{"--every", "nan", "--snapshot", snapshot}, EVERY},
        {{"--fps", "1001", "--frames", dir.path}, "--fps must be at most 1000\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
        args.insert(args.begin(), {"--size", "32x24", "--seconds", "0.1"});
        ProgramResult r = run(args, 20);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(list_dir(dir.path).empty());
    }
}

}  // namespace
