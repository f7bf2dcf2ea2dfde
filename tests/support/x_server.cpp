// Window tests on a real X server: Xvfb per test, child processes, the
// --run-for report.
#include "x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <regex>

#include "test_support.h"

// Window tests that start SDL's video in the test process: in a sanitizer
// build the allocation that SDL's D-Bus connection leaves in libdbus would
// fail the test at exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

double now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// ---- processes -----------------------------------------------------------------

Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& dir, int stdin_fd, int stdout_fd) {
    Child child;
    static int serial = 0;
    serial++;
    child.out_path = dir + "/out-" + std::to_string(serial);
    child.err_path = dir + "/err-" + std::to_string(serial);
    std::string program = args[0].find('/') == std::string::npos ? bin_path(args[0]) : args[0];
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (stdin_fd >= 0) dup2(stdin_fd, 0);
        if (stdout_fd >= 0) {
            dup2(stdout_fd, 1);
        } else if (!freopen(child.out_path.c_str(), "w", stdout)) {
            _exit(126);
        }
        if (!freopen(child.err_path.c_str(), "w", stderr)) _exit(126);
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (size_t i = 1; i < args.size(); i++) argv.push_back(const_cast<char*>(args[i].c_str()));
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    child.pid = pid;
    return child;
}

int wait_child(Child* child, double timeout) {
    double deadline = now_seconds() + timeout;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(child->pid, &status, WNOHANG);
        if (done == child->pid) {
            child->pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (now_seconds() > deadline) {
            kill(-child->pid, SIGKILL);
            waitpid(child->pid, &status, 0);
            child->pid = -1;
            return -1;
        }
        usleep(10000);
    }
}

