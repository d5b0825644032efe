#include "EngineTestKit.h"
#include "engines/Digital.h"
#include "engines/EngineContract.h"
#include "engines/dsp/SoftKnee.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using hvn::DigitalEngine;
using hvn::DigitalSettings;

static_assert (hvn::DelayEngine<DigitalEngine>);

namespace
{
constexpr double kSr = 48000.0;

using engine_kit::noise;
using engine_kit::run;
using engine_kit::Stereo;

DigitalSettings dry() // a single clean repeat
{
    DigitalSettings s;
    s.feedback = 0.0f;
    return s;
}

std::vector<std::size_t> nonZero (const std::vector<float>& x)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            at.push_back (i);
    return at;
}
} // namespace

TEST (DigitalEngine, ImpulseReturnsAtTheSetTimeOnEachChannel)
{
    const struct { float timeMs, ratio; std::size_t left, right; } cases[] = {
        { 375.0f, 1.0f, 18000, 18000 },
        { 100.0f, 0.5f, 4800, 2400 },
        { 2000.0f, 4.0f, 96000, 192000 }, // 4 s on the right: fits the allocation
        { 1.0f, 0.25f, 48, 48 },          // right time held at 1 ms, not 0.25 ms
        { 5000.0f, 1.0f, 96000, 96000 },  // time clamped to 2 s
        { 0.01f, 1.0f, 48, 48 },          // and to 1 ms
        { 250.0f, 10.0f, 12000, 48000 },  // ratio clamped to 4
        { 500.0f, 0.1f, 24000, 6000 },    // and to 0.25
        { 0.5f, 1.0f, 48, 48 },
    };
    for (const auto& c : cases)
    {
        DigitalSettings s = dry();
        s.timeMs = c.timeMs;
        s.ratio = c.ratio;
        DigitalEngine e;
        e.prepare (kSr, s);
        ASSERT_GE (e.lineLength(), 192000 + 1);

        Stereo io (200000);
        io.l[0] = io.r[0] = 1.0f;
        run (e, io);

        SCOPED_TRACE (testing::Message() << c.timeMs << " ms x " << c.ratio);
        EXPECT_EQ (nonZero (io.l), std::vector<std::size_t> { c.left });
        EXPECT_EQ (nonZero (io.r), std::vector<std::size_t> { c.right });
        EXPECT_EQ (io.l[c.left], 1.0f);
        EXPECT_EQ (io.r[c.right], 1.0f);
    }
}

TEST (DigitalEngine, DefaultSettingsPassRepeatsBitForBit)
{
    // Reference: two plain feedback delays of 375 ms, 35 %, no filtering, width 1.
    const std::size_t n = 96000, d = 18000;
    const Stereo in = noise (n, 0.3f, 7);
    Stereo io = in;
    DigitalEngine e;
    e.prepare (kSr, DigitalSettings {});
    run (e, io, 512);

    std::vector<float> wl (n), wr (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const float yl = i >= d ? wl[i - d] : 0.0f;
        const float yr = i >= d ? wr[i - d] : 0.0f;
        wl[i] = in.l[i] + 0.35f * yl;
        wr[i] = in.r[i] + 0.35f * yr;
        const float mid = (yl + yr) * 0.5f, side = (yl - yr) * 0.5f;
        ASSERT_EQ (io.l[i], mid + side) << i;
        ASSERT_EQ (io.r[i], mid - side) << i;
    }
}

