#pragma once

// Both channels of a stereo signal as the two lanes of one SSE2 register, so that a per-sample
// chain that is the same on the left and the right costs one instruction per step instead of two.
// FloatPair holds (left, right) in the low lanes of a float register (the upper two lanes are
// kept at zero, never left undefined: garbage there could be subnormal and slow every operation),
// DoublePair (left, right) in a double register. Without SSE2 (other processors) each is a plain
// pair with the same operations; results are identical either way, lane by lane, to the scalar
// expressions they stand for.

#include "engines/dsp/Biquad.h"
#include "engines/dsp/SoftKnee.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    #define HVN_STEREO_SSE2 1
    #include <emmintrin.h>
#else
    #define HVN_STEREO_SSE2 0
#endif

namespace hvn::dsp
{

struct DoublePair;

struct FloatPair
{
#if HVN_STEREO_SSE2
    __m128 v = _mm_setzero_ps();

    static FloatPair of (float l, float r) noexcept { return { _mm_setr_ps (l, r, 0.0f, 0.0f) }; }
    static FloatPair all (float x) noexcept { return { _mm_setr_ps (x, x, 0.0f, 0.0f) }; }
    /** The pair stored at p[0], p[1]. */
    static FloatPair load (const float* p) noexcept { return { _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))) }; }
    void store (float* p) const noexcept { _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (v)); }
    float left() const noexcept { return _mm_cvtss_f32 (v); }
    float right() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 1)); }
    /** Largest magnitude of the two lanes. */
    float maxAbs() const noexcept
    {
        const __m128 a = _mm_andnot_ps (_mm_set1_ps (-0.0f), v);
        return _mm_cvtss_f32 (_mm_max_ss (a, _mm_shuffle_ps (a, a, 1)));
    }
    /** Lanes below `limit` in magnitude set to zero. */
    FloatPair flushed (float limit) const noexcept
    {
        const __m128 a = _mm_andnot_ps (_mm_set1_ps (-0.0f), v);
        return { _mm_andnot_ps (_mm_cmplt_ps (a, _mm_set1_ps (limit)), v) };
    }

    friend FloatPair operator+ (FloatPair a, FloatPair b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend FloatPair operator- (FloatPair a, FloatPair b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend FloatPair operator* (FloatPair a, FloatPair b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend FloatPair operator* (FloatPair a, float b) noexcept { return { _mm_mul_ps (a.v, _mm_set1_ps (b)) }; }
#else
    float l = 0.0f, r = 0.0f;

    static FloatPair of (float left, float right) noexcept { return { left, right }; }
    static FloatPair all (float x) noexcept { return { x, x }; }
    static FloatPair load (const float* p) noexcept { return { p[0], p[1] }; }
    void store (float* p) const noexcept
    {
        p[0] = l;
        p[1] = r;
    }
    float left() const noexcept { return l; }
    float right() const noexcept { return r; }
    float maxAbs() const noexcept { return std::max (std::abs (l), std::abs (r)); }
    FloatPair flushed (float limit) const noexcept
    {
        return { std::abs (l) < limit ? 0.0f : l, std::abs (r) < limit ? 0.0f : r };
    }

    friend FloatPair operator+ (FloatPair a, FloatPair b) noexcept { return { a.l + b.l, a.r + b.r }; }
    friend FloatPair operator- (FloatPair a, FloatPair b) noexcept { return { a.l - b.l, a.r - b.r }; }
    friend FloatPair operator* (FloatPair a, FloatPair b) noexcept { return { a.l * b.l, a.r * b.r }; }
    friend FloatPair operator* (FloatPair a, float b) noexcept { return { a.l * b, a.r * b }; }
#endif

    /** SoftKnee (x, 1, 1) on each lane; one compare while both are within the knee. */
    FloatPair unitKnee() const noexcept
    {
        if (maxAbs() <= 1.0f) [[likely]]
            return *this;
        return of (SoftKnee (left(), 1.0f, 1.0f), SoftKnee (right(), 1.0f, 1.0f));
    }

    inline DoublePair toDouble() const noexcept;
};

struct DoublePair
{
#if HVN_STEREO_SSE2
    __m128d v = _mm_setzero_pd();

    static DoublePair of (double l, double r) noexcept { return { _mm_setr_pd (l, r) }; }
    static DoublePair all (double x) noexcept { return { _mm_set1_pd (x) }; }
    double left() const noexcept { return _mm_cvtsd_f64 (v); }
    double right() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
    FloatPair toFloat() const noexcept { return { _mm_cvtpd_ps (v) }; } // upper lanes zero
    DoublePair clamped (double lo, double hi) const noexcept { return { _mm_min_pd (_mm_max_pd (v, _mm_set1_pd (lo)), _mm_set1_pd (hi)) }; }
    DoublePair flushed (double limit) const noexcept
    {
        const __m128d a = _mm_andnot_pd (_mm_set1_pd (-0.0), v);
        return { _mm_andnot_pd (_mm_cmplt_pd (a, _mm_set1_pd (limit)), v) };
    }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return { _mm_div_pd (a.v, b.v) }; }
#else
    double l = 0.0, r = 0.0;

    static DoublePair of (double left, double right) noexcept { return { left, right }; }
    static DoublePair all (double x) noexcept { return { x, x }; }
    double left() const noexcept { return l; }
    double right() const noexcept { return r; }
    FloatPair toFloat() const noexcept { return FloatPair::of (static_cast<float> (l), static_cast<float> (r)); }
    DoublePair clamped (double lo, double hi) const noexcept
    {
        return { std::min (std::max (l, lo), hi), std::min (std::max (r, lo), hi) };
    }
    DoublePair flushed (double limit) const noexcept
    {
        return { std::abs (l) < limit ? 0.0 : l, std::abs (r) < limit ? 0.0 : r };
    }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return { a.l + b.l, a.r + b.r }; }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return { a.l - b.l, a.r - b.r }; }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return { a.l * b.l, a.r * b.r }; }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return { a.l / b.l, a.r / b.r }; }
