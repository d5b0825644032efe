#include "engines/EngineContract.h"
#include "engines/Tape.h"

#include "EngineTestKit.h"
#include "TapeReferenceRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

using hvn::TapeEngine;
using hvn::TapeSettings;
using hvn::TapeSpeedCoefficients;

namespace
{
constexpr double sr = 48000.0;

// Linear, unmodulated machine: only the heads, the tone filters and the line remain.
TapeSettings cleanSettings (float timeMs, int heads = 0, float feedback = 0.0f)
{
    TapeSettings s;
    s.timeMs = timeMs;
    s.heads = heads;
    s.feedback = feedback;
    s.drive = 0.0f;
    s.preamp = 0.0f;
    s.wow = 0.0f;
    s.flutter = 0.0f;
    s.hiss = 0.0f;
    s.splice = 0.0f;
    s.age = 0.0f;
    return s;
}

// Runs `input` (both channels) through the engine in blocks and returns the left output.
std::vector<float> render (TapeEngine& e, std::vector<float> input, int block = 256)
{
    std::vector<float> right = input;
    for (std::size_t i = 0; i < input.size(); i += static_cast<std::size_t> (block))
    {
        const int n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (block), input.size() - i));
        e.process (input.data() + i, right.data() + i, n);
    }
    return input;
}

std::vector<float> impulse (std::size_t length, std::size_t at = 0, float amp = 0.5f)
{
    std::vector<float> x (length, 0.0f);
    x[at] = amp;
    return x;
}

double magnitudeAt (const hvn::dsp::BiquadCoefficients<double>& c, double hz)
{
    const std::complex<double> z1 = std::polar (1.0, -6.283185307179586 * hz / sr);
    const std::complex<double> z2 = z1 * z1;
    return std::abs ((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}
} // namespace

static_assert (hvn::DelayEngine<TapeEngine>);

//==============================================================================================
// Heads

TEST (TapeEngine, EachCombinationPlaysExactlyItsHeadsWithOutputScaledByOneOverSqrtCount)
{
    // The labels shown to the user, in index order; the mask is derived from the label.
    const char* labels[] = { "1", "2", "3", "4", "1+2", "2+3", "3+4", "1+3", "2+4", "1+4",
                             "1+2+3", "2+3+4", "1+2+4", "1+3+4", "1+2+3+4" };
    constexpr std::size_t t = 480; // 10 ms
    constexpr std::size_t length = 5 * t + 2000;

    TapeEngine e;
    e.prepare (sr, cleanSettings (10.0f, 0));
    const std::vector<float> head1 = render (e, impulse (length));
    ASSERT_GT (engine_kit::peak (head1), 0.1f);
    EXPECT_EQ (engine_kit::peak (head1, 0, t), 0.0f);

    for (int index = 0; index < TapeEngine::numHeadCombinations; ++index)
    {
        SCOPED_TRACE (labels[index]);
        int mask = 0;
        int count = 0;
        for (const char* c = labels[index]; *c != 0; ++c)
            if (*c >= '1' && *c <= '4')
            {
                mask |= 1 << (*c - '1');
                ++count;
            }
        EXPECT_EQ (TapeEngine::headMask (index), mask);

        e.prepare (sr, cleanSettings (10.0f, index));
        EXPECT_FLOAT_EQ (e.outputNorm(), 1.0f / std::sqrt (static_cast<float> (count)));
        EXPECT_FLOAT_EQ (e.feedbackNorm(), 1.0f / static_cast<float> (count));
        const std::vector<float> out = render (e, impulse (length));

        const float norm = 1.0f / std::sqrt (static_cast<float> (count));
        float worst = 0.0f;
        for (std::size_t i = 0; i < length; ++i)
        {
            float expected = 0.0f;
            for (std::size_t h = 0; h < 4; ++h)
                if ((mask >> h) & 1 && i >= h * t)
                    expected += head1[i - h * t];
            worst = std::max (worst, std::abs (out[i] - norm * expected));
        }
        EXPECT_LT (worst, 1e-6f);
    }
}

TEST (TapeEngine, AllFourHeadsFeedBackAQuarterAndPlayAHalf)
{
    // In [2T, 3T) the only recirculated path is head 1 re-reading its own repeat, so the part that
    // feedback adds there is fb x fbNorm x outNorm x (filtered repeat of a repeat): 1/8 of what a
    // single head adds.
    constexpr std::size_t t = 2400; // 50 ms
    constexpr std::size_t length = 3 * t;
    const float fb = 0.6f;

    auto feedbackPart = [&] (int heads)
    {
        TapeEngine e;
        e.prepare (sr, cleanSettings (50.0f, heads, fb));
        const auto with = render (e, impulse (length));
        e.prepare (sr, cleanSettings (50.0f, heads, 0.0f));
        const auto without = render (e, impulse (length));
        std::vector<float> diff (length);
        for (std::size_t i = 0; i < length; ++i)
            diff[i] = with[i] - without[i];
        return diff;
    };

    const auto single = feedbackPart (0);
    const auto all = feedbackPart (14);
    EXPECT_EQ (engine_kit::peak (single, 0, 2 * t), 0.0f);
    ASSERT_GT (engine_kit::peak (single, 2 * t), 0.05f);

    float worst = 0.0f;
    for (std::size_t i = 2 * t; i < length; ++i)
        worst = std::max (worst, std::abs (all[i] - single[i] / 8.0f));
    EXPECT_LT (worst, 1e-6f);
}

TEST (TapeEngine, HeadFourAtTheLongestTimeStaysInsideTheLine)
{
    TapeSettings s = cleanSettings (1000.0f, 3);
    s.wow = 1.0f;
    s.flutter = 1.0f;
    TapeEngine e;
    e.prepare (sr, s);

    EXPECT_FLOAT_EQ (e.maxDelaySamples(), static_cast<float> (4.1 * sr - 4.0));
    EXPECT_GE (e.lineLength(), static_cast<int> (e.maxDelaySamples()) + 3); // cubic read reaches i + 2

    // Fully modulated, the echo arrives within ~10 ms of 4 s; a head wrapping around the line
    // would show up elsewhere (or not at all).
    const auto out = render (e, impulse (200000, 0, 0.9f), 512);
    const auto peakAt = static_cast<std::size_t> (
        std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); })
        - out.begin());
    EXPECT_NEAR (static_cast<double> (peakAt), 4.0 * sr, 0.01 * sr);
    EXPECT_GT (engine_kit::peak (out), 0.1f);
    EXPECT_LT (engine_kit::peak (out, 0, static_cast<std::size_t> (3.9 * sr)), 1e-6f);
}

