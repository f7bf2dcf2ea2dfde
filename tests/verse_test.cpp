// Hidden verses: the stored table and its UTF-8 reading, the line layout, the
// scheduler's three outcomes and its waiting rules, the placing of vertical
// and banner verses, their typing and falling, and the log. Most tests drive
// one small layer of 10 x 10 unit cells in a scene without a renderer.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/letters.h"
#include "scene/scene.h"

namespace {

// A scene without a renderer, holding one layer of exactly `full_columns` x
// `full_rows` whole cells (plus the extra row), with the verse code running in
// it and the first verse check due now.
struct VerseScene {
    Style style;
    Scene* scene;
    Layer* layer;

    VerseScene(int full_columns, int full_rows, const char* key = "quendra") {
        style = *style_find(key);
        StyleLayer sl = {10.0f, 1.0f, 0.0f, 5.0f, 9.0f, 14.0f, 30.0f, 0.0f, 1.0f, 1.0f};
        style.layers[0] = sl;
        style.layer_count = 1;
        style.verse_layer = 0;
        style.rain_margin = 0.0f;
        style.flicker_rate = 0.0f;
        scene = scene_create(nullptr, nullptr, &style, 1, 11);
        layer = &scene->layers[0];
        layer_build(layer, &sl, full_columns * 10.0, full_rows * 10.0, 0.0f);
        scene->layer_count = 1;
        scene->time = 100.0;
        scene->next_verse_check = 0.0;
        EXPECT_EQ(layer->full_columns, full_columns);
        EXPECT_EQ(layer->full_rows, full_rows);
    }
    ~VerseScene() { scene_free(scene); }

    Cell& cell(int row, int column) { return layer->cells[row * layer->columns + column]; }
    void schedule() { verse_schedule(scene, layer, 0, 0.0, scene->time); }
    // A verse step as rain_step makes it, after moving the clock.
    void step(double dt) {
        scene->time += dt;
        verse_runs_move(scene, layer, 0, dt, scene->time);
        verse_drops_move(scene, layer, 0, dt, scene->time);
        verse_schedule(scene, layer, 0, dt, scene->time);
    }
    const VerseLogEntry& last_log() { return scene->verse_log[scene->verse_log_count - 1]; }
};

// A verse of words with the given letter counts, every letter bet (1).
VerseWords verse_of_lengths(const std::vector<int>& lengths) {
    VerseWords v;
    memset(&v, 0, sizeof v);
    v.word_count = (int)lengths.size();
    for (size_t w = 0; w < lengths.size(); w++) {
        v.word_length[w] = lengths[w];
        for (int k = 0; k < lengths[w]; k++) v.letters[w][k] = 1;
    }
    return v;
}

std::vector<int> word_letters(const char* utf8) {
    uint8_t letters[VERSE_WORD_LETTERS_MAX];
    int n = verse_word_letters(utf8, letters);
    return std::vector<int>(letters, letters + n);
}

TEST(VerseTable, ConvertsToLettersWithTheNameInEveryVerse) {
    VerseWords verses[VERSE_COUNT];
    verses_convert(verses);
    const int word_counts[VERSE_COUNT] = {8, 6, 9, 7, 8, 9, 9, 13, 16};
    for (int v = 0; v < VERSE_COUNT; v++) {
        SCOPED_TRACE(verse_table[v].reference);
        EXPECT_EQ(verses[v].word_count, word_counts[v]);
        int names = 0;
        for (int w = 0; w < verses[v].word_count; w++) {
            const int length = verses[v].word_length[w];
            // Every character of every stored word is a letter.
            EXPECT_EQ(length * 2, (int)strlen(verse_table[v].words[w]));
            for (int k = 0; k < length; k++) EXPECT_LT(verses[v].letters[w][k], 22);  // no finals
            if (length == 4 && memcmp(verses[v].letters[w], "\x09\x04\x05\x04", 4) == 0) names++;
        }
        EXPECT_GE(names, 1);
    }
    EXPECT_STREQ(verse_table[0].reference, "Nahum 1:7");
    // "טוב" tet vav bet; the last word of verse 8, "לפניכ".
    EXPECT_EQ(std::vector<int>(verses[0].letters[0], verses[0].letters[0] + 3),
              (std::vector<int>{8, 5, 1}));
    EXPECT_EQ(std::vector<int>(verses[8].letters[15], verses[8].letters[15] + 5),
              (std::vector<int>{11, 16, 13, 9, 10}));
}

TEST(VerseWord, ReadsUtf8ByTheTwoByteRule) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> letters;
    } cases[] = {
        {"alef bet", "\xD7\x90\xD7\x91", {0, 1}},
        {"ASCII is no letter", "A\xD7\x90", {0}},
        {"lead byte at the end ends the word", "\xD7\x90\xD7", {0}},
        {"three-byte mark skipped byte by byte", "\xE2\x80\x8F\xD7\x91", {1}},
        // A lead byte takes the next byte whatever it is: D7 D7 is U+05D7
        // het, and the 90 left over is skipped alone.
        {"lead takes any next byte", "\xD7\xD7\x90", {7}},
        {"a point (U+05BC) is dropped", "\xD6\xBC\xD7\x93", {3}},
        {"a stored final form stays", "\xD7\x9A", {22}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(word_letters(c.bytes.c_str()), c.letters);
    }
    std::string long_word;
    for (int i = 0; i < 30; i++) long_word += "\xD7\x90";
    EXPECT_EQ(word_letters(long_word.c_str()).size(), 24u);
}

