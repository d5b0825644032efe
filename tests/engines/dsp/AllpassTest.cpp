/*
 * Checks the allpass section from its impulse response: the taps it should produce, the unit gain
 * it should have across frequency, and silence after a clear. The first two tests share
 * impulseResponse(), which builds a fresh section per call, so no state passes from one case to
 * the next.
 */
#include "engines/dsp/Allpass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using hvn::dsp::AllpassSection;

namespace
{
std::vector<float> impulseResponse (float g, int d, int n, bool fractionalRead)
{
    AllpassSection a;
    // The line gets eight samples more than the delay, since a cubic read also touches neighbours
    // of the delayed sample.
    a.line.allocate (d + 8);
    std::vector<float> y (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        const float x = i == 0 ? 1.0f : 0.0f;
        y[static_cast<std::size_t> (i)] = fractionalRead ? a.process (x, g, static_cast<float> (d)) : a.processInteger (x, g, d);
    }
    return y;
}
} // namespace

TEST (AllpassSection, ImpulseResponseFollowsTheSchroederForm)
{
    // -g at 0, then 1 - g^2 at D, g (1 - g^2) at 2D, g^2 (1 - g^2) at 3D, nothing in between;
    // the cubic read at an integer delay gives the same response.
    for (const float g : { 0.0f, 0.35f, 0.7f, -0.5f })
        for (const int d : { 2, 7, 37 })
        {
            const auto y = impulseResponse (g, d, 5 * d, false);
            EXPECT_FLOAT_EQ (y[0], -g);
            float expected = 1.0f - g * g;
            for (int i = 1; i < 5 * d; ++i)
            {
                if (i % d == 0)
                {
                    EXPECT_NEAR (y[static_cast<std::size_t> (i)], expected, 1e-6f) << "g " << g << " D " << d << " at " << i;
                    // Each further pass round the loop multiplies by g: for g = 0.7 and D = 7 the
                    // values are 0.51 at 7, 0.357 at 14 and 0.2499 at 21.
                    expected *= g;
                }
                else
                    EXPECT_EQ (y[static_cast<std::size_t> (i)], 0.0f) << i;
            }
            EXPECT_EQ (impulseResponse (g, d, 5 * d, true), y);
        }
}

TEST (AllpassSection, MagnitudeResponseIsUnity)
{
    for (const float g : { 0.1f, 0.5f, 0.7f })
        for (const int d : { 3, 29 })
        {
            const int n = 4096; // the response has decayed far below float precision by then
            const auto y = impulseResponse (g, d, n, false);
            double energy = 0.0;
            for (float v : y)
                energy += static_cast<double> (v) * v;
            // By Parseval a flat unit magnitude means unit energy; here g^2 + (1 - g^2)^2 / (1 -
            // g^2) = 1.
            EXPECT_NEAR (energy, 1.0, 1e-5) << g << " " << d;
            for (const double f : { 0.0, 0.013, 0.1, 0.25, 0.37, 0.5 })
            {
                std::complex<double> h = 0.0;
                for (int i = 0; i < n; ++i)
                    h += static_cast<double> (y[static_cast<std::size_t> (i)]) * std::polar (1.0, -6.283185307179586 * f * i);
                EXPECT_NEAR (std::abs (h), 1.0, 1e-5) << "g " << g << " D " << d << " f " << f;
            }
        }
}

TEST (AllpassSection, ClearSilencesTheSection)
{
    AllpassSection a;
    a.line.allocate (64);
    // A hundred samples go round the 11-sample delay about nine times, so there is stored signal
    // for clear() to remove.
    for (int i = 0; i < 100; ++i)
        a.processInteger (0.5f, 0.6f, 11);
    a.clear();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (a.processInteger (0.0f, 0.6f, 11), 0.0f) << i;
}
