#include "EngineTestKit.h"
#include "engines/Mechanical.h"
#include "reference/MechanicalReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using hvn::MechanicalEngine;
using hvn::MechanicalSettings;
using namespace engine_kit;

namespace
{
constexpr double sr = 48000.0;

// A linear, static machine: no rotation, wander, smear, grit or drive; no feedback.
MechanicalSettings still (int mode, float timeMs)
{
    MechanicalSettings s;
    s.mode = mode;
    s.timeMs = timeMs;
    s.feedback = 0.0f;
    s.swirl = 0.0f;
    s.wander = 0.0f;
    s.smear = 0.0f;
    s.drive = 0.0f;
    s.grit = 0.0f;
    return s;
}

Stereo renderWith (const MechanicalSettings& s, Stereo io, int block = 256)
{
    MechanicalEngine e;
    e.prepare (sr, s);
    run (e, io, block);
    return io;
}
} // namespace

static_assert (hvn::DelayEngine<MechanicalEngine>);

TEST (MechanicalEngine, ReadPositionsPlayTheirGainsScaledByTheirNorms)
{
    // Every read position sits at rho x D and the filters follow the sum, so the output is the sum
    // of one position's response, shifted to each position and weighted by g / sqrt (sum of g^2);
    // the feedback path carries the weighted sum divided by the sum of the gains.
    struct Case
    {
        const char* what;
        int mode, wipers, heads;
        std::vector<float> rho, gains;
    };
    const Case cases[] = {
        { "can, 1 wiper", 0, 1, 0, { 1.0f }, { 1.0f } },
        { "can, 2 wipers", 0, 2, 0, { 1.0f, 0.78f }, { 1.0f, 0.75f } },
        // S = 2.85, Q = 2.1725: the output is the weighted sum over sqrt 2.1725 (1.474).
        { "can, 4 wipers", 0, 4, 0, { 1.0f, 0.78f, 0.59f, 0.43f }, { 1.0f, 0.75f, 0.6f, 0.5f } },
        { "drum 4", 1, 3, 3, { 1.0f }, { 1.0f } },
        { "drum 1+2+4", 1, 3, 9, { 0.25f, 0.5f, 1.0f }, { 1.0f, 1.0f, 1.0f } },
        { "drum 1+2+3+4", 1, 3, 12, { 0.25f, 0.5f, 0.75f, 1.0f }, { 1.0f, 1.0f, 1.0f, 1.0f } },
    };
    constexpr float timeMs = 100.0f;
    constexpr std::size_t d = 4800, length = d + 2400;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto single = still (c.mode, timeMs);
        single.wipers = 1;
        single.heads = 3; // head 4 alone, at 1.0 of the delay
        const Stereo base = renderWith (single, impulse (length));

        auto s = still (c.mode, timeMs);
        s.wipers = c.wipers;
        s.heads = c.heads;
        MechanicalEngine e;
        e.prepare (sr, s);
        Stereo out = impulse (length);
        run (e, out);

        float sum = 0.0f, squares = 0.0f;
        for (float g : c.gains)
        {
            sum += g;
            squares += g * g;
        }
        EXPECT_FLOAT_EQ (e.feedbackNorm(), 1.0f / sum);
        EXPECT_FLOAT_EQ (e.outputNorm(), sum / std::sqrt (squares));

        float worst = 0.0f;
        for (std::size_t n = 0; n < length; ++n)
        {
            float expected = 0.0f;
            for (std::size_t i = 0; i < c.rho.size(); ++i)
            {
                const std::size_t shift = d - static_cast<std::size_t> (std::lround (c.rho[i] * d));
                if (n + shift < length)
                    expected += c.gains[i] / std::sqrt (squares) * base.l[n + shift];
            }
            worst = std::max (worst, std::abs (out.l[n] - expected));
            ASSERT_EQ (out.l[n], out.r[n]) << n; // a static machine treats both channels alike
        }
        EXPECT_LT (worst, 1e-3f * peak (base.l));
        EXPECT_EQ (peak (out.l, 0, d / 4 - 10), 0.0f);
    }
}

