// Foreign X windows and X screens; see x11_host.h for what and why.
//
// Sections: error handlers; the foreign window; --root; screens.
#include "run/x11_host.h"

#include <stdlib.h>
#include <string.h>

#include "base/error_text.h"

#if MIROVEL_X11

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// ---- error handlers ----------------------------------------------------------

// Xlib calls this for every protocol error of every connection in the
// process. While a foreign window lives, the errors that come are those of
// requests on a window the host has just destroyed (a GLX swap, an
// XShmPutImage, SDL's own queries); they are dropped, and DestroyNotify on the
// watch connection ends the run. Calling Xlib here could deadlock on the
// display lock, which is exactly SDL's handler's fault.
static int quiet_error_handler(Display*, XErrorEvent*) {
    return 0;
}

// The connection is gone: the X server (and the host window with it) went
// away. Nothing is left to draw or to tidy on the server; end at once, before
// Xlib's default handler prints its fatal message and exits with 1.
static int lost_connection_handler(Display*) {
    _exit(0);
}

// ---- the foreign window --------------------------------------------------------

// How long the watch thread lets a destroyed window's run end by itself: a
// frame at 640x480 takes about 20 ms, so the loop normally ends in order;
// past it the end takes 50 ms plus the process's exit (some 10 to 40 ms to
// give back its memory), well inside the 200 ms a host may expect.
static const int HOST_GONE_GRACE_MS = 50;

int x11_host_open(X11Host* host, uint64_t window) {
    memset(host, 0, sizeof *host);
    host->window = window;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        error_textf("No window could be opened: the X display \"%s\" could not be reached",
                    getenv("DISPLAY") ? getenv("DISPLAY") : "");
        return 0;
    }
    host->display = display;
    // From here on SDL's safety net never runs; SDL_Quit puts back the
    // handler it found at start-up.
    XSetErrorHandler(quiet_error_handler);
    XSetIOErrorHandler(lost_connection_handler);

    // Select first, then ask: a window destroyed in between is seen either
    // by the failed query or by its DestroyNotify.
    XSelectInput(display, (Window)window, StructureNotifyMask);
    XWindowAttributes attributes;
    if (window == 0 || !XGetWindowAttributes(display, (Window)window, &attributes)) {
        error_textf("No window could be opened: there is no X window 0x%llx",
                    (unsigned long long)window);
        XCloseDisplay(display);
        host->display = nullptr;
        return 0;
    }
    // Drawing into it would succeed and show nothing, a saver that seems
    // to run while the screen stays as it was.
    if (attributes.c_class == InputOnly) {
        error_textf(
            "No window could be opened: X window 0x%llx is an InputOnly window, which "
            "shows nothing",
            (unsigned long long)window);
        XCloseDisplay(display);
        host->display = nullptr;
        return 0;
    }
    return 1;
}

void x11_host_follow(X11Host* host, SDL_Window* sdl_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl_window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    host->sdl_display = display;
    // Event masks are per connection: add to whatever SDL selected (on the
    // root window it may have chosen some), never take it away.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, (Window)host->window, &attributes)) return;
    XSelectInput(display, (Window)host->window, attributes.your_event_mask | StructureNotifyMask);
    XFlush(display);
}

// Reads the events that have come; 1 when one says the window is destroyed.
static int host_read_events(Display* display, Window window) {
    int destroyed = 0;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == window) destroyed = 1;
    }
    return destroyed;
}

static void* host_watch_thread(void* argument) {
    X11Host* host = (X11Host*)argument;
    Display* display = (Display*)host->display;
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {host->stop_fd[0], POLLIN, 0}};
    for (;;) {
        // Events read along with the last reply wait in Xlib's queue: read
        // those before waiting on the socket.
        if (host_read_events(display, (Window)host->window)) break;
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return nullptr;
        if (fds[1].revents) return nullptr;  // the run ends by itself
    }
    __atomic_store_n(&host->gone, 1, __ATOMIC_RELEASE);
    // A loop between frames sees the flag within one frame and tears down in
    // order; one that is still busy after HOST_GONE_GRACE_MS (a frame of 90 ms
    // at 1920x1080 without a GPU, a restart) is not waited for.
    pollfd stop = {host->stop_fd[0], POLLIN, 0};
    int ready;
    do {
        ready = poll(&stop, 1, HOST_GONE_GRACE_MS);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) _exit(0);
    return nullptr;
}

