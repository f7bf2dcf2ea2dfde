// Hidden verses: the stored table, its conversion to letter indices, the line
// layout, the scheduler, the moving of verse columns and falling banner
// letters, and the log of recent verses.
//
// Sections: the table; conversion; layout; the log; placing a vertical verse;
// placing a banner; the scheduler; moving runs and drops.
#include "sim/verse.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/letters.h"
#include "base/rng.h"
#include "fonts/fonts.h"
#include "sim/rain.h"
#include "sim/world.h"

// ---------------------------------------------------------------------------
// The table

// Words in UTF-8 without points. A last letter is always stored in its plain
// form; the layout turns it into the final form where the hand has one, so the
// pictograph and Paleo-Hebrew hands (which have no final forms) show it plain.
// The references are kept with the text but never shown.
const VerseText verse_table[VERSE_COUNT] = {
    {"Nahum 1:7", 8, {"טוב", "יהוה", "למעוז", "ביומ", "צרה", "וידע", "חסי", "בו"}},
    {"Psalm 145 (the line repeated after every verse in the Great Psalms Scroll)",
     6,
     {"ברוכ", "יהוה", "וברוכ", "שמו", "לעולמ", "ועד"}},
    {"Psalm 34:11 (Psalm 34:10 in English Bibles)",
     9,
     {"כפירימ", "רשו", "ורעבו", "ודרשי", "יהוה", "לא", "יחסרו", "כל", "טוב"}},
    {"Psalm 104:31", 7, {"ויהי", "כבוד", "יהוה", "לעולמ", "ישמח", "יהוה", "במעשיו"}},
    {"Exodus 15:6", 8, {"ימינכ", "יהוה", "נאדרי", "בכח", "ימינכ", "יהוה", "תרעצ", "אויב"}},
    {"Psalm 29:11", 9, {"יהוה", "עז", "לעמו", "יתנ", "יהוה", "יברכ", "את", "עמו", "בשלומ"}},
    {"Psalm 145:20", 9, {"שומר", "יהוה", "את", "כול", "יראיו", "ואת", "כול", "הרשעימ", "ישמיד"}},
    {"Deuteronomy 30:7",
     13,
     {"ונתנ", "יהוה", "אלהיכ", "את", "כל", "האלות", "האלה", "על", "איביכ", "ועל", "שנאיכ", "אשר",
      "רדפוכ"}},
    {"Deuteronomy 28:7",
     16,
     {"יתנ", "יהוה", "את", "אויביכ", "הקמימ", "עליכ", "נגפימ", "לפניכ", "בדרכ", "אחד", "יצאו",
      "אליכ", "ובשבעה", "דרכימ", "ינוסו", "לפניכ"}},
};

// The divine Name, yod he vav he.
static const uint8_t NAME_LETTERS[4] = {9, 4, 5, 4};

// ---------------------------------------------------------------------------
// Conversion

int verse_word_letters(const char* utf8, uint8_t letters[VERSE_WORD_LETTERS_MAX]) {
    // Only two-byte sequences can carry Hebrew (U+05D0..U+05EA); every other
    // byte of 0x80 or more is passed over alone, and a lead byte cut off by
    // the end of the text ends the word.
    const unsigned char* p = (const unsigned char*)utf8;
    int count = 0;
    while (*p) {
        int codepoint;
        if (p[0] < 0x80) {
            codepoint = p[0];
            p += 1;
        } else if ((p[0] & 0xE0) == 0xC0) {
            if (p[1] == 0) break;
            codepoint = ((p[0] << 6) & 0x7C0) | (p[1] & 0x3F);
            p += 2;
        } else {
            p += 1;
            continue;
        }
        int letter = letter_from_codepoint(codepoint);
        if (letter >= 0 && count < VERSE_WORD_LETTERS_MAX) letters[count++] = (uint8_t)letter;
    }
    return count;
}

void verses_convert(VerseWords out[VERSE_COUNT]) {
    for (int v = 0; v < VERSE_COUNT; v++) {
        VerseWords* words = &out[v];
        memset(words, 0, sizeof *words);
        int count = verse_table[v].word_count;
        if (count > VERSE_WORDS_MAX) count = VERSE_WORDS_MAX;
        words->word_count = count;
        for (int w = 0; w < count; w++) {
            words->word_length[w] = verse_word_letters(verse_table[v].words[w], words->letters[w]);
        }
    }
}

// ---------------------------------------------------------------------------
// Layout

