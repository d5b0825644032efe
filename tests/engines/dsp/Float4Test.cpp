/*
 * Holds the four-lane float and integer types to the results of plain scalar code. Inputs are
 * loaded into lanes, an operation is applied, and the lanes are stored again and compared one at a
 * time with the same operation on single values. Float results are mostly compared by bit pattern,
 * so rounding and the sign of zero must match too. The integer part covers truncation, wrapping
 * arithmetic, masks and comparisons.
 */
#include "engines/dsp/Float4.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

using hvn::dsp::Float4;
using hvn::dsp::Int4;

namespace
{
// Wraps the array in a struct so that lanesOf() can return it by value.
struct Lanes
{
    float v[4];
};

Lanes lanesOf (Float4 x)
{
    Lanes l {};
    x.store (l.v);
    return l;
}

// Comparing floats with == would accept -0 for +0; comparing their bits does not.
std::uint32_t bits (float x)
{
    return std::bit_cast<std::uint32_t> (x);
}
} // namespace

TEST (Float4, EveryLaneIsTheScalarOperationBitForBit)
{
    // Values that round differently in every operation, with a zero of each sign and a tiny one.
    const float a[4] = { 0.1f, -3.7f, 1.0e-30f, -0.0f };
    const float b[4] = { 0.3f, 2.9e7f, -7.0f, 0.0f };
    const Float4 x = Float4::load (a), y = Float4::load (b);

    // Lane 3 pairs -0 with +0, which compare equal. Scalar min and max then return the second
    // operand, +0, while select >= keeps the first, -0, so the lanes must settle ties the same
    // way.
    const struct
    {
        const char* what;
        Float4 result;
        float (*scalar) (float, float);
    } cases[] = {
        { "+", x + y, [] (float p, float q) { return p + q; } },
        { "-", x - y, [] (float p, float q) { return p - q; } },
        { "*", x * y, [] (float p, float q) { return p * q; } },
        { "negate", -x, [] (float p, float) { return -p; } },
        { "min", min (x, y), [] (float p, float q) { return std::min (q, p); } }, // q < p ? q : p
        { "max", max (x, y), [] (float p, float q) { return p > q ? p : q; } },
        { "abs", abs (x), [] (float p, float) { return std::abs (p); } },
        { "select <", select (x < y, x, y), [] (float p, float q) { return p < q ? p : q; } },
        { "select >=", select (x >= y, x, y), [] (float p, float q) { return p >= q ? p : q; } },
        { "select !=", select (x != y, x, y), [] (float p, float q) { return p != q ? p : q; } },
        { "^", x ^ y, [] (float p, float q) { return std::bit_cast<float> (std::bit_cast<std::uint32_t> (p) ^ std::bit_cast<std::uint32_t> (q)); } },
    };
    for (const auto& c : cases)
    {
        const Lanes r = lanesOf (c.result);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (bits (r.v[i]), bits (c.scalar (a[i], b[i]))) << c.what << " lane " << i;
    }

    // Dividing x by y would make lane 3 a NaN (-0 / 0), so division is tested apart with a divisor
    // of 3.
    const Lanes q = lanesOf (y / Float4::all (3.0f));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (bits (q.v[i]), bits (b[i] / 3.0f)) << i;

    // Lane 0 is the lowest bit. 0.1 < 0.3 and -3.7 < 2.9e7 hold, 1e-30 < -7 and -0 < 0 do not,
    // which leaves bits 0 and 1 set.
    EXPECT_EQ ((x < y).signBits(), 0b0011);
    EXPECT_EQ (Float4::pair (1.0f, 2.0f).lane1(), 2.0f);
    const Lanes p = lanesOf (Float4::pair (1.0f, 2.0f).swapLow());
    EXPECT_TRUE (p.v[0] == 2.0f && p.v[1] == 1.0f && p.v[2] == 0.0f && p.v[3] == 0.0f);

    // Lane moves of a prefix scan: up by one or two with zeros below, and one lane everywhere.
    const Float4 w = Float4::of (1.0f, 2.0f, 3.0f, 4.0f);
    // From 1, 2, 3, 4 the shifts give 0, 1, 2, 3 and 0, 0, 1, 2.
    const Lanes xs = lanesOf (w), up1 = lanesOf (w.shiftedUp<1>()), up2 = lanesOf (w.shiftedUp<2>()), b2 = lanesOf (w.broadcast<2>());
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (bits (up1.v[i]), bits (i >= 1 ? xs.v[i - 1] : 0.0f)) << i;
        EXPECT_EQ (bits (up2.v[i]), bits (i >= 2 ? xs.v[i - 2] : 0.0f)) << i;
        EXPECT_EQ (b2.v[i], 3.0f) << i;
    }
}

