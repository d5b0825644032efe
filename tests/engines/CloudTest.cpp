#include "EngineTestKit.h"
#include "engines/Cloud.h"

#include "../realtime/EngineLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using hvn::CloudEngine;
using hvn::CloudSettings;
using namespace engine_kit;

namespace
{
constexpr double sr = 48000.0;

CloudSettings dry (float timeMs = 100.0f)
{
    CloudSettings s;
    s.timeMs = timeMs;
    s.feedback = 0.0f;
    return s;
}

Stereo renderWith (const CloudSettings& s, Stereo io, double rate = sr, int block = 256)
{
    CloudEngine e;
    e.prepare (rate, s);
    run (e, io, block);
    return io;
}

Stereo leftOnly (std::size_t n, std::uint32_t seed = 1)
{
    Stereo s = noise (n, 0.5f, seed);
    std::fill (s.r.begin(), s.r.end(), 0.0f);
    return s;
}
} // namespace

static_assert (hvn::DelayEngine<CloudEngine>);

TEST (CloudEngine, LineDelaysFollowTimeRatioAndSpread)
{
    struct Case
    {
        float timeMs, ratio, spreadMs;
        int line0, line1, line2, line3; // samples at 48 kHz
    };
    const Case cases[] = {
        { 120.0f, 1.0f, 0.0f, 5760, 5760, 5760, 5760 },
        // Line 3 runs 0.77 x 20 ms beyond 4000 ms, inside the 4021 ms allocation.
        { 2000.0f, 4.0f, 20.0f, 96000, 96960, 192413, 192739 },
        { 5.0f, 1.0f, 0.0f, 480, 480, 480, 480 },             // below 10 ms: 10 ms
        { 3000.0f, 1.0f, 0.0f, 96000, 96000, 144000, 144000 }, // a synced 3 s: the left clamps, the right does not
        { 20.0f, 0.25f, 3.0f, 960, 1104, 542, 591 },          // the right clamps to 10 ms before the spread
    };
    for (const auto& c : cases)
    {
        CloudSettings s;
        s.timeMs = c.timeMs;
        s.ratio = c.ratio;
        s.spreadMs = c.spreadMs;
        CloudEngine e;
        e.prepare (sr, s);
        const int expected[4] = { c.line0, c.line1, c.line2, c.line3 };
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ (e.lineDelaySamples (k), expected[k]) << c.timeMs << " line " << k;
            EXPECT_LT (e.lineDelaySamples (k) + 4, e.lineLength (k));
        }
    }
}

TEST (CloudEngine, ChannelsMeetOnlyThroughCrossAndInSideChoosesTheInputs)
{
    // Build, cross, spread and inSide at 0: two separate diffused feedback delays (the left input
    // reaches only line 0, so the right output stays silent). Build and spread keep each side's
    // energy on its side; cross moves it over.
    struct Case
    {
        const char* what;
        float build, cross, spreadMs, inSide;
        bool leftSounds, rightSounds;
    };
    const Case cases[] = {
        { "plain", 0.0f, 0.0f, 0.0f, 0.0f, true, false },
        { "build", 0.7f, 0.0f, 0.0f, 0.0f, true, false },
        { "spread", 0.0f, 0.0f, 8.0f, 0.0f, true, false },
        { "cross", 0.0f, 0.4f, 0.0f, 0.0f, true, true },
        { "in side +1: the left input is shut out", 0.0f, 0.0f, 0.0f, 1.0f, false, false },
    };
    for (const auto& c : cases)
    {
        CloudSettings s;
        s.timeMs = 50.0f;
        s.feedback = 0.7f;
        s.build = c.build;
        s.cross = c.cross;
        s.spreadMs = c.spreadMs;
        s.inSide = c.inSide;
        const Stereo out = renderWith (s, leftOnly (24000));
        EXPECT_EQ (peak (out.l) > 0.01f, c.leftSounds) << c.what;
        EXPECT_EQ (peak (out.r) > 0.0f, c.rightSounds) << c.what;
    }

    // inSide -1 passes the left input at sqrt 2.
    auto s = dry();
    const Stereo unity = renderWith (s, impulse (9600));
    s.inSide = -1.0f;
    const Stereo hard = renderWith (s, impulse (9600));
    EXPECT_NEAR (peak (hard.l) / peak (unity.l), std::sqrt (2.0), 1e-5);
    EXPECT_EQ (peak (hard.r), 0.0f);
}

