#include "engines/dsp/FastMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace hvn::dsp;


TEST (FastLog2, WithinItsStatedErrorAcrossTheFloatRange)
{
    // 3e-6, plus the float rounding of the result itself (half an ulp of values up to 127).
    double worst = 0.0;
    for (double x = 1e-30; x < 1e30; x *= 1.0007)
    {
        const double exact = std::log2 ((double) (float) x);
        worst = std::max (worst, std::abs ((double) fastLog2 ((float) x) - exact) - 6e-8 * std::abs (exact));
    }
    EXPECT_LT (worst, 3e-6);
    EXPECT_EQ (fastLog2 (1.0f), 0.0f);
    EXPECT_EQ (fastLog2 (8.0f), 3.0f);
    EXPECT_TRUE (std::isfinite (fastLog2 (0.0f)));
}
