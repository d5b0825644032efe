#pragma once

// The two channels of a stereo engine as the two lanes of one vector (the Analog and Early Digital
// engines; StereoLanes.h has the Tape engine's pair types, to be made one), so that one instruction
// serves both: on x86 the low two lanes of an SSE register (the upper two are kept defined, so
// no lane ever computes on garbage that could raise a slow path), elsewhere a plain pair of
// floats. Each operation is the same IEEE operation per lane as its scalar form, so a stage
// moved onto lanes computes bit for bit what it computed per channel. Also the stereo forms of
// the second-order sections and Butterworth cascades that run on them.

#include "Biquad.h"
#include "Butterworth.h"
#include "DenormalFlush.h"

#include <array>
#include <cstddef>

// HVN_CHANNEL_LANES_SCALAR forces the portable form (to test it on x86).
#if ! defined(HVN_CHANNEL_LANES_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
    #define HVN_CHANNEL_LANES_SSE2 1
    #include <emmintrin.h>
#else
    #define HVN_CHANNEL_LANES_SSE2 0
    #include <cmath>
#endif

namespace hvn::dsp
{

struct StereoLanes
{
#if HVN_CHANNEL_LANES_SSE2
    __m128 v;

    static StereoLanes of (float left, float right) noexcept { return { _mm_setr_ps (left, right, 0.0f, 0.0f) }; }
    static StereoLanes both (float x) noexcept { return of (x, x); }
    float left() const noexcept { return _mm_cvtss_f32 (v); }
    float right() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
    /** Two adjacent floats, p[0] to the left lane. */
    static StereoLanes load (const float* p) noexcept { return { _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p))) }; }
    void store (float* p) const noexcept { _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_castps_si128 (v)); }

    friend StereoLanes operator+ (StereoLanes a, StereoLanes b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend StereoLanes operator- (StereoLanes a, StereoLanes b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend StereoLanes operator* (StereoLanes a, StereoLanes b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend StereoLanes operator/ (StereoLanes a, StereoLanes b) noexcept
    {
        // The upper lanes divide by 1, not by their zeros.
        return { _mm_div_ps (a.v, _mm_movelh_ps (b.v, _mm_set1_ps (1.0f))) };
    }
    /** std::max (a, b) per lane, NaNs and signed zeros included. */
    friend StereoLanes max (StereoLanes a, StereoLanes b) noexcept { return { _mm_max_ps (b.v, a.v) }; }
    /** std::min (a, b) per lane. */
    friend StereoLanes min (StereoLanes a, StereoLanes b) noexcept { return { _mm_min_ps (b.v, a.v) }; }
    friend StereoLanes abs (StereoLanes a) noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v) }; }
    friend StereoLanes sqrt (StereoLanes a) noexcept { return { _mm_sqrt_ps (a.v) }; }
    /** a > b ? x : y per lane. */
    static StereoLanes selectGreater (StereoLanes a, StereoLanes b, StereoLanes x, StereoLanes y) noexcept
    {
        const __m128 m = _mm_cmpgt_ps (a.v, b.v);
        return { _mm_or_ps (_mm_and_ps (m, x.v), _mm_andnot_ps (m, y.v)) };
    }
    /** True when either lane of a is above b's. */
    static bool anyGreater (StereoLanes a, StereoLanes b) noexcept { return (_mm_movemask_ps (_mm_cmpgt_ps (a.v, b.v)) & 3) != 0; }
#else
    float l, r;

    static StereoLanes of (float left, float right) noexcept { return { left, right }; }
    static StereoLanes both (float x) noexcept { return { x, x }; }
    float left() const noexcept { return l; }
    float right() const noexcept { return r; }
    static StereoLanes load (const float* p) noexcept { return { p[0], p[1] }; }
    void store (float* p) const noexcept
    {
        p[0] = l;
        p[1] = r;
    }

    friend StereoLanes operator+ (StereoLanes a, StereoLanes b) noexcept { return { a.l + b.l, a.r + b.r }; }
    friend StereoLanes operator- (StereoLanes a, StereoLanes b) noexcept { return { a.l - b.l, a.r - b.r }; }
    friend StereoLanes operator* (StereoLanes a, StereoLanes b) noexcept { return { a.l * b.l, a.r * b.r }; }
    friend StereoLanes operator/ (StereoLanes a, StereoLanes b) noexcept { return { a.l / b.l, a.r / b.r }; }
    friend StereoLanes max (StereoLanes a, StereoLanes b) noexcept { return { a.l < b.l ? b.l : a.l, a.r < b.r ? b.r : a.r }; }
    friend StereoLanes min (StereoLanes a, StereoLanes b) noexcept { return { b.l < a.l ? b.l : a.l, b.r < a.r ? b.r : a.r }; }
    friend StereoLanes abs (StereoLanes a) noexcept { return { std::abs (a.l), std::abs (a.r) }; }
    friend StereoLanes sqrt (StereoLanes a) noexcept { return { std::sqrt (a.l), std::sqrt (a.r) }; }
    static StereoLanes selectGreater (StereoLanes a, StereoLanes b, StereoLanes x, StereoLanes y) noexcept
    {
        return { a.l > b.l ? x.l : y.l, a.r > b.r ? x.r : y.r };
    }
    static bool anyGreater (StereoLanes a, StereoLanes b) noexcept { return a.l > b.l || a.r > b.r; }