TEST(VerseLayout, LinesBreakBetweenWordsWithOneBlank) {
    struct Case {
        const char* what;
        std::vector<int> words;
        int max_length;
        int result;
        std::vector<int> line_lengths;
    } cases[] = {
        {"4 + 1 + 4 = 9 fits", {4, 4}, 9, 1, {9}},
        {"4 + 1 + 5 does not", {4, 5}, 9, 2, {4, 5}},
        {"word longer than a line", {3, 10}, 9, -1, {}},
        {"no words", {}, 9, 0, {}},
        {"no letters", {0}, 9, 0, {}},
        {"empty word starts no blank", {0, 3}, 5, 1, {3}},
        {"no room at all", {1}, -1, -1, {}},
        {"zero-length line", {1}, 0, -1, {}},
        {"32 lines fit", std::vector<int>(32, 1), 1, 32, std::vector<int>(32, 1)},
        {"33 lines do not", std::vector<int>(33, 1), 1, -1, {}},
    };
    VerseScene vs(10, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VerseWords v = verse_of_lengths(c.words);
        VerseLine lines[VERSE_LINES_MAX];
        ASSERT_EQ(verse_layout(vs.scene, &v, c.max_length, lines), c.result);
        for (int i = 0; i < c.result; i++) EXPECT_EQ(lines[i].length, c.line_lengths[i]) << i;
    }
    // The blank between two words is a cell of its own.
    VerseWords v = verse_of_lengths({4, 4});
    VerseLine lines[VERSE_LINES_MAX];
    verse_layout(vs.scene, &v, 9, lines);
    for (int k = 0; k < 9; k++) EXPECT_EQ(lines[0].cells[k].blank, k == 4 ? 1 : 0) << k;
}

