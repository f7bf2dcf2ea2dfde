// The Wayland presenter's chain of buffers without a compositor (plain
// memory buffers): a buffer reused after the compositor held it for one,
// two or an irregular number of frames holds exactly the frame a whole
// redraw gives, never stale pixels from when it was last shown; the damage
// sent covers every pixel that changed since the frame before; only the
// first frame after a size change is damaged whole; and the damage bands
// join, split and clip rectangles as a compositor's region would need.
#include "present/wayland_shm.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "draw/cpu_frame.h"
#include "scene/scene.h"
#include "test_support.h"

namespace {

const double STEP = 1.0 / 60.0;

std::vector<uint32_t> pixels_of(const void* pixels, int width, int height) {
    const uint32_t* p = (const uint32_t*)pixels;
    return std::vector<uint32_t>(p, p + (size_t)width * height);
}

// 1 when every pixel that differs between `before` and `after` lies in one
// of the rectangles.
bool changes_inside(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after,
                    int width, const SDL_Rect* rects, int count, int* outside_x, int* outside_y) {
    for (size_t i = 0; i < after.size(); i++) {
        if (before[i] == after[i]) continue;
        const int x = (int)(i % (size_t)width), y = (int)(i / (size_t)width);
        bool inside = false;
        for (int k = 0; k < count && !inside; k++) {
            const SDL_Rect r = rects[k];
            inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
        }
        if (!inside) {
            *outside_x = x;
            *outside_y = y;
            return false;
        }
    }
    return true;
}

class WaylandShmTest : public ShippedFontsTest {
   protected:
    void TearDown() override { reset(); }
    void reset() {
        wayland_shm_free(&chain);
        cpu_frame_free(reference_frame);
        if (reference) SDL_FreeSurface(reference);
        scene_free(scene);
        scene_free(twin);
        scene = twin = nullptr;
        reference_frame = nullptr;
        reference = nullptr;
    }
    // The scene drawn through the chain and its twin drawn whole each frame.
    void start(int width, int height, uint64_t seed) {
        reset();
        scene = scene_create_cpu(fonts, style_find("quendra"), 1, seed);
        twin = scene_create_cpu(fonts, style_find("quendra"), 1, seed);
        ASSERT_TRUE(scene && twin);
        resize(width, height);
        reference_frame = cpu_frame_create();
        ASSERT_TRUE(wayland_shm_init(&chain, nullptr));
        wayland_shm_resize(&chain, width, height);
    }
    void resize(int width, int height) {
        scene_start(scene, width, height, 1.0f);
        scene_start(twin, width, height, 1.0f);
        if (reference) SDL_FreeSurface(reference);
        reference = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_XRGB8888);
    }
    void advance() {
        scene_advance(scene, STEP);
        scene_advance(twin, STEP);
    }
    // The frame a whole redraw gives.
    std::vector<uint32_t> whole_frame() {
        const SDL_Rect* rects;
        scene_render_cpu(twin, reference_frame, reference, 1, &rects);
        return pixels_of(reference->pixels, reference->w, reference->h);
    }

    WaylandShm chain = {};
    Scene* scene = nullptr;
    Scene* twin = nullptr;
    CpuFrame* reference_frame = nullptr;
    SDL_Surface* reference = nullptr;
};

// hold[k]: how many frames the compositor keeps the buffer of frame k
// after the next one is attached (0: it lets go at once).
struct HoldCase {
    const char* name;
    std::vector<int> hold;  // repeated over the frames
};

TEST_F(WaylandShmTest, ReusedBuffersHoldTheWholeFrameAndDamageCoversEveryChange) {
    const HoldCase cases[] = {
        {"released at once (one buffer)", {0}},
        {"held one frame (two buffers)", {1}},
        {"held two frames (three buffers)", {2}},
        {"irregular", {0, 2, 1, 1, 0, 3, 2, 0, 1}},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(320, 200, 7);
        const int width = 320, height = 200;
        std::vector<uint32_t> shown(width * height, 0);
        // (buffer, frame after which the compositor lets it go)
        std::vector<std::pair<WaylandShmBuffer*, int>> held;
        int whole_frames = 0;
        for (int frame = 0; frame < 150; frame++) {
            advance();
            for (auto it = held.begin(); it != held.end();) {
                if (it->second < frame) {
                    it->first->busy = 0;
                    it = held.erase(it);
                } else {
                    ++it;
                }
            }
            WaylandShmBuffer* buffer = wayland_shm_acquire(&chain, WAYLAND_SHM_BUFFERS_MAX);
            if (!buffer) continue;  // all held: the frame is skipped, as on screen
            const SDL_Rect* damage = nullptr;
            int whole = 0;
            const int count = wayland_shm_draw(&chain, buffer, scene, &damage, &whole);
            ASSERT_GE(count, 0);
            const std::vector<uint32_t> expected = whole_frame();
            const std::vector<uint32_t> got = pixels_of(buffer->pixels, width, height);
            ASSERT_TRUE(got == expected) << "frame " << frame << " differs from a whole redraw";
            if (count == 0) {
                ASSERT_TRUE(got == shown) << "frame " << frame << " changed but sent no damage";
                continue;
            }
            whole_frames += whole;
            int x = 0, y = 0;
            if (!whole) {
                ASSERT_TRUE(changes_inside(shown, got, width, damage, count, &x, &y))
                    << "frame " << frame << ": pixel " << x << "," << y
                    << " changed outside the damage";
            }
            shown = got;
            buffer->busy = 1;
            held.push_back({buffer, frame + c.hold[(size_t)frame % c.hold.size()]});
        }
        EXPECT_EQ(whole_frames, 1) << "only the first frame is damaged whole";
        EXPECT_LE(chain.count, WAYLAND_SHM_BUFFERS_MAX);
    }
}

