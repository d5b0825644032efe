#include "EngineTestKit.h"
#include "engines/EarlyDigital.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

using hvn::EarlyDigitalEngine;
using hvn::EarlyDigitalQuantiser;
using hvn::EarlyDigitalSettings;
using namespace engine_kit;

namespace
{
constexpr double sr = 48000.0;

EarlyDigitalSettings clean (float timeMs)
{
    EarlyDigitalSettings s;
    s.timeMs = timeMs;
    s.feedback = 0.0f;
    s.noise = 0.0f;
    s.modDepth = 0.0f;
    return s;
}

// Magnitude of one frequency in x[from, to), as a fraction of a full-scale sine.
double toneAt (const std::vector<float>& x, double hz, std::size_t from, std::size_t to)
{
    std::complex<double> acc = 0.0;
    for (std::size_t i = from; i < to; ++i)
        acc += static_cast<double> (x[i]) * std::polar (1.0, -6.283185307179586 * hz * static_cast<double> (i) / sr);
    return 2.0 * std::abs (acc) / static_cast<double> (to - from);
}
} // namespace

static_assert (hvn::DelayEngine<EarlyDigitalEngine>);

//==============================================================================================
// Emulated rate and converter filters

TEST (EarlyDigitalEngine, RateModeAndHiCutSetTheHoldAndTheFilters)
{
    struct Case
    {
        const char* what;
        double hostRate;
        float rateHz;
        int filters, memory;
        float timeMs, ratio, hiCutHz;
        float expectRate;
        bool reduced, inputOn, outputOn;
        float cutoff; // when a filter is on
    };
    const Case cases[] = {
        { "48 kHz at 44.1 kHz: no hold, filters off", 44100.0, 48000.0f, 0, 0, 375.0f, 1.0f, 20000.0f, 48000.0f, false, false, false, 0.0f },
        { "8 kHz filtered: both at 3.2 kHz", 48000.0, 8000.0f, 0, 0, 375.0f, 1.0f, 20000.0f, 8000.0f, true, true, true, 3200.0f },
        { "8 kHz raw: no filters", 48000.0, 8000.0f, 1, 0, 375.0f, 1.0f, 20000.0f, 8000.0f, true, false, false, 0.0f },
        { "raw with hi-cut: output filter only", 48000.0, 8000.0f, 1, 0, 375.0f, 1.0f, 5000.0f, 8000.0f, true, false, true, 5000.0f },
        { "hi-cut below the converter's", 48000.0, 32000.0f, 0, 0, 375.0f, 1.0f, 6000.0f, 32000.0f, true, true, true, 6000.0f },
        { "converter cutoff limited to 0.45 sr", 44100.0, 48000.0f, 0, 0, 375.0f, 1.0f, 19000.0f, 48000.0f, false, true, true, 19000.0f },
        { "fixed memory, 2 s: 16384 Hz", 48000.0, 48000.0f, 0, 1, 2000.0f, 1.0f, 20000.0f, 16384.0f, true, true, true, 6553.6f },
        { "fixed memory, 2 s x 4 (4 s): 8192 Hz", 48000.0, 48000.0f, 0, 1, 2000.0f, 4.0f, 20000.0f, 8192.0f, true, true, true, 3276.8f },
        { "fixed memory below the setting: setting", 48000.0, 8000.0f, 0, 1, 2000.0f, 1.0f, 20000.0f, 8000.0f, true, true, true, 3200.0f },
        { "fixed memory at 500 ms: the 48 kHz setting", 48000.0, 48000.0f, 0, 1, 500.0f, 1.0f, 20000.0f, 48000.0f, false, false, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EarlyDigitalSettings s = clean (c.timeMs);
        s.rateHz = c.rateHz;
        s.filters = c.filters;
        s.memory = c.memory;
        s.ratio = c.ratio;
        s.hiCutHz = c.hiCutHz;
        EarlyDigitalEngine e;
        e.prepare (c.hostRate, s);
        EXPECT_NEAR (e.targetRateHz(), c.expectRate, 0.01f);
        EXPECT_EQ (e.smoothedRateHz(), e.targetRateHz());
        EXPECT_EQ (e.reducedRateActive(), c.reduced);
        EXPECT_EQ (e.inputFilterActive(), c.inputOn);
        EXPECT_EQ (e.outputFilterActive(), c.outputOn);
        if (c.inputOn || c.outputOn)
        {
            EXPECT_NEAR (e.filterCutoffHz(), c.cutoff, 0.05f);
        }
    }
}

TEST (EarlyDigitalEngine, RawModeAliasesAndFilteredModeDoesNot)
{
    // A 1 kHz tone held at 8 kHz has images at 7 and 9 kHz: the zero-order hold leaves them about
    // 17 dB down; the eighth-order reconstruction filter at 3.2 kHz takes them below -60 dB.
    struct Case
    {
        int filters;
        double imageAboveDb, imageBelowDb;
    };
    for (const Case c : { Case { 1, -25.0, -10.0 }, Case { 0, -200.0, -60.0 } })
    {
        SCOPED_TRACE (c.filters == 1 ? "Raw" : "Filtered");
        EarlyDigitalSettings s = clean (10.0f);
        s.rateHz = 8000.0f;
        s.bits = 16.0f;
        s.filters = c.filters;
        EarlyDigitalEngine e;
        e.prepare (sr, s);
        Stereo io = sine (24000, 1000.0, sr, 0.5f);
        run (e, io);
        const double fundamental = toneAt (io.l, 1000.0, 4800, 24000);
        ASSERT_GT (fundamental, 0.3);
        const double image = toDb (toneAt (io.l, 7000.0, 4800, 24000) / fundamental);
        EXPECT_GT (image, c.imageAboveDb);
        EXPECT_LT (image, c.imageBelowDb);
    }
}

TEST (EarlyDigitalEngine, RawModeHoldsEachConverterSample)
{
    // 48 kHz / 8 kHz: the line receives every held sample six times over.
    EarlyDigitalSettings s = clean (10.0f);
    s.rateHz = 8000.0f;
    s.bits = 16.0f;
    s.filters = 1;
    EarlyDigitalEngine e;
    e.prepare (sr, s);
    Stereo io = sine (9600, 440.0, sr, 0.5f);
    run (e, io);
    int changes = 0;
    for (std::size_t i = 1000; i < 9600; ++i)
        changes += io.l[i] != io.l[i - 1] ? 1 : 0;
    EXPECT_NEAR (changes, (9600 - 1000) / 6, 2);
}

TEST (EarlyDigitalEngine, FixedMemoryRateGlidesTowardsItsTarget)
{
    // Lengthening the delay lowers the rate by 30 % of the way per update on a log scale.
    EarlyDigitalSettings s = clean (500.0f);
    s.memory = 1;
    s.rateHz = 48000.0f;
    EarlyDigitalEngine e;
    e.prepare (sr, s);
    EXPECT_FLOAT_EQ (e.smoothedRateHz(), 48000.0f);
    s.timeMs = 2000.0f;
    e.configure (s);
    std::vector<float> l (32), r (32);
    e.process (l.data(), r.data(), 32);
    EXPECT_NEAR (e.smoothedRateHz(), 48000.0f * std::pow (16384.0f / 48000.0f, 0.3f), 0.5f);
    for (int k = 0; k < 100; ++k)
        e.process (l.data(), r.data(), 32);
    EXPECT_EQ (e.smoothedRateHz(), 16384.0f);
    EXPECT_NEAR (e.filterCutoffHz(), 0.4f * 16384.0f, 0.004f * 0.4f * 16384.0f);
}

TEST (EarlyDigitalEngine, ControlsGlideThereAndBackWhateverTheBlocksAndLand)
{
    // Width, ping-pong, lo-cut and modulation depth glide per sample. Each change goes there and
    // back: a modulation that lands at 0 (integer reads again) and comes back must resume from
    // the same LFO phase whichever block it landed in, and a lo-cut switched in starts over.
    struct Case
    {
        const char* what;
        std::function<void (EarlyDigitalSettings&)> change;
        float modDepth = 0.0f; // before the change
    };
    const Case cases[] = {
        { "width 100 -> 160 %", [] (EarlyDigitalSettings& s) { s.width = 1.6f; } },
        { "ping-pong 0 -> 100 %", [] (EarlyDigitalSettings& s) { s.pingPong = 1.0f; } },
        { "lo-cut off -> 300 Hz", [] (EarlyDigitalSettings& s) { s.loCutHz = 300.0f; } },
        { "mod depth 0 -> 50 %", [] (EarlyDigitalSettings& s) { s.modDepth = 0.5f; } },
        { "mod depth 50 -> 0 %", [] (EarlyDigitalSettings& s) { s.modDepth = 0.0f; }, 0.5f },
    };
    const Stereo in = noise (110000, 0.3f, 5); // the depth's glide takes 1.7 s to land at 0
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EarlyDigitalSettings a = clean (50.0f);
        a.feedback = 0.35f;
        a.noise = 0.2f;
        a.modDepth = c.modDepth;
        EarlyDigitalSettings b = a;
        c.change (b);
        const auto r = checkThereAndBack<EarlyDigitalEngine> (a, b, in, 6000, 20000);
        EXPECT_TRUE (r.glidingAfterChange);
        EXPECT_TRUE (r.landed);
        EXPECT_TRUE (r.sameInBlocksOf1);
        EXPECT_TRUE (r.sameInMixedBlocks);
    }
}

