/*
 * Compares the cheap sine, cosine, tangent, exponential and tanh forms with the double-precision
 * library over the range given for each. Most sweeps reduce to one worst error, checked after the
 * loop. The tanh forms must also meet conditions that an error bound alone would not catch: exact
 * oddness, unit gain for tiny inputs and a limit of 1. The four-lane forms are checked lane by
 * lane, the tanh ratio against its own scalar form and the sines against the library.
 */
#include "engines/dsp/FastMath.h"
#include "engines/dsp/FastTanh.h"
#include "engines/dsp/FastTrig.h"
#include "engines/dsp/Float4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{

TEST (FastForms, EachStaysWithinItsBoundOverItsRange)
{
    // One row of the table: a fast form, its reference and the bound between them. Both bounds add
    // up, so a row can use either alone by leaving the other at 0.
    struct Case
    {
        const char* what;
        std::function<float (float)> cheap;
        std::function<double (double)> exact;
        double from, to;
        double absolute, relative; // error allowed: absolute + relative x |exact|
    };
    // The sinTurns rows take their input in turns, so the reference multiplies by 2 pi; the HalfPi
    // rows take radians. The tangent grows to about 6.3 at the end of its range, so its bound is
    // relative: 2e-6 x 6.3 allows about 1.3e-5 there.
    const Case cases[] = {
        { "sinHalfPi", hvn::dsp::sinHalfPi, [] (double x) { return std::sin (x); }, -1.5707963, 1.5707963, 2.5e-7, 0.0 },
        { "cosHalfPi", hvn::dsp::cosHalfPi, [] (double x) { return std::cos (x); }, -1.5707963, 1.5707963, 2.5e-7, 0.0 },
        { "sinTurns", hvn::dsp::sinTurns, [] (double t) { return std::sin (6.283185307179586 * t); }, -2.0, 2.0, 2e-6, 0.0 },
        { "sinTurns in one turn", hvn::dsp::sinTurns, [] (double t) { return std::sin (6.283185307179586 * t); }, 0.0, 1.0, 3e-7, 0.0 },
        { "cosHalfTurn", hvn::dsp::cosHalfTurn, [] (double t) { return std::cos (3.141592653589793 * t); }, 0.0, 1.0, 5e-7, 0.0 },
        // up to 0.45 of the rate: pi x 0.45
        { "tanHalfPi", hvn::dsp::tanHalfPi, [] (double x) { return std::tan (x); }, 0.0, 1.4137167, 0.0, 2e-6 },
        { "fastExp2", hvn::dsp::fastExp2, [] (double x) { return std::exp2 (x); }, -20.0, 20.0, 0.0, 2e-6 },
        { "tanhFast", hvn::dsp::tanhFast, [] (double x) { return std::tanh (x); }, -12.0, 12.0, 0.0, 6e-7 },
    };
    for (const auto& c : cases)
    {
        double worst = 0.0;
        constexpr int points = 200000;
        // The count is inclusive, so both ends of the range are tested.
        for (int i = 0; i <= points; ++i)
        {
            const double x = c.from + (c.to - c.from) * i / points;
            const double e = c.exact ((double) (float) x);
            const double err = std::abs ((double) c.cheap ((float) x) - e) - c.relative * std::abs (e);
            // Holds the excess over the allowed error. It starts at 0 and rises only when a point
            // breaks its bound, which is why the check below is against 0.
            worst = std::max (worst, err - c.absolute);
        }
        EXPECT_LE (worst, 0.0) << c.what;
    }

    for (int k = 0; k < 200000; ++k)
    {
        // The last phase lies one step short of a full turn.
        const float phase = 6.2831853f * static_cast<float> (k) / 200000.0f;
        const auto r = hvn::dsp::sinCosTwoPi (phase);
        ASSERT_NEAR (r.sin, std::sin ((double) phase), 5e-7) << phase;
        ASSERT_NEAR (r.cos, std::cos ((double) phase), 5e-7) << phase;
    }
    EXPECT_EQ (hvn::dsp::sinHalfPi (0.0f), 0.0f);
    EXPECT_EQ (hvn::dsp::sinTurns (0.0f), 0.0f);
}

