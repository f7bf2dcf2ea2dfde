// The rain: layer geometry, streams, the choice of hand and letter, flicker.
//
// Sections: stream words and Name hands; lists; layer geometry; spawning;
// hand and letter choice; writing cells; the step.
//
// Reproducibility: every draw below is made in a fixed order, and every
// float32 step is written with an explicit float variable or cast, so that a
// scene replays byte for byte from its seed on any x86-64 machine.
#include "sim/rain.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/letters.h"
#include "base/rng.h"
#include "fonts/fonts.h"
#include "sim/verse.h"
#include "sim/world.h"

// ---------------------------------------------------------------------------
// Stream words and Name hands

// Letter indices (alef 0 .. tav 21); -1 pads. Last letters are stored plain:
// next_letter turns mem into final mem where the hand has final forms.
const int8_t STREAM_WORDS[STREAM_WORD_COUNT][STREAM_WORD_MAX] = {
    // letters                        spelled
    {1, 19, 0, 20, 9, 21, -1},     // בראשית
    {21, 5, 19, 4, -1, -1, -1},    // תורה
    {0, 12, 21, -1, -1, -1, -1},   // אמת
    {20, 11, 5, 12, -1, -1, -1},   // שלומ
    {1, 19, 9, 21, -1, -1, -1},    // ברית
    {0, 5, 19, -1, -1, -1, -1},    // אור
    {3, 1, 19, -1, -1, -1, -1},    // דבר
    {7, 14, 3, -1, -1, -1, -1},    // חסד
    {20, 12, 15, -1, -1, -1, -1},  // שמע
    {9, 20, 19, 0, 11, -1, -1},    // ישראל
    {0, 11, 4, 9, 12, -1, -1},     // אלהימ
    {9, 4, 5, 4, -1, -1, -1},      // יהוה, the divine Name
};

// The divine Name is always written in one of the old hands: early alphabet,
// the five Paleo-Hebrew hands and BaR Paleo.
const int32_t NAME_HANDS[NAME_HAND_COUNT] = {1, 2, 3, 4, 5, 6, 7};

int stream_word_length(int word) {
    if (word < 0 || word >= STREAM_WORD_COUNT) return 0;
    int n = 0;
    while (n < STREAM_WORD_MAX && STREAM_WORDS[word][n] >= 0) n++;
    return n;
}

// ---------------------------------------------------------------------------
// Lists

void* list_reserve(void* items, int32_t count, int32_t* capacity, size_t item_size) {
    if (count < *capacity) return items;
    int32_t cap = *capacity == 0 ? 16 : *capacity;
    while (cap <= count) cap *= 2;
    *capacity = cap;
    return realloc(items, (size_t)cap * item_size);
}

void list_remove(void* items, int32_t* count, int32_t i, size_t item_size) {
    char* base = (char*)items;
    memmove(base + (size_t)i * item_size, base + (size_t)(i + 1) * item_size,
            (size_t)(*count - i - 1) * item_size);
    *count -= 1;
}

// ---------------------------------------------------------------------------
// Layer geometry

// max(value, 1), and at most GRID_SIDE_MAX; NaN gives 1.
static int32_t grid_side(double value) {
    if (!(value > 1.0)) return 1;
    if (value > GRID_SIDE_MAX) return GRID_SIDE_MAX;
    return (int32_t)value;
}

void layer_build(Layer* layer, const StyleLayer* style_layer, double view_w, double view_h,
                 float rain_margin) {
    layer->size = style_layer->size;
    layer->alpha = style_layer->alpha;
    layer->density = style_layer->density;
    layer->speed_min = style_layer->speed_min;
    layer->speed_max = style_layer->speed_max;
    layer->trail_min = style_layer->trail_min;
    layer->trail_max = style_layer->trail_max;
    layer->blur = style_layer->blur;
    layer->cell_w_factor = style_layer->cell_w_factor;
    layer->cell_h_factor = style_layer->cell_h_factor;

    // The cell sizes are float32 products, widened only afterwards.
    float cell_w = layer->size * layer->cell_w_factor;
    float cell_h = layer->size * layer->cell_h_factor;
    layer->cell_w = cell_w;
    layer->cell_h = cell_h;

    // One row more than covers the view, so a stream's head enters the
    // bottom edge fully; the last column may be cut by the right edge. A view
    // narrower than the margin (or a tiny window) still gets one cell. Sides
    // stop at 32767 cells, the reach of the verse log's int16 rows and
    // columns; 7680 x 4320 pixels at scale 0.1 needs only 6096 x 3216.
    double w = (view_w - (double)rain_margin) / layer->cell_w;
    double h = view_h / layer->cell_h;
    layer->columns = grid_side(ceil(w));
    layer->rows = grid_side(ceil(h) + 1.0);
    layer->full_columns = grid_side(floor(w));
    layer->full_rows = grid_side(floor(h));

    layer->cells = (Cell*)calloc((size_t)layer->columns * (size_t)layer->rows, sizeof(Cell));
    layer->column_busy_until = (double*)calloc((size_t)layer->columns, sizeof(double));
    layer->streams = nullptr;
    layer->stream_count = layer->stream_capacity = 0;
    layer->runs = nullptr;
    layer->run_count = layer->run_capacity = 0;
    layer->drops = nullptr;
    layer->drop_count = layer->drop_capacity = 0;
}

