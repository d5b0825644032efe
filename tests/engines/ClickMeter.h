#pragma once

// Measures the high-frequency burst a change leaves in a rendered signal: the signal through a
// 4th-order Butterworth highpass at 8 kHz (two cascaded biquads, Q 0.5412 and 1.3066), then the
// RMS over sliding 2 ms windows, in dBFS (0 dBFS = RMS of a full-scale square, i.e. 20 log10 rms).
// A low test tone (around 100 Hz) leaves only its filter residue, -120 dBFS and below; a tick is
// audible from about -90 dBFS. Framework-free: feed it the rendered samples and ask for the worst
// window after a given index (e.g. the block where the change was made).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace click_meter
{

inline constexpr double kCornerHz = 8000.0;
inline constexpr double kWindowSeconds = 0.002;
inline constexpr double kFloorDb = -200.0;

/** The highpassed signal (double precision), same length as x. */
inline std::vector<double> highpass (const std::vector<float>& x, double sampleRate)
{
    std::vector<double> y (x.begin(), x.end());
    const double w = 6.283185307179586 * kCornerHz / sampleRate;
    for (double q : { 0.54119610, 1.30656296 })
    {
        const double cw = std::cos (w), alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
        const double b0 = (1.0 + cw) / 2.0 / a0, b1 = -(1.0 + cw) / a0, b2 = b0;
        const double a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;
        double s1 = 0.0, s2 = 0.0;
        for (double& v : y)
        {
            const double out = b0 * v + s1;
            s1 = b1 * v - a1 * out + s2;
            s2 = b2 * v - a2 * out;
            v = out;
        }
    }
    return y;
}

/** Worst 2 ms RMS of the highpassed signal over windows starting at or after `from` (dBFS). */
inline double worstBurstDb (const std::vector<float>& x, double sampleRate, std::size_t from = 0)
{
    const auto y = highpass (x, sampleRate);
    const std::size_t window = std::max<std::size_t> (1, static_cast<std::size_t> (kWindowSeconds * sampleRate));
    if (y.size() < window || from > y.size() - window)
        return kFloorDb;
    // Each window summed afresh: a running sum would carry the rounding of louder windows into
    // the quiet ones, and the quiet ones are what is measured.
    double worst = 0.0;
    for (std::size_t start = from; start + window <= y.size(); ++start)
    {
        double sum = 0.0;
        for (std::size_t i = start; i < start + window; ++i)
            sum += y[i] * y[i];
        worst = std::max (worst, sum);
    }
    const double rms = std::sqrt (std::max (0.0, worst) / static_cast<double> (window));
    return std::max (kFloorDb, 20.0 * std::log10 (rms + 1e-300));
}

/** The worse of the two channels. */
inline double worstBurstDb (const std::vector<float>& left, const std::vector<float>& right, double sampleRate,
                            std::size_t from = 0)
{
    return std::max (worstBurstDb (left, sampleRate, from), worstBurstDb (right, sampleRate, from));
}

} // namespace click_meter
