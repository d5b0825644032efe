#include "engines/dsp/FastTrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

TEST (FastTrig, EachFormStaysWithinItsBoundOverItsRange)
{
    struct Case
    {
        const char* what;
        std::function<float (float)> cheap;
        std::function<double (double)> exact;
        double from, to;
        double absolute, relative; // error allowed: absolute + relative x |exact|
    };
    const Case cases[] = {
        { "sinQuarter", hvn::dsp::sinQuarter, [] (double x) { return std::sin (x); }, 0.0, 1.5707963, 2.5e-7, 0.0 },
        { "cosQuarter", hvn::dsp::cosQuarter, [] (double x) { return std::cos (x); }, 0.0, 1.5707963, 2.5e-7, 0.0 },
        { "sinTurn", hvn::dsp::sinTurn, [] (double t) { return std::sin (6.283185307179586 * t); }, 0.0, 1.0, 5e-7, 0.0 },
        { "cosHalfTurn", hvn::dsp::cosHalfTurn, [] (double t) { return std::cos (3.141592653589793 * t); }, 0.0, 1.0, 5e-7, 0.0 },
        // up to 0.45 of the rate: pi x 0.45
        { "tanQuarter", hvn::dsp::tanQuarter, [] (double x) { return std::tan (x); }, 0.0, 1.4137167, 0.0, 2e-6 },
        { "exp2Fast", hvn::dsp::exp2Fast, [] (double x) { return std::exp2 (x); }, -20.0, 20.0, 0.0, 2e-6 },
        { "log2Fast", hvn::dsp::log2Fast, [] (double x) { return std::log2 (x); }, 1e-9, 4.0, 3e-6, 0.0 },
        { "tanhFast", hvn::dsp::tanhFast, [] (double x) { return std::tanh (x); }, -12.0, 12.0, 2e-6, 0.0 },
    };
    for (const auto& c : cases)
    {
        double worst = 0.0;
        constexpr int points = 200000;
        for (int i = 0; i <= points; ++i)
        {
            const double x = c.from + (c.to - c.from) * i / points;
            const double e = c.exact ((double) (float) x);
            const double err = std::abs ((double) c.cheap ((float) x) - e) - c.relative * std::abs (e);
            worst = std::max (worst, err - c.absolute);
        }
        EXPECT_LE (worst, 0.0) << c.what;
    }
}

TEST (FastTrig, TanhIsExactlyOddAndLinearNearZero)
{
    // A saturator inside a loop must pass small signals with unit gain, without the rounding
    // steps that would let a silent loop hum.
    for (const float x : { 1e-30f, 1e-12f, 3e-8f, 1e-4f, 0.05f })
    {
        EXPECT_EQ (hvn::dsp::tanhFast (-x), -hvn::dsp::tanhFast (x)) << x;
        EXPECT_LE (std::abs (hvn::dsp::tanhFast (x)), x) << x;
        EXPECT_NEAR (hvn::dsp::tanhFast (x) / x, 1.0f, 1e-3f) << x;
    }
    EXPECT_EQ (hvn::dsp::tanhFast (0.0f), 0.0f);
}

} // namespace