namespace {

// CPU seconds (user and system) the process has used so far, or -1.
double cpu_seconds(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close_paren = stat.rfind(')');  // the name may hold spaces
    if (close_paren == std::string::npos) return -1;
    unsigned long user = 0, system = 0;
    // Fields 14 and 15 (utime, stime), counted from the state, field 3.
    if (sscanf(stat.c_str() + close_paren + 1,
               " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
        return -1;
    return (double)(user + system) / (double)sysconf(_SC_CLK_TCK);
}

}  // namespace

double core_share(pid_t pid, double seconds) {
    double before = cpu_seconds(pid), started = now_seconds();
    usleep((useconds_t)(seconds * 1e6));
    return (cpu_seconds(pid) - before) / (now_seconds() - started);
}

// ---- the display server ---------------------------------------------------------

void DisplayServerFixture::TearDown() {
    if (server_pid_ > 0) {
        kill(-server_pid_, SIGTERM);
        Child server;
        server.pid = server_pid_;
        wait_child(&server, 10);
        server_pid_ = -1;
    }
    if (!dir_.empty()) {
        run_program({"/bin/rm", "-rf", dir_});
        dir_.clear();
    }
}

void DisplayServerFixture::kill_server() {
    if (server_pid_ <= 0) return;
    kill(-server_pid_, SIGKILL);
    waitpid(server_pid_, nullptr, 0);
    server_pid_ = -1;
}

int DisplayServerFixture::sh(const std::string& command, std::string* out) {
    ProgramResult r = run_program({"/bin/sh", "-c", command}, env_, 90);
    if (r.exit_code != 0)
        fprintf(stderr, "%s: exit %d: %s\n", command.c_str(), r.exit_code, r.err.c_str());
    if (out) {
        *out = r.out;
        while (!out->empty() && out->back() == '\n') out->pop_back();
    }
    return r.exit_code;
}

Child DisplayServerFixture::start_program(const std::vector<std::string>& args,
                                          const std::vector<std::string>& extra_env) {
    std::vector<std::string> env = env_;
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return spawn(args, env, dir_);
}

Report DisplayServerFixture::finished(Child* child, double timeout) {
    const int code = wait_child(child, timeout);
    Report report = parse_report(read_file(child->err_path));
    EXPECT_EQ(code, 0) << report.err;
    EXPECT_TRUE(report.parsed) << report.err;
    if (code != 0) report.parsed = false;
    return report;
}

std::string DisplayServerFixture::file_rgb(const std::string& path) {
    std::string out = dir_ + "/file.rgb";
    EXPECT_EQ(sh("convert '" + path + "' -depth 8 rgb:" + out), 0);
    return read_file(out);
}

// ---- the X server --------------------------------------------------------------

bool XServerFixture::start_server(const std::vector<std::string>& extra) {
    dir_ = make_temp_dir("screen");
    std::string runtime = dir_ + "/runtime";
    mkdir(runtime.c_str(), 0700);
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                     "-br",           "-nolisten",  "tcp",
                                     "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        close(fds[0]);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    server_pid_ = pid;
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    double deadline = now_seconds() + 20;
    while (now_seconds() < deadline && poll(&p, 1, 200) >= 0) {
        char c;
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    // In a sanitizer build, leak checking stays off for programs that
    // open windows: SDL's D-Bus connection (libdbus, loaded and unloaded
    // by SDL) leaves about 1 KB that no suppression can name once the
    // library is gone. Memory errors are still caught; the offscreen
    // tests check the scene's own releases with leak checking on. An empty
    // WAYLAND_DISPLAY keeps a run started from a Wayland session on this X
    // server: with it set, the program would be a Wayland client.
    env_ = {"DISPLAY=" + display_, "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" + runtime,
            "ASAN_OPTIONS=detect_leaks=0"};
    return true;
}

bool XServerFixture::wait_drawn(int x, int y) {
    return sh(bin_path("mirovel-x11-helper") + " wait-drawn " + std::to_string(x) + " " +
              std::to_string(y) + " 60") == 0;
}

std::string XServerFixture::window_rgb(const std::string& window, const std::string& keep_as) {
    EXPECT_EQ(sh("import -window " + window + " " + keep_as), 0);
    return file_rgb(keep_as);
}

// ---- the report ------------------------------------------------------------------

Report parse_report(const std::string& err) {
    Report report;
    report.err = err;
    // X11: the display and place; Wayland: the output and the scales, then
    // the window's own counts.
    static const std::regex window_line(
        "window \\d+ on display -?\\d+ at -?\\d+,-?\\d+ size \\d+x\\d+|"
        "window \\d+ on output .+ size \\d+x\\d+, buffer scale \\d+( \\(fractional\\))?, "
        "style scale \\d+\\.\\d\\d\\b.*");
    static const std::regex frames_line(
        "(\\d+) frames in (\\d+\\.\\d\\d) s = \\d+\\.\\d frames per second \\((\\d+) "
        "window\\(s\\) (\\d+)x(\\d+), renderer ([a-z0-9_]+) \\((cpu|gpu) path(, wayland)?\\)\\)");
    size_t at = 0;
    std::vector<std::string> lines;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        if (end == std::string::npos) return report;  // every line ends with a line end
        lines.push_back(err.substr(at, end - at));
        at = end + 1;
    }
    size_t i = 0;
    // Other X screens' processes, when still running at the end.
    static const std::regex screen_line("screen \\d+ drawn by process \\d+");
    while (i < lines.size() && std::regex_match(lines[i], screen_line)) i++;
    while (i < lines.size() && std::regex_match(lines[i], window_line)) {
        report.window_lines.push_back(lines[i++]);
    }
    if (report.window_lines.empty() || i + 2 != lines.size()) return report;
    if (lines[i] != "keyboard focus: yes" && lines[i] != "keyboard focus: no") return report;
    std::smatch m;
    if (!std::regex_match(lines[i + 1], m, frames_line)) return report;
    report.frames = atol(m[1].str().c_str());
    report.seconds = atof(m[2].str().c_str());
    report.windows = atoi(m[3].str().c_str());
    report.width = atoi(m[4].str().c_str());
    report.height = atoi(m[5].str().c_str());
    report.renderer = m[6].str();
    report.path = m[7].str();
    report.wayland = m[8].matched;
    report.parsed = report.windows == (int)report.window_lines.size();
    return report;
}
