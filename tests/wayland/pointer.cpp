// A virtual mouse for the Wayland tests. A headless compositor's seat has no
// input devices, so clients see no pointer at all; this tool plugs one in
// (zwlr_virtual_pointer_v1), prints "ready" once the compositor has it, and
// then plays the steps it reads from standard input, one a line:
//
//     move DX DY     relative motion, in the compositor's space
//     click          press and release the left button
//     scroll         one wheel step down
//
// After each step it prints the monotonic time (seconds) at which the
// compositor had it, so a test can time what followed. It stays plugged in
// until standard input closes, as a real mouse stays: clients bind a
// pointer when the seat gains one, and its first appearance is itself a
// jump of the pointer.
// It uses $WAYLAND_DISPLAY. Exit codes: 0 done, 1 failed (a line on stderr).
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    Globals* globals = static_cast<Globals*>(data);
    if (!globals->seat && strcmp(interface, wl_seat_interface.name) == 0) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener REGISTRY_LISTENER = {on_global, on_global_remove};

double now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

uint32_t now_ms() {
    return (uint32_t)(uint64_t)(now_seconds() * 1000.0);
}

}  // namespace

// Plays one step; false when the line is none of the steps.
bool play(zwlr_virtual_pointer_v1* pointer, const char* line) {
    double dx, dy;
    char word[16] = "";
    if (sscanf(line, "move %lf %lf", &dx, &dy) == 2) {
        zwlr_virtual_pointer_v1_motion(pointer, now_ms(), wl_fixed_from_double(dx),
                                       wl_fixed_from_double(dy));
    } else if (sscanf(line, "%15s", word) == 1 && strcmp(word, "click") == 0) {
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), BTN_LEFT,
                                       WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer);
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), BTN_LEFT,
                                       WL_POINTER_BUTTON_STATE_RELEASED);
    } else if (strcmp(word, "scroll") == 0) {
        zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
        zwlr_virtual_pointer_v1_axis_discrete(pointer, now_ms(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                              wl_fixed_from_int(15), 1);
    } else {
        return false;
    }
    zwlr_virtual_pointer_v1_frame(pointer);
    return true;
}

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        fprintf(stderr, "mirovel-wl-pointer: no Wayland compositor to connect to\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY_LISTENER, &globals);
    wl_display_roundtrip(display);
    if (!globals.seat || !globals.manager) {
        fprintf(stderr, "mirovel-wl-pointer: the compositor offers no %s\n",
                globals.seat ? "virtual pointers" : "seat");
        wl_display_disconnect(display);
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
    int status = wl_display_roundtrip(display) < 0;
    if (!status) printf("ready\n");
    fflush(stdout);
    char line[128];
    while (!status && fgets(line, sizeof line, stdin)) {
        if (!play(pointer, line)) {
            fprintf(stderr, "mirovel-wl-pointer: not a step: %s", line);
            status = 1;
        } else if (wl_display_roundtrip(display) < 0) {
            status = 1;
        } else {
            printf("%.6f\n", now_seconds());
            fflush(stdout);
        }
    }
    if (wl_display_get_error(display)) {
        fprintf(stderr, "mirovel-wl-pointer: the connection to the compositor failed\n");
        status = 1;
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    wl_seat_destroy(globals.seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return status;
}
