// The rain on its own: layer geometry, stream counts, heads entering rows,
// word streams, hand and letter choice, flicker and the protection of verse
// letters. Each test drives one small layer in a scene without a renderer,
// whose style is a private copy so a test can change chances, rates and hooks.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <set>
#include <vector>

#include "base/letters.h"
#include "fonts/fonts.h"
#include "scene/scene.h"

namespace {

// A scene with no renderer, a private copy of a style, verses held off, and no
// layer until layer() makes one.
struct RainScene {
    Style style;
    Scene* scene;

    explicit RainScene(const char* key = "quendra", uint64_t seed = 7) {
        style = *style_find(key);
        style.verse_layer = 99;  // no layer runs the verse code
        scene = scene_create(nullptr, nullptr, &style, 1, seed);
        scene->next_verse_check = INFINITY;
    }
    ~RainScene() { scene_free(scene); }

    // A layer of exactly columns x rows cells of 10 x 10 units, no streams.
    Layer* layer(int columns, int rows, float density = 0.0f) {
        StyleLayer sl = {10.0f, 1.0f, density, 5.0f, 9.0f, 14.0f, 30.0f, 0.0f, 1.0f, 1.0f};
        style.layers[0] = sl;
        style.layer_count = 1;
        style.rain_margin = 0.0f;
        layer_free(&scene->layers[0]);
        layer_build(&scene->layers[0], &sl, columns * 10.0, (rows - 1) * 10.0, 0.0f);
        scene->layer_count = 1;
        Layer* l = &scene->layers[0];
        EXPECT_EQ(l->columns, columns);
        EXPECT_EQ(l->rows, rows);
        return l;
    }

    // A stream appended by stream_spawn, then given a known position.
    Stream* stream(Layer* l, int column, double head, double speed = 10.0) {
        stream_spawn(scene, l, 0, 0);
        Stream* s = &l->streams[l->stream_count - 1];
        s->column = column;
        s->head = head;
        s->head_row = (int32_t)floor(head);
        s->speed = speed;
        s->word = -1;
        s->word_pos = 0;
        s->hand = -1;
        return s;
    }