int verse_layout(World* world, const VerseWords* verse, int max_length,
                 VerseLine lines[VERSE_LINES_MAX]) {
    const Style* style = world->style;
    int line = 0;
    lines[0].length = 0;
    const int verse_no_finals = hand_table[style->verse_hand].no_final_forms != 0;

    for (int w = 0; w < verse->word_count; w++) {
        const int length = verse->word_length[w];
        const uint8_t* letters = verse->letters[w];
        if (length > max_length) return -1;

        VerseLine* current = &lines[line];
        if (current->length > 0) {
            // Lines break only between words, and words are one blank apart.
            if (current->length + 1 + length > max_length) {
                if (line + 1 >= VERSE_LINES_MAX) return -1;
                line += 1;
                current = &lines[line];
                current->length = 0;
            } else if (current->length < VERSE_LINE_CELLS_MAX) {
                current->cells[current->length++] = VerseCell{0, 0, 1};
            }
        }

        const int is_name = length == 4 && memcmp(letters, NAME_LETTERS, 4) == 0;
        for (int k = 0; k < length && current->length < VERSE_LINE_CELLS_MAX; k++) {
            int letter = letters[k];
            int hand;
            if (!verse_no_finals && !is_name) {
                hand = style->verse_hand;
                if (k == length - 1 && letter_final_form(letter) >= 0) {
                    letter = letter_final_form(letter);
                }
            } else {
                // The Name keeps its four letters and its ancient hand.
                hand = is_name ? style->name_hand : style->verse_hand;
            }
            current->cells[current->length++] = VerseCell{(uint8_t)letter, (uint8_t)hand, 0};
        }
    }
    return lines[0].length == 0 ? 0 : line + 1;
}

// ---------------------------------------------------------------------------
// The log

void verse_log_add(World* world, char kind, double end_time) {
    // Entries whose verse has faded go first, so a live verse is dropped only
    // when eight live ones are already listed.
    const double fade = world->style->verse_fade;
    int32_t kept = 0;
    for (int32_t i = 0; i < world->verse_log_count; i++) {
        if (world->verse_log[i].end_time + fade > world->time) {
            if (kept != i) world->verse_log[kept] = world->verse_log[i];
            kept++;
        }
    }
    world->verse_log_count = kept;
    if (world->verse_log_count == VERSE_LOG_MAX) {
        memmove(&world->verse_log[0], &world->verse_log[1],
                sizeof(VerseLogEntry) * (VERSE_LOG_MAX - 1));
        world->verse_log_count -= 1;
    }
    VerseLogEntry* entry = &world->verse_log[world->verse_log_count++];
    entry->verse = world->verse_counter % VERSE_COUNT;
    entry->kind = kind;
    entry->end_time = end_time;
    entry->cell_count = 0;
}

static void log_cell(World* world, int row, int column) {
    VerseLogEntry* entry = &world->verse_log[world->verse_log_count - 1];
    if (entry->cell_count >= VERSE_LOG_CELLS_MAX) return;
    entry->cell_rows[entry->cell_count] = (int16_t)row;
    entry->cell_columns[entry->cell_count] = (int16_t)column;
    entry->cell_count++;
}

// ---------------------------------------------------------------------------
// Placing

enum TryResult { TRY_SKIPPED, TRY_NO_ROOM, TRY_PLACED };

static int in_grid(const Layer* layer, int row, int column) {
    return row >= 0 && row < layer->rows && column >= 0 && column < layer->columns;
}

// Writes a verse cell whatever it holds.
static void write_verse_cell(Cell* cell, uint8_t letter, uint8_t hand, uint8_t blank, double now,
                             double fade_start, double fade_length) {
    cell->lit = 1;
    cell->letter = letter;
    cell->hand = hand;
    cell->bold = 1;
    cell->verse = 1;
    cell->blank = blank;
    cell->born = now;
    cell->life = 0.0;
    cell->fade_start = fade_start;
    cell->fade_length = fade_length;
}

static int verse_window_free(const Layer* layer, int first, int count, double now) {
    for (int c = first; c < first + count; c++) {
        if (layer->column_busy_until[c] > now) return 0;
    }
    return 1;
}