TEST (EarlyDigitalEngine, FeedbackAndFiltersGlidePerSampleAndStopOnceOut)
{
    // The converter filters fade in from the identity and out to it, then stop running; every
    // glide steps per sample, so the blocks do not matter.
    struct Case
    {
        const char* what;
        float rateFrom, hiCutFrom, rateTo, hiCutTo, feedbackTo;
        int filtersTo;
        bool filtersOnAfter;
    };
    const Case cases[] = {
        { "feedback", 32000.0f, 20000.0f, 32000.0f, 20000.0f, 0.8f, 0, true },
        { "hi-cut at the reduced rate", 32000.0f, 20000.0f, 32000.0f, 3000.0f, 0.35f, 0, true },
        { "hi-cut in at full rate", 48000.0f, 20000.0f, 48000.0f, 3000.0f, 0.35f, 0, true },
        { "hi-cut out at full rate", 48000.0f, 3000.0f, 48000.0f, 20000.0f, 0.35f, 0, false },
        { "reduced rate to full", 16000.0f, 20000.0f, 48000.0f, 20000.0f, 0.35f, 0, false },
        { "filtered to raw", 16000.0f, 20000.0f, 16000.0f, 20000.0f, 0.35f, 1, false },
    };
    const Stereo in = noise (30000, 0.3f, 9);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EarlyDigitalSettings a = clean (50.0f), b;
        a.feedback = 0.35f;
        a.rateHz = c.rateFrom;
        a.hiCutHz = c.hiCutFrom;
        b = a;
        b.rateHz = c.rateTo;
        b.hiCutHz = c.hiCutTo;
        b.feedback = c.feedbackTo;
        b.filters = c.filtersTo;
        const Stereo whole = renderChange<EarlyDigitalEngine> (a, b, in, 6000, { 512 });
        EXPECT_TRUE (bitIdentical (whole, renderChange<EarlyDigitalEngine> (a, b, in, 6000, { 1 })));
        EXPECT_TRUE (bitIdentical (whole, renderChange<EarlyDigitalEngine> (a, b, in, 6000, { 37, 300, 64, 5 })));

        EarlyDigitalEngine e;
        e.prepare (sr, a);
        Stereo io = in;
        run (e, io, 64, 0, 6000);
        e.configure (b);
        run (e, io, 64, 6000, 7000);
        EXPECT_TRUE (e.gliding());
        run (e, io, 64, 7000);
        EXPECT_FALSE (e.gliding());
        EXPECT_EQ (e.inputFilterActive(), c.filtersOnAfter && c.filtersTo == 0);
        EXPECT_EQ (e.outputFilterActive(), c.filtersOnAfter);
    }
}

