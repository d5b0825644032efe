#pragma once

// Two channels as the two lanes of one SSE2 register, so that a per-sample chain that is the same
// on both costs one instruction per step instead of two. FloatPair holds (left, right) in the low
// lanes of a float register, the upper two kept at zero (never left undefined: garbage there
// could be subnormal and slow every operation; a division divides them by 1), DoublePair holds
// (left, right) in a double register. Without SSE2 (other processors, or HVN_STEREO_LANES_SCALAR
// defined to test that form on x86) each is a plain pair with the same operations. Every
// operation is the IEEE operation lane by lane, so a stage moved onto lanes computes bit for bit
// what it computed per channel. Also the second-order sections and Butterworth cascades that run
// on them.

#include "Biquad.h"
#include "Butterworth.h"
#include "DenormalFlush.h"
#include "SoftKnee.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#if ! defined(HVN_STEREO_LANES_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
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
    static FloatPair all (float x) noexcept { return of (x, x); }
    /** The pair stored at p[0], p[1] (reads two floats only). */
    static FloatPair load (const float* p) noexcept { return { _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))) }; }
    /** Writes p[0], p[1] only. */
    void store (float* p) const noexcept { _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (v)); }
    float left() const noexcept { return _mm_cvtss_f32 (v); }
    float right() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
    /** Largest magnitude of the two lanes. */
    float maxAbs() const noexcept
    {
        const __m128 a = _mm_andnot_ps (_mm_set1_ps (-0.0f), v);
        return _mm_cvtss_f32 (_mm_max_ss (a, _mm_shuffle_ps (a, a, 1)));
    }
    /** Zero in a lane whose magnitude is below limit (DenormalFlush::value per lane by default). */
    FloatPair flushed (float limit = DenormalFlush::threshold) const noexcept
    {
        const __m128 a = _mm_andnot_ps (_mm_set1_ps (-0.0f), v);
        return { _mm_andnot_ps (_mm_cmplt_ps (a, _mm_set1_ps (limit)), v) };
    }

    friend FloatPair operator+ (FloatPair a, FloatPair b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend FloatPair operator- (FloatPair a, FloatPair b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend FloatPair operator* (FloatPair a, FloatPair b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend FloatPair operator/ (FloatPair a, FloatPair b) noexcept
    {
        // The upper lanes divide by 1, not by their zeros.
        return { _mm_div_ps (a.v, _mm_movelh_ps (b.v, _mm_set1_ps (1.0f))) };
    }
    /** std::max (a, b) per lane, NaNs and signed zeros included. */
    friend FloatPair max (FloatPair a, FloatPair b) noexcept { return { _mm_max_ps (b.v, a.v) }; }
    /** std::min (a, b) per lane. */
    friend FloatPair min (FloatPair a, FloatPair b) noexcept { return { _mm_min_ps (b.v, a.v) }; }
    friend FloatPair abs (FloatPair a) noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v) }; }
    friend FloatPair sqrt (FloatPair a) noexcept { return { _mm_sqrt_ps (a.v) }; }
    /** a > b ? x : y per lane. */
    static FloatPair selectGreater (FloatPair a, FloatPair b, FloatPair x, FloatPair y) noexcept
    {
        const __m128 m = _mm_cmpgt_ps (a.v, b.v);
        return { _mm_or_ps (_mm_and_ps (m, x.v), _mm_andnot_ps (m, y.v)) };
    }
    /** True when either lane of a is above b's. */
    static bool anyGreater (FloatPair a, FloatPair b) noexcept { return (_mm_movemask_ps (_mm_cmpgt_ps (a.v, b.v)) & 3) != 0; }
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
    FloatPair flushed (float limit = DenormalFlush::threshold) const noexcept
    {
        return { std::abs (l) < limit ? 0.0f : l, std::abs (r) < limit ? 0.0f : r };
    }

    friend FloatPair operator+ (FloatPair a, FloatPair b) noexcept { return { a.l + b.l, a.r + b.r }; }
    friend FloatPair operator- (FloatPair a, FloatPair b) noexcept { return { a.l - b.l, a.r - b.r }; }
    friend FloatPair operator* (FloatPair a, FloatPair b) noexcept { return { a.l * b.l, a.r * b.r }; }
    friend FloatPair operator/ (FloatPair a, FloatPair b) noexcept { return { a.l / b.l, a.r / b.r }; }
    friend FloatPair max (FloatPair a, FloatPair b) noexcept { return { a.l < b.l ? b.l : a.l, a.r < b.r ? b.r : a.r }; }
    friend FloatPair min (FloatPair a, FloatPair b) noexcept { return { b.l < a.l ? b.l : a.l, b.r < a.r ? b.r : a.r }; }
    friend FloatPair abs (FloatPair a) noexcept { return { std::abs (a.l), std::abs (a.r) }; }
    friend FloatPair sqrt (FloatPair a) noexcept { return { std::sqrt (a.l), std::sqrt (a.r) }; }
    static FloatPair selectGreater (FloatPair a, FloatPair b, FloatPair x, FloatPair y) noexcept
    {
        return { a.l > b.l ? x.l : y.l, a.r > b.r ? x.r : y.r };
    }
    static bool anyGreater (FloatPair a, FloatPair b) noexcept { return a.l > b.l || a.r > b.r; }
