/*
 * Turns two channels of samples into one loudness figure and two peak figures. Loudness runs
 * through measure as a chain: both channels are filtered, their squares are added into one power
 * series, that series is averaged over overlapping blocks, and two gating passes choose the blocks
 * that count. The peaks bypass the filters and come from the raw samples. Filter memory lives in
 * locals of measure, so calls share no state and each starts from silence.
 */
#include "Loudness.h"

#include <algorithm>
#include <cmath>

namespace hvn::loudness
{

namespace
{
constexpr double pi = 3.141592653589793;

// A second-order filter in transposed direct form II. The coefficients must already be divided by
// a0, which is why it has no field here. One instance serves one channel, since z1 and z2 carry
// the past of that signal.
struct Section
{
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;

    double process (double x)
    {
        const double y = b0 * x + z1;
        // z1 needs the old z2, so these two updates must stay in this order.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

Section sectionOf (const double (&c)[5])
{
    return { c[0], c[1], c[2], c[3], c[4] };
}

// Zero has no logarithm, so silence maps to -200, the same floor as the defaults in Measurement.
double toDb (double x) { return x > 0.0 ? 20.0 * std::log10 (x) : -200.0; }

// 4x oversampling interpolator for the true peak: a 48-tap windowed-sinc lowpass at the original
// Nyquist frequency, split into four phases of 12 taps.
struct Oversampler
{
    static constexpr int factor = 4, tapsPerPhase = 12, taps = factor * tapsPerPhase;
    double h[taps] {};

    Oversampler()
    {
        const double beta = 7.0; // Kaiser window
        auto bessel0 = [] (double x) {
            double sum = 1.0, term = 1.0;
            // Power series of the modified Bessel function I0. For arguments up to beta = 7 the
            // terms are negligible well before k reaches 30.
            for (int k = 1; k < 30; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };
        for (int n = 0; n < taps; ++n)
        {
            // t is measured in input samples from the centre of the filter and runs from -5.875 to
            // 5.875. The centre, 23.5, lies between two taps, which keeps the filter symmetric.
            const double t = (n - (taps - 1) / 2.0) / factor;
            const double sinc = t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t);
            // r runs from -1 to 1 across the taps. The max below stops rounding at the ends from
            // giving sqrt a negative argument.
            const double r = (2.0 * n) / (taps - 1) - 1.0;
            h[n] = sinc * bessel0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / bessel0 (beta);
        }
    }

    double peak (const std::vector<float>& x) const
    {
        double best = 0.0;
        const int n = (int) x.size();
        // The loop runs 12 samples past the end so the filter can ring out. Samples outside the
        // signal count as zero, so a peak at either edge is still seen.
        for (int i = 0; i < n + tapsPerPhase; ++i)
            for (int phase = 0; phase < factor; ++phase)
            {
                double y = 0.0;
                for (int k = 0; k < tapsPerPhase; ++k)
                {
                    const int j = i - k;
                    if (j >= 0 && j < n)
                        y += h[k * factor + phase] * (double) x[(size_t) j];
                }
                best = std::max (best, std::abs (y));
            }
        return best;
    }
};
} // namespace

// The coefficients are derived from analogue-style parameters through tan (pi * f0 / sr), so the
// corner frequencies stay in place at any rate well above them.
KWeighting KWeighting::forRate (double sr)
{
    KWeighting k {};

    // Stage 1: a high shelf of about +4 dB above 1.5 kHz (the head's acoustic effect).
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const double K = std::tan (pi * f0 / sr);
        const double vh = std::pow (10.0, gainDb / 20.0);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + K / q + K * K;
        k.shelf[0] = (vh + vb * K / q + K * K) / a0;
        k.shelf[1] = 2.0 * (K * K - vh) / a0;
        k.shelf[2] = (vh - vb * K / q + K * K) / a0;
        k.shelf[3] = 2.0 * (K * K - 1.0) / a0;
        k.shelf[4] = (1.0 - K / q + K * K) / a0;
    }
    // Stage 2: a second-order highpass near 38 Hz.
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double K = std::tan (pi * f0 / sr);
        const double a0 = 1.0 + K / q + K * K;
        // The three numerator values sum to zero, so a constant offset in the signal adds nothing
        // to the loudness once the filter has settled.
        k.highpass[0] = 1.0;
        k.highpass[1] = -2.0;
        k.highpass[2] = 1.0;
        k.highpass[3] = 2.0 * (K * K - 1.0) / a0;
        k.highpass[4] = (1.0 - K / q + K * K) / a0;
    }
    return k;
}

// The shorter channel sets the length used for the loudness and the sample peak.
Measurement measure (const std::vector<float>& left, const std::vector<float>& right, double sr)
{
    Measurement m;
    const size_t n = std::min (left.size(), right.size());
    const auto k = KWeighting::forRate (sr);

    // K-weighted squares, summed over both channels (each weighted 1).
    std::vector<double> power (n);
    Section sl = sectionOf (k.shelf), hl = sectionOf (k.highpass);
    Section sr2 = sectionOf (k.shelf), hr = sectionOf (k.highpass);
    for (size_t i = 0; i < n; ++i)
    {
        const double l = hl.process (sl.process (left[i]));
        const double r = hr.process (sr2.process (right[i]));
        power[i] = l * l + r * r;
    }

    // At 48 kHz a block is 19200 samples and the hop 4800. An incomplete block at the end is
    // dropped, so a signal shorter than 0.4 s yields no blocks and its loudness stays at -200.
    const auto block = (size_t) std::lround (0.4 * sr);
    const auto hop = (size_t) std::lround (0.1 * sr);
    std::vector<double> blocks;
    for (size_t start = 0; start + block <= n; start += hop)
    {
        double sum = 0.0;
        for (size_t i = start; i < start + block; ++i)
            sum += power[i];
        blocks.push_back (sum / (double) block);
    }

    auto lufs = [] (double meanSquare) { return -0.691 + 10.0 * std::log10 (meanSquare); };
    // Averages the mean squares of the blocks above the gate, not their LUFS values, and returns 0
    // when none passes. The z > 0 test keeps digital silence away from the logarithm.
    auto gatedMean = [&] (double gateLufs) {
        double sum = 0.0;
        int count = 0;
        for (const double z : blocks)
            if (z > 0.0 && lufs (z) > gateLufs)
            {
                sum += z;
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    };

    const double absolute = gatedMean (-70.0);
    if (absolute > 0.0)
    {
        // The second pass starts again from all blocks with a gate set by the first: if the first
        // mean is -20 LUFS, only blocks above -30 count.
        const double relative = gatedMean (lufs (absolute) - 10.0);
        if (relative > 0.0)
            m.integratedLufs = lufs (relative);
    }

    float samplePeak = 0.0f;
    for (size_t i = 0; i < n; ++i)
        samplePeak = std::max ({ samplePeak, std::abs (left[i]), std::abs (right[i]) });
    m.samplePeakDbfs = toDb (samplePeak);

    const Oversampler over;
    // The interpolated points fall at 1/8, 3/8, 5/8 and 7/8 between samples, never on one, so the
    // sample peak is included to keep the true peak from reading below it.
    m.truePeakDbtp = toDb (std::max ({ over.peak (left), over.peak (right), (double) samplePeak }));
    return m;
}

} // namespace hvn::loudness