//==============================================================================================
// Tape speed

TEST (TapeEngine, SpeedCoefficientsFollowTheBaseDelay)
{
    struct Case
    {
        double ms, rate, bump, highpass, peak, tapeLowpass, lowpass, slow, fast;
    };
    const Case cases[] = {
        { 250.0, 48000.0, 62.0, 49.6, 71.3, 5692.1, 5692.1, 0.9, 6.5 },
        { 5.0, 48000.0, 200.0, 160.0, 230.0, 17000.0, 17000.0, 3.0, 14.0 },   // clamps
        { 5.0, 32000.0, 200.0, 160.0, 230.0, 17000.0, 14400.0, 3.0, 14.0 },   // 0.45 sr limit
        { 1000.0, 48000.0, 31.0, 24.8, 35.65, 2846.0, 2846.0, 0.45, 3.5 },    // slow tape
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.ms) + " ms at " + std::to_string (c.rate));
        const auto k = TapeSpeedCoefficients::forDelay (c.ms * 0.001 * c.rate, c.rate);
        EXPECT_NEAR (k.bumpHz, c.bump, 0.01);
        EXPECT_NEAR (k.highpassHz, c.highpass, 0.01);
        EXPECT_NEAR (k.peakHz, c.peak, 0.01);
        EXPECT_NEAR (k.tapeLowpassHz, c.tapeLowpass, 1.0);
        EXPECT_NEAR (k.lowpassHz, c.lowpass, 1.0);
        EXPECT_NEAR (k.slowRateHz, c.slow, 1e-5);
        EXPECT_NEAR (k.fastRateHz, c.fast, 1e-5);
    }

    // The filters really sit there: +3 dB bell at the peak, Q = 0.62 (|H| = Q) at both corners.
    const auto k = TapeSpeedCoefficients::forDelay (0.25 * sr, sr);
    EXPECT_NEAR (magnitudeAt (k.peak, k.peakHz), std::pow (10.0, 3.0 / 20.0), 1e-9);
    EXPECT_NEAR (magnitudeAt (k.highpass, k.highpassHz), 0.62, 1e-9);
    EXPECT_NEAR (magnitudeAt (k.lowpass, k.lowpassHz), 0.62, 1e-9);

    // The engine uses them for its gliding delay.
    TapeEngine e;
    e.prepare (sr, cleanSettings (250.0f));
    std::vector<float> quiet (64, 0.0f);
    render (e, quiet);
    EXPECT_NEAR (e.speedCoefficients().bumpHz, 62.0, 1e-3);
    EXPECT_NEAR (e.speedCoefficients().fastRateHz, 6.5, 1e-4);
}