static TryResult verse_place_vertical(World* world, Layer* layer, const VerseWords* verse,
                                      double now) {
    const Style* style = world->style;
    VerseLine lines[VERSE_LINES_MAX];
    // A free row above and below: a column holds at most full_rows - 2 cells.
    const int n = verse_layout(world, verse, layer->full_rows - 2, lines);
    if (n <= 0 || n + 1 >= layer->full_columns) return TRY_SKIPPED;

    int maxlen = 0;
    for (int i = 0; i < n; i++) {
        if (lines[i].length > maxlen) maxlen = lines[i].length;
    }

    // Windows of n + 2 free columns, so a free column stays on each side. The
    // candidates are counted first and the chosen one found by a second walk,
    // which needs no list as wide as the screen.
    const int last_t = layer->full_columns - n - 2;
    int count = 0;
    for (int t = 0; t <= last_t; t++) {
        if (verse_window_free(layer, t, n + 2, now)) count++;
    }
    if (count == 0) return TRY_NO_ROOM;
    const int chosen = (int)(count * rng_next(&world->rng));
    int right = 0;
    for (int t = 0, seen = 0; t <= last_t; t++) {
        if (!verse_window_free(layer, t, n + 2, now)) continue;
        if (seen == chosen) {
            right = t + n;
            break;
        }
        seen++;
    }
    const int span = layer->full_rows - 1 - maxlen > 1 ? layer->full_rows - 1 - maxlen : 1;
    const int top = (int)(span * rng_next(&world->rng));

    // Column i starts once column i - 1 is written and three more rows' time
    // has passed: its head starts s_i rows further back, s_i being the sum of
    // (length + 3) over the earlier columns.
    const int32_t first_run = layer->run_count;
    int s = 0;
    for (int i = 0; i < n; i++) {
        layer->runs = (VerseRun*)list_reserve(layer->runs, layer->run_count, &layer->run_capacity,
                                              sizeof(VerseRun));
        VerseRun* run = &layer->runs[layer->run_count++];
        run->column = right - i;
        run->first_row = top + 1;
        run->length = lines[i].length;
        run->letters =
            (VerseCell*)malloc(sizeof(VerseCell) * (size_t)(run->length > 0 ? run->length : 1));
        memcpy(run->letters, lines[i].cells, sizeof(VerseCell) * (size_t)run->length);
        run->head = top - s;
        run->head_row = top - s;
        run->speed = style->verse_type_speed;
        run->fade_start = 0.0;
        if (i < n - 1) s += lines[i].length + 3;
    }

    // Rows that the writing takes, at the typing speed, in float32.
    const int rows_written = s + lines[n - 1].length + 1;
    const float typing = (float)rows_written / style->verse_type_speed;
    const double end = (double)typing + now + (double)style->verse_linger;

    verse_log_add(world, 'v', end);
    for (int32_t r = first_run; r < layer->run_count; r++) {
        const VerseRun* run = &layer->runs[r];
        for (int m = 0; m < run->length; m++) log_cell(world, run->first_row + m, run->column);
    }

    const double faded = end + (double)style->verse_fade;
    for (int32_t r = first_run; r < layer->run_count; r++) {
        VerseRun* run = &layer->runs[r];
        run->fade_start = end;
        layer->column_busy_until[run->column] = faded;
    }
    if (world->vertical_count < VERTICAL_UNTIL_MAX) {
        world->vertical_until[world->vertical_count++] = faded;
    }
    return TRY_PLACED;
}

static TryResult verse_place_banner(World* world, Layer* layer, const VerseWords* verse,
                                    double now) {
    const Style* style = world->style;
    VerseLine lines[VERSE_LINES_MAX];
    // Two free columns at each side.
    const int n = verse_layout(world, verse, layer->full_columns - 4, lines);
    if (n <= 0 || n + 3 >= layer->full_rows) return TRY_SKIPPED;

    const int span = layer->full_rows - 3 - n > 1 ? layer->full_rows - 3 - n : 1;
    const int first = 2 + (int)(span * rng_next(&world->rng));

    int total = 0;
    for (int i = 0; i < n; i++) total += lines[i].length;
    // The last letter starts total intervals after the first and takes up to
    // 0.8 s to fall into place.
    const float dropping = (float)total * style->banner_letter_interval;
    const double end = (double)dropping + now + 0.8 + (double)style->verse_linger;
    const double fade = style->verse_fade;

    verse_log_add(world, 'b', end);
    int j = 0;
    for (int i = 0; i < n; i++) {
        const VerseLine* line = &lines[i];
        const int row = first + i;
        // Centred, and read from right to left.
        const int centre = (layer->full_columns + line->length) / 2;
        for (int k = 0; k < line->length; k++) log_cell(world, row, centre - 1 - k);
        for (int k = 0; k < line->length; k++) {
            const VerseCell* vc = &line->cells[k];
            const int column = centre - 1 - k;
            if (vc->blank) {
                if (in_grid(layer, row, column)) {
                    Cell* cell = &layer->cells[(size_t)row * layer->columns + column];
                    write_verse_cell(cell, 0, 0, 1, now, end, fade);
                }
            } else {
                layer->drops = (VerseDrop*)list_reserve(layer->drops, layer->drop_count,
                                                        &layer->drop_capacity, sizeof(VerseDrop));
                VerseDrop* drop = &layer->drops[layer->drop_count++];
                memset(drop, 0, sizeof *drop);
                drop->column = column;
                drop->target_row = row;
                // Five to twelve rows above its place, at 22 to 30 rows a second.
                drop->head = row - (5 + 7 * rng_next(&world->rng));
                drop->head_row = (int32_t)floor(drop->head);
                drop->speed = 22 + 8 * rng_next(&world->rng);
                const float delay = (float)j * style->banner_letter_interval;
                drop->start = now + (double)delay;
                drop->fade_start = end;
                drop->letter = vc->letter;
                drop->hand = vc->hand;
                drop->blank = 0;
            }
            j += 1;
        }
    }
    world->banner_until = end + fade;
    return TRY_PLACED;
}

