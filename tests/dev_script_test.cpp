// A new user's first command, `bash tools/dev.sh show`, run on a copy of the
// source tree without a display: it must build just the three programs and
// their fonts (not the tests), write the picture, and say little doing it.
// The packages it needs are installed already wherever the tests run, so
// apt is not reached here. The time limit stays under CTest's 300 s so that
// a slow build still reports what it printed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "test_support.h"

namespace {

// Regression: show built the whole test suite first (minutes on a fresh
// machine) and let cmake print a line for every file it compiled.
TEST(DevScript, ShowBuildsOnlyTheProgramsAndSaysLittle) {
    const TempDir folder("dev-show");
    const std::string& copy = folder.path;
    ASSERT_FALSE(copy.empty());
    ProgramResult copied = run_program(
        {"/bin/sh", "-c",
         "tar -C \"$0\" --exclude=./.git --exclude='./build*' --exclude=./out -cf - . | "
         "tar -C \"$1\" -xf -",
         MIROVEL_SOURCE_DIR, copy});
    ASSERT_EQ(copied.exit_code, 0) << copied.err;

    ProgramResult r = run_program({"/bin/bash", copy + "/tools/dev.sh", "show"},
                                  {"DISPLAY=", "WAYLAND_DISPLAY="}, 280);
    const std::string output = r.out + r.err;
    EXPECT_EQ(r.exit_code, 0) << output;
    // A screenful at most.
    EXPECT_LE(std::count(output.begin(), output.end(), '\n'), 24) << output;
    EXPECT_NE(r.out.find("wrote a picture of the saver to " + copy + "/out/mirovel.bmp"),
              std::string::npos)
        << output;
    EXPECT_EQ(read_file(copy + "/out/mirovel.bmp").substr(0, 2), "BM");
    for (const char* program : {"Mirovel-Quendra", "Mirovel-Solmeth", "Mirovel-Varrow"}) {
        EXPECT_TRUE(path_exists(copy + "/build/" + program)) << program;
    }
    EXPECT_TRUE(path_exists(copy + "/build/fonts/Heebo.ttf"));
    EXPECT_FALSE(path_exists(copy + "/build/tests/options_test")) << "the tests were built too";
    EXPECT_TRUE(path_exists(copy + "/out/dev-build.log"));
}

}  // namespace