void x11_host_watch(X11Host* host) {
    if (!host->display || host->watching) return;
    if (pipe2(host->stop_fd, O_CLOEXEC) != 0) return;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, host_watch_thread, host) != 0) {
        close(host->stop_fd[0]);
        close(host->stop_fd[1]);
        return;  // the loop goes on polling
    }
    host->thread = (uint64_t)thread;
    host->watching = 1;
}

int x11_host_gone(X11Host* host) {
    if (host->watching) return __atomic_load_n(&host->gone, __ATOMIC_ACQUIRE);
    Display* display = (Display*)host->display;
    if (!display || host->gone) return host->gone;
    XSync(display, False);  // every event the server sent before now is in
    if (host_read_events(display, (Window)host->window)) host->gone = 1;
    return host->gone;
}

void x11_host_close(X11Host* host, SDL_Window* wrapper) {
    if (host->watching) {
        ssize_t written = write(host->stop_fd[1], "x", 1);
        (void)written;  // a full pipe has already said it
        pthread_join((pthread_t)host->thread, nullptr);
        close(host->stop_fd[0]);
        close(host->stop_fd[1]);
    }
    if (wrapper) SDL_DestroyWindow(wrapper);  // foreign: SDL never destroys the X window
    if (host->sdl_display) XSync((Display*)host->sdl_display, False);
    if (host->display) XCloseDisplay((Display*)host->display);
    memset(host, 0, sizeof *host);
}

// ---- --root ----------------------------------------------------------------------

uint64_t x11_host_root_target(void) {
    // XScreenSaver writes the id as "0x%lX"; a hand-made setting may be decimal.
    const char* named = getenv("XSCREENSAVER_WINDOW");
    if (named && named[0]) {
        char* end = nullptr;
        unsigned long long id = strtoull(named, &end, 0);
        while (*end == ' ' || *end == '\n') end++;
        const int is_number = id != 0 && end != named && *end == 0;
        // strtoull gives ULLONG_MAX for a number beyond 64 bits: above the
        // limit too.
        if (is_number && id <= X11_WINDOW_ID_MAX) return (uint64_t)id;
        // Drawing over the whole root instead would hide the mistake.
        if (is_number) {
            error_textf(
                "No window could be opened: XSCREENSAVER_WINDOW is \"%.64s\", beyond the "
                "29 bits of an X id",
                named);
        } else {
            error_textf("No window could be opened: XSCREENSAVER_WINDOW is \"%.64s\", no window id",
                        named);
        }
        return 0;
    }
    return x11_host_root_window("--root");
}

uint64_t x11_host_root_window(const char* option) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        error_textf(
            "No window could be opened: %s needs an X display, and \"%s\" could "
            "not be reached",
            option, getenv("DISPLAY") ? getenv("DISPLAY") : "");
        return 0;
    }
    uint64_t root = (uint64_t)RootWindow(display, DefaultScreen(display));
    XCloseDisplay(display);
    return root;
}

// ---- screens -----------------------------------------------------------------------

// Set in the environment of a screen process, so that it covers its own
// screen and starts no processes of its own.
static const char SCREEN_PROCESS_VARIABLE[] = "MIROVEL_SCREEN_PROCESS";

int x11_screens_several(void) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    int count = ScreenCount(display);
    XCloseDisplay(display);
    return count > 1;
}