//==============================================================================================
// Quantiser

TEST (EarlyDigitalEngine, QuantiserTruncatesMagnitudesToTheWordLength)
{
    struct Case
    {
        float bits, compand, in, out;
    };
    const Case cases[] = {
        { 16.0f, 0.0f, 0.3f, std::floor (0.3f * 32768.0f) / 32768.0f },
        { 4.0f, 0.0f, 0.3f, 0.25f },      // eight levels: 0.3 x 8 = 2.4
        { 4.0f, 0.0f, -0.3f, -0.25f },    // sign-magnitude: towards zero on both sides
        { 4.0f, 0.0f, 0.1f, 0.0f },       // below one step
        { 8.0f, 0.0f, 0.005f, 0.0f },     // linear: below 1/128
        { 8.0f, 1.0f, 0.005f, (std::exp (std::floor (std::log (1.0f + 255.0f * 0.005f) / std::log (256.0f) * 128.0f) / 128.0f * std::log (256.0f)) - 1.0f) / 255.0f },
        { 16.0f, 0.0f, 1.5f, std::floor ((0.9f + 0.1f * std::tanh (6.0f)) * 32768.0f) / 32768.0f }, // headroom knee
    };
    for (const auto& c : cases)
    {
        EarlyDigitalQuantiser q;
        q.set (c.bits, c.compand);
        EXPECT_FLOAT_EQ (q (c.in), c.out) << c.bits << " bits, compand " << c.compand << ", " << c.in;
    }

    EarlyDigitalQuantiser q;
    q.set (16.0f, 0.0f);
    EXPECT_EQ (q.scale, 32768.0f);
    q.set (4.0f, 1.0f);
    EXPECT_EQ (q.scale, 8.0f);
    EXPECT_EQ (q.mu, 255.0f);
    EXPECT_GT (q (0.005f), 0.0f); // mu-law keeps quiet detail that 4 linear bits lose

    // Never larger than the input, at any setting: the loop cannot gain through it.
    for (const float bits : { 4.0f, 7.5f, 12.0f, 16.0f })
        for (const float compand : { 0.0f, 0.4f, 1.0f })
        {
            q.set (bits, compand);
            for (float x = -1.2f; x <= 1.2f; x += 0.00137f)
                ASSERT_LE (std::abs (q (x)), std::abs (x) * (1.0f + 1e-6f)) << bits << " bits, compand " << compand << ", " << x;
        }
}