TEST (TapeEngine, TimeChangeGlidesDownInPitchByAtMostFifteenPercent)
{
    TapeSettings s = cleanSettings (100.0f);
    TapeEngine e;
    e.prepare (sr, s);

    const double hz = 1000.0;
    std::size_t clock = 0;
    auto sine = [&] { return static_cast<float> (0.3 * std::sin (6.283185307179586 * hz * static_cast<double> (clock++) / sr)); };

    for (int i = 0; i < 24000; ++i) // 0.5 s at 100 ms
    {
        float l = sine(), r = l;
        e.process (&l, &r, 1);
    }

    s.timeMs = 1000.0f;
    e.configure (s);

    std::vector<float> out;
    double previous = e.currentDelaySamples();
    double largestStep = 0.0;
    double smallestStep = 1.0;
    for (int i = 0; i < static_cast<int> (8 * sr); ++i)
    {
        float l = sine(), r = l;
        e.process (&l, &r, 1);
        out.push_back (l);
        const double step = e.currentDelaySamples() - previous;
        previous = e.currentDelaySamples();
        largestStep = std::max (largestStep, step);
        smallestStep = std::min (smallestStep, step);
    }
    EXPECT_LE (largestStep, 0.15 + 1e-9);
    EXPECT_GT (largestStep, 0.1499); // the slew limit is what bounds the glide
    EXPECT_GE (smallestStep, 0.0);   // one way only: no overshoot, no jump
    EXPECT_NEAR (e.currentDelaySamples(), sr, 1e-3); // arrived within 8 s, not stalled short of it

    // The heard pitch: upward zero crossings per 100 ms window.
    const std::size_t window = 4800;
    double lowest = 1e9, highest = 0.0;
    for (std::size_t w = 0; w + window <= out.size(); w += window)
    {
        int crossings = 0;
        for (std::size_t i = w + 1; i < w + window; ++i)
            crossings += (out[i - 1] < 0.0f && out[i] >= 0.0f) ? 1 : 0;
        const double f = crossings * sr / static_cast<double> (window);
        lowest = std::min (lowest, f);
        highest = std::max (highest, f);
    }
    EXPECT_GE (lowest, 0.85 * hz - 15.0);
    EXPECT_LT (lowest, 0.87 * hz);
    EXPECT_LE (highest, hz + 10.0);
}

//==============================================================================================
// Modulation and noise

TEST (TapeEngine, WithoutWowFlutterAgeAndSpliceTheMachineIsTimeInvariant)
{
    TapeSettings s; // default drive: non-linear but memoryless, so still time invariant
    s.timeMs = 20.0f;
    s.wow = s.flutter = s.age = s.splice = s.hiss = 0.0f;
    constexpr std::size_t shift = 37;
    constexpr std::size_t length = 96000; // 2 s: eight turns of the tape loop

    TapeEngine e;
    e.prepare (sr, s);
    const auto before = e.generatorStates();
    const auto a = render (e, impulse (length));
    EXPECT_EQ (e.generatorStates(), before);
    EXPECT_FALSE (e.spliceRunning());

    e.prepare (sr, s);
    const auto b = render (e, impulse (length, shift));
    // Identical up to the flushing of sub-1e-20 filter states at block ends.
    for (std::size_t i = 0; i + shift < length; ++i)
        ASSERT_NEAR (a[i], b[i + shift], 1e-12f) << "sample " << i;

    // Any one of them breaks that.
    for (auto field : { &TapeSettings::wow, &TapeSettings::flutter, &TapeSettings::age })
    {
        TapeSettings m = s;
        m.*field = 0.05f;
        e.prepare (sr, m);
        const auto c = render (e, impulse (4000));
        EXPECT_NE (e.generatorStates(), before);
        float diff = 0.0f;
        for (std::size_t i = 0; i < 4000; ++i)
            diff = std::max (diff, std::abs (c[i] - a[i]));
        EXPECT_GT (diff, 1e-4f);
    }
}

TEST (TapeEngine, SpliceStartsOncePerLoopOnlyWhenEnabled)
{
    // The loop is 12 x 20 ms = 240 ms long: a 2 s run passes the joint eight times.
    TapeSettings s = cleanSettings (20.0f);
    for (float splice : { 0.0f, 0.5f })
    {
        s.splice = splice;
        TapeEngine e;
        e.prepare (sr, s);
        int events = 0;
        bool wasRunning = false;
        for (int i = 0; i < 96000; ++i)
        {
            float l = 0.0f, r = 0.0f;
            e.process (&l, &r, 1);
            events += (e.spliceRunning() && ! wasRunning) ? 1 : 0;
            wasRunning = e.spliceRunning();
        }
        EXPECT_EQ (events, splice > 0.0f ? 8 : 0);
    }
}

