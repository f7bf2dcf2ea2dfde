// The scene's life without a renderer: the clock, the warm-up, the clamp of
// the time step, restarts, reproducibility from the seed (with pinned digests
// that catch any change in the order of random draws or in precision), and
// the extreme drawable sizes and scales.
#include "scene/scene.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

namespace {

// FNV-1a over the fields (never the padding) of everything the simulation
// keeps: cells, streams, verse runs and drops, the verse state and log, the
// generator and the clock.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    template <typename T>
    void add(T v) {
        unsigned char b[sizeof v];
        memcpy(b, &v, sizeof v);
        for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
    }
};

uint64_t scene_digest(const Scene* s) {
    Digest d;
    d.add(s->time);
    for (int i = 0; i < 4; i++) d.add(s->rng.s[i]);
    d.add(s->layer_count);
    for (int l = 0; l < s->layer_count; l++) {
        const Layer& ly = s->layers[l];
        d.add(ly.columns);
        d.add(ly.rows);
        for (int i = 0; i < ly.columns * ly.rows; i++) {
            const Cell& c = ly.cells[i];
            d.add(c.lit);
            d.add(c.hand);
            d.add(c.letter);
            d.add(c.bold);
            d.add(c.verse);
            d.add(c.blank);
            d.add(c.born);
            d.add(c.life);
            d.add(c.fade_start);
            d.add(c.fade_length);
        }
        d.add(ly.stream_count);
        for (int i = 0; i < ly.stream_count; i++) {
            const Stream& st = ly.streams[i];
            d.add(st.column);
            d.add(st.head);
            d.add(st.head_row);
            d.add(st.speed);
            d.add(st.trail);
            d.add(st.life);
            d.add(st.word);
            d.add(st.word_pos);
            d.add(st.hand);
        }
        d.add(ly.run_count);
        for (int i = 0; i < ly.run_count; i++) {
            d.add(ly.runs[i].column);
            d.add(ly.runs[i].head);
            d.add(ly.runs[i].fade_start);
        }
        d.add(ly.drop_count);
        for (int i = 0; i < ly.drop_count; i++) {
            d.add(ly.drops[i].column);
            d.add(ly.drops[i].head);
            d.add(ly.drops[i].speed);
            d.add(ly.drops[i].start);
        }
        for (int i = 0; i < ly.columns; i++) d.add(ly.column_busy_until[i]);
    }
    d.add(s->verse_counter);
    d.add(s->pattern_pos);
    d.add(s->next_verse_check);
    d.add(s->vertical_count);
    d.add(s->banner_until);
    d.add(s->verses_skipped);
    d.add(s->verse_log_count);
    for (int i = 0; i < s->verse_log_count; i++) {
        const VerseLogEntry& e = s->verse_log[i];
        d.add(e.verse);
        d.add(e.kind);
        d.add(e.end_time);
        d.add(e.cell_count);
        for (int k = 0; k < e.cell_count; k++) {
            d.add(e.cell_rows[k]);
            d.add(e.cell_columns[k]);
        }
    }
    return d.h;
}

bool same_cells(const Scene* a, const Scene* b) {
    if (a->layer_count != b->layer_count) return false;
    for (int l = 0; l < a->layer_count; l++) {
        const Layer& x = a->layers[l];
        const Layer& y = b->layers[l];
        if (x.columns != y.columns || x.rows != y.rows) return false;
        for (int i = 0; i < x.columns * x.rows; i++) {
            const Cell& p = x.cells[i];
            const Cell& q = y.cells[i];
            if (p.lit != q.lit || p.hand != q.hand || p.letter != q.letter || p.bold != q.bold ||
                p.verse != q.verse || p.blank != q.blank || p.born != q.born || p.life != q.life ||
                p.fade_start != q.fade_start || p.fade_length != q.fade_length) {
                return false;
            }
        }
    }
    return true;
}

// A style copy on the dark ground: the background painter then takes no
// numbers from the generator, so the digests below pin the rain and verses
// alone, whatever the painter's own tests pin.
Style dark_copy(const char* key) {
    Style s = *style_find(key);
    s.dark_background = 1;
    return s;
}

