// Inside the canvas only: the gradient and the compositing rule four pixels
// at a time, written once over a "quad" of four doubles and compiled twice:
// by canvas.cpp for the x86-64 baseline (SSE2, a quad is two registers of
// two) and by canvas_avx2.cpp with AVX2 (one register of four), picked at
// run time. Both do exactly the scalar code's operations in its order, no
// fused multiply-adds (AVX2 alone does not enable FMA, and the build turns
// contraction off), with sqrt, division and conversions correctly rounded
// in either: the bytes are the scalar code's on every machine.
//
// Everything below the shared records is static and in an unnamed
// namespace, so the two compilations never meet at link time.
#pragma once

#include <immintrin.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "base/color.h"

enum { LANE_STOPS_MAX = 4 };

// One gradient call with its circles already in pixels.
struct Gradient {
    double x0, y0, r0, dx, dy, dr, qa;
    int32_t n;
    const double* offsets;
    const ColorF* colors;
};

// The per-segment numbers of gradient_color, once per call: start offset,
// width, start colour and single-precision difference (as a double). Two
// shortcuts give the very same bits:
// - a segment width that is a power of two (the blotches' 0.5) divides
//   exactly like a product with its exact reciprocal;
// - a channel equal in every stop (the blotches' r, g, b, every alpha of
//   the parchment's ground) is c + 0 * f = c, since f is finite there: a
//   lane is mixed only strictly between the first and last offset, where
//   f lies in [0, 1] for ascending offsets (and the shortcut is only taken
//   when they ascend strictly).
struct GradientLanes {
    int32_t n;
    int32_t reciprocal;  // every width a power of two: multiply by inv_width
    int32_t varies[4];   // r, g, b, a: the channel differs between stops
    double offset[LANE_STOPS_MAX], width[LANE_STOPS_MAX], inv_width[LANE_STOPS_MAX];
    double start[LANE_STOPS_MAX][4], step[LANE_STOPS_MAX][4];
    float first[4], last[4];  // r, g, b, a of the end colours
};

// One stroke of the quadratic curve in pixels: its twelve segments from
// the thirteen sample points, their lengths squared, half-width and alpha
// factor, colour.
enum { STROKE_SEGMENTS = 12 };
struct Stroke {
    double px[STROKE_SEGMENTS + 1], py[STROKE_SEGMENTS + 1];
    double sx[STROKE_SEGMENTS], sy[STROKE_SEGMENTS], len2[STROKE_SEGMENTS];
    double hw, af;
    ColorF color;
};

// Fills `lanes` for the gradient `g` (at most LANE_STOPS_MAX stops).
void gradient_lanes_make(const Gradient* g, GradientLanes* lanes);
// Paint the pixels x, x + 1, ... of one row (py: the row's pixel centre
// less the inner centre's y) in groups of four while a whole group fits
// before x_end; return the first pixel left for the scalar code. `p` is
// pixel x. The AVX2 one runs only where __builtin_cpu_supports("avx2").
int32_t gradient_span_sse2(const Gradient* g, const GradientLanes* lanes, uint8_t* p, int32_t x,
                           int32_t x_end, double py);
int32_t gradient_span_avx2(const Gradient* g, const GradientLanes* lanes, uint8_t* p, int32_t x,
                           int32_t x_end, double py);
// The same for a stroke's row (qy: the row's pixel centre).
int32_t stroke_span_sse2(const Stroke* s, uint8_t* p, int32_t x, int32_t x_end, double qy);
int32_t stroke_span_avx2(const Stroke* s, uint8_t* p, int32_t x, int32_t x_end, double qy);

namespace {

#define LANE_INLINE inline __attribute__((always_inline))

// ---- compositing, four pixels ------------------------------------------------

// d / 255 for the bytes of four pixels' channel `shift` / 8, as the scalar
// rule's table has it: the double product d * (1 / 255) rounded to single
// is the correctly rounded quotient for every d in 0..255 (canvas_test
// checks all 256), and it keeps the divider free for the gradient's roots.
static LANE_INLINE __m128 byte_units(__m128i pixels, int shift) {
    const __m128i bytes = _mm_and_si128(_mm_srli_epi32(pixels, shift), _mm_set1_epi32(0xff));
#ifdef __AVX2__
    return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(bytes), _mm256_set1_pd(1.0 / 255.0)));