TEST (CloudEngine, DampingSwitchesOffFrom19500Hz)
{
    const Stereo in = noise (24000, 0.5f, 4);
    auto s = dry();
    s.feedback = 0.5f;
    s.dampHz = 20000.0f;
    const Stereo open = renderWith (s, in);
    s.dampHz = 19500.0f;
    EXPECT_TRUE (bitIdentical (renderWith (s, in), open));
    s.dampHz = 19499.0f;
    EXPECT_FALSE (bitIdentical (renderWith (s, in), open));
    CloudEngine e;
    e.prepare (sr, s);
    EXPECT_FLOAT_EQ (e.dampingCoefficient(), std::exp (-6.2831855f * 19499.0f / 48000.0f));
}

TEST (CloudEngine, WidthOnePassesTheLinesAndZeroIsMono)
{
    const Stereo in = noise (24000, 0.5f, 6);
    auto s = dry();
    s.feedback = 0.6f;
    s.ratio = 1.4f;
    s.cross = 0.3f;
    const Stereo one = renderWith (s, in);
    s.width = 0.0f;
    const Stereo mono = renderWith (s, in);
    EXPECT_EQ (mono.l, mono.r);
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ (mono.l[i], (one.l[i] + one.r[i]) * 0.5f) << i;
    EXPECT_NE (one.l, one.r);
}

TEST (CloudEngine, GrainKernelsHaveTheirLengthUnitEnergyAndRepeat)
{
    struct Case
    {
        double rate;
        float grain;
        int length;
    };
    const Case cases[] = {
        { 48000.0, 0.0f, 0 }, { 48000.0, 0.01f, 29 }, { 48000.0, 0.5f, 300 }, { 48000.0, 1.0f, 576 },
        { 44100.0, 1.0f, 529 }, { 192000.0, 1.0f, 2304 }, { 8000.0, 0.0001f, 4 },
    };
    for (const auto& c : cases)
    {
        const int room = 2 + (int) (12.0 * c.rate * 0.001);
        std::vector<float> a ((std::size_t) room), b ((std::size_t) room, 1.0f);
        const int n = CloudEngine::buildKernel (c.grain, (float) c.rate, a.data(), room);
        EXPECT_EQ (n, c.length) << c.rate << " " << c.grain;
        if (n == 0)
            continue;
        double energy = 0.0;
        for (int j = 0; j < n; ++j)
            energy += (double) a[(std::size_t) j] * a[(std::size_t) j];
        EXPECT_NEAR (energy, 1.0, 1e-5);
        EXPECT_EQ (a[(std::size_t) n - 1], 0.0f); // the fade-in starts at 0 (stored reversed)
        EXPECT_EQ (CloudEngine::buildKernel (c.grain, (float) c.rate, b.data(), room), n);
        EXPECT_TRUE (std::equal (a.begin(), a.begin() + n, b.begin())); // the same burst again
    }
}

TEST (CloudEngine, GrainConvolvesTheDiffusedInput)
{
    // Without feedback the engine is linear (the clipper idle at these levels), and the grain sits
    // between the input diffuser and the network: the impulse response with grain is the one
    // without, convolved with the kernel.
    for (const float grain : { 0.05f, 0.6f, 1.0f })
    {
        auto s = dry (40.0f);
        s.diffuse = 0.6f;
        s.dampHz = 9000.0f;
        const std::size_t n = 6000;
        const Stereo plain = renderWith (s, impulse (n, 0, 0.25f));
        s.grain = grain;
        const Stereo grainy = renderWith (s, impulse (n, 0, 0.25f));

        std::vector<float> k (600);
        const int len = CloudEngine::buildKernel (grain, (float) sr, k.data(), (int) k.size());
        float worst = 0.0f;
        for (std::size_t i = 0; i < n; ++i)
        {
            double l = 0.0, r = 0.0;
            for (int j = 0; j < len && (std::size_t) j <= i; ++j)
            {
                const double h = k[(std::size_t) (len - 1 - j)]; // h[j], stored reversed
                l += h * plain.l[i - (std::size_t) j];
                r += h * plain.r[i - (std::size_t) j];
            }
            worst = std::max ({ worst, std::abs (grainy.l[i] - (float) l), std::abs (grainy.r[i] - (float) r) });
        }
        EXPECT_LT (worst, 1e-5f) << grain;
        EXPECT_GT (peak (grainy.l), 0.005f);
    }
}