#endif

    friend DoublePair operator* (DoublePair a, double b) noexcept { return a * all (b); }
    friend DoublePair operator+ (DoublePair a, double b) noexcept { return a + all (b); }
};

inline DoublePair FloatPair::toDouble() const noexcept
{
#if HVN_STEREO_SSE2
    return { _mm_cvtps_pd (v) };
#else
    return DoublePair::of (l, r);
#endif
}

/** Biquad (transposed direct form II, as BiquadSection<double>) running the same coefficients on
    both lanes; each lane gives exactly what BiquadSection<double> gives on that channel. */
struct StereoBiquad
{
    DoublePair b0 = DoublePair::all (1.0), b1, b2, a1, a2;
    DoublePair s1, s2;
    BiquadCoefficients<double> target;
    DoublePair d0, d1, d2, e1, e2; // per-step increments while ramping
    int rampLeft = 0;

    void setCoefficients (const BiquadCoefficients<double>& c) noexcept
    {
        rampLeft = 0;
        b0 = DoublePair::all (c.b0);
        b1 = DoublePair::all (c.b1);
        b2 = DoublePair::all (c.b2);
        a1 = DoublePair::all (c.a1);
        a2 = DoublePair::all (c.a2);
    }
    DoublePair process (DoublePair x) noexcept
    {
        const DoublePair y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
    void reset() noexcept { s1 = s2 = DoublePair {}; }

    /** Moves the coefficients to c in equal per-sample steps over `samples` calls of rampStep(),
        landing on c exactly: a filter whose setting glides changes smoothly instead of stepping
        at each coefficient update (with large, nearly cancelling feedback terms a step in the
        coefficients steps the output). Between two stable sets every step is stable. */
    void rampTo (const BiquadCoefficients<double>& c, int samples) noexcept
    {
        target = c;
        rampLeft = std::max (1, samples);
        const double inv = 1.0 / static_cast<double> (rampLeft);
        d0 = (DoublePair::all (c.b0) - b0) * inv;
        d1 = (DoublePair::all (c.b1) - b1) * inv;
        d2 = (DoublePair::all (c.b2) - b2) * inv;
        e1 = (DoublePair::all (c.a1) - a1) * inv;
        e2 = (DoublePair::all (c.a2) - a2) * inv;
    }
    bool ramping() const noexcept { return rampLeft > 0; }
    void rampStep() noexcept
    {
        if (--rampLeft > 0)
        {
            b0 = b0 + d0;
            b1 = b1 + d1;
            b2 = b2 + d2;
            a1 = a1 + e1;
            a2 = a2 + e2;
        }
        else
            setCoefficients (target);
    }

    void flushDenormals (double limit) noexcept
    {
        s1 = s1.flushed (limit);
        s2 = s2.flushed (limit);
    }
};

} // namespace hvn::dsp