#endif

    friend FloatPair operator* (FloatPair a, float b) noexcept { return a * all (b); }

    /** SoftKnee (x, 1, 1) on each lane; one compare while both are within the knee. */
    FloatPair unitKnee() const noexcept
    {
        if (maxAbs() <= 1.0f) [[likely]]
            return *this;
        return of (SoftKnee (left(), 1.0f, 1.0f), SoftKnee (right(), 1.0f, 1.0f));
    }

    inline DoublePair toDouble() const noexcept;
};

/** Two doubles, for state that needs double precision (e.g. the smoothing of long delays). */
struct DoublePair
{
#if HVN_STEREO_SSE2
    __m128d v = _mm_setzero_pd();

    static DoublePair of (double l, double r) noexcept { return { _mm_setr_pd (l, r) }; }
    static DoublePair all (double x) noexcept { return { _mm_set1_pd (x) }; }
    double left() const noexcept { return _mm_cvtsd_f64 (v); }
    double right() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
    /** static_cast<float> per lane (upper lanes zero). */
    FloatPair toFloat() const noexcept { return { _mm_cvtpd_ps (v) }; }
    DoublePair flushed (double limit) const noexcept
    {
        const __m128d a = _mm_andnot_pd (_mm_set1_pd (-0.0), v);
        return { _mm_andnot_pd (_mm_cmplt_pd (a, _mm_set1_pd (limit)), v) };
    }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return { _mm_div_pd (a.v, b.v) }; }
    friend DoublePair abs (DoublePair a) noexcept { return { _mm_andnot_pd (_mm_set1_pd (-0.0), a.v) }; }
    /** std::clamp (a, lo, hi) per lane, for finite lanes and lo <= hi. */
    friend DoublePair clamp (DoublePair a, DoublePair lo, DoublePair hi) noexcept { return { _mm_max_pd (_mm_min_pd (a.v, hi.v), lo.v) }; }
    /** a < b ? x : y per lane. */
    static DoublePair selectLess (DoublePair a, DoublePair b, DoublePair x, DoublePair y) noexcept
    {
        const __m128d m = _mm_cmplt_pd (a.v, b.v);
        return { _mm_or_pd (_mm_and_pd (m, x.v), _mm_andnot_pd (m, y.v)) };
    }
#else
    double l = 0.0, r = 0.0;

    static DoublePair of (double left, double right) noexcept { return { left, right }; }
    static DoublePair all (double x) noexcept { return { x, x }; }
    double left() const noexcept { return l; }
    double right() const noexcept { return r; }
    FloatPair toFloat() const noexcept { return FloatPair::of (static_cast<float> (l), static_cast<float> (r)); }
    DoublePair flushed (double limit) const noexcept
    {
        return { std::abs (l) < limit ? 0.0 : l, std::abs (r) < limit ? 0.0 : r };
    }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return { a.l + b.l, a.r + b.r }; }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return { a.l - b.l, a.r - b.r }; }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return { a.l * b.l, a.r * b.r }; }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return { a.l / b.l, a.r / b.r }; }
    friend DoublePair abs (DoublePair a) noexcept { return { std::abs (a.l), std::abs (a.r) }; }
    friend DoublePair clamp (DoublePair a, DoublePair lo, DoublePair hi) noexcept
    {
        const auto c = [] (double x, double lower, double upper) { return x < lower ? lower : (upper < x ? upper : x); };
        return { c (a.l, lo.l, hi.l), c (a.r, lo.r, hi.r) };
    }
    static DoublePair selectLess (DoublePair a, DoublePair b, DoublePair x, DoublePair y) noexcept
    {
        return { a.l < b.l ? x.l : y.l, a.r < b.r ? x.r : y.r };
    }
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

/** Two second-order sections in float, one per lane, each with its own coefficients. */
struct LaneBiquad
{
    FloatPair b0 = FloatPair::all (1.0f), b1, b2, a1, a2;
    FloatPair s1, s2;

    void setCoefficients (const BiquadCoefficients<float>& left, const BiquadCoefficients<float>& right) noexcept
    {
        b0 = FloatPair::of (left.b0, right.b0);
        b1 = FloatPair::of (left.b1, right.b1);
        b2 = FloatPair::of (left.b2, right.b2);
        a1 = FloatPair::of (left.a1, right.a1);
        a2 = FloatPair::of (left.a2, right.a2);
    }

    /** BiquadSection::process per lane. */
    FloatPair process (FloatPair x) noexcept
    {
        const FloatPair y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { s1 = s2 = FloatPair {}; }

    /** DenormalFlush::state on both states. */
    void flushDenormals() noexcept
    {
        s1 = s1.flushed();
        s2 = s2.flushed();
    }
};

/** ButterworthLowpass<Order> on both lanes, each lane with its own design. */
template <int Order>
struct StereoButterworth
{
    using Mono = ButterworthLowpass<Order>;
    std::array<LaneBiquad, Mono::numSections> sections;

    void setDesign (const typename Mono::Design& left, const typename Mono::Design& right) noexcept
    {
        for (std::size_t k = 0; k < Mono::numSections; ++k)
            sections[k].setCoefficients (left[k], right[k]);
    }

    FloatPair process (FloatPair x) noexcept
    {
        for (auto& s : sections)
            x = s.process (x);
        return x;
    }

    void reset() noexcept
    {
        for (auto& s : sections)
            s.reset();
    }

    void flushDenormals() noexcept
    {
        for (auto& s : sections)
            s.flushDenormals();
    }
};

} // namespace hvn::dsp