TEST (MechanicalEngine, ReadPositionsAreStaticWithoutSwirlOrWander)
{
    for (const int mode : { 0, 1 })
    {
        auto s = still (mode, 300.0f);
        s.wipers = 4;
        MechanicalEngine e;
        e.prepare (sr, s);
        Stereo io = noise (4800, 0.3f);
        run (e, io);
        const auto& k = MechanicalEngine::constantsOf (mode);
        const float d = static_cast<float> (e.baseDelaySamples());
        EXPECT_FLOAT_EQ (d, 0.3f * 48000.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ (e.lastReadDelay (ch, i), k.rho[(std::size_t) i] * d) << mode << " " << ch << " " << i;
    }
}

TEST (MechanicalEngine, RightChannelSeesTheRotationAQuarterTurnAhead)
{
    for (const int mode : { 0, 1 })
    {
        auto s = still (mode, 200.0f);
        s.swirl = 1.0f;
        s.wipers = 2;
        s.heads = 12;
        MechanicalEngine e;
        e.prepare (sr, s);
        const auto& k = MechanicalEngine::constantsOf (mode);
        const double period = 0.2 * sr * k.periodFactor;
        const std::size_t n = (std::size_t) (2.0 * period);
        std::vector<float> offL (n), offR (n);
        float l = 0.0f, r = 0.0f;
        for (std::size_t i = 0; i < n; ++i)
        {
            e.process (&l, &r, 1);
            offL[i] = e.lastReadDelay (0, 1) - k.rho[1] * (float) e.baseDelaySamples();
            offR[i] = e.lastReadDelay (1, 1) - k.rho[1] * (float) e.baseDelaySamples();
        }
        // The swirl moves the read by samples, not fractions of one.
        const float depth = *std::max_element (offL.begin(), offL.end()) - *std::min_element (offL.begin(), offL.end());
        EXPECT_GT (depth, mode == 0 ? 50.0f : 10.0f);

        // offR (t) = offL (t + P / 4), read between samples.
        const double quarter = period / 4.0;
        float worst = 0.0f, worstBehind = 0.0f;
        for (std::size_t i = 0; i + (std::size_t) quarter + 2 < n; ++i)
        {
            const double at = (double) i + quarter;
            const auto j = (std::size_t) at;
            const float frac = (float) (at - (double) j);
            const float ahead = offL[j] + (offL[j + 1] - offL[j]) * frac;
            worst = std::max (worst, std::abs (offR[i] - ahead));
            if (i >= (std::size_t) quarter + 2)
            {
                const double back = (double) i - quarter;
                const auto b = (std::size_t) back;
                const float bf = (float) (back - (double) b);
                worstBehind = std::max (worstBehind, std::abs (offR[i] - (offL[b] + (offL[b + 1] - offL[b]) * bf)));
            }
        }
        EXPECT_LT (worst, 0.01f * depth) << mode;
        EXPECT_GT (worstBehind, 0.3f * depth) << mode; // and not a quarter turn behind
    }
}

TEST (MechanicalEngine, TypeSwitchFadesOutChangesAtTheBottomAndFadesInKeepingTheLines)
{
    auto s = still (0, 120.0f);
    s.feedback = 0.5f;
    MechanicalEngine e;
    e.prepare (sr, s);
    Stereo loud = noise (24000, 0.5f);
    run (e, loud);

    s.mode = 1;
    e.configure (s);
    const int fade = (int) (0.015 * sr);
    int bottom = -1, top = -1;
    float l = 0.0f, r = 0.0f, lastOut = 0.0f;
    std::vector<float> out;
    for (int i = 0; i < 4 * fade; ++i)
    {
        l = r = 0.0f; // the input stops: what follows comes from the lines
        e.process (&l, &r, 1);
        out.push_back (l);
        if (bottom < 0 && e.activeType() == 1)
        {
            bottom = i;
            lastOut = l;
            EXPECT_EQ (e.fadeGain(), 0.0f);
        }
        if (bottom >= 0 && top < 0 && e.fadeGain() == 1.0f)
            top = i;
    }
    EXPECT_NEAR (bottom, fade, 2);
    EXPECT_NEAR (top - bottom, fade, 2);
    EXPECT_EQ (lastOut, 0.0f);
    EXPECT_LT (std::abs (out[(std::size_t) bottom - 1]), 0.01f); // faded, not cut
    // The lines were not cleared: the repeats return with the drum's constants.
    EXPECT_GT (rms (out, (std::size_t) top, out.size()), 0.01);
}

TEST (MechanicalEngine, SmearBlendsInFromSilentDiffusersAndArrives)
{
    // The mix follows a 30 ms smoother and lands exactly on 1 (in float the plain step stalls
    // short of it); the diffusers start from silence.
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto s = still (0, 200.0f);
        MechanicalEngine e;
        e.prepare (rate, s);
        Stereo io = noise ((std::size_t) (0.1 * rate), 0.3f);
        run (e, io);
        ASSERT_EQ (e.smearMix(), 0.0f);

        s.smear = 0.6f;
        e.configure (s);
        Stereo more ((std::size_t) (0.03 * rate));
        run (e, more, 1);
        EXPECT_NEAR (e.smearMix(), 1.0 - std::exp (-1.0), 0.01) << rate;
        Stereo rest ((std::size_t) (rate));
        run (e, rest);
        EXPECT_EQ (e.smearMix(), 1.0f) << rate;

        s.smear = 0.0f;
        e.configure (s);
        run (e, rest);
        EXPECT_EQ (e.smearMix(), 0.0f) << rate;
    }
}

