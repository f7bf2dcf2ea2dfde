// Helpers shared by the tests: running a built program as a child process
// with a time limit, and small file utilities.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/fonts.h"

struct ProgramResult {
    int exit_code;  // -1 when it was killed (time limit) or could not start
    std::string out;
    std::string err;
};

// Runs `args` (args[0] is a program name in the build folder, or a path)
// with extra "NAME=value" environment entries; kills it after timeout_s.
ProgramResult run_program(const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}, double timeout_s = 60.0);
// Path of a built program, e.g. bin_path("Mirovel-Quendra").
std::string bin_path(const std::string& name);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// A new empty folder under the system's temporary folder.
std::string make_temp_dir(const std::string& tag);
// A temporary folder removed with everything in it when the value goes,
// also when an assertion returns early; `path` is empty if none was made.
struct TempDir {
    std::string path;
    explicit TempDir(const std::string& tag = "test") : path(make_temp_dir(tag)) {}
    ~TempDir() {
        if (!path.empty()) run_program({"/bin/rm", "-rf", path});
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};
// 1 when `path` names anything (a file, a folder, ...).
bool path_exists(const std::string& path);

// A fixture whose suite starts SDL with no subsystems and loads the shipped
// fonts (data/fonts) once, for tests that draw with real renderers.
class ShippedFontsTest : public ::testing::Test {
   protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static FontSet* fonts;
};