TEST(VerseLayout, FinalFormsInTheVerseHandAndTheNameInItsOwn) {
    // "אויביכ", "יהוה", "לעולמ": one word a line at max_length 6.
    VerseWords v;
    memset(&v, 0, sizeof v);
    const char* words[3] = {"\xD7\x90\xD7\x95\xD7\x99\xD7\x91\xD7\x99\xD7\x9B",
                            "\xD7\x99\xD7\x94\xD7\x95\xD7\x94",
                            "\xD7\x9C\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9E"};
    v.word_count = 3;
    for (int w = 0; w < 3; w++) v.word_length[w] = verse_word_letters(words[w], v.letters[w]);

    struct Case {
        int verse_hand;
        int kaf, mem;  // last letters of the first and third words
    } cases[] = {
        {9, 22, 23},  // Isaiah scroll: final kaf, final mem
        {2, 10, 12},  // Gezer has no final forms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verse_hand);
        VerseScene vs(10, 10);
        vs.style.verse_hand = c.verse_hand;
        VerseLine lines[VERSE_LINES_MAX];
        ASSERT_EQ(verse_layout(vs.scene, &v, 6, lines), 3);
        EXPECT_EQ(lines[0].cells[5].letter, c.kaf);
        EXPECT_EQ(lines[2].cells[4].letter, c.mem);
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(lines[1].cells[k].letter, v.letters[1][k]);
            EXPECT_EQ(lines[1].cells[k].hand, 7);  // the Name hand
        }
        EXPECT_EQ(lines[0].cells[0].hand, c.verse_hand);
        EXPECT_EQ(lines[2].cells[0].hand, c.verse_hand);
    }
}

TEST(VerseSchedule, ThreeLineVerticalVerseNeedsFiveFreeColumns) {
    // full_rows 6 gives lines of 4: words of 3 letters go one to a line.
    VerseWords three_lines = verse_of_lengths({3, 3, 3});
    {
        VerseScene vs(4, 6);
        vs.scene->verses[0] = three_lines;
        vs.schedule();
        EXPECT_EQ(vs.scene->verses_skipped, 1);
        EXPECT_EQ(vs.scene->verse_counter, 1);
        EXPECT_EQ(vs.scene->pattern_pos, 0);  // the next verse gets the "v" turn
        EXPECT_EQ(vs.scene->next_verse_check, 100.0 + 0.1);
        EXPECT_EQ(vs.layer->run_count, 0);
        EXPECT_EQ(vs.scene->verse_log_count, 0);
    }
    VerseScene vs(5, 6);
    vs.scene->verses[0] = three_lines;
    vs.schedule();
    ASSERT_EQ(vs.layer->run_count, 3);
    EXPECT_EQ(vs.scene->verses_skipped, 0);
    EXPECT_EQ(vs.scene->verse_counter, 1);
    EXPECT_EQ(vs.scene->pattern_pos, 1);
    EXPECT_GE(vs.scene->next_verse_check, 103.0);
    EXPECT_LT(vs.scene->next_verse_check, 106.0);

    // Right to left from column 3, a free column on each side; column i
    // starts (length + 3) x i rows back.
    const int top = vs.layer->runs[0].head_row;
    EXPECT_TRUE(top == 0 || top == 1);
    for (int i = 0; i < 3; i++) {
        const VerseRun& run = vs.layer->runs[i];
        EXPECT_EQ(run.column, 3 - i);
        EXPECT_EQ(run.first_row, top + 1);
        EXPECT_EQ(run.length, 3);
        EXPECT_EQ(run.head, top - 6.0 * i);
        EXPECT_EQ(run.speed, 6.0);
    }
    // 16 rows of typing at 6 rows/s, divided in float32, then 4 s held.
    const double end = (double)(16.0f / 6.0f) + 100.0 + 4.0;
    EXPECT_EQ(vs.layer->runs[2].fade_start, end);
    const VerseLogEntry& log = vs.last_log();
    EXPECT_EQ(log.verse, 0);
    EXPECT_EQ(log.kind, 'v');
    EXPECT_EQ(log.end_time, end);
    ASSERT_EQ(log.cell_count, 9);
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(log.cell_rows[i], top + 1 + i % 3);
        EXPECT_EQ(log.cell_columns[i], 3 - i / 3);
    }
    for (int c = 0; c < 5; c++) {
        EXPECT_EQ(vs.layer->column_busy_until[c], c >= 1 && c <= 3 ? end + 2.0 : 0.0) << c;
    }
    ASSERT_EQ(vs.scene->vertical_count, 1);
    EXPECT_EQ(vs.scene->vertical_until[0], end + 2.0);
}

