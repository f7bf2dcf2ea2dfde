#include "app/options.h"

#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "app/app.h"
#include "run/x11_host.h"

static const char HELP_TEXT[] =
    "Mirovel %s\n"
    "  --saver            full screen on every monitor; any key, click or mouse move ends it "
    "(default)\n"
    "  --window           in a window\n"
    "  --window-id ID     draw into an existing X window (XScreenSaver sets XSCREENSAVER_WINDOW)\n"
    "  --root             draw into XSCREENSAVER_WINDOW, else the root window\n"
    "  --background       a live wallpaper on every monitor, no input (Wayland: the background\n"
    "                     layer; X11: the root window); runs until it is killed\n"
    "  --style NAME       quendra, solmeth or varrow\n"
    "  --no-messages      plain rain, without the hidden verses\n";

void options_defaults(Options* options, const char* default_style_key) {
    memset(options, 0, sizeof *options);
    options->mode = RUN_CONFIGURE;
    options->style_key = default_style_key;
    options->messages = 1;
    options->at = 4.0;
    options->seconds = 10.0;
    options->every = 0.25;
    options->fps = 30;
}

// ---- lenient numbers that must fit --------------------------------------------
//
// Numbers are read as atoi, atof and strtoull read them: leading blanks
// skipped, reading stops at the first character that does not fit, text
// that is no number gives 0. What the C functions do not do is refuse a
// number too large for its field: atoi("4294967326") wraps to 30, and a
// handle past 64 bits saturates. Each reader below returns false for such
// a number, so the option can be refused by name instead.