TEST (TapeEngine, AgeDropoutsAverageThreeTimesAgeSquaredPerSecond)
{
    for (float age : { 0.0f, 0.5f, 1.0f })
    {
        TapeSettings s = cleanSettings (300.0f);
        s.age = age;
        TapeEngine e;
        e.prepare (sr, s);
        int events = 0;
        bool wasRunning = false;
        std::vector<float> l (64), r (64);
        for (int block = 0; block < 40 * 48000 / 64; ++block) // dropouts last >= 8 ms: 64-sample polling sees all
        {
            std::fill (l.begin(), l.end(), 0.0f);
            std::fill (r.begin(), r.end(), 0.0f);
            e.process (l.data(), r.data(), 64);
            events += (e.dropoutRunning() && ! wasRunning) ? 1 : 0;
            wasRunning = e.dropoutRunning();
        }
        const double expected = 3.0 * age * age * 40.0;
        EXPECT_NEAR (events, expected, 4.0 * std::sqrt (expected) + 0.5) << "age " << age;
    }
}

TEST (TapeEngine, HissIsBoundedAndRecirculates)
{
    TapeSettings s = cleanSettings (100.0f);
    s.hiss = 1.0f;
    TapeEngine e;
    e.prepare (sr, s);
    const auto dry = render (e, std::vector<float> (48000, 0.0f));
    EXPECT_LE (engine_kit::peak (dry), 0.017f);
    EXPECT_GT (engine_kit::peak (dry), 0.008f);

    s.feedback = 0.9f;
    e.prepare (sr, s);
    const auto fed = render (e, std::vector<float> (48000, 0.0f));
    EXPECT_GT (engine_kit::rms (fed, 24000, 48000), 1.3 * engine_kit::rms (dry, 24000, 48000));

    s.hiss = 0.0f;
    e.prepare (sr, s);
    const auto before = e.generatorStates();
    EXPECT_EQ (engine_kit::peak (render (e, std::vector<float> (4800, 0.0f))), 0.0f);
    EXPECT_EQ (e.generatorStates(), before);
}

//==============================================================================================
// Loop gain

TEST (TapeEngine, HighFeedbackKeepsCirculatingAndStaysBounded)
{
    std::vector<float> burst (static_cast<std::size_t> (10 * sr), 0.0f);
    for (std::size_t i = 0; i < 4800; ++i)
        burst[i] = static_cast<float> (0.3 * std::sin (6.283185307179586 * 220.0 * static_cast<double> (i) / sr));

    for (int heads : { 0, 14 })
        for (float fb : { 1.0f, 1.1f })
        {
            SCOPED_TRACE ("heads " + std::to_string (heads) + " fb " + std::to_string (fb));
            TapeSettings s; // default character: drive, wow and flutter on
            s.timeMs = 300.0f;
            s.heads = heads;
            s.feedback = fb;
            TapeEngine e;
            e.prepare (sr, s);
            const auto out = render (e, burst, 512);
            for (float v : out)
                ASSERT_TRUE (std::isfinite (v));
            EXPECT_LT (engine_kit::peak (out), 3.0f);
            const double firstEcho = engine_kit::rms (out, 14400, 19200);
            const double late = engine_kit::rms (out, out.size() - 48000, out.size());
            EXPECT_GT (late, 0.3 * firstEcho);
        }
}

//==============================================================================================
// Tone and lifecycle

TEST (TapeEngine, AtLowLevelTheRecordSaturationIsTransparent)
{
    // The saturator has unit slope at 0 and sits between pre-emphasis and its inverse, so a quiet
    // signal must come out as if drive were off; at a hot level it must not.
    auto response = [] (float drive, float amp)
    {
        TapeSettings s = cleanSettings (10.0f, 0, 0.5f);
        s.drive = drive;
        TapeEngine e;
        e.prepare (sr, s);
        auto out = render (e, impulse (4800, 0, amp));
        for (auto& v : out)
            v /= amp;
        return out;
    };
    auto difference = [] (const std::vector<float>& a, const std::vector<float>& b)
    {
        float d = 0.0f;
        for (std::size_t i = 0; i < a.size(); ++i)
            d = std::max (d, std::abs (a[i] - b[i]));
        return d / engine_kit::peak (a);
    };
    EXPECT_LT (difference (response (0.0f, 1e-3f), response (0.5f, 1e-3f)), 0.01f);
    EXPECT_GT (difference (response (0.0f, 0.9f), response (0.5f, 0.9f)), 0.05f);
}