TEST (Float4, OrderedSumsAddInLaneOrderAndTransposeSwapsRowsAndColumns)
{
    // 1e8 + 1 rounds back to 1e8 in float, so only the lane-by-lane order gives 1 here (pairwise
    // sums would give 2 or 0).
    const Float4 a = Float4::of (1.0e8f, 1.0f, -1.0e8f, 1.0f);
    const Float4 b = Float4::of (-0.0f, -0.0f, -0.0f, -0.0f);
    // The sum of a goes to lane 0 and that of b to lane 1. For a, 1e8 + 1 stays 1e8, subtracting
    // 1e8 leaves 0, and the last 1 gives 1.
    const Lanes s = lanesOf (orderedSums (a, b));
    EXPECT_EQ (s.v[0], 1.0f);
    EXPECT_EQ (bits (s.v[1]), bits (0.0f)); // 0 + -0 = +0, as a scalar loop from 0 gives
    EXPECT_EQ (s.v[2], 0.0f);
    EXPECT_EQ (s.v[3], 0.0f);

    Float4 r0 = Float4::of (0, 1, 2, 3), r1 = Float4::of (4, 5, 6, 7), r2 = Float4::of (8, 9, 10, 11), r3 = Float4::of (12, 13, 14, 15);
    // Works in place. Row 1, for example, must become 1, 5, 9, 13.
    transpose (r0, r1, r2, r3);
    const Lanes rows[4] = { lanesOf (r0), lanesOf (r1), lanesOf (r2), lanesOf (r3) };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ (rows[i].v[j], static_cast<float> (4 * j + i)) << i << " " << j;
}

TEST (Int4, TruncatesLikeACastAndComparesSigned)
{
    const float in[4] = { 2.99f, -2.99f, 30240.5f, 0.0f };
    const Int4 t = Int4::truncate (Float4::load (in));
    int out[4];
    t.store (out);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (out[i], static_cast<int> (in[i])) << i;
    const Lanes back = lanesOf (t.toFloat());
    EXPECT_EQ (back.v[1], -2.0f);

    // Arithmetic wraps; & keeps an index within a power-of-two buffer.
    const Int4 wrapped = (Int4::all (1) - t) & Int4::all (1023);
    EXPECT_EQ (wrapped.lane<0>(), 1023u);
    EXPECT_EQ (wrapped.lane<1>(), 3u);
    EXPECT_EQ ((Int4::all (5) + Int4::all (std::numeric_limits<int>::max())).lane<2>(), static_cast<unsigned> (std::numeric_limits<int>::min() + 4));

    EXPECT_TRUE ((t > Int4::all (30239)).any());
    // The largest lane is 30240, so the comparison is strict. It is also signed: -2 read as
    // unsigned would exceed 30240.
    EXPECT_FALSE ((t > Int4::all (30240)).any());
    EXPECT_TRUE ((t > Int4::all (-3)).lane<1>() != 0u); // -2 > -3: signed
    EXPECT_TRUE ((Int4::all (1) | Int4::all (2)).lane<3>() == 3u);
    const Int4 ordered = Int4::of (7, -8, 9, 10);
    EXPECT_TRUE (ordered.lane<0>() == 7u && ordered.lane<2>() == 9u && ordered.lane<3>() == 10u);
    // lane() returns unsigned, so a negative value is compared in its wrapped form.
    EXPECT_EQ (ordered.lane<1>(), static_cast<unsigned> (-8));
}
