// A small Xlib tool for the window tests, for what xdotool cannot do:
//
//   mirovel-x11-helper window W H      make and map a W x H window at 0,0, print
//                                      its id ("0x..."), keep it until stdin
//                                      closes, then destroy it
//   mirovel-x11-helper input-only W H  the same with an InputOnly window, which
//                                      takes input and shows nothing
//   mirovel-x11-helper close ID        ask window ID to close, as a window
//                                      manager's close button does
//                                      (WM_DELETE_WINDOW)
//   mirovel-x11-helper pixel X Y       print the root window's colour at X,Y
//                                      as "R G B"
//   mirovel-x11-helper wait-drawn X Y SECONDS
//                                      wait until the root window at X,Y is no
//                                      longer black (the first frame of a
//                                      program has been presented); exit 1 on
//                                      timeout
//
// It uses $DISPLAY. Exit codes: 0 done, 1 failed, 2 usage.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static int root_pixel(Display* display, int x, int y, unsigned rgb[3]) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    XColor color;
    color.pixel = pixel;
    XQueryColor(display, DefaultColormap(display, DefaultScreen(display)), &color);
    rgb[0] = color.red >> 8;
    rgb[1] = color.green >> 8;
    rgb[2] = color.blue >> 8;
    return 1;
}

static int command_window(Display* display, int width, int height, int input_only) {
    Window root = DefaultRootWindow(display);
    XSetWindowAttributes none;
    memset(&none, 0, sizeof none);
    Window window =
        input_only ? XCreateWindow(display, root, 0, 0, (unsigned)width, (unsigned)height, 0, 0,
                                   InputOnly, CopyFromParent, 0, &none)
                   : XCreateSimpleWindow(display, root, 0, 0, (unsigned)width, (unsigned)height, 0,
                                         0, BlackPixel(display, DefaultScreen(display)));
    XStoreName(display, window, "mirovel-test-host");
    XMapWindow(display, window);
    XSync(display, False);
    printf("0x%lx\n", (unsigned long)window);
    fflush(stdout);
    char buffer[256];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    XDestroyWindow(display, window);
    XSync(display, False);
    return 0;
}

static int command_close(Display* display, Window window) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

static int command_wait_drawn(Display* display, int x, int y, double seconds) {
    double deadline = now_seconds() + seconds;
    while (now_seconds() < deadline) {
        unsigned rgb[3];
        if (root_pixel(display, x, y, rgb) && (rgb[0] | rgb[1] | rgb[2]) != 0) return 0;
        usleep(5000);
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "mirovel-x11-helper: cannot open the display\n");
        return 1;
    }
    int result = 2;
    if (strcmp(argv[1], "window") == 0 && argc == 4) {
        result = command_window(display, atoi(argv[2]), atoi(argv[3]), 0);
    } else if (strcmp(argv[1], "input-only") == 0 && argc == 4) {
        result = command_window(display, atoi(argv[2]), atoi(argv[3]), 1);
    } else if (strcmp(argv[1], "close") == 0 && argc == 3) {
        result = command_close(display, (Window)strtoul(argv[2], nullptr, 0));
    } else if (strcmp(argv[1], "pixel") == 0 && argc == 4) {
        unsigned rgb[3];
        result = 1;
        if (root_pixel(display, atoi(argv[2]), atoi(argv[3]), rgb)) {
            printf("%u %u %u\n", rgb[0], rgb[1], rgb[2]);
            result = 0;
        }
    } else if (strcmp(argv[1], "wait-drawn") == 0 && argc == 5) {
        result = command_wait_drawn(display, atoi(argv[2]), atoi(argv[3]), atof(argv[4]));
    }
    XCloseDisplay(display);
    return result;
}