TEST (MechanicalEngine, GritCracklesOnlyOnTheCanAndOnlyWithSignal)
{
    // With feedback 0 the difference between grit and no grit is the grit itself, one repeat
    // later: noise of 0.03 (can) or 0.012 (drum) x amount, and on the can crackles of 0.3 x amount.
    struct Case
    {
        int mode;
        float inputLevel;
        float lowest, highest;
    };
    const Case cases[] = {
        { 0, 0.5f, 0.03f, 0.3f },    // crackles of 0.3 x the envelope (measured 0.042 after the filters)
        { 1, 0.5f, 0.001f, 0.012f }, // noise alone (measured 0.007); one crackle would pass 0.03
        { 0, 0.0f, 0.0f, 0.0f },    // no signal, no envelope, nothing
    };
    for (const auto& c : cases)
    {
        auto s = still (c.mode, 100.0f);
        s.wipers = 1;
        s.heads = 3;
        s.tone = 1.0f; // the filters wide open, so that a crackle keeps its height
        const Stereo in = sine (96000, 220.0, sr, c.inputLevel);
        const Stereo clean = renderWith (s, in);
        s.grit = 1.0f;
        const Stereo gritty = renderWith (s, in);
        std::vector<float> diff (in.size());
        for (std::size_t i = 0; i < diff.size(); ++i)
            diff[i] = gritty.l[i] - clean.l[i];
        const float p = peak (diff);
        EXPECT_GE (p, c.lowest) << c.mode << " " << c.inputLevel;
        EXPECT_LE (p, c.highest) << c.mode << " " << c.inputLevel;
    }
}

TEST (MechanicalEngine, ResetReplaysExactly)
{
    // Every generator (the eight wander generators included) restarts on reset.
    for (const int mode : { 0, 1 })
    {
        MechanicalSettings s;
        s.mode = mode;
        s.swirl = 0.8f;
        s.wander = 1.0f;
        s.grit = 0.7f;
        s.smear = 0.5f;
        s.wipers = 4;
        MechanicalEngine e;
        e.prepare (sr, s);
        const Stereo in = noise (48000, 0.5f, 3);
        Stereo first = in;
        run (e, first);
        e.reset();
        Stereo second = in;
        run (e, second);
        EXPECT_TRUE (bitIdentical (first, second)) << mode;
    }
}