//==============================================================================================
// Time changes

namespace
{
struct Walk
{
    std::vector<int> at;    // sample index of each change of the current delay
    std::vector<int> delay; // the delay after it
};

Walk walk (int timeMode, float fromMs, float toMs, int samples)
{
    EarlyDigitalSettings s = clean (fromMs);
    s.timeMode = timeMode;
    EarlyDigitalEngine e;
    e.prepare (sr, s);
    s.timeMs = toMs;
    e.configure (s);
    Walk w;
    int last = e.currentDelaySamples (0);
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < samples; ++i)
    {
        e.process (&l, &r, 1);
        if (e.currentDelaySamples (0) != last)
        {
            last = e.currentDelaySamples (0);
            w.at.push_back (i);
            w.delay.push_back (last);
        }
    }
    return w;
}
} // namespace

TEST (EarlyDigitalEngine, SteppedTimeWalksInJumpsAndCrossfadeMovesOnce)
{
    // Stepped, 100 -> 400 ms at 48 kHz: 50 jumps of 288 samples (6 ms), each blended over 192
    // samples (4 ms), one per 12 ms period. The hold (576 - 192 samples) counts down on the
    // samples after a blend and the next blend starts on the sample it reaches 0, so the jumps
    // land 575 samples apart.
    const Walk stepped = walk (1, 100.0f, 400.0f, 48000);
    ASSERT_EQ (stepped.delay.size(), 50u);
    EXPECT_EQ (stepped.at.front(), 191); // the first blend starts at once
    for (std::size_t k = 0; k < stepped.delay.size(); ++k)
    {
        EXPECT_EQ (stepped.delay[k], 4800 + 288 * static_cast<int> (k + 1)) << k;
        if (k > 0)
        {
            EXPECT_EQ (stepped.at[k] - stepped.at[k - 1], 575) << k;
        }
    }
    EXPECT_EQ (stepped.delay.back(), 19200);

    // Crossfade: one 30 ms equal-power fade straight to the target.
    const Walk fade = walk (0, 100.0f, 400.0f, 48000);
    ASSERT_EQ (fade.delay.size(), 1u);
    EXPECT_EQ (fade.at[0], 1439);
    EXPECT_EQ (fade.delay[0], 19200);

    // Downwards the steps are as large.
    const Walk down = walk (1, 400.0f, 388.0f, 4800);
    ASSERT_EQ (down.delay.size(), 2u);
    EXPECT_EQ (down.delay[0], 19200 - 288);
    EXPECT_EQ (down.delay[1], 19200 - 576);
}

