// Fonts: the hand table, the search for the fonts folder, reading the files
// and opening the thirteen faces.
//
//   hand_table, AGE_NAMES      constant tables
//   read_whole_file            one file into memory through SDL's streams
//   fonts_dir_usable           the one-file test for a candidate folder
//   fonts_find_and_load        the candidate folders in order
//   fonts_load / fonts_free    building and releasing a FontSet
#include "fonts/fonts.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include FT_MULTIPLE_MASTERS_H

#include "base/data_places.h"
#include "base/error_text.h"
#include "base/letters.h"

#ifdef _WIN32
#include <windows.h>
#endif

// clang-format off
// file                          label                                    no_final rain_final weight
const HandInfo hand_table[HAND_COUNT] = {
    {"Proto-Canaanite.ttf",        "Pictograph Hebrew (Proto-Sinaitic)",    1, 0,   0.0f},
    {"Phoenician-Ahiram.ttf",      "Early alphabet (Ahiram)",               1, 0,   0.0f},
    {"Hebrew-Paleo-Gezer.ttf",     "Paleo-Hebrew (Gezer)",                  1, 0,   0.0f},
    {"Hebrew-Paleo-Mesha.ttf",     "Paleo-Hebrew (Mesha)",                  1, 0,   0.0f},
    {"Hebrew-Paleo-Siloam.ttf",    "Paleo-Hebrew (Siloam)",                 1, 0,   0.0f},
    {"Hebrew-Paleo-Lachish.ttf",   "Paleo-Hebrew (Lachish)",                1, 0,   0.0f},
    {"Hebrew-Paleo-Qumran.ttf",    "Paleo-Hebrew (Dead Sea Scrolls)",       1, 0,   0.0f},
    {"BaRPaleo.ttf",               "BaR Paleo",                             1, 0,   0.0f},
    {"Hebrew-Samaritan.ttf",       "Samaritan",                             1, 0,   0.0f},
    {"Hebrew-Square-Isaiah.ttf",   "Biblical Hebrew (Great Isaiah Scroll)", 0, 0,   0.0f},
    {"Hebrew-Square-Habakkuk.ttf", "Biblical Hebrew (Habakkuk scroll)",     0, 0,   0.0f},
    {"Heebo.ttf",                  "Modern Hebrew",                         0, 1, 500.0f},
};

// Age bands of the varrow style, top to bottom.
const char* const AGE_NAMES[AGE_COUNT] = {
    "Pictographs",
    "Early alphabet",
    "Paleo-Hebrew",
    "Dead Sea Scrolls",
    "Modern Hebrew",
};
// clang-format on

// The label face: the modern hand's file once more, a step bolder so the
// rotated age names stay legible over the parchment.
static const char MODERN_BOLD_FILE[] = "Heebo.ttf";
static const float MODERN_BOLD_WEIGHT = 600.0f;

// FreeType reads at most this many axes' worth of coordinates from us.
static const FT_UInt MAX_AXES = 16;

static const char NOT_FOUND_TEXT[] =
    "The letter fonts were not found. They belong in the \"fonts\" folder beside the program "
    "(or in the installed Mirovel folder). Please reinstall Mirovel.";

enum PathKind { PATH_NONE, PATH_REGULAR, PATH_OTHER };

// What a path names. Only regular files are ever opened: opening a FIFO for
// reading waits for a writer, so a FIFO called Heebo.ttf would hang the
// start for ever. A dangling symbolic link is an entry, but not a file.
static PathKind path_kind(const char* path) {
#ifdef _WIN32
    // The path is UTF-8; the narrow stat would read it in the ANSI code page.
    wchar_t wide[FONT_PATH_MAX];
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, FONT_PATH_MAX) == 0) return PATH_NONE;
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) return PATH_NONE;
    const DWORD not_a_file = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
    return (attributes & not_a_file) ? PATH_OTHER : PATH_REGULAR;