TEST (CloudEngine, KernelsSurviveResetAndAGrainChangeCrossfadesOver30Ms)
{
    auto s = dry (30.0f);
    s.grain = 0.5f;
    CloudEngine used;
    used.prepare (sr, s);
    Stereo loud = noise (9600, 0.8f, 2);
    run (used, loud); // fills the lines and the convolution history
    used.reset();
    Stereo a = impulse (4800);
    run (used, a);

    CloudEngine fresh;
    fresh.prepare (sr, s);
    Stereo b = impulse (4800);
    run (fresh, b);
    EXPECT_TRUE (bitIdentical (a, b)) << "a reset engine convolves at once, and its history is empty";

    // A change: the crossfade starts at the next block and lasts 30 ms; the old kernel keeps
    // sounding meanwhile; a further change waits for it to end.
    s.grain = 1.0f;
    fresh.configure (s);
    float l = 0.0f, r = 0.0f;
    fresh.process (&l, &r, 1);
    EXPECT_TRUE (fresh.kernelFading());
    EXPECT_EQ (fresh.activeKernelLength(), 300);
    s.grain = 0.2f;
    fresh.configure (s);
    for (int i = 1; i < fresh.fadeLengthSamples(); ++i)
        fresh.process (&l, &r, 1);
    EXPECT_FALSE (fresh.kernelFading());
    EXPECT_EQ (fresh.activeKernelLength(), 576);
    fresh.process (&l, &r, 1);
    EXPECT_TRUE (fresh.kernelFading()) << "the waiting change starts now";
}

TEST (CloudEngine, FullFeedbackStaysBoundedAtEveryAngleAndDecaysOnceLowered)
{
    // At 110 % the network rings on, held by the unit clipper on every write; lowered again, it
    // falls to exact zero.
    const float ceiling = engine_limits::wetCeilingOf (hvn::CloudEngine::kIndex);
    float loudest = 0.0f;
    for (const float build : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        for (const float cross : { 0.0f, 0.5f, 1.0f })
        {
            CloudSettings s;
            s.timeMs = 37.0f;
            s.ratio = 1.3f;
            s.feedback = 1.1f;
            s.diffuse = 1.0f;
            s.build = build;
            s.cross = cross;
            s.spreadMs = 3.0f;
            CloudEngine e;
            e.prepare (sr, s);
            Stereo io = noise (24000, 1.0f, 8);
            io.l.resize (72000, 0.0f);
            io.r.resize (72000, 0.0f);
            run (e, io);
            ASSERT_TRUE (allFinite (io));
            const float p = std::max (peak (io.l), peak (io.r));
            loudest = std::max (loudest, p);
            EXPECT_LT (p, ceiling) << build << " " << cross;
            EXPECT_GT (rms (io.l, 60000), 0.01) << "110 % keeps ringing: " << build << " " << cross;

            s.feedback = 0.5f;
            e.configure (s);
            Stereo rest (48000 * 10); // from the clipper's ceiling down to the 1e-20 flush at 0.5 a pass
            run (e, rest, 512);
            EXPECT_EQ (std::max (peak (rest.l, rest.size() - 4800), peak (rest.r, rest.size() - 4800)), 0.0f)
                << build << " " << cross;
        }
    RecordProperty ("loudest", std::to_string (loudest));
}

TEST (CloudEngine, ReportedTailCoversTheDiffusersRing)
{
    // A short time and full diffusion: most of the tail is the allpasses ringing.
    for (const float diffuse : { 0.0f, 0.5f, 1.0f })
    {
        CloudSettings s;
        s.timeMs = 10.0f;
        s.feedback = 0.3f;
        s.diffuse = diffuse;
        s.grain = 1.0f;
        const double tail = CloudEngine::tailSeconds (s);
        Stereo io = impulse ((std::size_t) (sr * (tail + 1.0)));
        io = renderWith (s, io);
        const float p = std::max (peak (io.l), peak (io.r));
        const auto end = (std::size_t) (tail * sr);
        EXPECT_LT (std::max (peak (io.l, end), peak (io.r, end)), 1e-3f * p) << diffuse << ": tail " << tail;
    }
}