TEST (TapeEngine, ShelvesAreBypassedAtZeroAndComeBackWithoutAStaleTransient)
{
    TapeSettings s = cleanSettings (10.0f);
    s.bassDb = 12.0f;
    s.trebleDb = -12.0f;
    TapeEngine e;
    e.prepare (sr, s);
    EXPECT_TRUE (e.bassActive());
    EXPECT_TRUE (e.trebleActive());

    std::vector<float> loud (4800);
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = static_cast<float> (0.5 * std::sin (6.283185307179586 * 90.0 * static_cast<double> (i) / sr));
    render (e, loud);

    s.bassDb = 0.0f;
    s.trebleDb = 0.0f;
    e.configure (s);
    EXPECT_FALSE (e.bassActive());
    EXPECT_FALSE (e.trebleActive());
    render (e, std::vector<float> (48000, 0.0f)); // the line runs empty

    s.bassDb = 0.5f;
    s.trebleDb = 0.5f;
    e.configure (s);
    EXPECT_LT (engine_kit::peak (render (e, std::vector<float> (2400, 0.0f))), 1e-9f);
}

TEST (TapeEngine, OnlyAConfigureBeforeTheFirstBlockAfterResetSnaps)
{
    TapeSettings s = cleanSettings (100.0f);
    TapeEngine e;
    e.prepare (sr, s);
    float l[64] = {}, r[64] = {};
    e.process (l, r, 64);

    // Right after a reset, a new record lands at once.
    e.reset();
    s.timeMs = 500.0f;
    e.configure (s);
    EXPECT_DOUBLE_EQ (e.currentDelaySamples(), 0.5 * sr);

    // Once audio has run, a change glides even though no configure followed the reset.
    e.reset();
    e.process (l, r, 64);
    s.timeMs = 200.0f;
    e.configure (s);
    EXPECT_DOUBLE_EQ (e.currentDelaySamples(), 0.5 * sr);
    e.process (l, r, 1);
    EXPECT_NEAR (e.currentDelaySamples(), 0.5 * sr, 0.15 + 1e-9);
}

//==============================================================================================
// Against the reference render

TEST (TapeEngine, MatchesTheReferenceRenderWithinTolerance)
{
    // The loop runs on both channels in SSE2 lanes, with a rational tanh and polynomial sines
    // instead of the library's; the output must stay within -80 dB (RMS of the difference against
    // RMS of the reference) of the reference at the defaults and -65 dB with everything on. The
    // heads read at float positions of some ten thousand samples (steps of 1/1024 sample), so a
    // modulation differing by a rounding moves a read by that step: the heaviest setting's
    // feedback and modulation spread those steps most.
    struct Case
    {
        const char* what;
        TapeSettings settings;
        const std::array<tape_reference::Frame, 95>& reference;
        double toleranceDb;
    };
    TapeSettings heavy;
    heavy.timeMs = 400.0f;
    heavy.heads = 14;
    heavy.feedback = 0.8f;
    heavy.bassDb = 4.0f;
    heavy.trebleDb = -3.0f;
    heavy.drive = heavy.preamp = heavy.wow = heavy.flutter = heavy.hiss = heavy.splice = heavy.age = 1.0f;
    const Case cases[] = { { "defaults", TapeSettings {}, tape_reference::defaults, -80.0 },
                           { "heaviest", heavy, tape_reference::heaviest, -65.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TapeEngine e;
        e.prepare (sr, c.settings);
        auto io = engine_kit::noise (96000, 0.5f, 7);
        for (std::size_t i = 12000; i < io.size(); ++i)
            io.l[i] = io.r[i] = 0.0f;
        engine_kit::run (e, io, 512);

        double diff = 0.0, ref = 0.0;
        for (std::size_t k = 0; k < c.reference.size(); ++k)
        {
            const std::size_t i = 1000 * (k + 1);
            const auto [l, r] = c.reference[k];
            diff += (io.l[i] - l) * (io.l[i] - l) + (io.r[i] - r) * (io.r[i] - r);
            ref += l * l + r * r;
        }
        ASSERT_GT (ref, 0.0);
        const double db = 10.0 * std::log10 (diff / ref + 1e-30);
        std::printf ("[ tape ] %s: difference from the reference %.1f dB\n", c.what, db);
        EXPECT_LT (db, c.toleranceDb);
    }
}