// A new size drops the buffers; the next frame is whole, at the new size,
// even where a new buffer's memory lands where an old one's was.
TEST_F(WaylandShmTest, ANewSizeIsDrawnWholeOnceThenInPart) {
    start(320, 200, 11);
    for (int round = 0; round < 3; round++) {
        const int width = round == 1 ? 200 : 320, height = round == 1 ? 120 : 200;
        if (round > 0) {
            resize(width, height);
            wayland_shm_resize(&chain, width, height);
        }
        for (int frame = 0; frame < 20; frame++) {
            advance();
            WaylandShmBuffer* buffer = wayland_shm_acquire(&chain, 2);
            ASSERT_NE(buffer, nullptr);
            const SDL_Rect* damage = nullptr;
            int whole = 0;
            wayland_shm_draw(&chain, buffer, scene, &damage, &whole);
            EXPECT_EQ(whole, frame == 0 ? 1 : 0) << "round " << round << " frame " << frame;
            ASSERT_TRUE(pixels_of(buffer->pixels, width, height) == whole_frame())
                << "round " << round << " frame " << frame;
        }
    }
}

struct BandCase {
    const char* name;
    std::vector<SDL_Rect> rects;
    int height, band, gap;
    std::vector<SDL_Rect> expected;
};

TEST(WaylandDamageBands, JoinSplitAndClipAsARegionWould) {
    const BandCase cases[] = {
        {"overlapping rectangles join",
         {{10, 5, 20, 10}, {25, 40, 20, 10}},
         100,
         64,
         0,
         {{10, 0, 35, 64}}},
        {"touching rectangles join",
         {{0, 0, 10, 10}, {10, 0, 10, 10}},
         64,
         64,
         0,
         {{0, 0, 20, 64}}},
        {"apart stay apart, left to right",
         {{50, 0, 10, 10}, {0, 0, 10, 10}},
         64,
         64,
         0,
         {{0, 0, 10, 64}, {50, 0, 10, 64}}},
        {"a gap of at most `gap` columns joins, a wider one does not",
         {{0, 0, 10, 10}, {42, 0, 10, 10}, {85, 0, 10, 10}},
         64,
         64,
         32,
         {{0, 0, 52, 64}, {85, 0, 10, 64}}},
        {"the gap is measured from the run's right end so far",
         {{0, 0, 40, 10}, {10, 0, 5, 10}, {60, 0, 10, 10}},
         64,
         64,
         32,
         {{0, 0, 70, 64}}},
        {"a rectangle across two bands is in both",
         {{0, 60, 8, 10}},
         128,
         64,
         0,
         {{0, 0, 8, 64}, {0, 64, 8, 64}}},
        {"the last band is clipped to the height", {{0, 100, 8, 10}}, 110, 64, 0, {{0, 64, 8, 46}}},
        {"empty rectangles count for nothing", {{0, 0, 0, 10}, {5, 5, 10, 0}}, 64, 64, 32, {}},
        {"bands with nothing are left out", {{0, 200, 4, 4}}, 256, 64, 0, {{0, 192, 4, 64}}},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int bands = (c.height + c.band - 1) / c.band;
        std::vector<SDL_Rect> out((size_t)bands * c.rects.size() + 1);
        std::vector<int32_t> spans(2 * c.rects.size() + 1);
        const int n = wayland_damage_bands(c.rects.data(), (int32_t)c.rects.size(), c.height,
                                           c.band, c.gap, out.data(), spans.data());
        ASSERT_EQ(n, (int)c.expected.size());
        for (int k = 0; k < n; k++) {
            EXPECT_EQ(out[k].x, c.expected[k].x) << k;
            EXPECT_EQ(out[k].y, c.expected[k].y) << k;
            EXPECT_EQ(out[k].w, c.expected[k].w) << k;
            EXPECT_EQ(out[k].h, c.expected[k].h) << k;
        }
    }
}

}  // namespace