TEST (DigitalEngine, PlainSettingsMatchTheModelAcrossWrapsShortDelaysAndTheClipper)
{
    // No filters, no ping-pong, width 1, against the loop sample by sample with the clipper:
    // at 8 kHz the lines are 32768 samples long and wrap twice, delays shorter than a block read
    // what the same block wrote, and hot input drives the clipper. Uneven blocks move where the
    // wraps fall within them. Silence first (zeros of either sign, after a reset of lines that
    // held sound) takes the held path before the first sound arrives.
    constexpr double sr = 8000.0;
    const struct { float timeMs, ratio, feedback, level; std::size_t silentFor; } cases[] = {
        { 375.0f, 1.5f, 0.35f, 0.3f, 0 },      // 3000 and 4500 samples
        { 2000.0f, 4.0f, 0.5f, 0.3f, 0 },      // right 32000: its reads sit just above the writes
        { 1.0f, 0.25f, 0.6f, 0.3f, 0 },        // 8 samples on both sides
        { 3.0f, 1.0f, 1.1f, 0.9f, 0 },         // short and hot
        { 500.0f, 0.5f, 1.1f, 1.5f, 0 },       // long and hot
        { 375.0f, 1.5f, 0.35f, 0.3f, 40000 },  // the first 40000 samples silent, wrapping
        { 3.0f, 1.0f, 1.1f, 0.9f, 1000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.timeMs);
        DigitalSettings s;
        s.timeMs = c.timeMs;
        s.ratio = c.ratio;
        s.feedback = c.feedback;
        const std::size_t n = 70000;
        Stereo in = noise (n, c.level, 11);
        for (std::size_t i = 0; i < c.silentFor; ++i)
            in.l[i] = in.r[i] = (i % 3 == 0) ? -0.0f : 0.0f;
        Stereo io = in;
        DigitalEngine e;
        e.prepare (sr, s);
        if (c.silentFor > 0)
        {
            Stereo before = noise (n, 0.5f, 12);
            engine_kit::runPartitioned (e, before, { 512 });
            e.reset();
        }
        engine_kit::runPartitioned (e, io, { 100, 512, 7, 333, 64 });

        const std::size_t dl = static_cast<std::size_t> (e.leftDelaySamples());
        const std::size_t dr = static_cast<std::size_t> (e.rightDelaySamples());
        std::vector<float> wl (n), wr (n);
        for (std::size_t i = 0; i < n; ++i)
        {
            const float yl = i >= dl ? wl[i - dl] : 0.0f;
            const float yr = i >= dr ? wr[i - dr] : 0.0f;
            wl[i] = hvn::dsp::UnitKneeFlushed (in.l[i] + c.feedback * yl);
            wr[i] = hvn::dsp::UnitKneeFlushed (c.feedback * yr + in.r[i]);
            const float mid = (yl + yr) * 0.5f, side = (yl - yr) * 0.5f;
            ASSERT_EQ (io.l[i], mid + side) << i;
            ASSERT_EQ (io.r[i], mid - side) << i;
        }
    }
}

TEST (DigitalEngine, CutFiltersSwitchOnOnlyInsideTheirRanges)
{
    const struct { float loCut, hiCut; bool loOn, hiOn; } cases[] = {
        { 20.0f, 20000.0f, false, false }, { 20.5f, 20000.0f, false, false }, { 21.0f, 20000.0f, true, false },
        { 20.0f, 19500.0f, false, false }, { 20.0f, 19499.0f, false, true },  { 5.0f, 30000.0f, false, false },
        { 2000.0f, 500.0f, true, true },
    };
    const std::size_t n = 20000, d = 480;
    const Stereo in = noise (n, 0.5f, 11);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "lo " << c.loCut << " hi " << c.hiCut);
        DigitalSettings s = dry();
        s.timeMs = 10.0f;
        s.loCutHz = c.loCut;
        s.hiCutHz = c.hiCut;
        DigitalEngine e;
        e.prepare (kSr, s);
        EXPECT_EQ (e.loCutActive(), c.loOn);
        EXPECT_EQ (e.hiCutActive(), c.hiOn);

        // Mono noise, so the width stage is exact and any difference is the filters' doing.
        Stereo io (n);
        io.l = io.r = in.l;
        run (e, io);
        std::size_t changed = 0;
        for (std::size_t i = d; i < n; ++i)
            changed += io.l[i] != in.l[i - d] ? 1 : 0;
        EXPECT_EQ (changed > 0, c.loOn || c.hiOn);
    }

    // The lo-cut just inside its range removes DC (down to the float residue of its one-pole,
    // about -100 dB); at 20 Hz the DC passes untouched.
    for (float loCut : { 20.0f, 21.0f })
    {
        DigitalSettings s = dry();
        s.timeMs = 10.0f;
        s.loCutHz = loCut;
        DigitalEngine e;
        e.prepare (kSr, s);
        Stereo io (48000);
        std::fill (io.l.begin(), io.l.end(), 0.5f);
        io.r = io.l;
        run (e, io);
        if (loCut > 20.5f)
            EXPECT_LT (std::abs (io.l.back()), 2e-5f);
        else
            EXPECT_EQ (io.l.back(), 0.5f);
    }
}