// ---------------------------------------------------------------------------
// The scheduler

void verse_schedule(World* world, Layer* layer, int layer_index, double dt, double now) {
    (void)layer_index;
    (void)dt;
    const Style* style = world->style;
    if (!world->messages || world->next_verse_check > now) return;

    int32_t kept = 0;
    for (int32_t i = 0; i < world->vertical_count; i++) {
        if (world->vertical_until[i] > now)
            world->vertical_until[kept++] = world->vertical_until[i];
    }
    world->vertical_count = kept;

    const size_t pattern_length = style->verse_pattern ? strlen(style->verse_pattern) : 0;
    const char kind =
        pattern_length > 0 ? style->verse_pattern[(size_t)world->pattern_pos % pattern_length] : 0;
    const VerseWords* verse = &world->verses[world->verse_counter % VERSE_COUNT];

    TryResult result;
    if (kind == 'v' && now >= world->banner_until &&
        world->vertical_count < style->max_vertical_verses) {
        result = verse_place_vertical(world, layer, verse, now);
    } else if (kind == 'b' && now >= world->banner_until && world->vertical_count == 0) {
        result = verse_place_banner(world, layer, verse, now);
    } else {
        world->next_verse_check = now + 0.5;
        return;
    }

    switch (result) {
        case TRY_SKIPPED:
            // The next verse gets this turn's kind.
            world->verses_skipped += 1;
            world->verse_counter += 1;
            world->next_verse_check = now + 0.1;
            break;
        case TRY_NO_ROOM:
            world->next_verse_check = now + 0.5;
            break;
        case TRY_PLACED: {
            world->verse_counter += 1;
            world->pattern_pos += 1;
            const double gap_min = style->verse_gap_min, gap_max = style->verse_gap_max;
            world->next_verse_check = ((gap_max - gap_min) * rng_next(&world->rng) + gap_min) + now;
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Moving runs and drops

void verse_runs_move(World* world, Layer* layer, int layer_index, double dt, double now) {
    (void)layer_index;
    const double fade = world->style->verse_fade;
    for (int32_t i = layer->run_count - 1; i >= 0; i--) {
        VerseRun* run = &layer->runs[i];
        run->head += run->speed * dt;
        const double reach = floor(run->head);
        for (int row = run->head_row + 1; row <= reach; row++) {
            run->head_row = row;
            const int m = row - run->first_row;
            if (m < 0 || m >= run->length || !in_grid(layer, row, run->column)) continue;
            Cell* cell = &layer->cells[(size_t)row * layer->columns + run->column];
            // An older verse still showing in the same cell keeps it.
            if (cell->lit && cell->verse && cell->fade_start + cell->fade_length > now) continue;
            const VerseCell* vc = &run->letters[m];
            write_verse_cell(cell, vc->letter, vc->hand, vc->blank, now, run->fade_start, fade);
        }
        if (run->head_row >= run->first_row + run->length) {
            free(run->letters);
            list_remove(layer->runs, &layer->run_count, i, sizeof(VerseRun));
        }
    }
}

void verse_drops_move(World* world, Layer* layer, int layer_index, double dt, double now) {
    const double fade = world->style->verse_fade;
    for (int32_t i = layer->drop_count - 1; i >= 0; i--) {
        VerseDrop* drop = &layer->drops[i];
        if (drop->start > now) continue;
        drop->head += drop->speed * dt;
        double reach = floor(drop->head);
        if (reach > drop->target_row) reach = drop->target_row;
        while (drop->head_row < reach) {
            drop->head_row += 1;
            if (drop->head_row < 0) continue;
            if (!in_grid(layer, drop->head_row, drop->column)) continue;
            Cell* cell = &layer->cells[(size_t)drop->head_row * layer->columns + drop->column];
            if (drop->head_row == drop->target_row) {
                // The letter lands whatever the rain left in its place.
                write_verse_cell(cell, drop->letter, drop->hand, drop->blank, now, drop->fade_start,
                                 fade);
            } else {
                // A short trail of rain letters marks its fall.
                LetterPick pick =
                    next_letter(world, layer->rows, layer_index, drop->head_row, nullptr);
                const double life = 0.4 + 0.4 * rng_next(&world->rng);
                rain_write_cell(cell, pick, now, life);
            }
        }
        if (drop->head_row >= drop->target_row) {
            list_remove(layer->drops, &layer->drop_count, i, sizeof(VerseDrop));
        }
    }
}
