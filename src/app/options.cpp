#include "app/options.h"

#include <stdlib.h>
#include <string.h>

#include "app/app.h"

static const char HELP_TEXT[] =
    "Mirovel %s\n"
    "  --saver            full screen on every monitor; any key, click or mouse move ends it "
    "(default)\n"
    "  --window           in a window\n"
    "  --window-id ID     draw into an existing X window (XScreenSaver sets XSCREENSAVER_WINDOW)\n"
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

uint64_t options_parse_handle(const char* text) {
    while (*text == ':' || *text == ' ') text++;
    return (uint64_t)strtoull(text, nullptr, 0);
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
            } else if (letter == 'p') {
                o->mode = RUN_PREVIEW;
                o->handle = arg[2] == ':' ? options_parse_handle(arg + 2)
                            : next_usable ? options_parse_handle(value)
                                          : 0;
            } else {
                o->mode = RUN_CONFIGURE;
                o->config_parent = arg[2] == ':' ? options_parse_handle(arg + 2)
                                   : next_usable ? options_parse_handle(value)
                                                 : 0;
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
        bool takes_value = false;
        if (strcmp(arg, "--window-id") == 0 || strcmp(arg, "-window-id") == 0) {
            if (value) {
                o->mode = RUN_FOREIGN_WINDOW;
                o->handle = options_parse_handle(value);
            }
            takes_value = true;
        } else if (strcmp(arg, "-root") == 0 || strcmp(arg, "--root") == 0) {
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
            if (value) o->scale = (float)atof(value);
            takes_value = true;
        } else if (strcmp(arg, "--seed") == 0) {
            if (value) {
                o->seed = (uint64_t)strtoull(value, nullptr, 0);
                o->seed_given = 1;
            }
            takes_value = true;
        } else if (strcmp(arg, "--size") == 0) {
            if (value) {
                int w = o->width, h = o->height;
                // What the pattern does not read keeps its earlier value.
                sscanf(value, "%dx%d", &w, &h);
                o->width = w;
                o->height = h;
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
            if (value) o->fps = atoi(value);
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
