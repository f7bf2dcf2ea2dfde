// The OVER span and the expanding copy of draw/cpu_blend.cpp eight pixels at a time (CMakeLists.txt
// gives this one file -mavx2, never -mfma); blend_over_span_fastest hands it
// out only where the processor and the system have AVX2. The same integer
// operations on the same bytes, in 256-bit registers: unpacking and packing
// work within each 128-bit half, so the halves are the SSE2 code's two
// registers side by side and the pixels come back in their order. A letter's
// row is 6 to 40 pixels, so halving the instructions per pixel shows.
#include <immintrin.h>

#include "draw/cpu_blend.h"

static inline __m256i swap_red_blue8(__m256i p) {
    const __m256i keep = _mm256_set1_epi32((int)0xff00ff00u);
    const __m256i low = _mm256_set1_epi32(0x000000ff);
    const __m256i high = _mm256_set1_epi32(0x00ff0000);
    return _mm256_or_si256(_mm256_and_si256(p, keep),
                           _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(p, 16), low),
                                           _mm256_and_si256(_mm256_slli_epi32(p, 16), high)));
}

static inline __m256i multiply_un8_8(__m256i x, __m256i y) {
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(0x0080));
    return _mm256_mulhi_epu16(t, _mm256_set1_epi16(0x0101));
}

static inline __m256i alpha_lanes8(__m256i p) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(p, 0xff), 0xff);
}

static inline void over_wide8(__m256i* s, __m256i* d, __m256i mask, int masked) {
    if (masked) *s = multiply_un8_8(*s, mask);
    const __m256i inverse = _mm256_xor_si256(alpha_lanes8(*s), _mm256_set1_epi16(0x00ff));
    *d = multiply_un8_8(*d, inverse);
}

// Lane j all ones when j < count: the first `count` (1 to 7) of eight
// pixels, for a span's tail.
static inline __m256i tail_lanes(int32_t count) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Eight pixels at dst, src; with `lanes` only the pixels whose lane is all
// ones are read or written (the span's last one to seven: a masked load
// reads 0 for the others, a source of 0 changes nothing, and the masked
// store leaves them alone, so no word past the span is touched).
static inline void over8(uint32_t* dst, const uint32_t* src, __m256i mask, int masked, int swap,
                         int partial, __m256i lanes) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i s = partial ? _mm256_maskload_epi32((const int*)src, lanes)
                        : _mm256_loadu_si256((const __m256i*)src);
    if (_mm256_testz_si256(s, s)) return;  // all transparent: dst stays
    if (swap) s = swap_red_blue8(s);
    const __m256i d = partial ? _mm256_maskload_epi32((const int*)dst, lanes)
                              : _mm256_loadu_si256((const __m256i*)dst);
    __m256i s_lo = _mm256_unpacklo_epi8(s, zero), s_hi = _mm256_unpackhi_epi8(s, zero);
    __m256i d_lo = _mm256_unpacklo_epi8(d, zero), d_hi = _mm256_unpackhi_epi8(d, zero);
    over_wide8(&s_lo, &d_lo, mask, masked);
    over_wide8(&s_hi, &d_hi, mask, masked);
    const __m256i out =
        _mm256_adds_epu8(_mm256_packus_epi16(s_lo, s_hi), _mm256_packus_epi16(d_lo, d_hi));
    if (partial) {
        _mm256_maskstore_epi32((int*)dst, lanes, out);
    } else {
        _mm256_storeu_si256((__m256i*)dst, out);
    }
}

void blend_over_span_avx2(uint32_t* dst, const uint32_t* src, int32_t n, uint8_t alpha, int swap) {
    const __m256i mask = _mm256_set1_epi16((short)alpha);
    const int masked = alpha != 255;
    const __m256i none = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) over8(dst + i, src + i, mask, masked, swap, 0, none);
    if (i < n) over8(dst + i, src + i, mask, masked, swap, 1, tail_lanes(n - i));
}

// Eight packed pixels at rgb (reading 32 bytes) as opaque words, in the
// channel order `order` puts them: pixels 0..3 to the low half, 4..7 to the
// high half (twelve bytes each), then each pixel's three bytes to its word
// with alpha.
static inline __m256i expand8(const uint8_t* rgb, __m256i order) {
    const __m256i halves = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    const __m256i bytes = _mm256_loadu_si256((const __m256i*)rgb);
    return _mm256_or_si256(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, halves), order),
                           _mm256_set1_epi32((int)0xff000000u));
}

void blend_expand_span_avx2(uint32_t* dst, const uint8_t* rgb, int32_t n, int swap) {
    const __m256i keep = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                          1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i turn = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 2,
                                          1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m256i order = swap ? turn : keep;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_si256((__m256i*)(dst + i), expand8(rgb + 3 * i, order));
    }
    if (i < n) {
        _mm256_maskstore_epi32((int*)(dst + i), tail_lanes(n - i), expand8(rgb + 3 * i, order));
    }
}
