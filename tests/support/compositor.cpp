// Tests on a real Wayland compositor: headless sway or weston per test.
#include "compositor.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

namespace {

// The account the compositors run under when the tests run as root; start_compositor looks it up
// and creates it if absent.
const char* const COMPOSITOR_USER = "mirovel-wayland";

// The sway configuration of every test: no Xwayland (the programs must be
// Wayland clients), no borders or gaps that would shift a window, and no
// focus that follows the virtual mouse around.
const char* const SWAY_CONFIG =
    "xwayland disable\n"
    "default_border none\n"
    "default_floating_border none\n"
    "focus_follows_mouse no\n"
    "seat * hide_cursor 100\n";

// What sway shows where no surface is: one grey, and the cursor on it.
const uint8_t BARE_GREY = 63;

// The name of the first entry of `dir` that starts with `prefix` and does
// not end with `not_suffix`, or "".
std::string find_entry(const std::string& dir, const std::string& prefix,
                       const std::string& not_suffix) {
    // Entries come in readdir order, so with several matches any one may be returned. A folder
    // that cannot be opened gives "", the same as no match. Example: with prefix "wayland-" and
    // not_suffix ".lock", "wayland-1.lock" is skipped and "wayland-1" is returned.
    std::string found;
    DIR* d = opendir(dir.c_str());
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // rfind from position 0 only tests whether name starts with prefix.
        if (name.rfind(prefix, 0) != 0) continue;
        if (name.size() >= not_suffix.size() &&
            name.compare(name.size() - not_suffix.size(), not_suffix.size(), not_suffix) == 0)
            continue;
        found = name;
        break;
    }
    closedir(d);
    return found;
}

// Wraps the text in single quotes and turns each quote inside it into '\'' (close, escaped quote,
// reopen), so sh takes it as one word with no expansion: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

// ---- pictures ----------------------------------------------------------------------

bool picture_from_ppm(const std::string& bytes, Picture* picture) {
    // "P6" width height maxval, each followed by one white space.
    int width = 0, height = 0, maxval = 0, used = 0;
    // %n records how many characters the header used up to the end of maxval and is not counted
    // among the 3 conversions. Only maxval 255, one byte per channel, is accepted.
    if (sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &used) != 3 ||
        maxval != 255 || width <= 0 || height <= 0)
        return false;
    // Exactly one white-space byte follows maxval; the pixel bytes start right after it.
    size_t start = (size_t)used + 1;
    size_t size = (size_t)width * height * 3;
    // The length must match exactly, so both trailing bytes and a short file are rejected.
    // Example: "P6 2 1 255\n" gives used 10, start 11 and 6 pixel bytes, so 17 bytes in all.
    if (bytes.size() != start + size) return false;
    picture->width = width;
    picture->height = height;
    picture->rgb = bytes.substr(start);
    return true;
}

double picture_share_of(const Picture& picture, uint8_t r, uint8_t g, uint8_t b) {
    long same = 0, pixels = (long)picture.rgb.size() / 3;
    const unsigned char* p = (const unsigned char*)picture.rgb.data();
    for (long i = 0; i < pixels; i++) {
        same += p[3 * i] == r && p[3 * i + 1] == g && p[3 * i + 2] == b;
    }
    // An empty picture counts as entirely this colour, so wait_drawn never takes it as covered.
    return pixels ? (double)same / (double)pixels : 1.0;
}

// ---- the compositor ----------------------------------------------------------------

void CompositorFixture::SetUp() {
    // The whole test is skipped when sway is not executable at this fixed path.
    if (access("/usr/bin/sway", X_OK) != 0) {
        GTEST_SKIP() << "sway is not installed: no compositor to run the Wayland tests on "
                        "(bash tools/dev.sh test installs it)";
    }
    // The programs must find no X server: with one they would be X clients.
    unsetenv("DISPLAY");
}

// Makes the folder once per fixture and keeps it on later calls; the 0755 mode lets the
// compositor's user read it.
void CompositorFixture::make_dir() {
    if (!dir_.empty()) return;
    // Readable by the compositor's user, who needs its configuration.
    dir_ = make_temp_dir("wayland");
    chmod(dir_.c_str(), 0755);
}