void layer_free(Layer* layer) {
    for (int32_t i = 0; i < layer->run_count; i++) free(layer->runs[i].letters);
    free(layer->runs);
    free(layer->drops);
    free(layer->streams);
    free(layer->cells);
    free(layer->column_busy_until);
    memset(layer, 0, sizeof *layer);
}

// ---------------------------------------------------------------------------
// Spawning

void stream_spawn(World* world, Layer* layer, int layer_index, int initial) {
    const Style* style = world->style;
    Rng* rng = &world->rng;

    layer->streams = (Stream*)list_reserve(layer->streams, layer->stream_count,
                                           &layer->stream_capacity, sizeof(Stream));
    // The new stream stays at the end of the list while it is filled in:
    // pick_hand below never touches the list.
    Stream* stream = &layer->streams[layer->stream_count];
    layer->stream_count += 1;
    memset(stream, 0, sizeof *stream);

    stream->column = (int32_t)(layer->columns * rng_next(rng));
    stream->word = -1;
    stream->word_pos = 0;
    stream->hand = -1;

    if (rng_next(rng) < style->word_chance) {
        stream->word = (int32_t)(12 * rng_next(rng));
        if (stream->word == NAME_WORD) {
            stream->hand = NAME_HANDS[(int)(7 * rng_next(rng))];
        } else if (!style->hand_by_row) {
            double x = rng_next(rng);
            stream->hand = pick_hand(world, layer_index, x);
        }
    }

    double speed_min = layer->speed_min, speed_max = layer->speed_max;
    double trail_min = layer->trail_min, trail_max = layer->trail_max;
    stream->speed = speed_min + (speed_max - speed_min) * rng_next(rng);
    stream->trail = trail_min + (trail_max - trail_min) * rng_next(rng);
    if (stream->word >= 0) {
        // Long enough that the whole word is alive when its last letter lands.
        double word_trail = stream_word_length(stream->word) + 4;
        if (stream->trail < word_trail) stream->trail = word_trail;
    }

    double n = layer->rows;
    double r = rng_next(rng);
    if (initial) {
        // At start the screen is already raining: heads from a fifth of the
        // grid above the top down to the bottom row.
        stream->head = -0.2 * n + 1.2 * n * r;
    } else {
        // Replenished streams enter from within a quarter grid above the top.
        stream->head = -0.25 * n + 0.25 * n * r;
    }
    stream->head_row = (int32_t)floor(stream->head);
    stream->life = stream->trail / stream->speed;
}

// ---------------------------------------------------------------------------
// Hand and letter choice

int pick_hand(World* world, int layer_index, double x) {
    const Style* style = world->style;
    float weights[STYLE_HAND_COUNT];
    style->hand_weights(style, layer_index, x, weights, &world->rng);

    double sum = 0.0;
    for (int i = 0; i < STYLE_HAND_COUNT; i++) sum += weights[i];
    double target = sum * rng_next(&world->rng);

    int first = -1;
    for (int i = 0; i < STYLE_HAND_COUNT; i++) {
        if (!(weights[i] > 0.0f)) continue;
        if (first < 0) first = i;
        target -= weights[i];
        if (target <= 0.0) return i;
    }
    // Rounding can leave a sliver of target after the last weight; with no
    // usable weight at all the square Isaiah hand (9) stands in.
    return first >= 0 ? first : 9;
}

