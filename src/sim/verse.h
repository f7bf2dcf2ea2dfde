// Hidden verses: the nine stored verses, their layout into lines, the
// scheduler that places a vertical or banner verse in the style's verse layer
// every few seconds, the moving of verse columns and falling banner letters,
// and the log of recent verses that the probe trace reads. Runs inside
// rain_step for the verse layer only; draws nothing and never fails.
// Ownership: runs and drops live in the verse layer's lists (a run owns its
// letters); the layout's 32 work lines (about 25 KB) are on the stack of each
// placing call; the log lives in the World and survives restarts, so its rows
// and columns may point outside a newer, smaller grid.
#pragma once

#include <stdint.h>

struct World;
struct Layer;

enum {
    VERSE_COUNT = 9,
    VERSE_WORDS_MAX = 64,
    VERSE_WORD_LETTERS_MAX = 24,
    VERSE_LINES_MAX = 32,
    VERSE_LINE_CELLS_MAX = 256,
    VERSE_LOG_MAX = 8,
    VERSE_LOG_CELLS_MAX = 512,
    VERTICAL_UNTIL_MAX = 64,
};

// The stored text of one verse (UTF-8 words, no final forms stored).
struct VerseText {
    const char* reference;
    int32_t word_count;
    const char* words[16];
};
extern const VerseText verse_table[VERSE_COUNT];

struct VerseWords {
    int32_t word_count;
    int32_t word_length[VERSE_WORDS_MAX];
    uint8_t letters[VERSE_WORDS_MAX][VERSE_WORD_LETTERS_MAX];
};

struct VerseCell {
    uint8_t letter;
    uint8_t hand;
    uint8_t blank;
};

struct VerseLine {
    int32_t length;
    VerseCell cells[VERSE_LINE_CELLS_MAX];
};

struct VerseRun {
    int32_t column;
    int32_t first_row;
    int32_t length;
    VerseCell* letters;  // owned by the run
    double head;
    int32_t head_row;
    double speed;
    double fade_start;
};

struct VerseDrop {
    int32_t column;
    int32_t target_row;
    double head;
    int32_t head_row;
    double speed;
    double start;
    double fade_start;
    uint8_t letter, hand, blank;
};

struct VerseLogEntry {
    int32_t verse;
    char kind;  // 'v' or 'b'
    double end_time;
    int32_t cell_count;
    int16_t cell_rows[VERSE_LOG_CELLS_MAX];
    int16_t cell_columns[VERSE_LOG_CELLS_MAX];
};

// Fills out[9] from verse_table.
void verses_convert(VerseWords out[VERSE_COUNT]);
// Letter indices of one UTF-8 word (at most 24 kept; code points that are not
// letters are dropped); returns the number kept. verses_convert uses it.
int verse_word_letters(const char* utf8, uint8_t letters[VERSE_WORD_LETTERS_MAX]);
// Number of lines; 0 when the verse yields no letters; -1 when it cannot be laid out.
int verse_layout(World* world, const VerseWords* verse, int max_length,
                 VerseLine lines[VERSE_LINES_MAX]);
void verse_log_add(World* world, char kind, double end_time);
void verse_runs_move(World* world, Layer* layer, int layer_index, double dt, double now);
void verse_drops_move(World* world, Layer* layer, int layer_index, double dt, double now);
void verse_schedule(World* world, Layer* layer, int layer_index, double dt, double now);
