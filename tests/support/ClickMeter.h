#pragma once

// Measures the clicks a change leaves in a rendered signal: the energy above 8 kHz (a fourth-
// order Butterworth highpass) in 2 ms RMS windows, in dBFS. A steady low tone measures below
// -120 dBFS; above about -90 dBFS a tick is audible. Framework-free.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace click_meter
{

/** 2 ms RMS of the signal above 8 kHz, window by window (hop 1 ms), in dBFS. */
inline std::vector<double> highBandLevels (const std::vector<float>& x, double sampleRate)
{
    // Two RBJ highpass sections at 8 kHz with the Q of a fourth-order Butterworth, in double.
    struct Section
    {
        double b0, b1, b2, a1, a2, s1 = 0, s2 = 0;
        double process (double v)
        {
            const double y = b0 * v + s1;
            s1 = b1 * v - a1 * y + s2;
            s2 = b2 * v - a2 * y;
            return y;
        }
    };
    auto highpass = [sampleRate] (double q) {
        const double w = 6.283185307179586 * 8000.0 / sampleRate;
        const double cw = std::cos (w), alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
        return Section { (1.0 + cw) / 2.0 / a0, -(1.0 + cw) / a0, (1.0 + cw) / 2.0 / a0, -2.0 * cw / a0, (1.0 - alpha) / a0 };
    };
    Section a = highpass (0.5411961), b = highpass (1.306563);

    std::vector<double> squared (x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double y = b.process (a.process (x[i]));
        squared[i] = y * y;
    }

    const auto window = (std::size_t) std::lround (0.002 * sampleRate);
    const auto hop = std::max<std::size_t> (1, window / 2);
    std::vector<double> levels;
    for (std::size_t start = 0; start + window <= squared.size(); start += hop)
    {
        double sum = 0.0;
        for (std::size_t i = start; i < start + window; ++i)
            sum += squared[i];
        levels.push_back (10.0 * std::log10 (std::max (sum / (double) window, 1e-30)));
    }
    return levels;
}

/** The loudest 2 ms high-band window that starts at or after sample `from`, in dBFS. */
inline double worstBurstDb (const std::vector<float>& x, double sampleRate, std::size_t from = 0)
{
    const auto levels = highBandLevels (x, sampleRate);
    const auto hop = std::max<std::size_t> (1, (std::size_t) std::lround (0.002 * sampleRate) / 2);
    double worst = -300.0;
    for (std::size_t k = from / hop; k < levels.size(); ++k)
        worst = std::max (worst, levels[k]);
    return worst;
}

/** The worse of the two channels. */
inline double worstBurstDb (const std::vector<float>& left, const std::vector<float>& right, double sampleRate,
                            std::size_t from = 0)
{
    return std::max (worstBurstDb (left, sampleRate, from), worstBurstDb (right, sampleRate, from));
}

} // namespace click_meter