// Under root the command is prefixed with setpriv to switch to the compositor's user. env -i then
// gives the compositor only PATH, HOME and XDG_RUNTIME_DIR, and takes leading NAME=value words of
// the command as further variables. Readiness is polled every 50 ms for up to 20 s.
bool CompositorFixture::start_compositor(const std::vector<std::string>& command, bool sway) {
    // For sway, command[0] is an environment assignment, so the failure message uses a fixed name.
    const std::string name = sway ? "sway" : command[0];
    make_dir();
    runtime_ = dir_ + "/runtime";
    // Private to its owner; under root it is handed to the compositor's user just below so that it
    // can create its socket there.
    mkdir(runtime_.c_str(), 0700);
    std::vector<std::string> args;
    if (getuid() == 0) {
        if (!getpwnam(COMPOSITOR_USER)) {
            run_program({"/usr/sbin/useradd", "-M", "-d", "/nonexistent", "-s", "/usr/sbin/nologin",
                         COMPOSITOR_USER});
        }
        const passwd* user = getpwnam(COMPOSITOR_USER);
        if (!user) {
            ADD_FAILURE() << "could not make the user " << COMPOSITOR_USER;
            return false;
        }
        if (chown(runtime_.c_str(), user->pw_uid, user->pw_gid) != 0) return false;
        args = {"/usr/bin/setpriv", std::string("--reuid=") + COMPOSITOR_USER,
                std::string("--regid=") + COMPOSITOR_USER, "--init-groups"};
    }
    args.insert(args.end(), {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "HOME=" + dir_,
                             "XDG_RUNTIME_DIR=" + runtime_});
    args.insert(args.end(), command.begin(), command.end());
    Child child = spawn(args, {}, dir_);
    log_ = child.err_path;
    server_pid_ = child.pid;
    // The compositor is up once its socket is there (and, for sway, its
    // IPC answers with an output).
    double deadline = now_seconds() + 20;
    std::string socket;
    while (now_seconds() < deadline) {
        socket = find_entry(runtime_, "wayland-", ".lock");
        // For weston no IPC socket is awaited: the non-empty "-" lets the check below pass on the
        // Wayland socket alone.
        std::string ipc = sway ? find_entry(runtime_, "sway-ipc.", "~") : "-";
        if (!socket.empty() && !ipc.empty()) {
            // env_ is the environment later clients get; leak detection is turned off for them.
            env_ = {"WAYLAND_DISPLAY=" + socket, "XDG_RUNTIME_DIR=" + runtime_,
                    "ASAN_OPTIONS=detect_leaks=0"};
            if (sway) env_.push_back("SWAYSOCK=" + runtime_ + "/" + ipc);
            if (!sway) return true;
            ProgramResult outputs =
                run_program({"/usr/bin/swaymsg", "-t", "get_outputs", "-r"}, env_, 10);
            // Sway counts as ready only once swaymsg answers and lists HEADLESS-1, the output the
            // configuration sizes.
            if (outputs.exit_code == 0 && outputs.out.find("HEADLESS-1") != std::string::npos)
                return true;
        }
        // The compositor has exited and been reaped here, so its pid is cleared and waiting stops
        // at once.
        if (waitpid(server_pid_, nullptr, WNOHANG) == server_pid_) {
            server_pid_ = -1;
            break;
        }
        usleep(50000);
    }
    // The compositor's stderr log goes into the failure message.
    ADD_FAILURE() << name << " did not start:\n" << read_file(log_);
    return false;
}