#endif
    const __m128d inv = _mm_set1_pd(1.0 / 255.0);
    const __m128d low = _mm_mul_pd(_mm_cvtepi32_pd(bytes), inv);
    const __m128d high = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(bytes, 0x0e)), inv);
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

// One channel: quantise((d * keep + s * k) * 255 + 0.5) with quantise as
// min(max(v, 0), 255) truncated (max returns its second operand for NaN,
// so NaN lands on 0 as in quantise).
static LANE_INLINE __m128i blend_channel(__m128 unit_keep, __m128 s, __m128 k, int shift) {
    __m128 v = _mm_add_ps(unit_keep, _mm_mul_ps(s, k));
    v = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_slli_epi32(_mm_cvttps_epi32(v), shift);
}

// The compositing rule for four pixels in a row, each with its own
// coverage and colour (lane i is pixel i); lanes whose `paint` is clear are
// left alone. Where every k is 1 the old bytes are multiplied by a keep of
// +0, which gives +0 whatever they are, so they are not converted at all
// (opaque fills and the parchment's ground gradient).
static LANE_INLINE void blend4(uint8_t* pixels, __m128 k, __m128 r, __m128 g, __m128 b,
                               __m128 paint) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    paint = _mm_and_ps(paint, _mm_cmpgt_ps(k, zero));
    if (_mm_movemask_ps(paint) == 0) return;
    k = _mm_min_ps(k, one);
    const __m128 keep = _mm_sub_ps(one, k);
    const __m128i old = _mm_loadu_si128((const __m128i*)pixels);
    __m128i out;
    if (_mm_movemask_ps(_mm_cmpneq_ps(keep, zero)) == 0) {
        out = _mm_or_si128(_mm_or_si128(blend_channel(zero, r, k, 0), blend_channel(zero, g, k, 8)),
                           _mm_or_si128(blend_channel(zero, b, k, 16),
                                        blend_channel(zero, one, k, 24)));
    } else {
        out = _mm_or_si128(
            _mm_or_si128(blend_channel(_mm_mul_ps(byte_units(old, 0), keep), r, k, 0),
                         blend_channel(_mm_mul_ps(byte_units(old, 8), keep), g, k, 8)),
            _mm_or_si128(blend_channel(_mm_mul_ps(byte_units(old, 16), keep), b, k, 16),
                         blend_channel(_mm_mul_ps(byte_units(old, 24), keep), one, k, 24)));
    }
    const __m128i chosen = _mm_castps_si128(paint);
    out = _mm_or_si128(_mm_and_si128(chosen, out), _mm_andnot_si128(chosen, old));
    _mm_storeu_si128((__m128i*)pixels, out);
}

// ---- quads of doubles ----------------------------------------------------------
// Comparisons keep SSE2's NaN rules: "not less than" is true for NaN, the
// others false.

