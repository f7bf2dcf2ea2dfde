// The rain: up to three layers of cells in which streams fall and write
// letters that fade over their life. This module owns the per-layer records of
// a World, stream spawning and moving, the choice of hand and letter for each
// cell, flicker, and rain_step, which also runs the verse code in the style's
// verse layer. Positions are rows and columns of a layer's grid; times are
// seconds on the scene's clock. Lists keep their order: they grow by doubling
// from 16 and shrink by shifting the tail down, so the order of random draws
// never changes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "style/style.h"

struct World;
struct VerseRun;
struct VerseDrop;

enum {
    STREAM_WORD_COUNT = 12,
    STREAM_WORD_MAX = 7,
    NAME_WORD = 11,
    NAME_HAND_COUNT = 7,
    GRID_SIDE_MAX = 32767,  // columns or rows of a layer; verse log cells are int16
};

struct Cell {
    uint8_t lit;         // 1 while the cell shows something
    uint8_t hand;        // hand index 0..11
    uint8_t letter;      // letter index 0..26
    uint8_t bold;        // word letters and verse cells; never flicker
    uint8_t verse;       // written by a hidden verse
    uint8_t blank;       // verse cell standing for a space
    double born;         // seconds, scene clock
    double life;         // seconds of fading; 0 for verse cells
    double fade_start;   // verse cells: fully lit until then
    double fade_length;  // verse cells: seconds of fading after fade_start
};

struct Stream {
    int32_t column;
    double head;       // rows from the top; negative above the grid
    int32_t head_row;  // last row the head has entered
    double speed;      // rows per second
    double trail;      // rows
    double life;       // trail / speed: seconds each letter lives
    int32_t word;      // 0..11 or -1
    int32_t word_pos;  // letters of the word written so far
    int32_t hand;      // fixed hand, or -1 for one chosen per letter
};

struct Layer {
    // copied from the style's layer record
    float size;
    float alpha;
    float density;
    float speed_min, speed_max;
    float trail_min, trail_max;
    float blur;
    float cell_w_factor, cell_h_factor;
    // derived geometry
    double cell_w, cell_h;  // logical units
    int32_t columns, rows;
    int32_t full_columns, full_rows;  // wholly inside the view
    // owned arrays
    Cell* cells;  // columns x rows, row-major
    Stream* streams;
    int32_t stream_count, stream_capacity;
    VerseRun* runs;
    int32_t run_count, run_capacity;
    VerseDrop* drops;
    int32_t drop_count, drop_capacity;
    double* column_busy_until;  // one per column
};

struct LetterPick {
    int32_t letter;
    int32_t hand;
    int32_t bold;
};

// Word letters; a word ends at its first negative entry or after 7.
extern const int8_t STREAM_WORDS[STREAM_WORD_COUNT][STREAM_WORD_MAX];
extern const int32_t NAME_HANDS[NAME_HAND_COUNT];
int stream_word_length(int word);

// Growing lists (streams, runs, drops): room for one more entry, 16 at first
// and then doubling; returns the (possibly moved) array. list_remove shifts
// the tail down over entry i, so the others keep their order.
void* list_reserve(void* items, int32_t count, int32_t* capacity, size_t item_size);
void list_remove(void* items, int32_t* count, int32_t i, size_t item_size);

// Builds `layer` (zeroed by the caller) from a style layer and the view size
// in logical units: geometry, zeroed cells and busy times, empty lists.
void layer_build(Layer* layer, const StyleLayer* style_layer, double view_w, double view_h,
                 float rain_margin);
// Frees the layer's arrays (runs' letters included) and zeroes the record.
void layer_free(Layer* layer);

void stream_spawn(World* world, Layer* layer, int layer_index, int initial);
int pick_hand(World* world, int layer_index, double x);
LetterPick next_letter(World* world, int rows, int layer_index, int row, Stream* stream);
// Writes a cell from the rain unless it is a live verse cell; 1 if written.
int rain_write_cell(Cell* cell, LetterPick pick, double now, double life);
// Advances every layer by dt; `now` is the clock after the step.
void rain_step(World* world, double dt, double now);