#else
    struct stat info;
    if (stat(path, &info) == 0) return S_ISREG(info.st_mode) ? PATH_REGULAR : PATH_OTHER;
    return lstat(path, &info) == 0 ? PATH_OTHER : PATH_NONE;
#endif
}

uint8_t* read_whole_file(const char* path, size_t* size) {
    if (path_kind(path) != PATH_REGULAR) return nullptr;
    SDL_RWops* stream = SDL_RWFromFile(path, "rb");
    if (!stream) return nullptr;
    // SDL_RWsize gives -1 on error; that falls outside 1..FONT_FILE_MAX too.
    Sint64 length = SDL_RWsize(stream);
    if (length < 1 || length > FONT_FILE_MAX) {
        SDL_RWclose(stream);
        return nullptr;
    }
    uint8_t* buffer = (uint8_t*)malloc((size_t)length);
    if (!buffer) {
        SDL_RWclose(stream);
        return nullptr;
    }
    size_t got = SDL_RWread(stream, buffer, 1, (size_t)length);
    SDL_RWclose(stream);
    if (got != (size_t)length) {
        free(buffer);
        return nullptr;
    }
    *size = (size_t)length;
    return buffer;
}

// Any entry under the first hand's name makes the folder the fonts folder,
// also one that cannot be read: a folder the user named in MIROVEL_FONTS
// whose first file is damaged is reported by name, never passed over in
// silence for the program's own fonts. The entry is not opened here (it
// may be a FIFO).
int fonts_dir_usable(const char* dir) {
    char path[FONT_PATH_MAX];
    int n = snprintf(path, sizeof path, "%s/%s", dir, hand_table[0].file);
    if (n < 0 || n >= (int)sizeof path) return 0;
    return path_kind(path) != PATH_NONE;
}

#ifdef _WIN32
// "<InstallDir>\fonts" from HKLM\Software\Mirovel, or 0 when there is none.
static int registry_fonts_dir(char* out, size_t out_size) {
    wchar_t value[FONT_PATH_MAX / sizeof(wchar_t)];
    DWORD bytes = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Mirovel", L"InstallDir", RRF_RT_REG_SZ, NULL,
                     value, &bytes) != ERROR_SUCCESS) {
        return 0;
    }
    char utf8[FONT_PATH_MAX];
    if (WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8, (int)sizeof utf8, NULL, NULL) == 0) {
        return 0;
    }
    int n = snprintf(out, out_size, "%s\\fonts", utf8);
    return n >= 0 && (size_t)n < out_size;
}
#endif

FontSet* fonts_find_and_load(void) {
    const char* env = getenv("MIROVEL_FONTS");
    if (env && fonts_dir_usable(env)) return fonts_load(env, error_text, ERROR_TEXT_SIZE);

    char dir[FONT_PATH_MAX];
    char* base = SDL_GetBasePath();
    for (int place = 0; place < DATA_PLACES; place++) {
        if (!data_place_path(base, place, "fonts", dir, sizeof dir) || !fonts_dir_usable(dir)) {
            continue;
        }
        SDL_free(base);
        return fonts_load(dir, error_text, ERROR_TEXT_SIZE);
    }
    SDL_free(base);

#ifdef _WIN32
    if (registry_fonts_dir(dir, sizeof dir) && fonts_dir_usable(dir)) {
        return fonts_load(dir, error_text, ERROR_TEXT_SIZE);
    }
#endif

    error_textf("%s", NOT_FOUND_TEXT);
    return nullptr;
}