TEST (MechanicalEngine, OutputStaysBelowThreeAtFullScale)
{
    MechanicalSettings s;
    s.mode = 1;
    s.feedback = 1.1f;
    s.drive = 0.0f;
    s.width = 2.0f;
    Stereo in = noise (96000, 1.0f, 5);
    for (std::size_t i = 0; i < in.size(); ++i)
        in.r[i] = -in.l[i]; // all side: width 2 doubles it
    const Stereo out = renderWith (s, in);
    EXPECT_LT (std::max (peak (out.l), peak (out.r)), 3.0f);
    EXPECT_GT (std::max (peak (out.l), peak (out.r)), 2.0f); // the knee is reached
}

TEST (MechanicalEngine, TimeChangesGlideAtMost018SamplesPerSampleAndArrive)
{
    // The slew limit bounds the glide; the 30 ms smoother behind it must land on the new delay at
    // every rate (in float it would come to rest up to a few samples short of a long delay).
    for (const double rate : { 48000.0, 192000.0 })
    {
        auto s = still (1, 500.0f);
        MechanicalEngine e;
        e.prepare (rate, s);
        s.timeMs = 520.0f;
        e.configure (s);
        const double target = (double) (520.0f * 0.001f * (float) rate);
        double previous = e.baseDelaySamples(), fastest = 0.0;
        float l = 0.0f, r = 0.0f;
        const int n = (int) (rate * 2.0);
        for (int i = 0; i < n; ++i)
        {
            e.process (&l, &r, 1);
            fastest = std::max (fastest, e.baseDelaySamples() - previous);
            previous = e.baseDelaySamples();
        }
        EXPECT_LE (fastest, 0.18) << rate;
        EXPECT_NEAR (e.baseDelaySamples(), target, 1e-3) << rate;
    }
}

