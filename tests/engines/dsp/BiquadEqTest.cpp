/*
 * Tests the shelf and bell designs by computing their gain from the coefficients, with no audio
 * run through a filter. Each design is probed at DC, at its own frequency and at half the sample
 * rate.
 */
#include "engines/dsp/BiquadEq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double sr = 48000.0;
constexpr double twoPi = 6.283185307179586;

// Evaluates the transfer function on the unit circle at z^-1 = e^(-jw); the leading denominator
// coefficient is taken as 1, so the designs must return normalised coefficients.
double gainDbAt (const hvn::dsp::BiquadCoefficients<double>& c, double hz)
{
    const std::complex<double> z1 = std::polar (1.0, -twoPi * hz / sr);
    const std::complex<double> z2 = z1 * z1;
    return 20.0 * std::log10 (std::abs ((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2)));
}
} // namespace

TEST (BiquadEq, ShelvesAndBellReachTheirGainsWhereTheyShould)
{
    for (double db : { -12.0, -3.0, 0.0, 5.0, 12.0 })
    {
        SCOPED_TRACE (db);
        const double w = twoPi * 180.0 / sr;
        const auto low = hvn::dsp::lowShelfAt<double> (w, db);
        // At 12 dB this expects 12 dB at DC, 6 dB at 180 Hz and 0 dB at 24 kHz.
        EXPECT_NEAR (gainDbAt (low, 0.0), db, 1e-9);
        EXPECT_NEAR (gainDbAt (low, 180.0), db / 2.0, 1e-9); // half the gain at the corner
        EXPECT_NEAR (gainDbAt (low, sr / 2.0), 0.0, 1e-9);

        const auto high = hvn::dsp::highShelfAt<double> (twoPi * 3000.0 / sr, db);
        EXPECT_NEAR (gainDbAt (high, 0.0), 0.0, 1e-9);
        EXPECT_NEAR (gainDbAt (high, 3000.0), db / 2.0, 1e-9);
        EXPECT_NEAR (gainDbAt (high, sr / 2.0), db, 1e-9);

        const auto bell = hvn::dsp::peakingAt<double> (twoPi * 1000.0 / sr, 1.1, db);
        EXPECT_NEAR (gainDbAt (bell, 1000.0), db, 1e-9);
        EXPECT_NEAR (gainDbAt (bell, 0.0), 0.0, 1e-9);
        EXPECT_NEAR (gainDbAt (bell, sr / 2.0), 0.0, 1e-9);
    }
}
