/*
 * Measures the steady-state gain of the filter's lp, bp and hp outputs and compares it with the
 * analogue prototype. The other tests check that both ways of making coefficients agree, that the
 * outputs add back to the input, and that the state in ic1eq and ic2eq dies out completely. Each
 * process call advances that state by one sample.
 */
#include "engines/dsp/StateVariableFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using hvn::dsp::StateVariableFilter;
using hvn::dsp::SvfCoefficients;

namespace
{

// The analogue prototype at the prewarped frequency W = tan (pi f / sr) / g.
std::complex<double> prototype (int output, double w, double k)
{
    const std::complex<double> s (0.0, w);
    // At w = 1 the terms s * s and 1 cancel and leave j * k, so all three outputs have magnitude 1
    // / k: 0.5 for k = 2 and 20 for k = 0.05.
    const std::complex<double> den = s * s + k * s + 1.0;
    return (output == 0 ? 1.0 : output == 1 ? s : s * s) / den;
}

TEST (StateVariableFilter, OutputsFollowTheirPrototypesAtEveryFrequency)
{
    constexpr double sr = 48000.0;
    constexpr double pi = 3.141592653589793;
    struct Case
    {
        double cutoff, k;
    };
    for (const Case c : { Case { 1000.0, 2.0 }, Case { 1000.0, 0.05 }, Case { 12000.0, 0.3 } })
    {
        const float g = (float) std::tan (pi * c.cutoff / sr);
        const auto coef = SvfCoefficients::make (g, (float) c.k);
        // Twice the 12 kHz cutoff would be half the sample rate, where the sampled sine vanishes,
        // so the list is capped at 20 kHz.
        for (const double f : { c.cutoff / 8.0, c.cutoff / 1.5, c.cutoff, std::min (c.cutoff * 2.0, 20000.0) })
        {
            // Settle for 8000 samples, then take the ratio of the output's to the input's
            // correlation with the sine and cosine over a whole number of cycles.
            StateVariableFilter svf;
            const int settle = 8000 + (int) (40.0 * c.k < 1.0 ? 40000 : 0);
            const int periods = 20;
            // For these frequencies 20 periods are a whole number of samples, such as 960 at 1
            // kHz.
            const int n = (int) std::lround (periods * sr / f);
            std::complex<double> acc[3] {};
            for (int i = 0; i < settle + n; ++i)
            {
                const double ph = 2.0 * pi * f * i / sr;
                const auto o = svf.process ((float) std::sin (ph), coef);
                if (i >= settle)
                {
                    // Correlating with both sine and cosine makes the magnitude independent of the
                    // filter's phase shift. An output of amplitude A sums to A * n / 2, hence the
                    // division by 0.5 * n below.
                    const std::complex<double> ref (std::sin (ph), std::cos (ph));
                    acc[0] += (double) o.lp * ref;
                    acc[1] += (double) o.bp * ref;
                    acc[2] += (double) o.hp * ref;
                }
            }
            const double w = std::tan (pi * f / sr) / g;
            for (int out = 0; out < 3; ++out)
            {
                const double measured = std::abs (acc[out]) / (0.5 * n);
                const double expected = std::abs (prototype (out, w, c.k));
                // The fixed 2e-3 keeps the tolerance usable where an output is nearly zero.
                EXPECT_NEAR (measured, expected, 0.01 * expected + 2e-3)
                    << "output " << out << " at " << f << " Hz, cutoff " << c.cutoff << ", k " << c.k;
            }
        }
    }
}

TEST (StateVariableFilter, SineCosineFormGivesTheSameCoefficients)
{
    // The angles stay below pi / 2, about 1.571, where the tangent has its pole.
    for (const double w : { 0.001, 0.1, 0.7, 1.2, 1.41 })
        for (const float k : { 2.0f, 0.3f, 0.05f })
        {
            const auto a = SvfCoefficients::make ((float) std::tan (w), k);
            const auto b = SvfCoefficients::fromSinCos ((float) std::sin (w), (float) std::cos (w), k);
            EXPECT_NEAR (b.a1, a.a1, 2e-6f * a.a1) << w << ", " << k;
            EXPECT_NEAR (b.a2, a.a2, 2e-6f * a.a2) << w << ", " << k;
            EXPECT_NEAR (b.a3, a.a3, 2e-6f * a.a3) << w << ", " << k;
        }
}

TEST (StateVariableFilter, HighpassIsTheInputLessTheOtherTwo)
{
    StateVariableFilter svf;
    const auto coef = SvfCoefficients::make (0.3f, 0.4f);
    for (int i = 0; i < 200; ++i)
    {
        const float x = (i % 17) * 0.1f - 0.8f;
        const auto o = svf.process (x, coef);
        // The 0.4f must be the k given to make above, since the band output enters the sum scaled
        // by k.
        EXPECT_NEAR (o.hp + 0.4f * o.bp + o.lp, x, 1e-6f);
    }
}

TEST (StateVariableFilter, ARingingImpulseDecaysToExactZero)
{
    // Q 20 at 50 Hz rings for seconds; the flushed states still reach zero, not a subnormal.
    StateVariableFilter svf;
    const auto coef = SvfCoefficients::make ((float) std::tan (3.141592653589793 * 50.0 / 48000.0), 0.05f);
    svf.process (1.0f, coef);
    int i = 0;
    // The ringing decays at about 0.025 * 2 pi * 50 = 7.9 per second, so twenty decades take about
    // 6 s. The 120 s cap only ends the loop if the states never reach zero.
    while ((svf.ic1eq != 0.0f || svf.ic2eq != 0.0f) && i < 48000 * 120)
    {
        svf.process (0.0f, coef);
        ++i;
    }
    EXPECT_EQ (svf.ic1eq, 0.0f);
    EXPECT_EQ (svf.ic2eq, 0.0f);
    EXPECT_GT (i, 48000); // it did ring first
}

} // namespace