// Moves the 'wght' axis of a variable face to `weight` (clamped to the axis
// range); every other axis keeps its default. A face without axes, or whose
// axes cannot be read, keeps its default design.
static void face_set_weight(FT_Library library, FT_Face face, float weight) {
    if (!FT_HAS_MULTIPLE_MASTERS(face)) return;
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(face, &mm) != 0) return;
    FT_Fixed coords[MAX_AXES];
    FT_UInt n = mm->num_axis < MAX_AXES ? mm->num_axis : MAX_AXES;
    for (FT_UInt i = 0; i < n; i++) {
        const FT_Var_Axis* axis = &mm->axis[i];
        coords[i] = axis->def;
        if (axis->tag == FT_MAKE_TAG('w', 'g', 'h', 't')) {
            float scaled = weight * 65536.0f;
            FT_Fixed c = (FT_Fixed)scaled;
            if (c < axis->minimum) c = axis->minimum;
            if (c > axis->maximum) c = axis->maximum;
            coords[i] = c;
        }
    }
    FT_Set_Var_Design_Coordinates(face, n, coords);
    FT_Done_MM_Var(library, mm);
}

// 1 when each of the 27 letters has an outline with points. FreeType opens
// a face from its header tables and reads glyphs only when asked, so a cut
// file, a Latin-only font or a bitmap font opens as a face and its hand
// would then draw nothing. The 324 unscaled glyph loads add about 1 ms to
// the start (the whole load: 0.2-0.3 ms before, 1.0-1.5 ms with them).
static int face_has_letters(FT_Face face) {
    for (int letter = 0; letter < LETTER_COUNT; letter++) {
        FT_UInt glyph = FT_Get_Char_Index(face, (FT_ULong)letter_codepoints[letter]);
        if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) return 0;
        const FT_GlyphSlot slot = face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return 0;
    }
    return 1;
}

FontSet* fonts_load(const char* dir, char* message, size_t message_size) {
    FontSet* fonts = (FontSet*)calloc(1, sizeof(FontSet));
    if (!fonts) {
        snprintf(message, message_size, "The letter drawing library could not start.");
        return nullptr;
    }
    if (FT_Init_FreeType(&fonts->library) != 0) {
        snprintf(message, message_size, "The letter drawing library could not start.");
        free(fonts);
        return nullptr;
    }
    for (int i = 0; i < FACE_COUNT; i++) {
        const char* file = i < HAND_COUNT ? hand_table[i].file : MODERN_BOLD_FILE;
        float weight = i < HAND_COUNT ? hand_table[i].weight : MODERN_BOLD_WEIGHT;
        char path[FONT_PATH_MAX];
        int n = snprintf(path, sizeof path, "%s/%s", dir, file);
        // A path cut to fit would name (and perhaps open) another file, so a
        // path that does not fit fails like a missing file.
        bool fits = n >= 0 && n < (int)sizeof path;
        size_t size = 0;
        fonts->file_data[i] = fits ? read_whole_file(path, &size) : nullptr;
        bool ok = fonts->file_data[i] != nullptr &&
                  FT_New_Memory_Face(fonts->library, fonts->file_data[i], (FT_Long)size, 0,
                                     &fonts->faces[i]) == 0;
        if (!ok) fonts->faces[i] = nullptr;
        // Face 12 is Heebo.ttf again, whose letters face 11 has checked.
        if (ok && i < HAND_COUNT && !face_has_letters(fonts->faces[i])) ok = false;
        if (!ok) {
            snprintf(message, message_size, "The font file %s/%s is missing or damaged.", dir,
                     file);
            fonts_free(fonts);
            return nullptr;
        }
        if (weight > 0.0f) face_set_weight(fonts->library, fonts->faces[i], weight);
    }
    // Without a stroker only the outlined letters are lost; the fills still draw.
    if (FT_Stroker_New(fonts->library, &fonts->stroker) != 0) fonts->stroker = nullptr;
    return fonts;
}

void fonts_free(FontSet* fonts) {
    for (int i = 0; i < FACE_COUNT; i++) {
        if (fonts->faces[i]) FT_Done_Face(fonts->faces[i]);
        free(fonts->file_data[i]);
    }
    if (fonts->stroker) FT_Stroker_Done(fonts->stroker);
    if (fonts->library) FT_Done_FreeType(fonts->library);
    free(fonts);
}