TEST (DigitalEngine, FullPingPongAlternatesSidesAtTheSetTimes)
{
    DigitalSettings s;
    s.timeMs = 100.0f; // 4800 samples
    s.ratio = 1.5f;    // 7200 samples
    s.feedback = 0.5f;
    s.pingPong = 1.0f;
    DigitalEngine e;
    e.prepare (kSr, s);

    Stereo io (30000);
    io.l[0] = io.r[0] = 1.0f; // the mono sum enters the left line only
    run (e, io);

    EXPECT_EQ (nonZero (io.l), (std::vector<std::size_t> { 4800, 16800, 28800 }));
    EXPECT_EQ (nonZero (io.r), (std::vector<std::size_t> { 12000, 24000 }));
    EXPECT_EQ (io.l[4800], 1.0f);
    EXPECT_EQ (io.r[12000], 0.5f);
    EXPECT_EQ (io.l[16800], 0.25f);
    EXPECT_EQ (io.r[24000], 0.125f);
    EXPECT_EQ (io.l[28800], 0.0625f);
}

TEST (DigitalEngine, WidthZeroIsMonoAndTwoDoublesTheSide)
{
    const Stereo in = noise (30000, 0.4f, 3);
    auto render = [&in] (float width) {
        DigitalSettings s;
        s.timeMs = 20.0f;
        s.ratio = 1.3f;
        s.pingPong = 0.3f;
        s.width = width;
        DigitalEngine e;
        e.prepare (kSr, s);
        Stereo io = in;
        run (e, io);
        return io;
    };
    const Stereo w1 = render (1.0f), w0 = render (0.0f), w2 = render (2.0f), w5 = render (5.0f);

    for (std::size_t i = 0; i < in.size(); ++i)
    {
        ASSERT_EQ (w0.l[i], w0.r[i]) << i;
        ASSERT_NEAR (w0.l[i], (w1.l[i] + w1.r[i]) * 0.5f, 1e-6f) << i;
        ASSERT_NEAR (w2.l[i] - w2.r[i], 2.0f * (w1.l[i] - w1.r[i]), 1e-5f) << i;
        ASSERT_NEAR (w2.l[i] + w2.r[i], w1.l[i] + w1.r[i], 1e-5f) << i;
        ASSERT_EQ (w5.l[i], w2.l[i]) << i; // clamped to 2
    }
}

TEST (DigitalEngine, FeedbackAboveUnitySettlesBelowTwoAndKeepsCirculating)
{
    const struct { float feedback; float lo, hi; } cases[] = {
        { 1.1f, 1.65f, 1.75f }, // where 1.1 x gain meets the clipper's reduction
        { 3.0f, 1.65f, 1.75f }, // clamped to 1.1
        { 1.0f, 1.0f, 1.0f },   // freeze: the repeat circulates unchanged
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.feedback);
        DigitalSettings s;
        s.timeMs = 10.0f;
        s.feedback = c.feedback;
        DigitalEngine e;
        e.prepare (kSr, s);

        Stereo io (480000); // 10 s, 1000 round trips
        io.l[0] = io.r[0] = 1.0f;
        run (e, io);

        float peak = 0.0f;
        for (std::size_t i = 0; i < io.size(); ++i)
            peak = std::max ({ peak, std::abs (io.l[i]), std::abs (io.r[i]) });
        EXPECT_LT (peak, 2.0f);

        const float last = io.l[480000 - 480];
        EXPECT_GE (last, c.lo);
        EXPECT_LE (last, c.hi);
        EXPECT_EQ (io.r[480000 - 480], last);
    }
}

