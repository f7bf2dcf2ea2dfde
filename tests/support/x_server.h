// Window tests on a real X server: a fixture that starts its own Xvfb per
// test (the display number comes from -displayfd, so tests running side by
// side never share a server) and stops it at the end, child processes with
// their output in files, and the parsed --run-for report.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

double now_seconds();

// ---- processes -----------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    std::string out_path, err_path;
};

// Starts `args` (args[0] a program in the build folder, or a path) in its own
// process group with stdout and stderr in files under `dir`.
Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& dir, int stdin_fd = -1, int stdout_fd = -1);
// The exit code, or -1 when the child was still running after `timeout`
// seconds (it is then killed).
int wait_child(Child* child, double timeout);

// The share of one core (1.0 = all of one) that process `pid` uses, user and
// system time of all its threads, over the next `seconds` of wall time.
double core_share(pid_t pid, double seconds);

struct Report;

// A display server of the test's own (Xvfb, a compositor) with a folder of
// its own, and the programs run against it.
class DisplayServerFixture : public ::testing::Test {
   protected:
    // Stops the server (SIGTERM to its process group, SIGKILL after 10 s)
    // and removes the folder.
    void TearDown() override;
    // Ends the server at once (SIGKILL), as a crash would.
    void kill_server();
    // A shell command against this server; its exit code, and its output
    // without the final line end. A failing command's stderr goes to the
    // test log.
    int sh(const std::string& command, std::string* out = nullptr);
    Child start_program(const std::vector<std::string>& args,
                        const std::vector<std::string>& extra_env = {});
    // Waits up to `timeout` s for the program's end and parses its --run-for
    // report; `parsed` is false unless it exited with 0 and the report is
    // in form (both are also test failures), `err` holds its stderr.
    Report finished(Child* child, double timeout = 60);
    // The 8-bit R, G, B bytes of a picture file, through ImageMagick.
    std::string file_rgb(const std::string& path);

    pid_t server_pid_ = -1;
    std::string dir_;
    std::vector<std::string> env_;  // how programs reach the server
};

// ---- the X server --------------------------------------------------------------

class XServerFixture : public DisplayServerFixture {
   protected:
    // `extra`: screens in Xvfb's "-screen N WxHxD" form and other options.
    // -noreset: without it the server resets (and centres the pointer)
    // whenever its last client leaves, e.g. between two xdotool calls.
    bool start_server(const std::vector<std::string>& extra);
    // Waits for the first frame the program presents at X,Y on the root.
    bool wait_drawn(int x, int y);
    // The 8-bit R, G, B bytes of a window ("root" or an id) on this server,
    // through ImageMagick; its picture is kept as `keep_as`.
    std::string window_rgb(const std::string& window, const std::string& keep_as);

    std::string display_;
};

// ---- the report ------------------------------------------------------------------

struct Report {
    bool parsed = false;
    std::string err;  // all the program wrote on stderr
    std::vector<std::string> window_lines;
    long frames = 0;
    double seconds = 0;
    int windows = 0;
    int width = 0, height = 0;
    std::string renderer;  // SDL's name, e.g. "opengl" or "software"
    std::string path;      // "cpu" or "gpu"
    bool wayland = false;  // drawn through the program's own Wayland host
};

// Parses the --run-for report; `parsed` is false unless every line is exactly
// in its form.
Report parse_report(const std::string& err);
