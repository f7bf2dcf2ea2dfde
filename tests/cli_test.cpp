// The programs as a user starts them: exit codes, messages and the start-up
// order (usage errors and the about box never start the screen or the fonts).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

// No display: anything that reaches SDL's video start-up fails with exit 1,
// which tells usage errors (2) and the about box (0) apart from a real start.
const std::vector<std::string> NO_DISPLAY = {
    "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=none"};

struct CliCase {
    const char* program;
    std::vector<std::string> args;
    int exit_code;
    const char* out_contains;  // "" = must be empty
    const char* err_equals;    // exact standard error
};

TEST(Cli, ExitCodesAndMessages) {
    const CliCase cases[] = {
        {"Mirovel-Quendra", {"--version"}, 0, "Mirovel 1.0.0.0\n", ""},
        {"Mirovel-Varrow", {"--help", "--bogus"}, 0, "  --no-messages ", ""},
        {"Mirovel-Quendra", {"/a"}, 0, "", ""},
        {"Mirovel-Quendra", {"/A:", "--saver"}, 0, "", ""},
        {"Mirovel-Quendra", {"--bogus"}, 2, "", "Unknown option: --bogus (see --help)\n"},
        {"Mirovel-Quendra",
         {"--saver", "--scale"},
         2,
         "",
         "Unknown option: --scale (see --help)\n"},
        {"Mirovel-Quendra", {"/c", "-x"}, 2, "", "Unknown option: -x (see --help)\n"},
        {"Mirovel-Quendra",
         {"--style", "Quendra", "--window"},
         2,
         "",
         "Mirovel: Unknown style \"Quendra\". Use quendra, solmeth or varrow.\n"},
        {"Mirovel-Solmeth",
         {"--style", "--window"},
         2,
         "",
         "Mirovel: Unknown style \"--window\". Use quendra, solmeth or varrow.\n"},
        {"Mirovel-Quendra", {"--saver", "--snapshot", "x.bmp"}, 2, "", "--size WxH is needed\n"},
        {"Mirovel-Quendra",
         {"--window", "--probe", "p.txt", "--size", "640"},
         2,
         "",
         "--size WxH is needed\n"},
        {"Mirovel-Quendra",
         {"--window", "--frames", "d", "--size", "0x480"},
         2,
         "",
         "--size WxH is needed\n"},
        // Sizes and scales whose grids would not fit in memory are refused.
        {"Mirovel-Quendra",
         {"--saver", "--snapshot", "x.bmp", "--size", "8193x100"},
         2,
         "",
         "--size WxH must be at most 8192x8192\n"},
        {"Mirovel-Quendra",
         {"--saver", "--probe", "p.txt", "--size", "64x48", "--scale", "0.01"},
         2,
         "",
         "--scale must be between 0.1 and 8 (or 0 for automatic)\n"},
        {"Mirovel-Quendra",
         {"--window", "--scale", "9"},
         2,
         "",
         "--scale must be between 0.1 and 8 (or 0 for automatic)\n"},
        // Limits on times and counts hold in every mode: refused before the
        // screen opens, whether the value is used or not.
        {"Mirovel-Quendra",
         {"--window", "--run-for", "1e300"},
         2,
         "",
         "--run-for must be finite and at most 1000000 seconds\n"},
        {"Mirovel-Quendra",
         {"--saver", "--run-for", "nan"},
         2,
         "",
         "--run-for must be finite and at most 1000000 seconds\n"},
        {"Mirovel-Quendra", {"--window", "--fps", "5000"}, 2, "", "--fps must be at most 1000\n"},
        {"Mirovel-Quendra",
         {"--window", "--at", "-inf"},
         2,
         "",
         "--at must be finite and at most 1000000 seconds\n"},
        // Numbers too large for their field, named with their option.
        {"Mirovel-Quendra",
         {"--saver", "--snapshot", "x.bmp", "--size", "4294967936x480"},
         2,
         "",
         "--size 4294967936x480: number out of range\n"},
        {"Mirovel-Varrow",
         {"--window-id", "0x100200001"},
         2,
         "",
         "--window-id 0x100200001: number out of range\n"},
        // Offscreen options without a mode: the about box, nothing written.
        {"Mirovel-Quendra",
         {"--snapshot", "never.bmp", "--size", "64x48"},
         0,
         "Mirovel: Quendra\n",
         ""},
    };
    for (const CliCase& c : cases) {
        std::vector<std::string> argv = {c.program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProgramResult r = run_program(argv, NO_DISPLAY);
        std::string label = std::string(c.program) + " " + (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(r.exit_code, c.exit_code) << label << "\n" << r.err;
        if (c.out_contains[0]) {
            EXPECT_NE(r.out.find(c.out_contains), std::string::npos) << label << "\n" << r.out;
        } else {
            EXPECT_EQ(r.out, "") << label;
        }
        EXPECT_EQ(r.err, c.err_equals) << label;
    }
    EXPECT_NE(access("never.bmp", F_OK), 0);
}

TEST(Cli, AboutBoxOfEachProgramsDefaultStyle) {
    struct {
        const char* program;
        std::vector<std::string> args;
        const char* caption;
    } cases[] = {
        {"Mirovel-Quendra", {}, "Mirovel: Quendra"},
        {"Mirovel-Solmeth", {}, "Mirovel: Solmeth"},
        {"Mirovel-Varrow", {}, "Mirovel: Varrow"},
        {"Mirovel-Quendra", {"--style", "solmeth"}, "Mirovel: Solmeth"},
        {"Mirovel-Varrow", {"/c:5678"}, "Mirovel: Varrow"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {c.program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProgramResult r = run_program(argv, NO_DISPLAY);
        EXPECT_EQ(r.exit_code, 0) << c.program;
        EXPECT_EQ(r.err, "");
        const std::string caption = std::string(c.caption) + "\n";
        EXPECT_EQ(r.out.compare(0, caption.size(), caption), 0) << r.out;
        EXPECT_NE(r.out.find(std::string(c.caption) + "\nVersion 1.0.0.0\n\nHebrew letters fall"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Open the list of the hidden verses now?\n\nhttps://"),
                  std::string::npos);
        // The build puts the verse list beside the programs.
        EXPECT_NE(r.out.find(std::string(MIROVEL_BIN_DIR) + "/HIDDEN_MESSAGES.txt"),
                  std::string::npos)
            << r.out;
    }
}

TEST(Cli, ScreenThatCannotOpenIsARunTimeFailure) {
    ProgramResult r =
        run_program({"Mirovel-Quendra", "--window"},
                    {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=no-such-driver"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("Mirovel: The screen could not be opened: ", 0), 0u) << r.err;
}

TEST(Cli, ProgramWithoutItsFontsSaysSo) {
    // A copy of the program in a folder of its own has no fonts beside it and
    // none in ../share/mirovel/fonts.
    std::string dir = make_temp_dir("nofonts");
    ASSERT_FALSE(dir.empty());
    std::string copy = dir + "/bin/Mirovel-Quendra";
    mkdir((dir + "/bin").c_str(), 0755);
    write_file(copy, read_file(bin_path("Mirovel-Quendra")));
    chmod(copy.c_str(), 0755);
    ProgramResult r =
        run_program({copy, "--saver", "--snapshot", dir + "/x.bmp", "--size", "32x32"},
                    {"MIROVEL_FONTS=" + dir + "/missing"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "Mirovel: The letter fonts were not found. They belong in the \"fonts\" folder "
              "beside the program (or in the installed Mirovel folder). Please reinstall "
              "Mirovel.\n");
    EXPECT_NE(access((dir + "/x.bmp").c_str(), F_OK), 0);
    unlink(copy.c_str());
    rmdir((dir + "/bin").c_str());
    rmdir(dir.c_str());
}

}  // namespace