LetterPick next_letter(World* world, int rows, int layer_index, int row, Stream* stream) {
    LetterPick pick;
    if (stream && stream->hand >= 0) {
        pick.hand = stream->hand;
    } else {
        pick.hand = pick_hand(world, layer_index, (double)row / (double)rows);
    }

    if (stream && stream->word >= 0) {
        int length = stream_word_length(stream->word);
        if (stream->word_pos < length) {
            int letter = STREAM_WORDS[stream->word][stream->word_pos];
            stream->word_pos += 1;
            if (stream->word_pos == length && letter_final_form(letter) >= 0 &&
                !hand_table[pick.hand].no_final_forms) {
                letter = letter_final_form(letter);
            }
            pick.letter = letter;
            pick.bold = 1;
            return pick;
        }
    }

    int letter = (int)(22 * rng_next(&world->rng));
    // Only the modern hand shows final forms in the random rain, a quarter of
    // the time for the five letters that have one.
    if (hand_table[pick.hand].rain_final_forms && letter_final_form(letter) >= 0) {
        if (rng_next(&world->rng) < 0.25) letter = letter_final_form(letter);
    }
    pick.letter = letter;
    pick.bold = 0;
    return pick;
}

// ---------------------------------------------------------------------------
// Writing cells

int rain_write_cell(Cell* cell, LetterPick pick, double now, double life) {
    // A verse letter is kept until its fade is over; the rain may take the
    // cell back after that.
    if (cell->lit && cell->verse && cell->fade_start + cell->fade_length > now) return 0;
    cell->lit = 1;
    cell->hand = (uint8_t)pick.hand;
    cell->letter = (uint8_t)pick.letter;
    cell->bold = (uint8_t)pick.bold;
    cell->verse = 0;
    cell->blank = 0;
    cell->born = now;
    cell->life = life;
    cell->fade_start = 0.0;
    cell->fade_length = 0.0;
    return 1;
}

// ---------------------------------------------------------------------------
// The step

static void rain_replenish(World* world, Layer* layer, int layer_index) {
    // At most one failed draw per step: a missing stream comes back after a
    // short random delay instead of all at once.
    long target = lroundf((float)layer->columns * layer->density);
    while (layer->stream_count < target) {
        if (rng_next(&world->rng) < 0.35) {
            stream_spawn(world, layer, layer_index, 0);
        } else {
            break;
        }
    }
}

static void rain_move_streams(World* world, Layer* layer, int layer_index, double dt, double now) {
    // Last to first, so removing a stream never skips the one after it.
    for (int32_t s = layer->stream_count - 1; s >= 0; s--) {
        Stream* stream = &layer->streams[s];
        stream->head += stream->speed * dt;
        double end = floor(stream->head);
        while (stream->head_row < end) {
            stream->head_row += 1;
            if (stream->head_row < 0 || stream->head_row >= layer->rows) continue;
            LetterPick pick =
                next_letter(world, layer->rows, layer_index, stream->head_row, stream);
            // Word letters stay nearly twice as long, so the word is readable.
            double life = stream->life;
            if (pick.bold == 1) life = stream->life * 1.8;
            Cell* cell = &layer->cells[(size_t)stream->head_row * layer->columns + stream->column];
            rain_write_cell(cell, pick, now, life);
        }
        if (stream->head_row >= layer->rows) {
            list_remove(layer->streams, &layer->stream_count, s, sizeof(Stream));
        }
    }
}

static void rain_flicker(World* world, Layer* layer, int layer_index, double dt, double now) {
    double rate =
        (double)layer->columns * (double)layer->rows * (double)world->style->flicker_rate * dt;
    size_t cell_count = (size_t)layer->columns * (size_t)layer->rows;
    for (int64_t k = 0; k < rate; k++) {
        double r = rng_next(&world->rng);
        double position = (double)layer->columns * r * (double)layer->rows;
        // r < 1 keeps the product below the cell count except for a rounding
        // up in the last bit, which is treated as a miss.
        if (!(position < (double)cell_count)) continue;
        size_t index = (size_t)(int64_t)position;
        Cell* cell = &layer->cells[index];
        if (!cell->lit || cell->bold || now - cell->born > cell->life) continue;
        int row = (int)(index / (size_t)layer->columns);
        LetterPick pick = next_letter(world, layer->rows, layer_index, row, nullptr);
        // Only the letter changes: it goes on fading from its own birth.
        cell->letter = (uint8_t)pick.letter;
        cell->hand = (uint8_t)pick.hand;
    }
}

void rain_step(World* world, double dt, double now) {
    for (int i = 0; i < world->layer_count; i++) {
        Layer* layer = &world->layers[i];
        rain_replenish(world, layer, i);
        rain_move_streams(world, layer, i, dt, now);
        if (i == world->style->verse_layer) {
            verse_runs_move(world, layer, i, dt, now);
            verse_drops_move(world, layer, i, dt, now);
            verse_schedule(world, layer, i, dt, now);
        }
        rain_flicker(world, layer, i, dt, now);
    }
}
