// The CPU path's spans give pixman's bytes: pictures drawn before the spans
// replaced pixman must not change by one bit. Checked against pixman itself
// on every alpha byte, every tail length of the four-pixel loop, both word
// layouts, and sources that are transparent, opaque, faint or not properly
// premultiplied (where only the saturating sum keeps a channel at 255), by
// the SSE2 span and by the AVX2 one where the processor has it (every tail
// of its eight-pixel loop too); the copy too, in both layouts, without a
// word written past its span.
#include "draw/cpu_blend.h"

#include <gtest/gtest.h>
#include <pixman.h>
#include <stdint.h>

#include <utility>
#include <vector>

namespace {

// A fixed spread of source pixels (a8r8g8b8) for every kind the letters and
// the label strip have, and dst pixels with every byte in use.
std::vector<uint32_t> sources(int n, uint32_t seed) {
    std::vector<uint32_t> out((size_t)n);
    uint32_t x = seed;
    for (int i = 0; i < n; i++) {
        x = x * 1664525u + 1013904223u;
        const uint32_t a = x >> 24;
        switch (i % 5) {
            case 0:
                out[(size_t)i] = 0;
                break;  // transparent
            case 1:
                out[(size_t)i] = 0xff000000u | (x >> 8 & 0xffffffu);
                break;  // opaque
            case 2:     // premultiplied: every colour byte at most alpha
                out[(size_t)i] = a << 24 | ((x >> 3 & 0xff) * a / 255) << 16 |
                                 ((x >> 11 & 0xff) * a / 255) << 8 | ((x >> 1 & 0xff) * a / 255);
                break;
            case 3:
                out[(size_t)i] = 0x01000000u | (x & 0x010101u);
                break;  // faint
            default:
                out[(size_t)i] = x;
                break;  // colour above alpha: sums saturate
        }
    }
    return out;
}

std::vector<uint32_t> destinations(int n, uint32_t seed) {
    std::vector<uint32_t> out((size_t)n);
    uint32_t x = seed;
    for (int i = 0; i < n; i++) out[(size_t)i] = x = x * 22695477u + 1u;
    return out;
}

// pixman's OVER of src (a8r8g8b8) faded by `alpha` onto dst words of the
// given format, one row of n pixels.
void pixman_over(std::vector<uint32_t>& dst, std::vector<uint32_t> src, int n, uint8_t alpha,
                 pixman_format_code_t dst_format) {
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, n, 1, src.data(), n * 4);
    pixman_image_t* d = pixman_image_create_bits(dst_format, n, 1, dst.data(), n * 4);
    const pixman_color_t color = {0, 0, 0, (uint16_t)(alpha * 257)};
    pixman_image_t* m = alpha == 255 ? nullptr : pixman_image_create_solid_fill(&color);
    pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, 0, 0, n, 1);
    if (m) pixman_image_unref(m);
    pixman_image_unref(s);
    pixman_image_unref(d);
}

void check_over_against_pixman(BlendOverSpan over, const char* name) {
    const int lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 37};
    for (int swap = 0; swap < 2; swap++) {
        const pixman_format_code_t format = swap ? PIXMAN_a8b8g8r8 : PIXMAN_a8r8g8b8;
        for (int alpha = 0; alpha < 256; alpha++) {
            for (int n : lengths) {
                const uint32_t seed = (uint32_t)(alpha * 131 + n * 7 + swap);
                const std::vector<uint32_t> src = sources(n, seed);
                std::vector<uint32_t> want = destinations(n, seed ^ 0x5a5a5a5au);
                std::vector<uint32_t> got = want;
                pixman_over(want, src, n, (uint8_t)alpha, format);
                over(got.data(), src.data(), n, (uint8_t)alpha, swap);
                for (int i = 0; i < n; i++) {
                    ASSERT_EQ(got[(size_t)i], want[(size_t)i])
                        << name << ", alpha " << alpha << ", length " << n << ", pixel " << i
                        << (swap ? ", a8b8g8r8" : ", a8r8g8b8") << ", source " << std::hex
                        << src[(size_t)i];
                }
            }
        }
    }
}

TEST(CpuBlend, OverGivesPixmansBytesForEveryAlphaTailAndLayout) {
    check_over_against_pixman(blend_over_span, "sse2");
}

TEST(CpuBlend, Avx2OverGivesPixmansBytesForEveryAlphaTailAndLayout) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the processor has no AVX2";
    check_over_against_pixman(blend_over_span_avx2, "avx2");
}

TEST(CpuBlend, CopyGivesPixmansSourceCopyInBothLayoutsAndWritesNoFurther) {
    const std::vector<uint32_t> src = sources(9, 7u);
    for (int swap = 0; swap < 2; swap++) {
        for (int n = 0; n <= 9; n++) {
            // One guard word past the span must keep its value.
            std::vector<uint32_t> want(10, 0xdeadbeefu), got(10, 0xdeadbeefu);
            if (n > 0) {
                pixman_image_t* s = pixman_image_create_bits(
                    PIXMAN_a8r8g8b8, n, 1, const_cast<uint32_t*>(src.data()), n * 4);
                pixman_image_t* d = pixman_image_create_bits(
                    swap ? PIXMAN_a8b8g8r8 : PIXMAN_a8r8g8b8, n, 1, want.data(), n * 4);
                pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, n, 1);
                pixman_image_unref(s);
                pixman_image_unref(d);
            }
            blend_copy_span(got.data(), src.data(), n, swap);
            EXPECT_EQ(got, want) << "length " << n << (swap ? ", a8b8g8r8" : ", a8r8g8b8");
        }
    }
}

// The packed background comes back as the words it was packed from, by
// either span, in both layouts, with no word written past the span, even
// where the AVX2 span reads its last eight pixels past the row's end.
TEST(CpuBlend, ExpandGivesBackTheOpaqueWordsAndWritesNoFurther) {
    const int n_most = 19;
    const std::vector<uint32_t> words = destinations(n_most, 11u);
    std::vector<uint8_t> rgb((size_t)n_most * 3 + BLEND_EXPAND_OVERREAD, 0xee);
    for (int i = 0; i < n_most; i++) {
        rgb[(size_t)i * 3] = (uint8_t)words[(size_t)i];
        rgb[(size_t)i * 3 + 1] = (uint8_t)(words[(size_t)i] >> 8);
        rgb[(size_t)i * 3 + 2] = (uint8_t)(words[(size_t)i] >> 16);
    }
    std::vector<std::pair<BlendExpandSpan, const char*>> spans = {{blend_expand_span, "scalar"}};
    if (__builtin_cpu_supports("avx2")) spans.push_back({blend_expand_span_avx2, "avx2"});
    for (const auto& span : spans) {
        for (int swap = 0; swap < 2; swap++) {
            for (int n = 0; n <= n_most; n++) {
                std::vector<uint32_t> want((size_t)n_most + 1, 0xdeadbeefu), got = want;
                for (int i = 0; i < n; i++) {
                    const uint32_t w = 0xff000000u | words[(size_t)i];
                    want[(size_t)i] =
                        swap ? (w & 0xff00ff00u) | (w >> 16 & 0xffu) | (w << 16 & 0xff0000u) : w;
                }
                span.first(got.data(), rgb.data(), n, swap);
                EXPECT_EQ(got, want)
                    << span.second << ", length " << n << (swap ? ", a8b8g8r8" : ", a8r8g8b8");
            }
        }
    }
}

}  // namespace