TEST (EarlyDigitalEngine, ModulationOnlyLengthensTheDelayAndDepthZeroReadsWholeSamples)
{
    // Full rate, 16 bits, no filters: an impulse comes back exactly at the set time, bit for bit,
    // without modulation; at full depth (3 ms) it arrives between the set time and 3 ms later.
    EarlyDigitalSettings s = clean (20.0f);
    s.rateHz = 48000.0f;
    s.bits = 16.0f;
    s.filters = 1;
    EarlyDigitalEngine e;
    e.prepare (sr, s);
    Stereo io = impulse (4800, 0, 0.5f);
    run (e, io);
    EXPECT_EQ (io.l[960], 0.5f);
    EXPECT_EQ (io.r[960], 0.5f);
    EXPECT_EQ (peak (io.l, 961), 0.0f);

    s.modDepth = 1.0f;
    s.modRateHz = 10.0f;
    for (const std::size_t at : { 0u, 1000u, 2200u, 3700u })
    {
        EarlyDigitalEngine m;
        m.prepare (sr, s);
        Stereo imp = impulse (at + 4800, at, 0.5f);
        run (m, imp);
        for (const auto* ch : { &imp.l, &imp.r })
        {
            const auto arrival = peakIndex (*ch, at + 100);
            EXPECT_GE (arrival, at + 960 - 1);
            EXPECT_LE (arrival, at + 960 + 144 + 2);
        }
    }
}

//==============================================================================================
// The restructured loops compute exactly what the engine computed before them: the quantiser
// would turn any difference of a float step into one of a whole word step. The feedback and the
// converter filters' coefficients, ping-pong, width, lo-cut and modulation depth now glide where
// the reference stepped them (a change of hi-cut, filter mode or emulated rate, or of those
// controls), so the scenes switch only what both handle alike: the times (in Fixed Memory mode
// within the memory, so that the rate stays put) and the time mode. Settings held steady match
// bit for bit.

#include "reference/EarlyDigitalReference.h"
#include "reference/ReferenceRender.h"

TEST (EarlyDigitalEngine, MatchesTheReferenceEngineBitForBit)
{
    EarlyDigitalSettings heavy;
    heavy.ratio = 1.5f;
    heavy.feedback = 0.7f;
    heavy.pingPong = 0.5f;
    heavy.rateHz = 24000.0f;
    heavy.bits = 10.0f;
    heavy.compand = 0.7f;
    heavy.hiCutHz = 8000.0f;
    heavy.loCutHz = 90.0f;
    heavy.memory = 1;
    heavy.noise = 0.5f;
    heavy.modDepth = 0.6f;
    heavy.modRateHz = 2.0f;
    heavy.width = 1.3f;
    EarlyDigitalSettings heavyShorter = heavy;
    heavyShorter.timeMs = 850.0f; // the right side's 1275 ms still fit the memory at 24 kHz
    heavy.timeMs = 900.0f;

    EarlyDigitalSettings defaultsLonger, raw = heavy, stepped = heavy;
    defaultsLonger.timeMs = 500.0f;
    raw.filters = 1;
    raw.hiCutHz = 20000.0f;
    EarlyDigitalSettings rawShorter = raw;
    rawShorter.timeMs = 850.0f;
    stepped.timeMode = 1;
    stepped.modDepth = 0.0f;
    stepped.timeMs = 200.0f;
    EarlyDigitalSettings crossfadedLonger = heavyShorter;
    crossfadedLonger.modDepth = 0.0f;

    struct Case
    {
        const char* name;
        EarlyDigitalSettings a, b;
        double sampleRate;
    };
    for (const auto& c : { Case { "defaults", {}, defaultsLonger, 48000.0 },
                           Case { "heaviest", heavy, heavyShorter, 48000.0 },
                           Case { "heaviest at 44.1 kHz", heavy, heavyShorter, 44100.0 },
                           Case { "raw", raw, rawShorter, 44100.0 },
                           Case { "stepped", stepped, crossfadedLonger, 96000.0 } })
    {
        const auto now = renderSwitching<EarlyDigitalEngine> (c.a, c.b, c.sampleRate, 96000);
        const auto before = renderSwitching<hvn::early_digital_reference::EarlyDigitalEngine> (c.a, c.b, c.sampleRate, 96000);
        ASSERT_GT (rms (before.l), 1e-3) << c.name;
        EXPECT_TRUE (bitIdentical (now, before)) << c.name;
    }
}