namespace
{
// Power of x[from .. from + n) at frequency hz, Hann-windowed.
double powerAt (const std::vector<float>& x, std::size_t from, std::size_t n, double hz)
{
    double re = 0.0, im = 0.0;
    for (std::size_t k = 0; k < n; ++k)
    {
        const double w = 0.5 - 0.5 * std::cos (6.283185307179586 * static_cast<double> (k) / static_cast<double> (n));
        const double phase = 6.283185307179586 * hz * static_cast<double> (k) / kSr;
        re += w * x[from + k] * std::cos (phase);
        im -= w * x[from + k] * std::sin (phase);
    }
    return re * re + im * im;
}
} // namespace

TEST (DigitalEngine, TimeChangeCrossfadesOver30msWithoutShiftingPitch)
{
    const double f0 = 997.0;
    const std::size_t n = 40000, change = 20000, fade = 1440; // 30 ms
    std::vector<float> in (n);
    for (std::size_t i = 0; i < n; ++i)
        in[i] = 0.5f * static_cast<float> (std::sin (6.283185307179586 * f0 * static_cast<double> (i) / kSr));

    DigitalSettings s = dry();
    s.timeMs = 100.0f;
    DigitalEngine e;
    e.prepare (kSr, s);
    EXPECT_EQ (e.fadeLengthSamples(), static_cast<int> (fade));

    Stereo io (n);
    io.l = io.r = in;
    run (e, io, 500, 0, change);
    s.timeMs = 150.0f;
    e.configure (s);
    e.configure (s); // idempotent: a repeated record does not restart anything
    run (e, io, 500, change, n);

    for (std::size_t i = 4800; i < change; ++i)
        ASSERT_EQ (io.l[i], in[i - 4800]) << i;
    EXPECT_NE (io.l[change + fade - 1], in[change + fade - 1 - 7200]);
    for (std::size_t i = change + fade; i < n; ++i)
        ASSERT_EQ (io.l[i], in[i - 7200]) << i;
    EXPECT_EQ (io.l, io.r);

    // Over a window centred on the fade, the energy stays at the input frequency: the fade only
    // modulates the level for 30 ms, whose sidebands lie within a few tens of Hz.
    const std::size_t window = 8192, from = change + fade / 2 - window / 2;
    const double atF0 = powerAt (io.l, from, window, f0);
    double elsewhere = 0.0;
    for (double hz = 100.0; hz < 6000.0; hz += 25.0)
        if (std::abs (hz - f0) > 150.0)
            elsewhere = std::max (elsewhere, powerAt (io.l, from, window, hz));
    EXPECT_LT (elsewhere, 1e-4 * atF0);
}

TEST (DigitalEngine, ResetSilencesTheLinesAndKeepsTheTimes)
{
    DigitalSettings s;
    s.timeMs = 50.0f;
    s.feedback = 0.9f;
    s.loCutHz = 200.0f;
    s.hiCutHz = 3000.0f;
    DigitalEngine e;
    e.prepare (kSr, s);
    Stereo loud = noise (24000, 0.9f, 5);
    run (e, loud);

    e.reset();
    Stereo io (10000);
    run (e, io);
    EXPECT_TRUE (nonZero (io.l).empty());
    EXPECT_TRUE (nonZero (io.r).empty());

    DigitalSettings plain = dry();
    plain.timeMs = 50.0f;
    e.configure (plain);
    Stereo imp (5000);
    imp.l[0] = imp.r[0] = 1.0f;
    run (e, imp);
    EXPECT_EQ (nonZero (imp.l), std::vector<std::size_t> { 2400 });
}
