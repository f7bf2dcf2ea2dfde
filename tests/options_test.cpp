// The command line: screen-saver forms, long options, handles and lenient numbers.
#include "app/options.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <list>
#include <string>
#include <vector>

namespace {

// What parse returns: the parser's verdict, the Options it filled, and the exact text it wrote to
// its output and error streams, captured in memory so tests can compare messages byte for byte.
struct Parsed {
    ParseResult result;
    Options options;
    std::string out;
    std::string err;
};

// Options point into argv, as they do in main, so the argument strings live in
// a list whose nodes never move for as long as the test program runs.
Parsed parse(const std::vector<std::string>& args) {
    // std::list nodes never move, so the char pointers handed to the parser stay valid after later
    // push_backs; the list is never cleared here, so strings from every earlier call live until
    // the test program ends.
    static std::list<std::string> arena;
    std::vector<char*> argv;
    // argv starts with the program name, as main receives it, and the count passed below includes
    // it.
    arena.push_back("Mirovel-Quendra");
    // &back()[0] gives a writable char* into the stored string, which is null-terminated, so the
    // parser can read it as a C string.
    argv.push_back(&arena.back()[0]);
    for (const std::string& a : args) {
        arena.push_back(a);
        argv.push_back(&arena.back()[0]);
    }
    // Defaults go in first with style "quendra", so every option a case does not name keeps its
    // default; that is why the rows below expect "quendra" unless --style is given.
    Parsed p;
    options_defaults(&p.options, "quendra");
    char* out_text = nullptr;
    char* err_text = nullptr;
    size_t out_size = 0, err_size = 0;
    // open_memstream buffers grow as text is written; the pointer and size are only settled after
    // fclose, so both streams are closed before their text is copied into p.
    FILE* out = open_memstream(&out_text, &out_size);
    FILE* err = open_memstream(&err_text, &err_size);
    p.result = options_parse(&p.options, (int)argv.size(), argv.data(), "quendra", out, err);
    fclose(out);
    fclose(err);
    // The text is copied into std::string first, because the buffers belong to the streams and are
    // freed on the next lines.
    p.out = out_text;
    p.err = err_text;
    free(out_text);
    free(err_text);
    return p;
}

// One row of the table below; the last four fields are compared only when result is PARSE_RUN.
struct ModeCase {
    std::vector<std::string> args;
    ParseResult result;
    RunMode mode;
    uint64_t handle;
    uint64_t config_parent;
    const char* style;
};

// Covers the Windows-style switches with a colon or a separate argument, upper and lower case,
// numbers in decimal, hex or octal, the X forms, and which mode wins when several are given.
TEST(Options, ScreenSaverFormsAndModes) {
    const ModeCase cases[] = {
        // args                               result          mode                handle  parent
        // style
        {{"/s"}, PARSE_RUN, RUN_SAVER, 0, 0, "quendra"},
        {{"-S"}, PARSE_RUN, RUN_SAVER, 0, 0, "quendra"},
        {{"/S", "12345"}, PARSE_RUN, RUN_SAVER, 0, 0, "quendra"},  // the number is skipped unread
        {{"/s:whatever"}, PARSE_RUN, RUN_SAVER, 0, 0, "quendra"},
        {{"/p:1234"}, PARSE_RUN, RUN_PREVIEW, 1234, 0, "quendra"},
        {{"/p", "1234"}, PARSE_RUN, RUN_PREVIEW, 1234, 0, "quendra"},
        {{"-P:  1234"}, PARSE_RUN, RUN_PREVIEW, 1234, 0, "quendra"},
        {{"/p", "0x4D2"}, PARSE_RUN, RUN_PREVIEW, 1234, 0, "quendra"},
        {{"/p", "02322"}, PARSE_RUN, RUN_PREVIEW, 1234, 0, "quendra"},  // leading 0 is octal
        {{"/p"}, PARSE_RUN, RUN_PREVIEW, 0, 0, "quendra"},
        {{"/p", "--window"}, PARSE_RUN, RUN_WINDOW, 0, 0, "quendra"},  // "/p" takes no option as H
        {{"/c:5678"}, PARSE_RUN, RUN_CONFIGURE, 0, 5678, "quendra"},
        {{"/c", "5678"}, PARSE_RUN, RUN_CONFIGURE, 0, 5678, "quendra"},
        {{"/c"}, PARSE_RUN, RUN_CONFIGURE, 0, 0, "quendra"},
        {{"/c", "-x"}, PARSE_USAGE, RUN_CONFIGURE, 0, 0, "quendra"},  // -x is read next and fails
        {{"/p", "junk"}, PARSE_RUN, RUN_PREVIEW, 0, 0, "quendra"},    // no number reads as 0
        {{"--saver"}, PARSE_RUN, RUN_SAVER, 0, 0, "quendra"},
        {{"--window"}, PARSE_RUN, RUN_WINDOW, 0, 0, "quendra"},
        {{"--window-id", "0x3a00007"}, PARSE_RUN, RUN_FOREIGN_WINDOW, 0x3a00007, 0, "quendra"},
        {{"-window-id", ":42"}, PARSE_RUN, RUN_FOREIGN_WINDOW, 42, 0, "quendra"},
        {{"-root", "--window"}, PARSE_RUN, RUN_WINDOW, 0, 0, "quendra"},
        {{"--window", "-root"}, PARSE_RUN, RUN_FOREIGN_WINDOW, 0, 0, "quendra"},
        // XScreenSaver's usual line: the named window wins over --root.
        {{"--window-id", "0x3a00007", "-root"},
         PARSE_RUN,
         RUN_FOREIGN_WINDOW,
         0x3a00007,
         0,
         "quendra"},
        {{"--window", "--saver"}, PARSE_RUN, RUN_SAVER, 0, 0, "quendra"},  // later wins
        {{"--background"}, PARSE_RUN, RUN_BACKGROUND, 0, 0, "quendra"},
        {{"--background", "--saver"}, PARSE_RUN, RUN_SAVER, 0, 0, "quendra"},
        {{"--saver", "--background"}, PARSE_RUN, RUN_BACKGROUND, 0, 0, "quendra"},
        {{"--style", "solmeth", "--window"}, PARSE_RUN, RUN_WINDOW, 0, 0, "solmeth"},
        {{"--style", "solmeth"}, PARSE_RUN, RUN_CONFIGURE, 0, 0, "solmeth"},
        {{"--style", "--window"}, PARSE_RUN, RUN_CONFIGURE, 0, 0, "--window"},  // value taken as is
        // Not short forms: they go on to the long options and match nothing.
        {{"--s"}, PARSE_USAGE, RUN_CONFIGURE, 0, 0, "quendra"},
        {{"-sx"}, PARSE_USAGE, RUN_CONFIGURE, 0, 0, "quendra"},
        {{"/x"}, PARSE_USAGE, RUN_CONFIGURE, 0, 0, "quendra"},
        {{""}, PARSE_USAGE, RUN_CONFIGURE, 0, 0, "quendra"},
        {{"window"}, PARSE_USAGE, RUN_CONFIGURE, 0, 0, "quendra"},
        {{"--Window"}, PARSE_USAGE, RUN_CONFIGURE, 0, 0, "quendra"},
        // Acting at once: nothing after is read, nothing before counts.
        {{"/a"}, PARSE_EXIT_OK, RUN_CONFIGURE, 0, 0, "quendra"},
        {{"-A:", "--bogus"}, PARSE_EXIT_OK, RUN_CONFIGURE, 0, 0, "quendra"},
        {{"--bogus", "/a"}, PARSE_USAGE, RUN_CONFIGURE, 0, 0, "quendra"},
        {{"--version", "--bogus"}, PARSE_EXIT_OK, RUN_CONFIGURE, 0, 0, "quendra"},
        {{"-h"}, PARSE_EXIT_OK, RUN_CONFIGURE, 0, 0, "quendra"},
    };
    for (const ModeCase& c : cases) {
        // Each argument is bracketed, so an empty argument shows as [] in a failure message.
        std::string label;
        for (const std::string& a : c.args) label += "[" + a + "] ";
        Parsed p = parse(c.args);
        EXPECT_EQ(p.result, c.result) << label;
        // A row that expects usage or exit states only the result; its other fields are not
        // compared.
        if (c.result != PARSE_RUN) continue;
        EXPECT_EQ(p.options.mode, c.mode) << label;
        EXPECT_EQ(p.options.handle, c.handle) << label;
        EXPECT_EQ(p.options.config_parent, c.config_parent) << label;
        EXPECT_STREQ(p.options.style_key, c.style) << label;
    }
}

// Every option that takes a value, given last with nothing after it, is reported as unknown with
// that exact text, and nothing goes to the output stream.
TEST(Options, ValueOptionAtTheEndIsAnUnknownOption) {
    for (const char* option :
         {"--scale", "--style", "--window-id", "--seed", "--size", "--at", "--run-for", "--seconds",
          "--every", "--fps", "--snapshot", "--frames", "--probe"}) {
        // --window comes first so a mode is set and the trailing option is the only fault.
        Parsed p = parse({"--window", option});
        EXPECT_EQ(p.result, PARSE_USAGE) << option;
        EXPECT_EQ(p.err, std::string("Unknown option: ") + option + " (see --help)\n");
        EXPECT_EQ(p.out, "");
    }
}

// Lenient reading keeps the number a value starts with: " 1.5x" is 1.5, "0x10" is hex 16, "abc"
// reads as 0, "12.9" fps is cut to 12, and a negative --seconds is stored as given. No mode option
// appears, so mode stays RUN_CONFIGURE.
TEST(Options, NumbersAreReadLeniently) {
    Parsed p = parse({"--scale",  " 1.5x", "--seed",    "0x10",  "--size",       "640x480",
                      "--at",     "abc",   "--run-for", "2.5s",  "--seconds",    "-3",
                      "--every",  "0.5",   "--fps",     "12.9",  "--snapshot",   "a.bmp",
                      "--frames", "dir",   "--probe",   "p.txt", "--no-messages"});
    ASSERT_EQ(p.result, PARSE_RUN);
    const Options& o = p.options;
    EXPECT_EQ(o.scale, 1.5f);
    EXPECT_EQ(o.seed, 16u);
    EXPECT_EQ(o.seed_given, 1);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    EXPECT_EQ(o.at, 0.0);
    EXPECT_EQ(o.run_for, 2.5);
    EXPECT_EQ(o.seconds, -3.0);
    EXPECT_EQ(o.every, 0.5);
    EXPECT_EQ(o.fps, 12);
    EXPECT_STREQ(o.snapshot, "a.bmp");
    EXPECT_STREQ(o.frames_dir, "dir");
    EXPECT_STREQ(o.probe, "p.txt");
    EXPECT_EQ(o.messages, 0);
    EXPECT_EQ(o.mode, RUN_CONFIGURE);
}

// Regression: atoi and sscanf wrapped numbers too large for their field
// (--size 4294967936x480 became 640x480, --fps 4294967326 became 30) and a
// --window-id past the 29 bits of an X id was cut to another window's id.
TEST(Options, NumberThatDoesNotFitItsFieldIsAUsageError) {
    // Values past the range of their field; each must fail with the option and value in the
    // message.
    const std::vector<std::string> refused[] = {
        {"--size", "4294967936x480"},
        {"--size", "640x4294967776"},
        {"--size", "-2147483649x10"},
        {"--fps", "4294967326"},
        {"--fps", "-2147483649"},
        {"--seed", "18446744073709551616"},
        {"--scale", "1e39"},
        {"--scale", "-1e39"},
        {"--window-id", "0x100200001"},
        {"--window-id", "0x20000000"},  // 30 bits
        {"--window-id", "99999999999999999999"},
        {"/p", "18446744073709551616"},
        {"/c:0x1ffffffffffffffff"},
    };
    for (const auto& args : refused) {
        // For two arguments the message is, for example, "--fps 4294967326: number out of range";
        // the one-argument "/c:0x1ffffffffffffffff" row puts only that argument before the colon.
        std::string expected =
            args[0] + (args.size() > 1 ? " " + args[1] : std::string()) + ": number out of range\n";
        Parsed p = parse(args);
        EXPECT_EQ(p.result, PARSE_USAGE) << expected;
        EXPECT_EQ(p.err, expected);
    }
    // At the edge of each field, and still read leniently.
    struct Fits {
        // Expected fields after parsing; 0 width and height, fps 30, seed 0, handle 0 and scale 0
        // are the defaults for what a row does not set.
        std::vector<std::string> args;
        int32_t width, height, fps;
        uint64_t seed, handle;
        float scale;
    };
    // clang-format off
    const Fits fits[] = {
        // args                                           width       height     fps seed        handle      scale
        {{"--size", "2147483647x-2147483648"},            2147483647, INT32_MIN, 30, 0,          0,          0.0f},
        {{"--size", " +640x 480junk"},                    640,        480,       30, 0,          0,          0.0f},
        {{"--fps", "-2147483648", "--fps", "  45.9fps"},  0,          0,         45, 0,          0,          0.0f},
        {{"--seed", "18446744073709551615"},              0,          0,         30, UINT64_MAX, 0,          0.0f},
        {{"--seed", "-1"},                                0,          0,         30, UINT64_MAX, 0,          0.0f},
        {{"--seed", "1e99"},                              0,          0,         30, 1,          0,          0.0f},
        {{"--window-id", "0x1FFFFFFF"},                   0,          0,         30, 0,          0x1FFFFFFF, 0.0f},
        {{"--window-id", "junk"},                         0,          0,         30, 0,          0,          0.0f},
        {{"--scale", "3e38"},                             0,          0,         30, 0,          0,          3e38f},
        {{"--scale", "1e-50"},                            0,          0,         30, 0,          0,          0.0f},
    };
    // clang-format on
    for (const Fits& f : fits) {
        Parsed p = parse(f.args);
        SCOPED_TRACE(f.args[1]);
        // ASSERT stops the row here, so the field checks are never made on a refused parse.
        ASSERT_EQ(p.result, PARSE_RUN) << p.err;
        EXPECT_EQ(p.options.width, f.width);
        EXPECT_EQ(p.options.height, f.height);
        EXPECT_EQ(p.options.fps, f.fps);
        EXPECT_EQ(p.options.seed, f.seed);
        EXPECT_EQ(p.options.handle, f.handle);
        EXPECT_EQ(p.options.scale, f.scale);
    }
}

// --size sets only the parts its pattern reads: "640" sets width and leaves height as it was (0,
// or 600 from an earlier --size), and "x99" reads no width, so neither field changes.
TEST(Options, SizeKeepsWhatThePatternDoesNotRead) {
    EXPECT_EQ(parse({"--size", "640"}).options.height, 0);
    EXPECT_EQ(parse({"--size", "640"}).options.width, 640);
    Parsed p = parse({"--size", "800x600", "--size", "1024"});
    EXPECT_EQ(p.options.width, 1024);
    EXPECT_EQ(p.options.height, 600);
    p = parse({"--size", "x99"});
    EXPECT_EQ(p.options.width, 0);
    EXPECT_EQ(p.options.height, 0);
}

// Defaults seen after a run-mode option: messages on, scale 0, at 4 s, seconds 10, a record every
// 0.25 s, 30 fps and no output paths.
TEST(Options, DefaultsWithArguments) {
    Parsed p = parse({"--window"});
    const Options& o = p.options;
    EXPECT_EQ(o.messages, 1);
    EXPECT_EQ(o.scale, 0.0f);
    EXPECT_EQ(o.seed_given, 0);
    EXPECT_EQ(o.at, 4.0);
    EXPECT_EQ(o.run_for, 0.0);
    EXPECT_EQ(o.seconds, 10.0);
    EXPECT_EQ(o.every, 0.25);
    EXPECT_EQ(o.fps, 30);
    EXPECT_EQ(o.snapshot, nullptr);
    EXPECT_EQ(o.frames_dir, nullptr);
    EXPECT_EQ(o.probe, nullptr);
}

// The help and version texts are compared byte for byte, so any change to their wording or spacing
// must be made here too.
TEST(Options, HelpAndVersionTextsExactly) {
    EXPECT_EQ(parse({"--version"}).out, "Mirovel 1.0.0.0\n");
    const std::string help =
        "Mirovel 1.0.0.0\n"
        "  --saver            full screen on every monitor; any key, click or mouse move ends it "
        "(default)\n"
        "  --window           in a window\n"
        "  --window-id ID     draw into an existing X window (XScreenSaver sets "
        "XSCREENSAVER_WINDOW)\n"
        "  --root             draw into XSCREENSAVER_WINDOW, else the root window\n"
        "  --background       a live wallpaper on every monitor, no input (Wayland: the "
        "background\n"
        "                     layer; X11: the root window); runs until it is killed\n"
        "  --style NAME       quendra, solmeth or varrow\n"
        "  --no-messages      plain rain, without the hidden verses\n";
    EXPECT_EQ(parse({"--help"}).out, help);
    EXPECT_EQ(parse({"-h"}).out, help);
}

// Regression: --root alone showed the about text, so the conventional
// XScreenSaver entry "Mirovel-Quendra --root" left the daemon's window black.
TEST(Options, RootDrawsIntoAForeignWindowFoundAtStartUp) {
    // --root alone chooses the foreign-window mode with the root flag set and handle 0, while
    // --saver leaves the flag at 0.
    EXPECT_EQ(parse({"--root"}).options.mode, RUN_FOREIGN_WINDOW);
    EXPECT_EQ(parse({"--root"}).options.root, 1);
    EXPECT_EQ(parse({"--root"}).options.handle, 0u);
    EXPECT_EQ(parse({"--saver"}).options.root, 0);
}

// A handle read as the program reads it; every one of these fits.
static uint64_t handle_of(const char* text) {
    // The handle starts at 7, so a row expecting 0 proves the reader wrote it rather than leaving
    // it untouched.
    uint64_t handle = 7;
    EXPECT_EQ(options_read_handle(text, &handle), 1) << text;
    return handle;
}

// Leading spaces and colons are skipped, and the base comes from the prefix (0x hex, 0 octal);
// text with no digits reads as 0 and still succeeds, and UINT64_MAX fits.
TEST(Options, HandleParsing) {
    EXPECT_EQ(handle_of(": :  0x10"), 16u);
    EXPECT_EQ(handle_of("010"), 8u);
    EXPECT_EQ(handle_of("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(handle_of("hwnd"), 0u);
    EXPECT_EQ(handle_of(""), 0u);
    EXPECT_EQ(handle_of(" :18446744073709551615"), UINT64_MAX);
    uint64_t handle = 7;
    // 0x1 followed by sixteen zeros is 2 to the 64th, one past the largest uint64_t, so the reader
    // returns 0 and leaves the handle at 7.
    EXPECT_EQ(options_read_handle("0x10000000000000000", &handle), 0);
    EXPECT_EQ(handle, 7u);
}

}  // namespace
