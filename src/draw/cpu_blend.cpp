// Pixel spans, four pixels at a time in SSE2 and the last one to three one
// at a time with the same operations. Channels are widened to 16-bit lanes
// (two pixels a register), multiplied as pixman does: (x * y + 0x80) * 0x101
// >> 16, which is MUL_UN8's ((t >> 8) + t) >> 8 for every pair of bytes.
#include "draw/cpu_blend.h"

#include <emmintrin.h>
#include <string.h>

static inline __m128i swap_red_blue(__m128i p) {
    const __m128i keep = _mm_set1_epi32((int)0xff00ff00u);
    const __m128i low = _mm_set1_epi32(0x000000ff);
    const __m128i high = _mm_set1_epi32(0x00ff0000);
    return _mm_or_si128(_mm_and_si128(p, keep),
                        _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), low),
                                     _mm_and_si128(_mm_slli_epi32(p, 16), high)));
}

static inline __m128i multiply_un8(__m128i x, __m128i y) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(0x0080));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(0x0101));
}

// Each pixel's alpha lane copied into its four lanes (two pixels).
static inline __m128i alpha_lanes(__m128i p) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0xff), 0xff);
}

// OVER of two widened pixels; the result still widened, as bytes.
static inline void over_wide(__m128i* s, __m128i* d, __m128i mask, int masked) {
    if (masked) *s = multiply_un8(*s, mask);
    const __m128i inverse = _mm_xor_si128(alpha_lanes(*s), _mm_set1_epi16(0x00ff));
    *d = multiply_un8(*d, inverse);
}

void blend_copy_span(uint32_t* dst, const uint32_t* src, int32_t n, int swap) {
    if (!swap) {
        memcpy(dst, src, (size_t)(n > 0 ? n : 0) * 4);
        return;
    }
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i p = _mm_loadu_si128((const __m128i*)(src + i));
        _mm_storeu_si128((__m128i*)(dst + i), swap_red_blue(p));
    }
    for (; i < n; i++) {
        const uint32_t p = src[i];
        dst[i] = (p & 0xff00ff00u) | (p >> 16 & 0xffu) | (p << 16 & 0xff0000u);
    }
}

void blend_expand_span(uint32_t* dst, const uint8_t* rgb, int32_t n, int swap) {
    for (int32_t i = 0; i < n; i++, rgb += 3) {
        const uint32_t b = rgb[0], g = rgb[1], r = rgb[2];
        dst[i] = swap ? 0xff000000u | b << 16 | g << 8 | r : 0xff000000u | r << 16 | g << 8 | b;
    }
}

void blend_fill_span(uint32_t* dst, uint32_t value, int32_t n) {
    for (int32_t i = 0; i < n; i++) dst[i] = value;
}

void blend_over_span(uint32_t* dst, const uint32_t* src, int32_t n, uint8_t alpha, int swap) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i mask = _mm_set1_epi16((short)alpha);
    const int masked = alpha != 255;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128((const __m128i*)(src + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xffff) continue;
        if (swap) s = swap_red_blue(s);
        const __m128i d = _mm_loadu_si128((const __m128i*)(dst + i));
        __m128i s_lo = _mm_unpacklo_epi8(s, zero), s_hi = _mm_unpackhi_epi8(s, zero);
        __m128i d_lo = _mm_unpacklo_epi8(d, zero), d_hi = _mm_unpackhi_epi8(d, zero);
        over_wide(&s_lo, &d_lo, mask, masked);
        over_wide(&s_hi, &d_hi, mask, masked);
        const __m128i out =
            _mm_adds_epu8(_mm_packus_epi16(s_lo, s_hi), _mm_packus_epi16(d_lo, d_hi));
        _mm_storeu_si128((__m128i*)(dst + i), out);
    }
    for (; i < n; i++) {
        if (src[i] == 0) continue;
        __m128i s = _mm_cvtsi32_si128((int)src[i]);
        if (swap) s = swap_red_blue(s);
        __m128i s_lo = _mm_unpacklo_epi8(s, zero);
        __m128i d_lo = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)dst[i]), zero);
        over_wide(&s_lo, &d_lo, mask, masked);
        dst[i] = (uint32_t)_mm_cvtsi128_si32(
            _mm_adds_epu8(_mm_packus_epi16(s_lo, zero), _mm_packus_epi16(d_lo, zero)));
    }
}

BlendOverSpan blend_over_span_fastest(void) {
    return __builtin_cpu_supports("avx2") ? blend_over_span_avx2 : blend_over_span;
}

BlendExpandSpan blend_expand_span_fastest(void) {
    return __builtin_cpu_supports("avx2") ? blend_expand_span_avx2 : blend_expand_span;
}
