// Pixel spans for the CPU drawing path: premultiplied 32-bit pixels (alpha
// in the top byte) copied or composited OVER, a row at a time. The arithmetic
// is pixman's, byte for byte (each channel times a byte is x * y / 255
// rounded to nearest, as its MUL_UN8; sums saturate), so pictures keep the
// bytes they had when pixman composited them; but where pixman spends half
// a microsecond choosing a path and clipping on every call, a span here
// costs a few nanoseconds plus its pixels, which matters for the 5,000 to
// 15,000 short spans (a letter's row, 6 to 40 pixels) of a frame.
//
// Sources are always a8r8g8b8 words; `swap` nonzero writes into a8b8g8r8
// words instead (red and blue exchanged, alpha stays on top). Spans are
// SSE2, the x86-64 baseline; OVER also comes in AVX2. Nothing here allocates; dst and src must not
// overlap.
#pragma once

#include <stdint.h>

// dst[i] = src[i] for n pixels.
void blend_copy_span(uint32_t* dst, const uint32_t* src, int32_t n, int swap);
// dst[i] = the opaque pixel of bytes rgb[3 i], rgb[3 i + 1], rgb[3 i + 2]
// (blue, green, red: an a8r8g8b8 word's low three bytes; alpha 255) for n
// pixels, in the target's channel order.
void blend_expand_span(uint32_t* dst, const uint8_t* rgb, int32_t n, int swap);
// dst[i] = value for n pixels (value already in the target's channel order).
void blend_fill_span(uint32_t* dst, uint32_t value, int32_t n);
// dst[i] = src[i] * alpha + dst[i] * (255 - src_alpha[i] * alpha) for n
// pixels, every product rounded as above; alpha 255 leaves src as it is.
// Source pixels that are 0 leave dst untouched (the formula does too).
void blend_over_span(uint32_t* dst, const uint32_t* src, int32_t n, uint8_t alpha, int swap);

// blend_over_span eight pixels at a time in AVX2, with the very same bytes;
// only for a processor and system with AVX2 (blend_over_span_fastest).
void blend_over_span_avx2(uint32_t* dst, const uint32_t* src, int32_t n, uint8_t alpha, int swap);
typedef void (*BlendOverSpan)(uint32_t* dst, const uint32_t* src, int32_t n, uint8_t alpha,
                              int swap);
// The OVER span this machine runs fastest: the AVX2 one where it can run,
// else blend_over_span.
BlendOverSpan blend_over_span_fastest(void);
// blend_expand_span eight pixels at a time in AVX2, for AVX2 machines only
// (blend_expand_span_fastest). It reads up to BLEND_EXPAND_OVERREAD bytes
// past the span's last pixel (never uses them): packed rows must be
// followed by that much readable memory.
enum { BLEND_EXPAND_OVERREAD = 32 };
void blend_expand_span_avx2(uint32_t* dst, const uint8_t* rgb, int32_t n, int swap);
typedef void (*BlendExpandSpan)(uint32_t* dst, const uint8_t* rgb, int32_t n, int swap);
BlendExpandSpan blend_expand_span_fastest(void);