#ifdef __AVX2__
struct Quad {
    __m256d v;
};
static LANE_INLINE Quad quad(double a) { return Quad{_mm256_set1_pd(a)}; }
static LANE_INLINE Quad quad_x(int32_t x) {
    return Quad{_mm256_set_pd((double)(x + 3), (double)(x + 2), (double)(x + 1), (double)x)};
}
static LANE_INLINE Quad operator+(Quad a, Quad b) { return Quad{_mm256_add_pd(a.v, b.v)}; }
static LANE_INLINE Quad operator-(Quad a, Quad b) { return Quad{_mm256_sub_pd(a.v, b.v)}; }
static LANE_INLINE Quad operator*(Quad a, Quad b) { return Quad{_mm256_mul_pd(a.v, b.v)}; }
static LANE_INLINE Quad operator/(Quad a, Quad b) { return Quad{_mm256_div_pd(a.v, b.v)}; }
static LANE_INLINE Quad operator&(Quad a, Quad b) { return Quad{_mm256_and_pd(a.v, b.v)}; }
static LANE_INLINE Quad operator|(Quad a, Quad b) { return Quad{_mm256_or_pd(a.v, b.v)}; }
static LANE_INLINE Quad and_not(Quad a, Quad b) { return Quad{_mm256_andnot_pd(a.v, b.v)}; }
static LANE_INLINE Quad quad_sqrt(Quad a) { return Quad{_mm256_sqrt_pd(a.v)}; }
static LANE_INLINE Quad not_less(Quad a, Quad b) { return Quad{_mm256_cmp_pd(a.v, b.v, _CMP_NLT_UQ)}; }
static LANE_INLINE Quad at_least(Quad a, Quad b) { return Quad{_mm256_cmp_pd(a.v, b.v, _CMP_GE_OS)}; }
static LANE_INLINE Quad at_most(Quad a, Quad b) { return Quad{_mm256_cmp_pd(a.v, b.v, _CMP_LE_OS)}; }
static LANE_INLINE Quad greater(Quad a, Quad b) { return Quad{_mm256_cmp_pd(a.v, b.v, _CMP_GT_OS)}; }
static LANE_INLINE Quad ordered(Quad a) { return Quad{_mm256_cmp_pd(a.v, a.v, _CMP_ORD_Q)}; }
static LANE_INLINE Quad quad_select(Quad mask, Quad yes, Quad no) {
    return Quad{_mm256_blendv_pd(no.v, yes.v, mask.v)};
}
static LANE_INLINE int any(Quad mask) { return _mm256_movemask_pd(mask.v); }
static LANE_INLINE __m128 to_floats(Quad a) { return _mm256_cvtpd_ps(a.v); }
static LANE_INLINE __m128 to_mask(Quad m) {
    const __m256 f = _mm256_castpd_ps(m.v);
    return _mm_shuffle_ps(_mm256_castps256_ps128(f), _mm256_extractf128_ps(f, 1), 0x88);
}
#else
struct Quad {
    __m128d lo, hi;  // lanes 0 and 1, 2 and 3
};
static LANE_INLINE Quad quad(double a) { return Quad{_mm_set1_pd(a), _mm_set1_pd(a)}; }
static LANE_INLINE Quad quad_x(int32_t x) {
    return Quad{_mm_set_pd((double)(x + 1), (double)x), _mm_set_pd((double)(x + 3), (double)(x + 2))};
}
static LANE_INLINE Quad operator+(Quad a, Quad b) { return Quad{_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
static LANE_INLINE Quad operator-(Quad a, Quad b) { return Quad{_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
static LANE_INLINE Quad operator*(Quad a, Quad b) { return Quad{_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
static LANE_INLINE Quad operator/(Quad a, Quad b) { return Quad{_mm_div_pd(a.lo, b.lo), _mm_div_pd(a.hi, b.hi)}; }
static LANE_INLINE Quad operator&(Quad a, Quad b) { return Quad{_mm_and_pd(a.lo, b.lo), _mm_and_pd(a.hi, b.hi)}; }
static LANE_INLINE Quad operator|(Quad a, Quad b) { return Quad{_mm_or_pd(a.lo, b.lo), _mm_or_pd(a.hi, b.hi)}; }
static LANE_INLINE Quad and_not(Quad a, Quad b) { return Quad{_mm_andnot_pd(a.lo, b.lo), _mm_andnot_pd(a.hi, b.hi)}; }
static LANE_INLINE Quad quad_sqrt(Quad a) { return Quad{_mm_sqrt_pd(a.lo), _mm_sqrt_pd(a.hi)}; }
static LANE_INLINE Quad not_less(Quad a, Quad b) { return Quad{_mm_cmpnlt_pd(a.lo, b.lo), _mm_cmpnlt_pd(a.hi, b.hi)}; }
static LANE_INLINE Quad at_least(Quad a, Quad b) { return Quad{_mm_cmpge_pd(a.lo, b.lo), _mm_cmpge_pd(a.hi, b.hi)}; }
static LANE_INLINE Quad at_most(Quad a, Quad b) { return Quad{_mm_cmple_pd(a.lo, b.lo), _mm_cmple_pd(a.hi, b.hi)}; }
static LANE_INLINE Quad greater(Quad a, Quad b) { return Quad{_mm_cmpgt_pd(a.lo, b.lo), _mm_cmpgt_pd(a.hi, b.hi)}; }
static LANE_INLINE Quad ordered(Quad a) { return Quad{_mm_cmpord_pd(a.lo, a.lo), _mm_cmpord_pd(a.hi, a.hi)}; }
static LANE_INLINE Quad quad_select(Quad mask, Quad yes, Quad no) { return (mask & yes) | and_not(mask, no); }
static LANE_INLINE int any(Quad mask) { return _mm_movemask_pd(mask.lo) | _mm_movemask_pd(mask.hi); }
static LANE_INLINE __m128 to_floats(Quad a) { return _mm_movelh_ps(_mm_cvtpd_ps(a.lo), _mm_cvtpd_ps(a.hi)); }
static LANE_INLINE __m128 to_mask(Quad m) {
    return _mm_shuffle_ps(_mm_castpd_ps(m.lo), _mm_castpd_ps(m.hi), 0x88);
}
#endif

static LANE_INLINE __m128 select_ps(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// ---- the gradient, four pixels --------------------------------------------------

// The parameter t for four pixels (their centres px, the row's py folded
// into dy_py and py_py); `ok` gets the lanes that paint.
static LANE_INLINE Quad gradient_t4(const Gradient* g, Quad px, Quad dy_py, Quad py_py, Quad* ok) {
    const Quad zero = quad(0.0), qa = quad(g->qa), r0 = quad(g->r0), dr = quad(g->dr);
    const Quad qb = quad(g->dx) * px + dy_py + quad(g->r0 * g->dr);
    const Quad qc = px * px + py_py - quad(g->r0 * g->r0);
    const Quad disc = qb * qb - qa * qc;
    Quad paint = not_less(disc, zero);
    const Quad root = quad_sqrt(disc);
    // Correctly rounded division by a fixed qa is monotone, so the larger
    // root is known before dividing; the smaller is only worked out for
    // lanes where the larger has a negative radius.
    const int qa_positive = g->qa > 0.0;
    const Quad hi = (qa_positive ? qb + root : qb - root) / qa;
    const Quad hi_ok = at_least(r0 + dr * hi, zero);
    Quad t = hi;
    if (any(and_not(hi_ok, paint))) {
        const Quad lo = (qa_positive ? qb - root : qb + root) / qa;
        const Quad lo_ok = at_least(r0 + dr * lo, zero);
        t = quad_select(hi_ok, hi, lo);
        paint = paint & (hi_ok | lo_ok);
    } else {
        paint = paint & hi_ok;
    }
    *ok = paint & ordered(t);
    return t;
}

// The colour inside the stops for four lanes: the segment found by the
// scalar code's advancing rule, then each varying channel as start +
// step * f in double, rounded to single. Lanes at or beyond the ends are
// replaced by the caller.
static LANE_INLINE void gradient_mix4(const Gradient* g, const GradientLanes* lanes, Quad t,
                                      __m128 out[4]) {
    Quad advanced[LANE_STOPS_MAX] = {};
    Quad offset = quad(lanes->offset[0]), width = quad(lanes->width[0]);
    Quad inv = quad(lanes->inv_width[0]);
    Quad advancing = not_less(quad(0.0), quad(0.0));  // all lanes
#pragma GCC unroll 4
    for (int j = 1; j < g->n - 1; j++) {
        advancing = advancing & greater(t, quad(g->offsets[j]));
        advanced[j] = advancing;
        offset = quad_select(advancing, quad(lanes->offset[j]), offset);
        width = quad_select(advancing, quad(lanes->width[j]), width);
        inv = quad_select(advancing, quad(lanes->inv_width[j]), inv);
    }
    const Quad from = t - offset;
    const Quad f = lanes->reciprocal ? from * inv : from / width;
#pragma GCC unroll 4
    for (int c = 0; c < 4; c++) {
        if (!lanes->varies[c]) {
            out[c] = _mm_set1_ps(lanes->first[c]);
            continue;
        }
        Quad start = quad(lanes->start[0][c]), step = quad(lanes->step[0][c]);
#pragma GCC unroll 4
        for (int j = 1; j < g->n - 1; j++) {
            start = quad_select(advanced[j], quad(lanes->start[j][c]), start);
            step = quad_select(advanced[j], quad(lanes->step[j][c]), step);
        }
        out[c] = to_floats(start + step * f);
    }
}

// Four pixels' parameters and, later, their colours.
struct Group {
    Quad t, ok;        // parameter; lanes that paint
    __m128 color[4];   // r, g, b, a per pixel
    __m128 paint;      // ok as one float lane per pixel
};

// The colours of a group whose t is known: the end colours where t is at
// or beyond the first or last offset (the first offset tested first, as
// the scalar code does), the mixed ones between.
static LANE_INLINE void gradient_colors4(const Gradient* g, const GradientLanes* lanes,
                                         Group* group) {
    const __m128 paint = to_mask(group->ok);
    group->paint = paint;
    if (_mm_movemask_ps(paint) == 0) return;
    const Quad t = group->t;
    const __m128 below = to_mask(at_most(t, quad(g->offsets[0])));
    const __m128 above = to_mask(at_least(t, quad(g->offsets[g->n - 1])));
    __m128* color = group->color;
    if (g->n > 1 && _mm_movemask_ps(_mm_andnot_ps(_mm_or_ps(below, above), paint)) != 0) {
        gradient_mix4(g, lanes, t, color);
    } else {
#pragma GCC unroll 4
        for (int c = 0; c < 4; c++) color[c] = _mm_set1_ps(lanes->last[c]);
    }
#pragma GCC unroll 4
    for (int c = 0; c < 4; c++) {
        // A channel equal in every stop is that value everywhere already.
        if (!lanes->varies[c]) continue;
        color[c] = select_ps(above, _mm_set1_ps(lanes->last[c]), color[c]);
        color[c] = select_ps(below, _mm_set1_ps(lanes->first[c]), color[c]);
    }
}

// The row in chunks of 16 groups, each in three passes: parameters, then
// colours, then compositing. One pass per group through sqrt, division,
// mixing and compositing is one long chain of dependent steps that the
// processor cannot overlap with the next group's; short passes over a
// chunk let it (a fifth less time a pixel for the blotches, measured).
static LANE_INLINE int32_t gradient_span(const Gradient* g, const GradientLanes* lanes, uint8_t* p,
                                         int32_t x, int32_t x_end, double py) {
    enum { CHUNK = 16 };
    Group chunk[CHUNK];
    const Quad dy_py = quad(g->dy * py), py_py = quad(py * py);
    while (x + 4 <= x_end) {
        int groups = (x_end - x) / 4;
        if (groups > CHUNK) groups = CHUNK;
        for (int i = 0; i < groups; i++) {
            const Quad px = quad_x(x + 4 * i) + quad(0.5) - quad(g->x0);
            chunk[i].t = gradient_t4(g, px, dy_py, py_py, &chunk[i].ok);
        }
        for (int i = 0; i < groups; i++) gradient_colors4(g, lanes, &chunk[i]);
        for (int i = 0; i < groups; i++, p += 16) {
            const Group* c = &chunk[i];
            if (_mm_movemask_ps(c->paint) == 0) continue;
            blend4(p, c->color[3], c->color[0], c->color[1], c->color[2], c->paint);
        }
        x += 4 * groups;
    }
    return x;
}

// ---- the stroke, four pixels ----------------------------------------------------

// The scalar stroke's distance and coverage for four pixels of a row: the
// smallest squared distance to the twelve segments (a NaN never replaces
// the best so far, as `d2 < best` is false for it), its root, coverage
// hw + 0.5 - d, k = af beyond one pixel of coverage, composited.
static LANE_INLINE int32_t stroke_span(const Stroke* s, uint8_t* p, int32_t x, int32_t x_end,
                                       double qy_row) {
    const Quad zero = quad(0.0), one = quad(1.0), qy = quad(qy_row);
    const Quad reach = quad(s->hw + 0.5), af = quad(s->af);
    const __m128 a = _mm_set1_ps(s->color.a), r = _mm_set1_ps(s->color.r);
    const __m128 g = _mm_set1_ps(s->color.g), b = _mm_set1_ps(s->color.b);
    for (; x + 4 <= x_end; x += 4, p += 16) {
        const Quad qx = quad_x(x) + quad(0.5);
        Quad best = quad(INFINITY);
        for (int i = 0; i < STROKE_SEGMENTS; i++) {
            const Quad ax = quad(s->px[i]), ay = quad(s->py[i]);
            Quad dx, dy;
            if (!(s->len2[i] > 0.0)) {
                dx = qx - ax;
                dy = qy - ay;
            } else {
                const Quad sx = quad(s->sx[i]), sy = quad(s->sy[i]);
                Quad u = ((qx - ax) * sx + (qy - ay) * sy) / quad(s->len2[i]);
                u = quad_select(greater(zero, u), zero, u);
                u = quad_select(greater(u, one), one, u);
                dx = qx - (ax + u * sx);
                dy = qy - (ay + u * sy);
            }
            const Quad d2 = dx * dx + dy * dy;
            best = quad_select(greater(best, d2), d2, best);
        }
        const Quad cov = reach - quad_sqrt(best);
        const Quad covered = greater(cov, zero);
        if (!any(covered)) continue;
        const Quad k = quad_select(greater(cov, one), af, cov * af);
        blend4(p, _mm_mul_ps(to_floats(k), a), r, g, b, to_mask(covered));
    }
    return x;
}

#undef LANE_INLINE

}  // namespace