#endif

    /** Zero in a lane whose magnitude is below limit (DenormalFlush::value per lane). */
    static StereoLanes flushed (StereoLanes x, float limit = DenormalFlush::threshold) noexcept
    {
        return selectGreater (both (limit), abs (x), both (0.0f), x);
    }
};

/** Two doubles, one per channel, for state that needs double precision (e.g. smoothing of long
    delays): the low two lanes of an SSE2 register, or a plain pair. Same IEEE operation per lane
    as the scalar form. */
struct StereoDoubles
{
#if HVN_CHANNEL_LANES_SSE2
    __m128d v;

    static StereoDoubles of (double left, double right) noexcept { return { _mm_setr_pd (left, right) }; }
    static StereoDoubles both (double x) noexcept { return { _mm_set1_pd (x) }; }
    double left() const noexcept { return _mm_cvtsd_f64 (v); }
    double right() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
    /** static_cast<float> per lane. */
    StereoLanes toFloat() const noexcept { return { _mm_cvtpd_ps (v) }; }

    friend StereoDoubles operator+ (StereoDoubles a, StereoDoubles b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
    friend StereoDoubles operator- (StereoDoubles a, StereoDoubles b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
    friend StereoDoubles operator* (StereoDoubles a, StereoDoubles b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
    friend StereoDoubles abs (StereoDoubles a) noexcept { return { _mm_andnot_pd (_mm_set1_pd (-0.0), a.v) }; }
    /** std::clamp (a, lo, hi) per lane, for finite lanes. */
    friend StereoDoubles clamp (StereoDoubles a, StereoDoubles lo, StereoDoubles hi) noexcept
    {
        return { _mm_max_pd (_mm_min_pd (a.v, hi.v), lo.v) };
    }
    /** a < b ? x : y per lane. */
    static StereoDoubles selectLess (StereoDoubles a, StereoDoubles b, StereoDoubles x, StereoDoubles y) noexcept
    {
        const __m128d m = _mm_cmplt_pd (a.v, b.v);
        return { _mm_or_pd (_mm_and_pd (m, x.v), _mm_andnot_pd (m, y.v)) };
    }
#else
    double l, r;

    static StereoDoubles of (double left, double right) noexcept { return { left, right }; }
    static StereoDoubles both (double x) noexcept { return { x, x }; }
    double left() const noexcept { return l; }
    double right() const noexcept { return r; }
    StereoLanes toFloat() const noexcept { return StereoLanes::of (static_cast<float> (l), static_cast<float> (r)); }

    friend StereoDoubles operator+ (StereoDoubles a, StereoDoubles b) noexcept { return { a.l + b.l, a.r + b.r }; }
    friend StereoDoubles operator- (StereoDoubles a, StereoDoubles b) noexcept { return { a.l - b.l, a.r - b.r }; }
    friend StereoDoubles operator* (StereoDoubles a, StereoDoubles b) noexcept { return { a.l * b.l, a.r * b.r }; }
    friend StereoDoubles abs (StereoDoubles a) noexcept { return { std::abs (a.l), std::abs (a.r) }; }
    friend StereoDoubles clamp (StereoDoubles a, StereoDoubles lo, StereoDoubles hi) noexcept
    {
        const auto c = [] (double x, double l, double h) { return x < l ? l : (h < x ? h : x); };
        return { c (a.l, lo.l, hi.l), c (a.r, lo.r, hi.r) };
    }
    static StereoDoubles selectLess (StereoDoubles a, StereoDoubles b, StereoDoubles x, StereoDoubles y) noexcept
    {
        return { a.l < b.l ? x.l : y.l, a.r < b.r ? x.r : y.r };
    }
#endif
};

/** Two second-order sections, one per lane, each with its own coefficients. */
struct LaneBiquad
{
    StereoLanes b0 = StereoLanes::both (1.0f), b1 = StereoLanes::both (0.0f), b2 = StereoLanes::both (0.0f);
    StereoLanes a1 = StereoLanes::both (0.0f), a2 = StereoLanes::both (0.0f);
    StereoLanes s1 = StereoLanes::both (0.0f), s2 = StereoLanes::both (0.0f);

    void setCoefficients (const BiquadCoefficients<float>& left, const BiquadCoefficients<float>& right) noexcept
    {
        b0 = StereoLanes::of (left.b0, right.b0);
        b1 = StereoLanes::of (left.b1, right.b1);
        b2 = StereoLanes::of (left.b2, right.b2);
        a1 = StereoLanes::of (left.a1, right.a1);
        a2 = StereoLanes::of (left.a2, right.a2);
    }

    /** BiquadSection::process per lane. */
    StereoLanes process (StereoLanes x) noexcept
    {
        const StereoLanes y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { s1 = s2 = StereoLanes::both (0.0f); }

    /** DenormalFlush::state on both states. */
    void flushDenormals() noexcept
    {
        s1 = StereoLanes::flushed (s1);
        s2 = StereoLanes::flushed (s2);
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

    StereoLanes process (StereoLanes x) noexcept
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