// A signed 32-bit decimal at text; *end (if given) is where reading stopped.
static bool read_int32(const char* text, int32_t* value, const char** end) {
    char* stop;
    errno = 0;
    long long n = strtoll(text, &stop, 10);
    if (end) *end = stop;
    if (errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return false;
    *value = (int32_t)n;
    return true;
}

// An unsigned 64-bit number with automatic base (0x hexadecimal, 0 octal).
// "-1" reads as 2^64 - 1, as strtoull has it; only overflow is refused.
static bool read_uint64(const char* text, uint64_t* value) {
    errno = 0;
    unsigned long long n = strtoull(text, nullptr, 0);
    if (errno == ERANGE) return false;
    *value = (uint64_t)n;
    return true;
}

// A real number stored as float32. "inf" and "nan" are values and go on to
// the range checks; only a finite number beyond float's range (about
// 3.4e38), which the conversion cannot represent, is refused.
static bool read_float(const char* text, float* value) {
    errno = 0;
    double d = strtod(text, nullptr);
    bool overflow = errno == ERANGE && fabs(d) > 1.0;
    if (overflow || (isfinite(d) && fabs(d) > FLT_MAX)) return false;
    *value = (float)d;
    return true;
}

static const char* skip_handle_lead(const char* text) {
    while (*text == ':' || *text == ' ') text++;
    return text;
}

int options_read_handle(const char* text, uint64_t* handle) {
    return read_uint64(skip_handle_lead(text), handle);
}

// "%dx%d" as sscanf reads it (what is not read keeps its value), with each
// side required to fit an int32.
static bool read_size(const char* text, int32_t* width, int32_t* height) {
    const char* end;
    int32_t w;
    if (!read_int32(text, &w, &end)) return false;
    if (end == text) return true;  // no number: nothing read
    *width = w;
    if (*end != 'x') return true;
    const char* h_text = end + 1;
    int32_t h;
    if (!read_int32(h_text, &h, &end)) return false;
    if (end != h_text) *height = h;
    return true;
}

static ParseResult out_of_range(FILE* err, const char* arg, const char* value) {
    if (value) {
        fprintf(err, "%s %s: number out of range\n", arg, value);
    } else {
        fprintf(err, "%s: number out of range\n", arg);
    }
    return PARSE_USAGE;
}

static bool starts_like_option(const char* text) {
    return text[0] == '-' || text[0] == '/';
}

// The host's forms: a lead '-' or '/', one of s p c a in either case, then the
// end or ':'. "-sx" and "--s" are not short forms.
static bool is_short_form(const char* arg) {
    return (arg[0] == '-' || arg[0] == '/') && arg[1] != 0 && strchr("sSpPcCaA", arg[1]) &&
           (arg[2] == 0 || arg[2] == ':');
}

ParseResult options_parse(Options* o, int argc, char** argv, const char* default_style_key,
                          FILE* out, FILE* err) {
    (void)default_style_key;
    int i = 1;
    while (i < argc) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (is_short_form(arg)) {
            char letter = (char)(arg[1] | 0x20);
            // The value of "/p H" and "/c H" is the next argument unless it looks like an option.
            bool next_usable = arg[2] == 0 && value && !starts_like_option(value);
            if (letter == 'a') return PARSE_EXIT_OK;
            if (letter == 's') {
                o->mode = RUN_SAVER;
            } else {
                const char* text = arg[2] == ':' ? arg + 2 : next_usable ? value : "";
                uint64_t handle = 0;
                if (!options_read_handle(text, &handle)) {
                    return out_of_range(err, arg, next_usable ? value : nullptr);
                }
                o->mode = letter == 'p' ? RUN_PREVIEW : RUN_CONFIGURE;
                (letter == 'p' ? o->handle : o->config_parent) = handle;
            }
            i += next_usable ? 2 : 1;
            continue;
        }

        // Options without a value.
        if (strcmp(arg, "--saver") == 0) {
            o->mode = RUN_SAVER;
            i++;
            continue;
        }
        if (strcmp(arg, "--window") == 0) {
            o->mode = RUN_WINDOW;
            i++;
            continue;
        }
        if (strcmp(arg, "--background") == 0) {
            o->mode = RUN_BACKGROUND;
            i++;
            continue;
        }
        bool takes_value = false;
        if (strcmp(arg, "--window-id") == 0 || strcmp(arg, "-window-id") == 0) {
            if (value) {
                uint64_t handle = 0;
                bool fits = options_read_handle(value, &handle);
#ifndef _WIN32
                fits = fits && handle <= X11_WINDOW_ID_MAX;  // see run/x11_host.h
#endif
                if (!fits) return out_of_range(err, arg, value);
                o->mode = RUN_FOREIGN_WINDOW;
                o->handle = handle;
            }
            takes_value = true;
        } else if (strcmp(arg, "-root") == 0 || strcmp(arg, "--root") == 0) {
            // As in every XScreenSaver hack: the window is looked up at
            // start-up (x11_host_root_target); a --window-id wins.
            o->mode = RUN_FOREIGN_WINDOW;
            o->root = 1;
            i++;
            continue;
        } else if (strcmp(arg, "--style") == 0) {
            if (value) o->style_key = value;
            takes_value = true;
        } else if (strcmp(arg, "--no-messages") == 0) {
            o->messages = 0;
            i++;
            continue;
        } else if (strcmp(arg, "--scale") == 0) {
            if (value && !read_float(value, &o->scale)) return out_of_range(err, arg, value);
            takes_value = true;
        } else if (strcmp(arg, "--seed") == 0) {
            if (value) {
                if (!read_uint64(value, &o->seed)) return out_of_range(err, arg, value);
                o->seed_given = 1;
            }
            takes_value = true;
        } else if (strcmp(arg, "--size") == 0) {
            if (value && !read_size(value, &o->width, &o->height)) {
                return out_of_range(err, arg, value);
            }
            takes_value = true;
        } else if (strcmp(arg, "--at") == 0) {
            if (value) {
                o->at = atof(value);
                o->at_given = 1;
            }
            takes_value = true;
        } else if (strcmp(arg, "--run-for") == 0) {
            if (value) o->run_for = atof(value);
            takes_value = true;
        } else if (strcmp(arg, "--seconds") == 0) {
            if (value) o->seconds = atof(value);
            takes_value = true;
        } else if (strcmp(arg, "--every") == 0) {
            if (value) o->every = atof(value);
            takes_value = true;
        } else if (strcmp(arg, "--fps") == 0) {
            if (value && !read_int32(value, &o->fps, nullptr)) return out_of_range(err, arg, value);
            takes_value = true;
        } else if (strcmp(arg, "--snapshot") == 0) {
            if (value) o->snapshot = value;
            takes_value = true;
        } else if (strcmp(arg, "--frames") == 0) {
            if (value) o->frames_dir = value;
            takes_value = true;
        } else if (strcmp(arg, "--probe") == 0) {
            if (value) o->probe = value;
            takes_value = true;
        } else if (strcmp(arg, "--version") == 0) {
            fprintf(out, "%s %s\n", MIROVEL_NAME, MIROVEL_VERSION);
            return PARSE_EXIT_OK;
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            fprintf(out, HELP_TEXT, MIROVEL_VERSION);
            return PARSE_EXIT_OK;
        }

        if (!takes_value || !value) {
            // A bare word, an empty argument, a misspelt option, or a value missing at the end.
            fprintf(err, "Unknown option: %s (see --help)\n", arg);
            return PARSE_USAGE;
        }
        i += 2;
    }
    return PARSE_RUN;
}