TEST (FastForms, TanhIsExactlyOddAndLinearNearZeroAndReachesItsLimits)
{
    // A saturator inside a loop must pass small signals with unit gain, without the rounding
    // steps that would let a silent loop hum.
    for (const float x : { 1e-30f, 1e-12f, 3e-8f, 1e-4f, 0.05f })
    {
        EXPECT_EQ (hvn::dsp::tanhFast (-x), -hvn::dsp::tanhFast (x)) << x;
        // A result larger than its input would be a gain above one, and a loop could then grow
        // from it.
        EXPECT_LE (std::abs (hvn::dsp::tanhFast (x)), x) << x;
        EXPECT_NEAR (hvn::dsp::tanhFast (x) / x, 1.0f, 1e-3f) << x;
    }
    EXPECT_EQ (hvn::dsp::tanhFast (0.0f), 0.0f);
    EXPECT_EQ (hvn::dsp::tanhFast (100.0f), 1.0f);
    EXPECT_EQ (hvn::dsp::tanhFast (-100.0f), -1.0f);
}

TEST (FastForms, RationalTanhStaysWithinAMillionthAndKeepsSmallSignalsExact)
{
    double worst = 0.0;
    for (float x = -12.0f; x <= 12.0f; x += 1.0e-3f)
        worst = std::max (worst, std::abs (static_cast<double> (hvn::dsp::tanhRational (x)) - std::tanh (static_cast<double> (x))));
    EXPECT_LT (worst, 1.0e-6);

    // Odd, bounded by 1, and relatively exact near 0 (a decaying loop must decay to zero).
    for (float x : { 1.0e-30f, 1.0e-12f, 3.0e-5f, 0.01f })
    {
        // The ratio is tested because an absolute bound would accept 0 as the answer for 1e-30.
        EXPECT_NEAR (hvn::dsp::tanhRational (x) / x, 1.0f, 1.0e-4f) << x;
        EXPECT_EQ (hvn::dsp::tanhRational (-x), -hvn::dsp::tanhRational (x)) << x;
    }
    EXPECT_LE (hvn::dsp::tanhRational (1.0e6f), 1.0f);
    EXPECT_EQ (hvn::dsp::tanhRational (0.0f), 0.0f);

    // Four float lanes with float constants give the scalar float form, lane by lane.
    using hvn::dsp::Float4;
    for (float x = -7.5f; x <= 7.5f; x += 0.37f)
    {
        // Lanes of different sign and size show up a result that lands in the wrong lane.
        const float lanes[4] = { x, -x, 0.01f * x, 0.0f };
        Float4 num, den;
        hvn::dsp::TanhRatio::evaluate<Float4, float> (Float4::load (lanes), num, den);
        float n[4], d[4];
        num.store (n);
        den.store (d);
        for (int i = 0; i < 4; ++i)
        {
            float sn, sd;
            hvn::dsp::TanhRatio::evaluate (lanes[i], sn, sd);
            // Numerator and denominator are compared before any division, since a quotient could
            // hide an error common to both.
            ASSERT_EQ (n[i], sn) << lanes[i];
            ASSERT_EQ (d[i], sd) << lanes[i];
        }
    }
}

TEST (FastForms, CosineOfTurnsAndFourSinesAtOnceMatchTheLibrary)
{
    double worst = 0.0;
    // Rounding builds up in t, but both sides use the same t, so it does not count as error.
    for (float t = -3.0f; t <= 3.0f; t += 1.0e-4f)
        worst = std::max (worst, std::abs (static_cast<double> (hvn::dsp::cosTurns (t)) - std::cos (6.283185307179586 * static_cast<double> (t))));
    EXPECT_LT (worst, 3.0e-7);
    EXPECT_NEAR (hvn::dsp::cosTurns (0.5f), -1.0f, 2.0e-7f);

    // The four sines take turns as well, here from half a turn below zero to half a turn above.
    for (float t = -0.5f; t <= 0.5f; t += 1.0e-3f)
    {
        const float in[4] = { t, -t, 0.5f * t, 0.0f };
        float out[4];
        hvn::dsp::sinHalfTurn4 (in, out);
        for (int i = 0; i < 4; ++i)
            ASSERT_NEAR (out[i], std::sin (6.283185307179586 * static_cast<double> (in[i])), 3.0e-7) << in[i];
    }
}

} // namespace
