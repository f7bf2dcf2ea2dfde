// mirovel-handsheet: one picture of every hand, drawn by the program's own
// loader and rasteriser, so the twelve fonts can be judged at a glance.
// Rows are the hands 0..11 in table order, columns the 27 letters (alef to
// tav, then the five final forms); each row starts with a label in the
// modern bold face (face 12), which has only capitals, blank and hyphen, so
// the hand's index is spelled out in words.
//
//   mirovel-handsheet [--fonts DIR] [--px SIZE] OUT.bmp
//
// Without --fonts it searches for the fonts exactly as the saver does.
// tools/handsheet/make_handsheet.sh turns the BMP into docs/hands.png.
#include <SDL.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/error_text.h"
#include "fonts/fonts.h"
#include "fonts/raster.h"
#include "base/letters.h"

static const char* const INDEX_WORDS[HAND_COUNT] = {
    "ZERO", "ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE", "TEN", "ELEVEN",
};

// Ink on parchment, the quendra look, 8-bit sRGB.
static const uint8_t PAPER[3] = {244, 236, 216};
static const uint8_t INK[3] = {43, 31, 20};
static const uint8_t RULE[3] = {214, 200, 170};

static const float PX_MIN = 8.0f, PX_MAX = 200.0f;

struct Layout {
    float px;        // letter em size, pixels
    float label_px;  // label em size, pixels
    int cell;        // width of one letter column, pixels
    int row;         // height of one hand's row, pixels
    int label_w;     // width of the label column, pixels
    int width, height;
};

// "ELEVEN  HEEBO": the index word, then the file name without ".ttf" in
// capitals (the label face has no small letters, digits or dots).
static void hand_label(int hand, uint32_t* out, int* count) {
    char text[96];
    snprintf(text, sizeof text, "%s  %s", INDEX_WORDS[hand], hand_table[hand].file);
    char* dot = strrchr(text, '.');
    if (dot) *dot = 0;
    int n = 0;
    for (const char* c = text; *c && n < 95; c++) out[n++] = (uint32_t)toupper((unsigned char)*c);
    *count = n;
}

static int usage(void) {
    fputs("usage: mirovel-handsheet [--fonts DIR] [--px SIZE] OUT.bmp\n", stderr);
    return 2;
}

static int fail(const char* what) {
    fprintf(stderr, "mirovel-handsheet: %s\n", what);
    return 1;
}

// Draws every label and letter into one coverage map of the whole picture.
static void draw_handsheet(FontSet* fonts, const Layout* l, float* coverage) {
    for (int hand = 0; hand < HAND_COUNT; hand++) {
        double middle = hand * l->row + l->row / 2.0;
        uint32_t label[96];
        int n = 0;
        hand_label(hand, label, &n);
        float w = text_advance(fonts, FACE_MODERN_BOLD, label, n, l->label_px);
        Affine at = {1, 0, 0, 1, l->label_px * 0.6 + w / 2.0, middle};
        text_render_coverage(fonts, FACE_MODERN_BOLD, label, n, l->label_px, &at, 0.0f, coverage,
                             l->width, l->height);
        for (int letter = 0; letter < LETTER_COUNT; letter++) {
            uint32_t cp = (uint32_t)letter_codepoints[letter];
            Affine cell = {1, 0, 0, 1, l->label_w + letter * l->cell + l->cell / 2.0, middle};
            text_render_coverage(fonts, hand, &cp, 1, l->px, &cell, 0.0f, coverage, l->width,
                                 l->height);
        }
    }
}

static void paint(const Layout* l, const float* coverage, SDL_Surface* surface) {
    for (int y = 0; y < l->height; y++) {
        uint8_t* row = (uint8_t*)surface->pixels + (size_t)y * surface->pitch;
        bool rule = y % l->row == 0 && y > 0;
        for (int x = 0; x < l->width; x++) {
            float c = coverage[(size_t)y * l->width + x];
            if (c > 1.0f) c = 1.0f;
            const uint8_t* ground = rule || x == l->label_w - 1 ? RULE : PAPER;
            for (int ch = 0; ch < 3; ch++) {
                float v = ground[ch] + (INK[ch] - ground[ch]) * c;
                row[x * 3 + ch] = (uint8_t)(v + 0.5f);
            }
        }
    }
}

int main(int argc, char** argv) {
    const char* dir = nullptr;
    const char* out = nullptr;
    float px = 40.0f;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--fonts") == 0 && i + 1 < argc) {
            dir = argv[++i];
        } else if (strcmp(argv[i], "--px") == 0 && i + 1 < argc) {
            char* end = nullptr;
            px = strtof(argv[++i], &end);
            if (!end || *end || !(px >= PX_MIN && px <= PX_MAX)) {
                fprintf(stderr, "mirovel-handsheet: --px wants a size from %g to %g\n", PX_MIN,
                        PX_MAX);
                return 2;
            }
        } else if (argv[i][0] == '-' || out) {
            return usage();
        } else {
            out = argv[i];
        }
    }
    if (!out) return usage();

    if (SDL_Init(0) != 0) return fail(SDL_GetError());
    FontSet* fonts = dir ? fonts_load(dir, error_text, ERROR_TEXT_SIZE) : fonts_find_and_load();
    if (!fonts) {
        int result = fail(error_text);
        SDL_Quit();
        return result;
    }

    Layout l;
    l.px = px;
    l.label_px = px * 0.4f;
    l.cell = (int)(px * 1.3f);
    l.row = (int)(px * 1.5f);
    float widest = 0.0f;
    for (int hand = 0; hand < HAND_COUNT; hand++) {
        uint32_t label[96];
        int n = 0;
        hand_label(hand, label, &n);
        float w = text_advance(fonts, FACE_MODERN_BOLD, label, n, l.label_px);
        if (w > widest) widest = w;
    }
    l.label_w = (int)(widest + l.label_px * 1.8f);
    l.width = l.label_w + LETTER_COUNT * l.cell;
    l.height = HAND_COUNT * l.row;

    int result = 0;
    float* coverage = (float*)calloc((size_t)l.width * l.height, sizeof(float));
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, l.width, l.height, 24, SDL_PIXELFORMAT_RGB24);
    if (!coverage || !surface) {
        result = fail("out of memory");
    } else {
        draw_handsheet(fonts, &l, coverage);
        paint(&l, coverage, surface);
        if (SDL_SaveBMP(surface, out) != 0) {
            // Leave no half-written picture behind.
            remove(out);
            char message[1200];
            snprintf(message, sizeof message, "Could not write %s: %s", out, SDL_GetError());
            result = fail(message);
        }
    }
    if (surface) SDL_FreeSurface(surface);
    free(coverage);
    fonts_free(fonts);
    SDL_Quit();
    return result;
}
