/*
 * Holds the two-lane stereo type and the stereo Butterworth cascade to the results of their scalar
 * counterparts, bit for bit. The first test runs the lane operations over pairs of awkward values.
 * The second runs one stereo cascade beside two mono ones, which must receive the same designs,
 * samples and flushes at the same moments for the comparison to hold.
 */
#include "engines/dsp/Butterworth.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/ChannelLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace hvn::dsp;

namespace
{
// Compares bit patterns, since == would take 0.0 and -0.0 as equal and a NaN as different from
// itself.
bool same (float a, float b)
{
    return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b);
}
} // namespace

TEST (ChannelLanes, EveryOperationIsTheScalarOperationPerLane)
{
    // Signed zeros, NaN and values on both sides of the flush limit, paired every way.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> v { 0.0f, -0.0f, 1.0f, -2.5f, 3.0e-21f, -1.0e-20f, 1.0e-19f, 0.3f, 7.0e5f, nan };
    for (const float a : v)
        for (const float b : v)
        {
            // The right lane of y is fixed at 0.7, so the lanes mostly work on different operands
            // and a mix-up shows.
            const StereoLanes x = StereoLanes::of (a, b), y = StereoLanes::of (b, 0.7f);
            const auto check = [&] (StereoLanes r, float l, float rr, const char* what) {
                EXPECT_TRUE (same (r.left(), l)) << what << " " << a << " " << b;
                EXPECT_TRUE (same (r.right(), rr)) << what << " " << a << " " << b;
            };
            check (x + y, a + b, b + 0.7f, "+");
            check (x - y, a - b, b - 0.7f, "-");
            check (x * y, a * b, b * 0.7f, "*");
            check (x / y, a / b, b / 0.7f, "/");
            // Operand order matters with NaN: std::max (a, b) returns a unless a < b, so a NaN
            // first gives NaN and a NaN second gives the other value.
            check (max (x, y), std::max (a, b), std::max (b, 0.7f), "max");
            check (min (x, y), std::min (a, b), std::min (b, 0.7f), "min");
            check (abs (x), std::abs (a), std::abs (b), "abs");
            check (sqrt (abs (x)), std::sqrt (std::abs (a)), std::sqrt (std::abs (b)), "sqrt");
            check (StereoLanes::selectGreater (x, y, StereoLanes::both (1.0f), StereoLanes::both (2.0f)), a > b ? 1.0f : 2.0f,
                   b > 0.7f ? 1.0f : 2.0f, "select");
            check (StereoLanes::flushed (x), DenormalFlush::value (a), DenormalFlush::value (b), "flush");
            EXPECT_EQ (StereoLanes::anyGreater (x, y), a > b || b > 0.7f);

            float pair[3] = { 0.0f, 0.0f, 9.0f };
            x.store (pair);
            EXPECT_TRUE (same (pair[0], a) && same (pair[1], b) && pair[2] == 9.0f); // stores two floats only
            check (StereoLanes::load (pair), a, b, "load");
        }
}

TEST (StereoButterworth, MatchesTwoMonoCascadesBitForBit)
{
    // Different designs per lane, a design change midway and the end-of-block flush.
    ButterworthLowpass<8> monoL, monoR;
    StereoButterworth<8> stereo;
    auto designL = ButterworthLowpass<8>::design (900.0f, 48000.0f), designR = ButterworthLowpass<8>::design (5000.0f, 48000.0f);
    monoL.setDesign (designL);
    monoR.setDesign (designR);
    stereo.setDesign (designL, designR);

    std::uint32_t s = 5;
    for (int i = 0; i < 20000; ++i)
    {
        if (i == 7000)
        {
            // The right design is passed again as it was, so its lane must carry on undisturbed
            // while the left one changes.
            designL = ButterworthLowpass<8>::design (12000.0f, 48000.0f);
            monoL.setDesign (designL);
            stereo.setDesign (designL, designR);
        }
        // Unsigned wrap-around makes this a repeatable noise source; the top 24 bits scale to
        // about -1 ... 1.013.
        s = s * 1664525u + 1013904223u;
        const float l = i < 15000 ? static_cast<float> (s >> 8) * 1.2e-7f - 1.0f : 0.0f; // then silence
        const float r = i < 15000 ? -0.5f * l : 0.0f;
        const StereoLanes y = stereo.process (StereoLanes::of (l, r));
        ASSERT_TRUE (same (y.left(), monoL.process (l))) << i;
        ASSERT_TRUE (same (y.right(), monoR.process (r))) << i;
        if (i % 512 == 511)
        {
            // Flushing comes after samples 511, 1023 and so on. In the silence from sample 15000
            // the filter states decay towards the flush limit, so both forms must agree there too.
            monoL.flushDenormals();
            monoR.flushDenormals();
            stereo.flushDenormals();
        }
    }
    stereo.reset();
    EXPECT_EQ (stereo.process (StereoLanes::both (0.0f)).left(), 0.0f);
}