    Cell& cell(Layer* l, int row, int column) { return l->cells[row * l->columns + column]; }
    void step(double dt) {
        scene->time += dt;
        rain_step(scene, dt, scene->time);
    }
};

bool same_rng(const Rng& a, const Rng& b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// Field by field: a Cell has padding bytes that memcmp would read.
bool same_cell(const Cell& a, const Cell& b) {
    return a.lit == b.lit && a.hand == b.hand && a.letter == b.letter && a.bold == b.bold &&
           a.verse == b.verse && a.blank == b.blank && a.born == b.born && a.life == b.life &&
           a.fade_start == b.fade_start && a.fade_length == b.fade_length;
}

Rng advanced(Rng rng, int draws) {
    for (int i = 0; i < draws; i++) rng_next(&rng);
    return rng;
}

// Hooks for private style copies.
int g_only_hand = 0;
void only_one_hand(const Style*, int32_t, double, float w[STYLE_HAND_COUNT], Rng*) {
    for (int i = 0; i < STYLE_HAND_COUNT; i++) w[i] = 0.0f;
    w[g_only_hand] = 1.0f;
}
void all_zero(const Style*, int32_t, double, float w[STYLE_HAND_COUNT], Rng*) {
    for (int i = 0; i < STYLE_HAND_COUNT; i++) w[i] = 0.0f;
}
void zero_and_negative(const Style*, int32_t, double, float w[STYLE_HAND_COUNT], Rng*) {
    for (int i = 0; i < STYLE_HAND_COUNT; i++) w[i] = 0.0f;
    w[3] = -2.0f;
}

TEST(LayerGeometry, CellSizesAreFloat32AndGridCoversTheView) {
    // 22 x 1.05 and 22 x 1.12 in float32 are 23.0999985 and 24.6399994; in
    // double (or from the decimals) they land on the other side of 693 / 30
    // and 616 / 25, so a wrong precision changes the grid.
    struct Case {
        const char* key;
        int layer;
        double view_w, view_h;
        int columns, rows, full_columns, full_rows;
    } cases[] = {
        {"quendra", 1, 693, 616, 31, 27, 30, 25}, {"quendra", 0, 1920, 1080, 141, 76, 140, 74},
        {"varrow", 0, 20, 100, 1, 6, 1, 4},  // narrower than the 30-unit margin
        {"solmeth", 0, 1, 1, 1, 2, 1, 1},         {"solmeth", 2, 0, 0, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " layer " << c.layer << " " << c.view_w);
        const Style* style = style_find(c.key);
        const StyleLayer* sl = &style->layers[c.layer];
        Layer layer;
        memset(&layer, 0, sizeof layer);
        layer_build(&layer, sl, c.view_w, c.view_h, style->rain_margin);
        EXPECT_EQ(layer.cell_w, (double)(sl->size * sl->cell_w_factor));
        EXPECT_EQ(layer.cell_h, (double)(sl->size * sl->cell_h_factor));
        EXPECT_EQ(layer.columns, c.columns);
        EXPECT_EQ(layer.rows, c.rows);
        EXPECT_EQ(layer.full_columns, c.full_columns);
        EXPECT_EQ(layer.full_rows, c.full_rows);
        EXPECT_EQ(layer.density, sl->density);
        EXPECT_EQ(layer.stream_count, 0);
        // Every cell and busy time starts zeroed.
        for (int i = 0; i < layer.columns * layer.rows; i++) ASSERT_EQ(layer.cells[i].lit, 0);
        for (int i = 0; i < layer.columns; i++) ASSERT_EQ(layer.column_busy_until[i], 0.0);
        layer_free(&layer);
        EXPECT_EQ(layer.cells, nullptr);
        EXPECT_EQ(layer.columns, 0);
    }
}

TEST(StreamSpawn, DrawsInOrderWithDoubleArithmetic) {
    // Column, word chance, speed, trail, head: five draws for a plain stream,
    // each formula as written, in double from the widened float fields.
    for (int initial : {1, 0}) {
        SCOPED_TRACE(initial);
        RainScene rs;
        rs.style.word_chance = 0.0f;
        Layer* l = rs.layer(37, 53);
        l->speed_min = 4.3f;
        l->trail_min = 13.7f;
        for (int i = 0; i < 2000; i++) {
            Rng replay = rs.scene->rng;
            stream_spawn(rs.scene, l, 0, initial);
            const Stream& s = l->streams[l->stream_count - 1];
            const double column = rng_next(&replay);
            rng_next(&replay);  // the word chance, which 0 never passes
            const double speed = (double)l->speed_min +
                                 ((double)l->speed_max - (double)l->speed_min) * rng_next(&replay);
            const double trail = (double)l->trail_min +
                                 ((double)l->trail_max - (double)l->trail_min) * rng_next(&replay);
            const double r = rng_next(&replay);
            const double n = 53;
            const double head = initial ? -0.2 * n + 1.2 * n * r : -0.25 * n + 0.25 * n * r;
            ASSERT_EQ(s.column, (int)(37 * column));
            ASSERT_EQ(s.word, -1);
            ASSERT_EQ(s.hand, -1);
            ASSERT_EQ(s.speed, speed);
            ASSERT_EQ(s.trail, trail);
            ASSERT_EQ(s.head, head);
            ASSERT_EQ(s.head_row, (int)floor(head));
            ASSERT_EQ(s.life, trail / speed);
            ASSERT_TRUE(same_rng(replay, rs.scene->rng));
        }
    }
}

TEST(Replenish, KeepsRoundedStreamCountAndRunsAtZeroDt) {
    // columns x density taken in float32: 15 x 0.7f is exactly 10.5f (11
    // streams), 5 x 0.7f is 3.5f (4); in double they would be 10 and 3.
    struct Case {
        int columns;
        float density;
        int streams;
    } cases[] = {{15, 0.7f, 11}, {5, 0.7f, 4}, {21, 0.5f, 11}, {1, 0.3f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        RainScene rs;
        Layer* l = rs.layer(c.columns, 40, c.density);
        for (int k = 0; k < 200; k++) rs.step(0.0);
        ASSERT_EQ(l->stream_count, c.streams);
        // Nothing moved: every replenished head is still in the quarter grid
        // above the top, and no cell was written.
        for (int s = 0; s < l->stream_count; s++) {
            EXPECT_GE(l->streams[s].head, -0.25 * 40);
            EXPECT_LT(l->streams[s].head, 0.0);
        }
        for (int i = 0; i < l->columns * l->rows; i++) ASSERT_EQ(l->cells[i].lit, 0);
        // A full layer at dt 0 makes no draw at all.
        Rng before = rs.scene->rng;
        rs.step(0.0);
        EXPECT_TRUE(same_rng(before, rs.scene->rng));
    }
}

TEST(Replenish, MissingStreamsComeBackOneFailedDrawAtATime) {
    RainScene rs;
    rs.style.word_chance = 0.0f;  // a plain spawn draws five numbers
    Layer* l = rs.layer(20, 30, 1.0f);
    Rng before = rs.scene->rng;
    rs.step(0.0);
    // Every spawn is preceded by a draw below 0.35; the step ends at the
    // first draw that is not, so the layer is not refilled at once.
    Rng replay = before;
    int spawned = 0;
    while (spawned < 20) {
        if (rng_next(&replay) >= 0.35) break;
        spawned++;
        replay = advanced(replay, 5);  // column, word chance, speed, trail, head
    }
    EXPECT_EQ(l->stream_count, spawned);
    EXPECT_LT(spawned, 20);
    EXPECT_TRUE(same_rng(replay, rs.scene->rng));
}

TEST(StreamMove, HeadWritesEveryRowItEntersAfterItsStart) {
    struct Case {
        double head, dt;
        std::vector<int> rows_written;
    } cases[] = {
        {3.7, 0.05, {4}},     // 3.7 -> 4.2: row 4 first, never row 3
        {3.7, 0.0, {}},       // no move at dt 0
        {-0.5, 0.2, {0, 1}},  // -0.5 -> 1.5: rows 0 and 1
        {-9.0, 0.05, {}},     // still above the grid: writes nothing
        {7.2, 0.3, {8, 9}},   // 7.2 -> 10.2: rows 8 and 9 of 10, then out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        RainScene rs;
        Layer* l = rs.layer(3, 10);
        rs.stream(l, 1, c.head, 10.0);
        rs.step(c.dt);
        std::vector<int> written;
        for (int row = 0; row < l->rows; row++) {
            if (rs.cell(l, row, 1).lit) written.push_back(row);
            EXPECT_EQ(rs.cell(l, row, 0).lit, 0);
        }
        EXPECT_EQ(written, c.rows_written);
        // A head that has entered row 10 (= rows) has left the list.
        EXPECT_EQ(l->stream_count, c.head + 10.0 * c.dt >= 10.0 ? 0 : 1);
    }
}

TEST(StreamMove, StreamLeavingTheGridIsRemovedAndOthersKeepTheirOrder) {
    RainScene rs;
    Layer* l = rs.layer(40, 10);
    std::vector<int> columns;
    for (int i = 0; i < 40; i++) {
        // past 16 and 32 entries: the list grows twice
        rs.stream(l, i, -5.0 - i * 0.01, 1.0);
        columns.push_back(i);
    }
    // Heads that enter row 10 (= rows) on this step leave the list.
    l->streams[5].head = 9.99;
    l->streams[5].head_row = 9;
    l->streams[33].head = 9.99;
    l->streams[33].head_row = 9;
    rs.step(0.05);
    columns.erase(columns.begin() + 33);
    columns.erase(columns.begin() + 5);
    ASSERT_EQ(l->stream_count, 38);
    for (int i = 0; i < l->stream_count; i++) EXPECT_EQ(l->streams[i].column, columns[i]);
}

TEST(WordStream, SpellsInBoldWithLongerLifeAndFinalFormsByHand) {
    // The last letter takes its final form only in hands 9 to 11; the
    // pictograph and Paleo hands 0 to 8 have none.
    struct Case {
        int word, hand;
        std::vector<int> letters;
    } cases[] = {
        {3, 9, {20, 11, 5, 23}},      // shalom, final mem
        {3, 2, {20, 11, 5, 12}},      // plain mem in Gezer
        {10, 11, {0, 11, 4, 9, 23}},  // elohim, final mem
        {10, 8, {0, 11, 4, 9, 12}},   // plain mem in Samaritan
        {11, 7, {9, 4, 5, 4}},        // the Name has no final letter
        {0, 10, {1, 19, 0, 20, 9, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "word " << c.word << " hand " << c.hand);
        RainScene rs;
        Layer* l = rs.layer(2, 12);
        Stream* s = rs.stream(l, 0, -0.5, 20.0);
        s->word = c.word;
        s->hand = c.hand;
        s->life = 2.0;
        int n = (int)c.letters.size();
        // 0.05 s at 20 rows/s: one row per step; one step past the word.
        for (int k = 0; k <= n; k++) rs.step(0.05);
        for (int k = 0; k < n; k++) {
            const Cell& cell = rs.cell(l, k, 0);
            EXPECT_EQ(cell.letter, c.letters[k]) << k;
            EXPECT_EQ(cell.hand, c.hand);
            EXPECT_EQ(cell.bold, 1);
            EXPECT_EQ(cell.life, 2.0 * 1.8);
        }
        // After the word the stream goes on with plain letters in its hand.
        const Cell& after = rs.cell(l, n, 0);
        EXPECT_EQ(after.lit, 1);
        EXPECT_EQ(after.bold, 0);
        EXPECT_EQ(after.hand, c.hand);
        EXPECT_EQ(after.life, 2.0);
        EXPECT_LT(after.letter, 22);
    }
}

TEST(WordStream, NameOnlyInOldHandsAndHandByRowFreesOtherWords) {
    for (const char* key : {"quendra", "varrow"}) {
        SCOPED_TRACE(key);
        RainScene rs(key);
        rs.style.word_chance = 1.0f;
        Layer* l = rs.layer(30, 30);
        std::set<int> name_hands;
        for (int i = 0; i < 3000; i++) stream_spawn(rs.scene, l, 0, 1);
        for (int i = 0; i < l->stream_count; i++) {
            const Stream& s = l->streams[i];
            ASSERT_GE(s.word, 0);
            ASSERT_LT(s.word, 12);
            // Long enough to hold the whole word plus four rows.
            EXPECT_GE(s.trail, stream_word_length(s.word) + 4);
            if (s.word == NAME_WORD) {
                ASSERT_GE(s.hand, 1);
                ASSERT_LE(s.hand, 7);
                name_hands.insert(s.hand);
            } else if (rs.style.hand_by_row) {
                EXPECT_EQ(s.hand, -1);  // chosen letter by letter from the row
            } else {
                EXPECT_GE(s.hand, 0);
                EXPECT_NE(s.hand, 1);  // quendra never draws the early alphabet
            }
        }
        EXPECT_EQ(name_hands.size(), 7u);
    }
}

TEST(WordStream, LettersNeverFlicker) {
    RainScene rs;
    rs.style.flicker_rate = 5000.0f;  // 8 attempts a step over 16 cells
    Layer* l = rs.layer(2, 8);
    Stream* word = rs.stream(l, 0, -0.5, 200.0);
    word->word = 4;  // brit
    word->hand = 9;
    word->life = word->trail = 1000.0;
    Stream* plain = rs.stream(l, 1, -0.5, 200.0);
    plain->hand = 9;
    plain->life = plain->trail = 1000.0;
    rs.step(0.02);  // both write rows 0 to 3
    uint8_t first[4];
    for (int r = 0; r < 4; r++) first[r] = rs.cell(l, r, 1).letter;
    bool plain_changed = false;
    for (int k = 0; k < 20; k++) {
        rs.step(0.0001);
        for (int r = 0; r < 4; r++) {
            EXPECT_EQ(rs.cell(l, r, 0).letter, STREAM_WORDS[4][r]);
            if (rs.cell(l, r, 1).letter != first[r]) plain_changed = true;
        }
    }
    EXPECT_TRUE(plain_changed);
}

TEST(Flicker, AttemptsAreTheSmallestWholeNumberAtLeastTheRate) {
    // 4 x 5 cells, all dark, no streams: each attempt is exactly one draw.
    struct Case {
        float flicker_rate;
        double dt;
        int draws;
    } cases[] = {
        {0.5f, 0.25, 3},    // rate 2.5
        {0.5f, 0.2, 2},     // rate exactly 2
        {0.5f, 0.0, 0},     // dt 0: none
        {0.01f, 0.001, 1},  // rate 0.0002: still one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        RainScene rs;
        rs.style.flicker_rate = c.flicker_rate;
        rs.layer(4, 5);
        Rng expected = advanced(rs.scene->rng, c.draws);
        rs.step(c.dt);
        EXPECT_TRUE(same_rng(expected, rs.scene->rng));
    }
}

TEST(Flicker, ChangesOnlyLetterAndHandOfLivePlainLetters) {
    RainScene rs;
    rs.style.flicker_rate = 10000.0f;  // 600 attempts over 6 cells
    g_only_hand = 11;
    rs.style.hand_weights = only_one_hand;
    Layer* l = rs.layer(3, 2);
    rs.scene->time = 50.0;
    Cell live = {1, 0, 0, 0, 0, 0, 49.0, 5.0, 0.0, 0.0};
    Cell expired = {1, 0, 0, 0, 0, 0, 40.0, 5.0, 0.0, 0.0};  // 10 s old, life 5
    Cell verse = {1, 9, 3, 1, 1, 0, 49.0, 0.0, 60.0, 2.0};
    Cell bold = {1, 0, 0, 1, 0, 0, 49.0, 5.0, 0.0, 0.0};
    rs.cell(l, 0, 0) = live;
    rs.cell(l, 0, 1) = expired;
    rs.cell(l, 0, 2) = verse;
    rs.cell(l, 1, 0) = bold;
    rs.step(0.01);
    const Cell& changed = rs.cell(l, 0, 0);
    EXPECT_EQ(changed.hand, 11);
    EXPECT_EQ(changed.born, 49.0);
    EXPECT_EQ(changed.life, 5.0);
    EXPECT_EQ(changed.bold, 0);
    EXPECT_TRUE(same_cell(rs.cell(l, 0, 1), expired));
    EXPECT_TRUE(same_cell(rs.cell(l, 0, 2), verse));
    EXPECT_TRUE(same_cell(rs.cell(l, 1, 0), bold));
}

TEST(PickHand, WeightedChoiceAndFallbacks) {
    struct Case {
        HandWeightsFn hook;
        int only;
        int hand;
    } cases[] = {
        {all_zero, 0, 9},           // nothing usable: the Isaiah hand
        {zero_and_negative, 0, 9},  // a negative weight is not usable either
        {only_one_hand, 4, 4},     {only_one_hand, 0, 0}, {only_one_hand, 11, 11},
    };
    for (const Case& c : cases) {
        RainScene rs;
        rs.style.hand_weights = c.hook;
        g_only_hand = c.only;
        for (int i = 0; i < 50; i++) {
            Rng expected = advanced(rs.scene->rng, 1);  // the target draw, always made
            ASSERT_EQ(pick_hand(rs.scene, 0, 0.5), c.hand);
            ASSERT_TRUE(same_rng(expected, rs.scene->rng));
        }
    }
    // quendra's weights: the early alphabet (weight 0) never comes, every
    // other hand does, pictographs (2.2 of 12.5) most often.
    RainScene rs;
    int counts[STYLE_HAND_COUNT] = {};
    for (int i = 0; i < 20000; i++) counts[pick_hand(rs.scene, 0, 0.5)]++;
    EXPECT_EQ(counts[1], 0);
    for (int h = 0; h < STYLE_HAND_COUNT; h++) {
        if (h != 1) {
            EXPECT_GT(counts[h], 0) << h;
        }
        if (h != 0) {
            EXPECT_GT(counts[0], counts[h]) << h;
        }
    }
    EXPECT_NEAR(counts[8] / 20000.0, 0.4 / 12.5, 0.01);
}

TEST(NextLetter, RandomFinalFormsOnlyInTheModernHand) {
    for (int hand : {11, 9, 0}) {
        SCOPED_TRACE(hand);
        RainScene rs;
        g_only_hand = hand;
        rs.style.hand_weights = only_one_hand;
        int finals = 0, could_be_final = 0;
        for (int i = 0; i < 40000; i++) {
            LetterPick p = next_letter(rs.scene, 10, 0, 3, nullptr);
            ASSERT_EQ(p.hand, hand);
            ASSERT_EQ(p.bold, 0);
            if (p.letter >= 22) finals++;
            if (p.letter >= 22 || letter_final_form(p.letter) >= 0) could_be_final++;
        }
        if (hand == 11) {
            EXPECT_NEAR((double)finals / could_be_final, 0.25, 0.02);
        } else {
            EXPECT_EQ(finals, 0);
        }
    }
}

TEST(RainWrite, NeverOverwritesAVerseLetterBeforeItsFadeEnds) {
    struct Case {
        const char* what;
        uint8_t lit, verse;
        double fade_start, fade_length, now;
        int written;
    } cases[] = {
        {"verse letter fully lit", 1, 1, 30.0, 2.0, 25.0, 0},
        {"verse letter fading", 1, 1, 30.0, 2.0, 31.9, 0},
        {"fade just over", 1, 1, 30.0, 2.0, 32.0, 1},
        {"verse cell switched off", 0, 1, 30.0, 2.0, 25.0, 1},
        {"plain rain letter", 1, 0, 0.0, 0.0, 25.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cell cell = {c.lit, 9, 3, 1, c.verse, 0, 20.0, 0.0, c.fade_start, c.fade_length};
        Cell before = cell;
        LetterPick pick = {7, 4, 0};
        EXPECT_EQ(rain_write_cell(&cell, pick, c.now, 1.5), c.written);
        if (!c.written) {
            EXPECT_TRUE(same_cell(cell, before));
        } else {
            Cell want = {1, 4, 7, 0, 0, 0, c.now, 1.5, 0.0, 0.0};
            EXPECT_TRUE(same_cell(cell, want));
        }
    }
    // The same through a falling stream: it passes the verse cell and writes
    // the rows around it.
    RainScene rs;
    Layer* l = rs.layer(1, 6);
    Cell verse = {1, 7, 9, 1, 1, 0, 0.0, 0.0, 100.0, 2.0};
    rs.cell(l, 2, 0) = verse;
    rs.stream(l, 0, -0.5, 100.0);
    rs.step(0.04);  // rows 0 to 3
    EXPECT_TRUE(same_cell(rs.cell(l, 2, 0), verse));
    EXPECT_EQ(rs.cell(l, 1, 0).lit, 1);
    EXPECT_EQ(rs.cell(l, 3, 0).lit, 1);
}

}  // namespace