// The configuration is written into dir_ and made world-readable for the compositor's user. The
// WLR_ variables select the headless backend, the pixman software renderer and no input devices. A
// start counts only if the virtual mouse is plugged in as well.
bool CompositorFixture::start_sway(int width, int height) {
    // The headless backend makes HEADLESS-1 at start; the configuration gives
    // it its size before the first client sees it.
    std::string config = std::string(SWAY_CONFIG) + "output HEADLESS-1 mode " +
                         std::to_string(width) + "x" + std::to_string(height) + "\n";
    make_dir();
    const std::string config_path = dir_ + "/sway.config";
    write_file(config_path, config);
    chmod(config_path.c_str(), 0644);
    const bool started = start_compositor({"WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                                           "WLR_LIBINPUT_NO_DEVICES=1", "sway", "-c", config_path},
                                          true);
    return started && plug_pointer();
}

// A fixed socket name, and no mouse is plugged in.
bool CompositorFixture::start_weston(int width, int height) {
    return start_compositor(
        {"weston", "--backend=headless-backend.so", "--no-config", "--socket=wayland-weston",
         "--width=" + std::to_string(width), "--height=" + std::to_string(height)},
        false);
}

// The helper's stdin is the read end of to_pointer and its stdout the write end of from_pointer.
// The fixture writes steps to the other end and reads answers back, after a first "ready" line.
bool CompositorFixture::plug_pointer() {
    int to_pointer[2], from_pointer[2];
    // Close-on-exec, so that no other child keeps the pointer's stdin open.
    if (pipe2(to_pointer, O_CLOEXEC) != 0 || pipe2(from_pointer, O_CLOEXEC) != 0) return false;
    pointer_ = spawn({"mirovel-wl-pointer"}, env_, dir_, to_pointer[0], from_pointer[1]);
    // Closing the helper's ends here means it sees end of input once pointer_in_ is closed, and
    // fgets sees end of file if it dies.
    close(to_pointer[0]);
    close(from_pointer[1]);
    pointer_in_ = fdopen(to_pointer[1], "w");
    pointer_out_ = fdopen(from_pointer[0], "r");
    char line[64] = "";
    if (!pointer_in_ || !pointer_out_ || !fgets(line, sizeof line, pointer_out_) ||
        strcmp(line, "ready\n") != 0) {
        ADD_FAILURE() << "the virtual mouse was not plugged in: " << read_file(pointer_.err_path);
        return false;
    }
    return true;
}

// Closing pointer_in_ ends the helper's input, so it can quit and be reaped within the 5 s wait
// before the base class tears down.
void CompositorFixture::TearDown() {
    if (pointer_in_) fclose(pointer_in_);
    if (pointer_out_) fclose(pointer_out_);
    pointer_in_ = pointer_out_ = nullptr;
    if (pointer_.pid > 0) wait_child(&pointer_, 5);
    DisplayServerFixture::TearDown();
}

// The whole command is passed to swaymsg as one shell word.
int CompositorFixture::swaymsg(const std::string& command, std::string* out) {
    return sh("swaymsg " + shell_quoted(command), out);
}

// Compares the output lists from before and after create_output. Names are searched with their
// JSON quotes, so "HEADLESS-1" does not match inside "HEADLESS-10". Example: if HEADLESS-1 was
// there before and HEADLESS-2 appears after, n = 2 is sized and returned. If sizing fails, the
// result is "" although the output exists.
std::string CompositorFixture::add_output(int width, int height, int scale) {
    std::string before, after;
    if (sh("swaymsg -t get_outputs -r", &before) != 0 || swaymsg("create_output") != 0 ||
        sh("swaymsg -t get_outputs -r", &after) != 0)
        return "";
    // Outputs are numbered in order: the new one is the first name that was
    // not there before.
    for (int n = 1; n < 100; n++) {
        std::string name = "HEADLESS-" + std::to_string(n);
        std::string key = "\"" + name + "\"";
        if (before.find(key) == std::string::npos && after.find(key) != std::string::npos) {
            return set_output(name, width, height, scale) ? name : "";
        }
    }
    return "";
}

// For example "output HEADLESS-2 mode 800x600 scale 2".
bool CompositorFixture::set_output(const std::string& name, int width, int height, int scale) {
    return swaymsg("output " + name + " mode " + std::to_string(width) + "x" +
                   std::to_string(height) + " scale " + std::to_string(scale)) == 0;
}

// Every screenshot overwrites the same shot.ppm in dir_.
bool CompositorFixture::screenshot(const std::string& output, Picture* picture) {
    std::string path = dir_ + "/shot.ppm";
    if (sh("grim -t ppm -o " + shell_quoted(output) + " " + shell_quoted(path)) != 0) return false;
    return picture_from_ppm(read_file(path), picture);
}

// The do-while takes at least one screenshot even with a zero timeout. A failed screenshot just
// retries after 100 ms, and the output counts as drawn once under 1 % of its pixels are exactly
// grey 63, 63, 63.
bool CompositorFixture::wait_drawn(const std::string& output, double timeout) {
    double deadline = now_seconds() + timeout;
    do {
        Picture picture;
        if (screenshot(output, &picture) &&
            picture_share_of(picture, BARE_GREY, BARE_GREY, BARE_GREY) < 0.01)
            return true;
        usleep(100000);
    } while (now_seconds() < deadline);
    return false;
}

// wtype waits 1500 ms after its keyboard appears before typing; the time is read after wtype has
// returned.
double CompositorFixture::press_key(const std::string& key) {
    if (sh("wtype -s 1500 " + shell_quoted(key)) != 0) return 0;
    return now_seconds();
}

// Writes one step per line, flushes it, then blocks for the helper's one-line answer, which is
// parsed as a time; text that does not parse gives 0.
double CompositorFixture::pointer(const std::string& step) {
    char line[64] = "";
    if (!pointer_in_ || fprintf(pointer_in_, "%s\n", step.c_str()) < 0 ||
        fflush(pointer_in_) != 0 || !fgets(line, sizeof line, pointer_out_)) {
        ADD_FAILURE() << "the virtual mouse did not take \"" << step
                      << "\": " << read_file(pointer_.err_path);
        return 0;
    }
    return atof(line);
}
