// Fonts: finding the fonts folder, loading the thirteen faces, the hand table.
// A FontSet is built once by the entry, shared read-only by every scene (apart
// from FreeType's per-face size state and the stroker radius, which each
// rasterising call sets for itself) and freed once at exit. It owns the file
// bytes behind each face; a face is always closed before its bytes are freed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_STROKER_H

enum {
    HAND_COUNT = 12,
    FACE_COUNT = 13,
    FACE_MODERN_BOLD = 12,  // "Heebo.ttf" again at weight 600, for age labels
    AGE_COUNT = 5,
    FONT_PATH_MAX = 4096,
    FONT_FILE_MAX = 67108863,  // 2^26 - 1 bytes
};

struct HandInfo {
    const char* file;           // font file name inside the fonts folder
    const char* label;          // descriptive name; never shown
    uint32_t no_final_forms;    // 1: a word's last letter keeps its normal form
    uint32_t rain_final_forms;  // 1: random rain letters may be final forms
    float weight;               // design weight for a 'wght' axis; 0 = default
};

extern const HandInfo hand_table[HAND_COUNT];
extern const char* const AGE_NAMES[AGE_COUNT];

struct FontSet {
    FT_Library library;                // destroyed last
    FT_Face faces[FACE_COUNT];         // 0..11 the hands, 12 FACE_MODERN_BOLD
    uint8_t* file_data[FACE_COUNT];    // whole file of each face, read in place
    FT_Stroker stroker;                // shared; radius set per call
};

// Tries MIROVEL_FONTS, <base>fonts, <base>../share/mirovel/fonts,
// <base>../../share/mirovel/fonts, <install prefix>/share/mirovel/fonts (and
// the registry on Windows); loads the first usable one. Null + error_text on
// failure.
FontSet* fonts_find_and_load(void);
// 1 when "<dir>/Proto-Canaanite.ttf" exists as any kind of entry (a file,
// but also a folder, a FIFO or a dangling link, which then fail to load).
int fonts_dir_usable(const char* dir);
// All 13 faces, each of the twelve hands with an outline for every one of
// the 27 letters, or null with a message of at most message_size bytes.
FontSet* fonts_load(const char* dir, char* message, size_t message_size);
// A malloc'd buffer with the whole of a regular file (1..FONT_FILE_MAX bytes)
// and *size set, or null with *size untouched. The caller frees it.
uint8_t* read_whole_file(const char* path, size_t* size);
// Releases a full or partly built set; `fonts` must not be null.
void fonts_free(FontSet* fonts);