TEST(VerseSchedule, NoFreeWindowPostponesTheSameVerse) {
    VerseScene vs(5, 6);
    vs.scene->verses[0] = verse_of_lengths({3, 3, 3});
    vs.layer->column_busy_until[2] = 101.0;
    vs.schedule();
    EXPECT_EQ(vs.layer->run_count, 0);
    EXPECT_EQ(vs.scene->verse_counter, 0);
    EXPECT_EQ(vs.scene->verses_skipped, 0);
    EXPECT_EQ(vs.scene->next_verse_check, 100.5);
    vs.step(0.5);  // 100.5: column 2 still busy
    EXPECT_EQ(vs.layer->run_count, 0);
    vs.step(0.5);  // 101.0: a column busy until now is free again
    EXPECT_EQ(vs.layer->run_count, 3);
}

TEST(VerseSchedule, BannersWaitForVerticalVersesAndVerticalsForEachOther) {
    struct Case {
        const char* what;
        int pattern_pos;
        std::vector<double> vertical_until;
        double banner_until;
        bool placed;
    } cases[] = {
        {"banner while a vertical fades", 2, {100.2}, 0.0, false},
        {"banner after the vertical faded", 2, {100.0}, 0.0, true},
        {"vertical beside one other", 0, {150.0}, 0.0, true},
        {"vertical beside two others", 1, {150.0, 150.0}, 0.0, false},
        {"vertical while a banner shows", 0, {}, 100.5, false},
        {"vertical once the banner faded", 0, {}, 100.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VerseScene vs(30, 20);
        vs.scene->pattern_pos = c.pattern_pos;
        vs.scene->vertical_count = (int)c.vertical_until.size();
        for (size_t i = 0; i < c.vertical_until.size(); i++) {
            vs.scene->vertical_until[i] = c.vertical_until[i];
        }
        vs.scene->banner_until = c.banner_until;
        vs.schedule();
        EXPECT_EQ(vs.scene->verse_log_count, c.placed ? 1 : 0);
        EXPECT_EQ(vs.scene->pattern_pos, c.pattern_pos + (c.placed ? 1 : 0));
        if (!c.placed) {
            EXPECT_EQ(vs.scene->next_verse_check, 100.5);
            EXPECT_EQ(vs.scene->verse_counter, 0);
        } else {
            EXPECT_EQ(vs.last_log().kind, c.pattern_pos % 3 == 2 ? 'b' : 'v');
        }
    }
}

TEST(VerseSchedule, MessagesOffOrCheckNotDueDoesNothing) {
    for (int messages : {0, 1}) {
        VerseScene vs(30, 20);
        vs.scene->messages = messages;
        vs.scene->next_verse_check = messages ? 100.01 : 0.0;
        Rng before = vs.scene->rng;
        vs.schedule();
        EXPECT_EQ(vs.scene->verse_log_count, 0);
        EXPECT_EQ(vs.scene->verse_counter, 0);
        EXPECT_EQ(memcmp(&before, &vs.scene->rng, sizeof before), 0);
    }
}

TEST(BannerVerse, BlanksAtOnceLettersFallIntoPlaceAndHold) {
    // One line of 3 + 1 + 3 = 7 cells in a layer 12 columns wide: centre
    // (12 + 7) / 2 = 9, so cells 0..6 go in columns 8..2.
    VerseScene vs(12, 10);
    vs.scene->verses[0] = verse_of_lengths({3, 3});
    vs.scene->pattern_pos = 2;
    // Rain letters already in the places the letters will land on.
    for (int r = 0; r < vs.layer->rows; r++) {
        for (int c = 0; c < vs.layer->columns; c++) {
            rain_write_cell(&vs.cell(r, c), LetterPick{5, 3, 0}, 99.0, 100.0);
        }
    }
    vs.schedule();
    const double end = (double)(7 * 0.06f) + 100.0 + 0.8 + 4.0;
    EXPECT_EQ(vs.scene->banner_until, end + 2.0);
    const VerseLogEntry& log = vs.last_log();
    EXPECT_EQ(log.kind, 'b');
    EXPECT_EQ(log.end_time, end);
    ASSERT_EQ(log.cell_count, 7);
    const int row = log.cell_rows[0];
    EXPECT_GE(row, 2);
    EXPECT_LE(row, 7);  // 2 + (int)(max(10 - 3 - 1, 1) * r)
    for (int k = 0; k < 7; k++) {
        EXPECT_EQ(log.cell_rows[k], row);
        EXPECT_EQ(log.cell_columns[k], 8 - k);
    }
    // The blank is written at once; the six letters become drops that start
    // j x 0.06 s apart (j counts the blank too), the product in float32.
    const Cell& blank = vs.cell(row, 5);
    EXPECT_EQ(blank.verse, 1);
    EXPECT_EQ(blank.blank, 1);
    EXPECT_EQ(blank.fade_start, end);
    ASSERT_EQ(vs.layer->drop_count, 6);
    const int js[6] = {0, 1, 2, 4, 5, 6};
    for (int d = 0; d < 6; d++) {
        const VerseDrop& drop = vs.layer->drops[d];
        EXPECT_EQ(drop.start, 100.0 + (double)((float)js[d] * 0.06f));
        EXPECT_EQ(drop.column, 8 - js[d]);
        EXPECT_EQ(drop.target_row, row);
        EXPECT_LE(drop.head, row - 5.0);
        EXPECT_GT(drop.head, row - 12.0);
        EXPECT_GE(drop.speed, 22.0);
        EXPECT_LT(drop.speed, 30.0);
    }

    for (int k = 0; k < 100 && vs.layer->drop_count > 0; k++) vs.step(0.05);
    ASSERT_EQ(vs.layer->drop_count, 0);
    for (int k = 0; k < 7; k++) {
        const Cell& cell = vs.cell(row, 8 - k);
        EXPECT_EQ(cell.verse, 1) << k;
        EXPECT_EQ(cell.bold, 1);
        EXPECT_EQ(cell.hand, k == 3 ? 0 : 9);
        EXPECT_EQ(cell.letter, k == 3 ? 0 : 1);
    }
    // The trail above a letter is rain: short-lived plain letters.
    const Cell& trail = vs.cell(row - 1, 8);
    EXPECT_EQ(trail.verse, 0);
    EXPECT_GE(trail.life, 0.4);
    EXPECT_LT(trail.life, 0.8);

    // Until the fade is over no stream writes over the banner.
    vs.scene->time = end + 1.9;
    for (int k = 0; k < 7; k++) {
        EXPECT_EQ(rain_write_cell(&vs.cell(row, 8 - k), LetterPick{2, 2, 0}, end + 1.9, 1.0), 0);
        EXPECT_EQ(rain_write_cell(&vs.cell(row, 8 - k), LetterPick{2, 2, 0}, end + 2.0, 1.0), 1);
    }
}

TEST(VerticalVerse, ColumnsAreTypedTopDownOneAfterAnother) {
    VerseScene vs(5, 6);
    vs.scene->verses[0] = verse_of_lengths({3, 3, 3});
    vs.schedule();
    const int first_row = vs.layer->runs[0].first_row;
    // An older verse letter still showing in the middle column's second row.
    Cell older = {1, 9, 17, 1, 1, 0, 90.0, 0.0, 101.0, 2.0};
    vs.cell(first_row + 1, 2) = older;

    auto written = [&](int column) {
        int n = 0;
        for (int m = 0; m < 3; m++) n += vs.cell(first_row + m, column).verse;
        return n;
    };
    // At 6 rows/s the first column's head starts on the row above it and the
    // next column's 3 + 3 rows further back.
    vs.step(0.34);  // head + 2.04: rows first_row and first_row + 1
    EXPECT_EQ(written(3), 2);
    EXPECT_EQ(written(2), 1);  // only the older letter
    vs.step(0.66);             // head + 6: first column done and its run removed
    EXPECT_EQ(written(3), 3);
    EXPECT_EQ(vs.layer->run_count, 2);
    EXPECT_EQ(written(2), 1);  // the second column's head is where the first's began
    vs.step(1.0);              // second column done while the older letter still holds
    EXPECT_EQ(vs.layer->run_count, 1);
    EXPECT_EQ(written(2), 3);
    EXPECT_EQ(written(1), 0);
    vs.step(1.0);
    EXPECT_EQ(vs.layer->run_count, 0);
    EXPECT_EQ(written(1), 3);
    // The older letter kept its cell.
    EXPECT_EQ(vs.cell(first_row + 1, 2).letter, 17);
    EXPECT_EQ(vs.cell(first_row + 1, 2).fade_start, 101.0);
    EXPECT_EQ(vs.cell(first_row, 2).fade_start, vs.last_log().end_time);
}

TEST(VerseLog, KeepsEightDroppingFadedEntriesFirst) {
    VerseScene vs(10, 10);
    for (int i = 0; i < 9; i++) {
        vs.scene->verse_counter = i;
        verse_log_add(vs.scene, 'v', 200.0 + i);
    }
    ASSERT_EQ(vs.scene->verse_log_count, 8);
    for (int i = 0; i < 8; i++) EXPECT_EQ(vs.scene->verse_log[i].verse, i + 1);  // 0 dropped

    // An entry whose verse has faded (end 97 + fade 2 is not after 100) goes
    // before the oldest live one.
    vs.scene->verse_log[3].end_time = 98.0;
    vs.scene->verse_counter = 9;  // verse 9 % 9 = 0
    verse_log_add(vs.scene, 'b', 300.0);
    ASSERT_EQ(vs.scene->verse_log_count, 8);
    const int want[8] = {1, 2, 3, 5, 6, 7, 8, 0};
    for (int i = 0; i < 8; i++) EXPECT_EQ(vs.scene->verse_log[i].verse, want[i]) << i;
    EXPECT_EQ(vs.last_log().kind, 'b');
    EXPECT_EQ(vs.last_log().cell_count, 0);
}

// The whole saver: a long run shows verses in the pattern v, v, b with every
// logged cell inside the verse layer, and none at all with messages off.
TEST(VerseScene, PatternAndMessagesOff) {
    for (int messages : {1, 0}) {
        SCOPED_TRACE(messages);
        Scene* scene = scene_create(nullptr, nullptr, style_find("quendra"), messages, 5);
        scene_start(scene, 1280, 800, 1.0f);
        const Layer* layer = &scene->layers[1];
        std::string kinds;
        int last_counter = 0, bold_rain = 0;
        for (int k = 0; k < 60 * 90; k++) {
            scene_advance(scene, 1.0 / 60);
            if (scene->pattern_pos != last_counter) {
                last_counter = scene->pattern_pos;
                const VerseLogEntry& e = scene->verse_log[scene->verse_log_count - 1];
                kinds += e.kind;
                for (int i = 0; i < e.cell_count; i++) {
                    ASSERT_GE(e.cell_rows[i], 0);
                    ASSERT_LT(e.cell_rows[i], layer->rows);
                    ASSERT_GE(e.cell_columns[i], 0);
                    ASSERT_LT(e.cell_columns[i], layer->columns);
                }
            }
            for (int l = 0; l < scene->layer_count; l++) {
                const Layer* ly = &scene->layers[l];
                for (int i = 0; i < ly->columns * ly->rows; i++) {
                    if (!messages) {
                        ASSERT_EQ(ly->cells[i].verse, 0);
                    }
                    if (ly->cells[i].lit && ly->cells[i].bold && !ly->cells[i].verse) bold_rain++;
                }
            }
        }
        if (messages) {
            EXPECT_GE(kinds.size(), 6u);
            EXPECT_EQ(kinds.substr(0, 6), "vvbvvb");
        } else {
            EXPECT_EQ(kinds, "");
            EXPECT_EQ(scene->verse_log_count, 0);
            EXPECT_EQ(scene->verses_skipped, 0);
            EXPECT_EQ(layer->run_count, 0);
            EXPECT_EQ(layer->drop_count, 0);
        }
        EXPECT_GT(bold_rain, 0);  // stream words stay either way
        scene_free(scene);
    }
}

}  // namespace