TEST (MechanicalEngine, RendersAsTheScalarReferenceEngine)
{
    // The per-sample loop runs both channels, and the four read positions of each, as lanes of
    // one register, a block in chunks of passes; every lane does the scalar arithmetic in the
    // same order, so without drive the output is the reference engine's bit for bit. The drive's
    // tanh is a rational form here and a library exp there (within 4e-7 of each other): once the
    // recorded signal differs by a float step anywhere, the rounding of the 100 Hz high-pass (its
    // own rounding noise about 79 dB below the output at the defaults) no longer agrees, so no
    // inexact tanh comes closer than that. The tolerances stand a few dB above what is measured
    // (defaults -78.8 dB, heaviest -81.9 dB, the hot can -87.9 dB): a wrong drive curve, a
    // missing stage or a sample out of order gives -40 dB or worse. The scenes run every stage,
    // move every smoother and start from a cleared line, in uneven blocks. (A type switch fades
    // along a raised cosine here and along a straight line there; it has its own tests.)
    MechanicalSettings heaviest;
    heaviest.mode = 1;
    heaviest.timeMs = 500.0f;
    heaviest.heads = 12;
    heaviest.feedback = 0.8f;
    heaviest.swirl = 1.0f;
    heaviest.wander = 1.0f;
    heaviest.smear = 1.0f;
    heaviest.drive = 1.0f;
    heaviest.grit = 1.0f;
    heaviest.width = 1.5f;

    MechanicalSettings hotCan; // loud crackles, hard drive, the knee at work
    hotCan.wipers = 4;
    hotCan.feedback = 1.1f;
    hotCan.grit = 1.0f;
    hotCan.drive = 1.0f;
    hotCan.swirl = 1.0f;
    hotCan.wander = 1.0f;

    MechanicalSettings moved = hotCan; // then everything glides somewhere else
    moved.timeMs = 90.0f;
    moved.wipers = 2;
    moved.tone = 0.9f;
    moved.loCutHz = 400.0f;
    moved.smear = 0.0f;
    moved.drive = 0.0f;
    moved.grit = 0.0f;
    moved.wander = 0.0f; // (the width stays: it glides now, where the reference steps)

    MechanicalSettings drumMoved = moved;
    drumMoved.mode = 1;
    MechanicalSettings drum = drumMoved;
    drum.heads = 7;
    drum.smear = 0.8f;

    struct Scene
    {
        const char* what;
        MechanicalSettings first, second;
        std::size_t changeAt;
        float level;
        double withinDb; // 0: bit for bit
        double rate = sr;
    };
    // At 2.4 kHz the can's shortest read (0.43 x 30 ms, 31 samples) and the diffusers (4 samples
    // and up) are shorter than the engine's processing chunks, which then read and diffuse
    // sample by sample.
    MechanicalSettings lowRate = hotCan;
    lowRate.timeMs = 30.0f;
    lowRate.tone = 0.0f;
    lowRate.drive = 0.0f;
    lowRate.smear = 0.6f;
    MechanicalSettings lowRateMoved = lowRate;
    lowRateMoved.timeMs = 45.0f;
    lowRateMoved.smear = 0.0f;
    const Scene scenes[] = {
        { "defaults", {}, {}, 0, 0.5f, -75.0 },
        { "heaviest", heaviest, heaviest, 0, 0.5f, -75.0 },
        { "hot can, then every setting moves", hotCan, moved, 40000, 1.0f, -80.0 },
        { "drum heads change and smear stops while playing, no drive", drum, drumMoved, 30000, 0.7f, 0.0 },
        { "reads and diffusers shorter than a chunk, no drive", lowRate, lowRateMoved, 30000, 0.7f, 0.0, 2400.0 },
    };
    const std::vector<int> blocks { 512, 1, 37, 64, 5, 300 };
    for (const auto& scene : scenes)
    {
        SCOPED_TRACE (scene.what);
        hvn::reference::MechanicalEngine reference;
        MechanicalEngine engine;
        reference.prepare (scene.rate, scene.first);
        engine.prepare (scene.rate, scene.first);
        const Stereo in = noise (96000, scene.level, 11);
        Stereo expected = in, actual = in;
        std::size_t at = 0, k = 0;
        while (at < in.size())
        {
            if (at >= scene.changeAt && at - scene.changeAt < 600 && scene.changeAt > 0)
            {
                reference.configure (scene.second);
                engine.configure (scene.second);
            }
            const auto len = std::min<std::size_t> ((std::size_t) blocks[k++ % blocks.size()], in.size() - at);
            reference.process (expected.l.data() + at, expected.r.data() + at, (int) len);
            engine.process (actual.l.data() + at, actual.r.data() + at, (int) len);
            at += len;
        }
        double difference = 0.0, level = 0.0;
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            difference += std::pow (actual.l[i] - expected.l[i], 2) + std::pow (actual.r[i] - expected.r[i], 2);
            level += std::pow (expected.l[i], 2) + std::pow (expected.r[i], 2);
        }
        ASSERT_GT (level, 0.0);
        const double differenceDb = difference > 0.0 ? 10.0 * std::log10 (difference / level) : -400.0;
        if (scene.withinDb == 0.0)
            EXPECT_TRUE (bitIdentical (actual, expected)) << "difference " << differenceDb << " dB";
        else
            EXPECT_LT (differenceDb, scene.withinDb);
        EXPECT_EQ (engine.gritState(), reference.gritState());
        EXPECT_EQ (engine.wanderState (1, 3), reference.wanderState (1, 3));
        EXPECT_EQ (engine.activeType(), reference.activeType());
    }
}
