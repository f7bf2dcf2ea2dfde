/*
 * Runs built programs and tools as child processes, capturing stdout and stderr under a deadline,
 * and supplies small file and folder helpers plus the suite setup that loads the shipped fonts
 * once. run_program forks and puts the child in its own process group. It then polls both pipes
 * until both close or the deadline passes, and at the deadline it kills the whole group.
 */
#include "test_support.h"

#include <SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

std::string bin_path(const std::string& name) {
    return std::string(MIROVEL_BIN_DIR) + "/" + name;
}

static double now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

ProgramResult run_program(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          double timeout_s) {
    ProgramResult result{-1, "", ""};
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
    // A name without a slash is looked up in the build folder, so "mirovel-wl-pointer" becomes
    // MIROVEL_BIN_DIR/mirovel-wl-pointer, while "/usr/bin/swaymsg" is used as given.
    std::string program = args[0].find('/') == std::string::npos ? bin_path(args[0]) : args[0];
    pid_t pid = fork();
    if (pid == 0) {
        // A group of its own, so kill(-pid) also reaches the child's own children.
        setpgid(0, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        // The entries are added on top of the inherited environment; strdup is used because putenv
        // keeps the pointer it is given.
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (size_t i = 1; i < args.size(); i++) argv.push_back(const_cast<char*>(args[i].c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv failed.
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    double deadline = now_seconds() + timeout_s;
    bool out_open = true, err_open = true, killed = false;
    char buffer[4096];
    while (out_open || err_open) {
        pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                         {err_open ? err_pipe[0] : -1, POLLIN, 0}};
        // The deadline is checked on every pass; a killed child reports exit code -1 even if it
        // exited meanwhile.
        int left_ms = (int)((deadline - now_seconds()) * 1000);
        if (left_ms <= 0) {
            kill(-pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, left_ms) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; i++) {
            // POLLHUP also leads to a read, so a closed pipe reads 0 and is marked closed; poll
            // ignores entries whose descriptor is -1.
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                (i == 0 ? out_open : err_open) = false;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, (size_t)n);
            }
        }
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal also keeps the exit code -1.
    if (!killed && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Uses TMPDIR when it is set and non-empty, otherwise /tmp; gives "" when mkdtemp fails.
std::string make_temp_dir(const std::string& tag) {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base && *base ? base : "/tmp") + "/mirovel-" + tag + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    char* made = mkdtemp(buffer.data());
    return made ? std::string(made) : std::string();
}

bool path_exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

FontSet* ShippedFontsTest::fonts = nullptr;

// SDL starts with no subsystems; a failure to load the fonts ends the suite setup with the message
// fonts_load wrote.
void ShippedFontsTest::SetUpTestSuite() {
    ASSERT_EQ(SDL_Init(0), 0);
    char message[1024];
    fonts = fonts_load(MIROVEL_FONTS_DIR, message, sizeof message);
    ASSERT_NE(fonts, nullptr) << message;
}

void ShippedFontsTest::TearDownTestSuite() {
    if (fonts) fonts_free(fonts);
    fonts = nullptr;
    SDL_Quit();
}
