#pragma once

// Output bounds that follow the settings in force, stage by stage, for the soak. The host output is
//     out = output gain x ((1 - mix) dry + mix x wet),   wet = ducker gain x EQ3 (EQ2 (EQ1 (trim x engine)))
// and each stage gets the bound of the settings it is actually running with, so an overshoot of
// any one stage (a ramp past its target, a band above its setting, a ducker gain above 1, a mix
// outside 0 ... 1) shows as an output above the bound instead of vanishing into a worst case over
// all settings. The stages after the wet signal (mix, output) are checked per sample against the
// wet signal itself, so they are exact; the stages before it (trim, EQ, ducker) are bounded from the
// engine's ceiling, so their check is as tight as that ceiling.

#include "WetEq.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace stage_bounds
{

// ---- Linear ramps (trim, mix, output) ----------------------------------------------------------
//
// A linear ramp moves from its current value to its newest target; a new target mid-ramp starts a
// new ramp from wherever it is. By induction every value it takes lies between the smallest and the
// largest target it was given since it last stood still at a target, so that interval (the hull)
// bounds the ramp. The targets are computed here from the parameters, independently of the ramp; the
// ramp's current value is read only to see when it has settled, which shrinks the hull to one point.
// The ramp adds its step in float once per sample, each addition rounding by at most half an ulp of
// the value (2^-24 of it), so over its length of N samples it can drift past the hull by N x 2^-24
// of the largest value.
struct RampHull
{
    float lo = 1.0f, hi = 1.0f, drift = 1.0f;

    void prepare (float v, int rampSamples) noexcept
    {
        reset (v);
        drift = 1.0f + (float) rampSamples * 0x1p-24f;
    }

    void reset (float v) noexcept { lo = hi = v; }
    void include (float target) noexcept
    {
        lo = std::min (lo, target);
        hi = std::max (hi, target);
    }
    void settle (float current, float target) noexcept
    {
        if (std::abs (current - target) <= 1e-6f * std::max (1.0f, std::abs (target)))
            reset (target);
    }
    float largest() const noexcept { return std::max (std::abs (lo), std::abs (hi)) * drift; }
};

// ---- One biquad at fixed coefficients ----------------------------------------------------------
//
// For a time-invariant filter with impulse response h, |y| <= sum |h_k| x sup |x| (the L1 norm), and
// it is reached, so it is the tight static figure. It is computed in double: the first kTerms
// samples of h exactly, then a bound on the rest from the free response of the state left after
// them. With the poles r e^{+-j theta}, that response is r^j (alpha cos j theta + beta sin j theta),
// so |h| <= r^j sqrt (alpha^2 + beta^2) and the rest sums to at most sqrt (alpha^2 + beta^2) / (1 - r).
// With real poles p1, p2 it is u p1^j + v p2^j, summing to at most |u| / (1 - |p1|) + |v| / (1 - |p2|);
// with (nearly) coinciding real poles p^j (g0 + j d), at most |g0| / (1 - p) + |d| p / (1 - p)^2.
// The remainder is what is left after kTerms samples, so its looseness (below pi / 2 for the
// envelope) touches only a small part of the figure.
struct FilterFigures
{
    double l1 = 1.0;     // L1 norm of the impulse response
    double radius = 0.0; // largest pole radius
};

inline FilterFigures figuresOf (double b0, double b1, double b2, double a1, double a2) noexcept
{
    constexpr int kTerms = 4096;
    constexpr double unstable = std::numeric_limits<double>::infinity();
    FilterFigures f;

    const double disc = a1 * a1 - 4.0 * a2;
    const bool complexPoles = disc < 0.0;
    const double sq = std::sqrt (std::abs (disc));
    const double p1 = (-a1 + sq) * 0.5, p2 = (-a1 - sq) * 0.5;
    f.radius = complexPoles ? std::sqrt (std::max (0.0, a2)) : std::max (std::abs (p1), std::abs (p2));
    if (! (f.radius < 1.0))
        return { unstable, f.radius };

    // The impulse response in the transposed direct form the band runs.
    double y = b0;
    double s1 = b1 - a1 * y, s2 = b2 - a2 * y;
    double sum = std::abs (y);
    for (int k = 1; k < kTerms; ++k)
    {
        y = s1;
        s1 = -a1 * y + s2;
        s2 = -a2 * y;
        sum += std::abs (y);
    }

    // The free response from here: g0 = s1, g1 = -a1 s1 + s2.
    const double g0 = s1, g1 = -a1 * s1 + s2;
    const double r = f.radius;
    double rest = 0.0;
    if (r == 0.0)
        rest = std::abs (g0);
    else if (complexPoles)
    {
        const double theta = std::atan2 (sq * 0.5, -a1 * 0.5);
        const double alpha = g0;
        const double beta = (g1 / r - alpha * std::cos (theta)) / std::sin (theta);
        rest = std::sqrt (alpha * alpha + beta * beta) / (1.0 - r);
    }
    else if (std::abs (p1 - p2) > 1e-7)
    {
        const double v = (g1 - g0 * p1) / (p2 - p1), u = g0 - v;
        rest = std::abs (u) / (1.0 - std::abs (p1)) + std::abs (v) / (1.0 - std::abs (p2));
    }
    else
    {
        const double p = 0.5 * (p1 + p2);
        const double d = p != 0.0 ? g1 / p - g0 : g1;
        rest = std::abs (g0) / (1.0 - std::abs (p)) + std::abs (d) * std::abs (p) / ((1.0 - std::abs (p)) * (1.0 - std::abs (p)));
    }
    f.l1 = std::isfinite (rest) ? sum + rest : unstable;
    return f;
}

inline FilterFigures figuresOf (const hvn::dsp::BiquadCoefficients<double>& c) noexcept
{
    return figuresOf (c.b0, c.b1, c.b2, c.a1, c.a2);
}

// ---- One wet-EQ band over a block ----------------------------------------------------------------
//
// What a band runs with during a block: it starts with the coefficients it ended the last block with
// and glides its settings towards the block's targets. The glide is a one-pole with one coefficient
// for all three settings (frequency in its logarithm, gain and Q linear), so the settings move on the
// straight line from the starting setting to the target in (log f, gain, Q); every 16 samples the
// coefficients of the setting reached are designed and the band ramps to them linearly over 32
// samples. The coefficient sets in force therefore are: the ones at the start (as stored), the designs
// along that line, and blends of neighbouring designs (16 samples of glide apart: at most 1.8 % of
// the distance left at 44.1 kHz, less at higher rates). The static figure X of the block is the
// largest L1 norm over the stored sets at the start and the end and the designs at five points of
// the line (the type switches at the first update, so the start is taken in both types), times the
// input bound U, times a margin of 1.05 for the blends between neighbouring designs (assumed, with
// the design a smooth function of the setting, to stay within 5 % of their ends' norms), for
// settings between the five points of the line, and for rounding.
//
// Energy stored under earlier settings: with coefficients fixed and an input bound U_k that changes
// over time (k samples back), |y| <= sum |h_k| U_k. Let M_k = max (U_0 ... U_k), the largest bound
// over the newest k samples; M is nondecreasing in k and U_k <= M_k, so by summation by parts
//     |y| <= sum |h_k| M_k = L1 x (U_0 + sum over the rises of M, at age k, of tau (k) x rise)
// with tau (k) = (sum of |h_j| for j >= k) / L1, the tail fraction of the impulse response. It is
// taken as min (1, (pi / 2) r^(k - 1)): the tail from k on is at most E r^(k - 1) / (1 - r) by the
// envelope above, and a resonant pair's whole norm is about (2 / pi) E / (1 - r) (the mean of |cos|),
// so this is an approximation for poles near the unit circle, where it matters, and generous for
// fast poles, whose tails vanish within a few samples anyway. So the rises of M are the
// record levels back in time, and the bound lies between U_0 L1 and max U x L1, falling from the
// second towards the first as old records age. The same is applied to the static figure X = L1 x U
// rather than to U alone, so a drop of the band's own norm (a boost gliding back, a band switched
// off) is also covered: the state that the louder setting left behind rings out under the current
// coefficients, decaying with their pole radius. That is the one assumption here: state left by
// earlier coefficients is no larger, relative to its setting's static figure, than state built
// under fixed coefficients, and it dies away with the pole radius of the coefficients in force. (A
// time-varying resonator is not bounded by its frozen norms in general; the glide is slow against
// the bands' periods except at the very lowest frequencies, and the soak holds the bound to it.)
// The records are kept as a short stack (oldest and largest first); when it is full the two oldest
// merge into the older level at the younger age, which only slows their decay.
// A band that is transparent (0 dB, at rest, with its state exactly zero) passes its input bit for
// bit and holds no energy: its bound is the input bound and its history is cleared.
//
// The stored coefficient sets at the start and the end of the block count as they are. A stored
// set outside the stable region has no norm (its figure is infinite): the soak reports it as a
// fault of its own.
class BandTracker
{
public:
    struct Setting
    {
        hvn::WetEqBand::Type type;
        double frequency, gainDb, q;
    };

    static Setting settingOf (const hvn::WetEqBand& band) noexcept
    {
        return { band.type(), band.frequency(), band.gainDb(), band.q() };
    }

    static FilterFigures storedFigures (const hvn::WetEqBand& band) noexcept
    {
        const auto c = band.coefficients();
        return figuresOf (c[0], c[1], c[2], c[3], c[4]);
    }

    void reset() noexcept
    {
        numRecords = 0;
    }

    /** The figures of every setting the band passes through from `start` towards `target`. */
    FilterFigures glideFigures (double sampleRate, const Setting& start, const Setting& target) noexcept
    {
        FilterFigures worst { 0.0, 0.0 };
        auto consider = [&] (hvn::WetEqBand::Type type, double f, double g, double q) {
            const auto fig = cachedFigures (type, sampleRate, f, g, q);
            worst.l1 = std::max (worst.l1, fig.l1);
            worst.radius = std::max (worst.radius, fig.radius);
        };
        consider (start.type, start.frequency, start.gainDb, start.q);
        const double lf0 = std::log (std::max (start.frequency, 1.0)), lf1 = std::log (std::max (target.frequency, 1.0));
        for (const double t : { 0.0, 0.25, 0.5, 0.75, 1.0 })
            consider (target.type, std::exp (lf0 + (lf1 - lf0) * t), start.gainDb + (target.gainDb - start.gainDb) * t,
                      start.q + (target.q - start.q) * t);
        return worst;
    }

    /** The bound of the band's output over a block of n samples whose input stays within `input`,
        given the figures of every coefficient set in force; then ages the history by n samples. */
    double block (double input, const FilterFigures& inForce, int n, bool transparent) noexcept
    {
        if (transparent)
        {
            reset();
            return input;
        }
        const double x = inForce.l1 * 1.05 * input;
        const double r = std::max (inForce.radius, 1e-3);

        // Newest first: each older record adds tau (its age) x its rise over the level after it.
        double bound = x, newer = x;
        for (int i = numRecords - 1; i >= 0; --i)
        {
            const auto& rec = records[(size_t) i];
            if (rec.level > newer)
            {
                bound += tau (rec.decay, r) * (rec.level - newer);
                newer = rec.level;
            }
        }

        const double decay = std::pow (r, (double) n);
        for (int i = 0; i < numRecords; ++i)
            records[(size_t) i].decay *= decay;
        while (numRecords > 0 && records[(size_t) numRecords - 1].level <= x)
            --numRecords; // a newer, larger level covers it
        // Records whose whole contribution has died away are forgotten (the oldest first).
        while (numRecords > 0 && tau (records[0].decay, r) * records[0].level < 1e-9 * x)
        {
            std::copy (records.begin() + 1, records.begin() + numRecords, records.begin());
            --numRecords;
        }
        if (numRecords == (int) records.size())
        {
            records[1].level = records[0].level;
            std::copy (records.begin() + 1, records.end(), records.begin());
            --numRecords;
        }
        records[(size_t) numRecords++] = { x, 1.0 };
        return bound;
    }

private:
    struct Record
    {
        double level = 0.0, decay = 1.0; // decay: the product of r^n over the blocks since it was set
    };

    static double tau (double decay, double r) noexcept { return std::min (1.0, 1.5707963267948966 * decay / r); }

    FilterFigures cachedFigures (hvn::WetEqBand::Type type, double sr, double f, double g, double q) noexcept
    {
        for (const auto& e : cache)
            if (e.valid && e.type == type && e.sr == sr && e.f == f && e.g == g && e.q == q)
                return e.figures;
        auto& e = cache[(size_t) (nextSlot++ % cache.size())];
        e = { true, type, sr, f, g, q, figuresOf (hvn::WetEqBand::design (type, sr, f, g, q)) };
        return e.figures;
    }

    struct CacheEntry
    {
        bool valid = false;
        hvn::WetEqBand::Type type = hvn::WetEqBand::bell;
        double sr = 0, f = 0, g = 0, q = 0;
        FilterFigures figures;
    };
    std::array<CacheEntry, 16> cache {};
    unsigned nextSlot = 0;
    std::array<Record, 8> records {};
    int numRecords = 0;
};

} // namespace stage_bounds