int x11_screens_start(X11Screens* screens, SDL_Window* covered, const char* style_key, int messages,
                      float scale) {
    memset(screens, 0, sizeof *screens);
    if (getenv(SCREEN_PROCESS_VARIABLE)) return 0;
    // SDL's own connection: a connection of our own, opened and closed while
    // no other client is on the server, would make the server reset.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(covered, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    Display* display = info.info.x11.display;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, info.info.x11.window, &attributes)) return 0;
    int own = XScreenNumberOfScreen(attributes.screen);  // where SDL really put it
    int count = ScreenCount(display);
    if (count < 2) return 0;
    // "host:display.screen": keep everything before the screen number.
    char base[256];
    snprintf(base, sizeof base, "%s", DisplayString(display));
    char* colon = strrchr(base, ':');
    if (!colon) return 0;
    char* dot = strchr(colon, '.');
    if (dot) *dot = 0;

    char program[4096];
    ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) return 0;
    program[length] = 0;
    char scale_text[32];
    snprintf(scale_text, sizeof scale_text, "%.9g", (double)scale);
    const char* args[8] = {program, "--saver", "--style", style_key};
    int arg_count = 4;
    if (!messages) args[arg_count++] = "--no-messages";
    if (scale > 0.0f) {
        args[arg_count++] = "--scale";
        args[arg_count++] = scale_text;
    }
    args[arg_count] = nullptr;

    // The child's environment: this one with DISPLAY naming its screen, the
    // screen-process mark, and SDL's XRandR list off: that list starts with
    // screen 0 whatever the default screen is, while SDL's plain Xlib list
    // (one display per screen) starts with the default one. Made before
    // fork: between fork and exec only async-signal-safe calls are allowed.
    static const char XRANDR_ENTRY[] = "SDL_VIDEO_X11_XRANDR=0";
    int inherited = 0;
    while (environ[inherited]) inherited++;
    char** env = (char**)calloc((size_t)inherited + 4, sizeof *env);
    if (!env) return 0;
    int env_count = 0;
    for (int i = 0; i < inherited; i++) {
        if (strncmp(environ[i], "DISPLAY=", 8) != 0 &&
            strncmp(environ[i], "SDL_VIDEO_X11_XRANDR=", 21) != 0) {
            env[env_count++] = environ[i];
        }
    }
    char display_entry[300];
    char mark_entry[64];
    snprintf(mark_entry, sizeof mark_entry, "%s=1", SCREEN_PROCESS_VARIABLE);
    env[env_count] = display_entry;
    env[env_count + 1] = mark_entry;
    env[env_count + 2] = (char*)XRANDR_ENTRY;
    env[env_count + 3] = nullptr;

    pid_t parent = getpid();
    for (int k = 0; k < count && screens->count < X11_SCREENS_MAX; k++) {
        if (k == own) continue;
        snprintf(display_entry, sizeof display_entry, "DISPLAY=%s.%d", base, k);
        pid_t pid = fork();
        if (pid < 0) continue;
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(0);  // the first process is already gone
            execve(program, (char* const*)args, env);
            _exit(127);
        }
        screens->screen[screens->count] = k;
        screens->pid[screens->count] = (int32_t)pid;
        screens->count++;
    }
    free(env);
    return screens->count;
}

int x11_screens_ended(X11Screens* screens) {
    int ended = 0;
    for (int i = 0; i < screens->count; i++) {
        if (screens->pid[i] <= 0) continue;
        int status = 0;
        if (waitpid((pid_t)screens->pid[i], &status, WNOHANG) != (pid_t)screens->pid[i]) continue;
        screens->pid[i] = 0;
        // A screen process that failed (no window there) leaves its screen
        // bare; the others go on.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ended = 1;
    }
    return ended;
}

void x11_screens_stop(X11Screens* screens) {
    for (int i = 0; i < screens->count; i++) {
        if (screens->pid[i] > 0) kill((pid_t)screens->pid[i], SIGTERM);
    }
    for (int i = 0; i < screens->count; i++) {
        if (screens->pid[i] > 0) waitpid((pid_t)screens->pid[i], nullptr, 0);
        screens->pid[i] = 0;
    }
}

#else  // no X11 on this system

int x11_host_open(X11Host* host, uint64_t window) {
    memset(host, 0, sizeof *host);
    host->window = window;
    return 1;
}

void x11_host_follow(X11Host*, SDL_Window*) {}

void x11_host_watch(X11Host*) {}

int x11_host_gone(X11Host*) {
    return 0;
}

void x11_host_close(X11Host* host, SDL_Window*) {
    memset(host, 0, sizeof *host);
}

uint64_t x11_host_root_target(void) {
    error_textf("No window could be opened: --root draws into an X window");
    return 0;
}

uint64_t x11_host_root_window(const char* option) {
    error_textf("No window could be opened: %s draws into an X window", option);
    return 0;
}

int x11_screens_several(void) {
    return 0;
}

int x11_screens_start(X11Screens* screens, SDL_Window*, const char*, int, float) {
    memset(screens, 0, sizeof *screens);
    return 0;
}

int x11_screens_ended(X11Screens*) {
    return 0;
}

void x11_screens_stop(X11Screens*) {}

#endif