TEST(SceneClock, TenAtCreationAndEightSecondsOfWarmUp) {
    Scene* scene = scene_create(nullptr, nullptr, style_find("quendra"), 1, 3);
    EXPECT_EQ(scene_time(scene), 10.0);
    EXPECT_EQ(scene->glyph_cache.max_texture_size, 2048);
    EXPECT_EQ(scene->glyph_cache.batch_page, -1);
    scene_start(scene, 800, 600, 1.0f);
    EXPECT_NEAR(scene_time(scene), 18.0, 1e-9);
    // No verse during the warm-up; the first check 1.5 s after it.
    EXPECT_EQ(scene->verse_log_count, 0);
    EXPECT_EQ(scene->next_verse_check, scene_time(scene) + 1.5);
    scene_free(scene);
    scene_free(nullptr);
}

TEST(SceneAdvance, ClampsTheStepToZeroAndFiftyMilliseconds) {
    struct Case {
        double dt, moved;
    } cases[] = {{0.2, 0.05}, {0.05, 0.05}, {0.01, 0.01}, {0.0, 0.0}, {-1.0, 0.0}, {NAN, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        Scene* scene = scene_create(nullptr, nullptr, style_find("solmeth"), 1, 3);
        scene_start(scene, 320, 200, 1.0f);
        double before = scene_time(scene);
        // Missing streams come back even when the clock stands still.
        for (int l = 0; l < scene->layer_count; l++) scene->layers[l].stream_count = 0;
        for (int k = 0; k < 30; k++) scene_advance(scene, c.dt);
        EXPECT_NEAR(scene_time(scene), before + 30 * c.moved, 1e-9);
        EXPECT_GT(scene->layers[0].stream_count, 0);
        scene_free(scene);
    }
}

TEST(SceneStart, ScaleAndViewInFloat32) {
    struct Case {
        int width, height;
        float scale;
        float stored_scale;
        double view_w, view_h;
    } cases[] = {
        {1920, 1080, 2.0f, 2.0f, 960.0, 540.0},
        {1920, 1080, 0.0f, 1.0f, 1920.0, 1080.0},
        {640, 480, -3.0f, 1.0f, 640.0, 480.0},
        // 1000 / 0.3f is 3333.33325 in float32, 3333.33321 in double.
        {1000, 10, 0.3f, 0.3f, 3333.333251953125, (double)(10.0f / 0.3f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Scene* scene = scene_create(nullptr, nullptr, style_find("varrow"), 1, 3);
        scene_start(scene, c.width, c.height, c.scale);
        EXPECT_EQ(scene->scale, c.stored_scale);
        EXPECT_EQ(scene->width, c.width);
        EXPECT_EQ(scene->view_w, c.view_w);
        EXPECT_EQ(scene->view_h, c.view_h);
        scene_free(scene);
    }
}

TEST(SceneStart, FillsEachLayerWithRoundedStreamCountInFloat32) {
    // 15 columns x 0.7f is 10.5 in float32 (11 streams), 10.4999998 in
    // double. With speed 0 nothing leaves during the warm-up, so the start's
    // own streams are exactly those of 11 initial spawns.
    Style style = dark_copy("quendra");
    style.layer_count = 1;
    style.verse_layer = 0;
    style.layers[0] = StyleLayer{10.0f, 1.0f, 0.7f, 0.0f, 0.0f, 14.0f, 30.0f, 0.0f, 1.0f, 1.0f};
    Scene* started = scene_create(nullptr, nullptr, &style, 1, 5);
    scene_start(started, 150, 100, 1.0f);
    Scene* by_hand = scene_create(nullptr, nullptr, &style, 1, 5);
    layer_build(&by_hand->layers[0], &style.layers[0], 150.0, 100.0, 0.0f);
    by_hand->layer_count = 1;
    for (int i = 0; i < 11; i++) stream_spawn(by_hand, &by_hand->layers[0], 0, 1);
    const Layer& a = started->layers[0];
    const Layer& b = by_hand->layers[0];
    ASSERT_EQ(a.columns, 15);
    ASSERT_EQ(a.stream_count, 11);
    for (int i = 0; i < 11; i++) {
        EXPECT_EQ(a.streams[i].column, b.streams[i].column) << i;
        EXPECT_EQ(a.streams[i].head, b.streams[i].head) << i;
    }
    scene_free(started);
    scene_free(by_hand);
}

TEST(SceneStart, ParchmentDrawsComeBetweenLayoutAndTheFirstStreams) {
    // The parchment takes 17356 numbers before the streams are spawned: a
    // parchment scene equals a dark-ground copy whose generator was moved on
    // by as many draws before its start.
    for (const char* key : {"quendra", "varrow"}) {
        SCOPED_TRACE(key);
        Style dark = dark_copy(key);
        Scene* parchment = scene_create(nullptr, nullptr, style_find(key), 1, 31);
        Scene* shifted = scene_create(nullptr, nullptr, &dark, 1, 31);
        for (int i = 0; i < 17356; i++) rng_next(&shifted->rng);
        scene_start(parchment, 400, 300, 1.0f);
        scene_start(shifted, 400, 300, 1.0f);
        EXPECT_TRUE(same_cells(parchment, shifted));
        EXPECT_EQ(memcmp(&parchment->rng, &shifted->rng, sizeof(Rng)), 0);
        scene_free(parchment);
        scene_free(shifted);
    }
}

TEST(SceneStart, RestartKeepsClockGeneratorAndVersesAndHoldsVersesOff) {
    Style style = dark_copy("quendra");
    Scene* scene = scene_create(nullptr, nullptr, &style, 1, 99);
    scene_start(scene, 1024, 768, 1.0f);
    for (int k = 0; k < 2000; k++) scene_advance(scene, 0.05);  // 100 s
    const double before = scene_time(scene);
    const int counter = scene->verse_counter, pattern = scene->pattern_pos;
    const int logged = scene->verse_log_count;
    ASSERT_GT(counter, 3);

    // The generator runs on: a fresh scene started at the new size from the
    // same seed differs.
    scene_start(scene, 800, 600, 1.0f);
    Scene* fresh = scene_create(nullptr, nullptr, &style, 1, 99);
    scene_start(fresh, 800, 600, 1.0f);
    EXPECT_FALSE(same_cells(scene, fresh));
    scene_free(fresh);

    EXPECT_NEAR(scene_time(scene), before + 8.0, 1e-9);
    EXPECT_EQ(scene->verse_counter, counter);
    EXPECT_EQ(scene->pattern_pos, pattern);
    EXPECT_EQ(scene->verse_log_count, logged);
    EXPECT_EQ(scene->layers[1].columns, (int)ceil(800 / (double)(22.0f * 1.05f)));
    EXPECT_EQ(scene->vertical_count, 0);
    EXPECT_EQ(scene->banner_until, 0.0);

    // Nothing starts in the first 1.5 s; a verse comes soon after.
    for (int k = 0; k < 29; k++) scene_advance(scene, 0.05);  // 1.45 s
    EXPECT_EQ(scene->verse_counter, counter);
    for (int k = 0; k < 20 && scene->verse_counter == counter; k++) scene_advance(scene, 0.05);
    EXPECT_EQ(scene->verse_counter, counter + 1);
    scene_free(scene);
}

TEST(SceneReplay, SameSeedSameCellsAtEveryStepOtherSeedsDiffer) {
    for (const char* key : {"quendra", "solmeth", "varrow"}) {
        SCOPED_TRACE(key);
        const Style* style = style_find(key);
        // Interleaved in one process: two scenes never disturb each other.
        Scene* a = scene_create(nullptr, nullptr, style, 1, 12345);
        Scene* b = scene_create(nullptr, nullptr, style, 1, 12345);
        Scene* c = scene_create(nullptr, nullptr, style, 1, 12346);
        scene_start(a, 500, 400, 1.5f);
        scene_start(b, 500, 400, 1.5f);
        scene_start(c, 500, 400, 1.5f);
        ASSERT_TRUE(same_cells(a, b));
        EXPECT_FALSE(same_cells(a, c));
        for (int k = 0; k < 900; k++) {
            double dt = (k % 7) * 0.01;  // uneven steps, some of 0 and over 0.05
            scene_advance(a, dt);
            scene_advance(c, dt);
            scene_advance(b, dt);
            ASSERT_TRUE(same_cells(a, b)) << k;
        }
        EXPECT_EQ(scene_digest(a), scene_digest(b));
        EXPECT_NE(scene_digest(a), scene_digest(c));
        scene_free(a);
        scene_free(b);
        scene_free(c);
    }
}

// Pinned from a reviewed build whose cells, verse log and clock after these
// runs were also matched, value for value, by a separate model of the rules
// written apart from this code. A change here means a changed order of random
// draws, a changed precision or a changed rule: every picture and probe trace
// of a given seed changes with it.
TEST(SceneReplay, PinnedDigestsAfterStartAndThirtySeconds) {
    struct Case {
        const char* key;
        uint64_t after_start, after_run;
    } cases[] = {
        {"quendra", 0xcb3dba8fd768e244ull, 0x545a410b8044f98eull},
        {"solmeth", 0xb8f51e6d40944872ull, 0x1c5dff8a00fac1f9ull},
        {"varrow", 0x7306eb9c5d53e2d8ull, 0x29b58d5cb3aabe89ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Style style = dark_copy(c.key);
        Scene* scene = scene_create(nullptr, nullptr, &style, 1, 2024);
        scene_start(scene, 640, 400, 1.0f);
        EXPECT_EQ(scene_digest(scene), c.after_start) << std::hex << scene_digest(scene);
        for (int k = 0; k < 1800; k++) scene_advance(scene, 1.0 / 60);
        EXPECT_GE(scene->verse_counter, 4);  // the run shows verses of both kinds
        EXPECT_EQ(scene_digest(scene), c.after_run) << std::hex << scene_digest(scene);
        scene_free(scene);
    }
}

// Every cell, stream, run and drop of a scene is inside its grid, and so is
// every logged verse cell (the log outlives a restart, so only before one).
void expect_inside(const Scene* s, bool check_log) {
    for (int l = 0; l < s->layer_count; l++) {
        const Layer& ly = s->layers[l];
        ASSERT_GE(ly.columns, 1);
        ASSERT_GE(ly.rows, 1);
        for (int i = 0; i < ly.stream_count; i++) {
            ASSERT_GE(ly.streams[i].column, 0);
            ASSERT_LT(ly.streams[i].column, ly.columns);
        }
        for (int i = 0; i < ly.run_count; i++) {
            ASSERT_GE(ly.runs[i].first_row, 0);
            ASSERT_LE(ly.runs[i].first_row + ly.runs[i].length, ly.rows);
            ASSERT_LT(ly.runs[i].column, ly.columns);
        }
        for (int i = 0; i < ly.drop_count; i++) {
            ASSERT_LT(ly.drops[i].target_row, ly.rows);
            ASSERT_LT(ly.drops[i].column, ly.columns);
        }
        for (int i = 0; i < ly.columns * ly.rows; i += 97) {
            ASSERT_LT(ly.cells[i].hand, 12);
            ASSERT_LT(ly.cells[i].letter, 27);
        }
    }
    if (!check_log) return;
    const Layer& vl = s->layers[s->style->verse_layer];
    for (int e = 0; e < s->verse_log_count; e++) {
        for (int k = 0; k < s->verse_log[e].cell_count; k++) {
            ASSERT_GE(s->verse_log[e].cell_rows[k], 0);
            ASSERT_LT(s->verse_log[e].cell_rows[k], vl.rows);
            ASSERT_GE(s->verse_log[e].cell_columns[k], 0);
            ASSERT_LT(s->verse_log[e].cell_columns[k], vl.columns);
        }
    }
}

TEST(SceneSizes, ExtremeDrawablesAndScalesStartAndRun) {
    struct Case {
        const char* key;
        int width, height;
        float scale;
        int restart_width, restart_height;
    } cases[] = {
        {"quendra", 1, 1, 0.1f, 1, 7680},
        {"solmeth", 1, 1, 8.0f, 7680, 1},
        {"varrow", 1, 1, 0.1f, 1, 7680},
        {"quendra", 1, 7680, 0.1f, 1, 1},
        {"solmeth", 7680, 1, 0.1f, 1, 7680},
        {"varrow", 1, 7680, 8.0f, 7680, 1},
        {"solmeth", 7680, 4320, 8.0f, 1, 1},
        {"quendra", 7680, 4320, 8.0f, 4320, 7680},
        // The biggest grid of the tests: 3482 x 1838 cells, 240 warm-up steps.
        {"varrow", 7680, 4320, 0.1f, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.key << " " << c.width << "x" << c.height << " @" << c.scale);
        Scene* scene = scene_create(nullptr, nullptr, style_find(c.key), 1, 77);
        scene_start(scene, c.width, c.height, c.scale);
        expect_inside(scene, true);
        // 2 s: past the first verse check, which places or skips a verse.
        for (int k = 0; k < 40; k++) scene_advance(scene, 0.05);
        EXPECT_GT(scene->verse_counter, 0);
        expect_inside(scene, true);
        scene_start(scene, c.restart_width, c.restart_height, c.scale);
        for (int k = 0; k < 40; k++) scene_advance(scene, 0.05);
        expect_inside(scene, false);
        scene_free(scene);
    }
}

}  // namespace
