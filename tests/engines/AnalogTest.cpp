#include "EngineTestKit.h"
#include "engines/Analog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using hvn::AnalogEngine;
using hvn::AnalogSettings;
using namespace engine_kit;

namespace
{
constexpr double sr = 48000.0;

// One repeat, nothing sounding by itself.
AnalogSettings clean (float timeMs, int voicing = 0)
{
    AnalogSettings s;
    s.voicing = voicing;
    s.timeMs = timeMs;
    s.feedback = 0.0f;
    s.noise = 0.0f;
    s.modDepth = 0.0f;
    return s;
}
} // namespace

static_assert (hvn::DelayEngine<AnalogEngine>);

//==============================================================================================
// The clock

TEST (AnalogEngine, ClockFiltersNoiseAndWhineFollowStagesAndDelay)
{
    struct Case
    {
        const char* what;
        int voicing;
        float bandwidth, timeMs, noise;
        float stages, delayMs, clockHz, cutoffHz;
        bool whine;
    };
    const Case cases[] = {
        { "bandwidth 0 at 600 ms", 0, 0.0f, 600.0f, 0.3f, 4096.0f, 600.0f, 3413.3f, 1024.0f, true },
        { "Compact stops at 600 ms", 0, 0.0f, 1000.0f, 0.3f, 4096.0f, 600.0f, 3413.3f, 1024.0f, true },
        { "Rack reaches 1000 ms", 1, 0.0f, 1000.0f, 0.3f, 4096.0f, 1000.0f, 2048.0f, 614.4f, true },
        { "bandwidth 1 at 100 ms: Compact ceiling", 0, 1.0f, 100.0f, 0.3f, 16384.0f, 100.0f, 81920.0f, 9000.0f, false },
        { "bandwidth 1 at 100 ms: Rack ceiling", 1, 1.0f, 100.0f, 0.3f, 16384.0f, 100.0f, 81920.0f, 14000.0f, false },
        { "clock at 17 kHz and up: no whine", 0, 0.5f, 240.0f, 0.3f, 8192.0f, 240.0f, 17066.7f, 5120.0f, false },
        { "clock below 10 kHz: full whine", 0, 0.5f, 500.0f, 0.3f, 8192.0f, 500.0f, 8192.0f, 2457.6f, true },
        { "noise 0: no whine", 0, 0.0f, 600.0f, 0.0f, 4096.0f, 600.0f, 3413.3f, 1024.0f, false },
        { "shortest delay, fewest stages: cutoff floor", 0, 0.0f, 20.0f, 0.3f, 4096.0f, 20.0f, 102400.0f, 9000.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AnalogSettings s = clean (c.timeMs, c.voicing);
        s.bandwidth = c.bandwidth;
        s.noise = c.noise;
        AnalogEngine e;
        e.prepare (sr, s);
        const auto k = e.clockState (0);
        EXPECT_FLOAT_EQ (e.stages(), c.stages);
        EXPECT_NEAR (e.targetDelaySamples (0), c.delayMs * 48.0f, 0.01f);
        EXPECT_NEAR (k.clockHz, c.clockHz, 0.1f);
        EXPECT_NEAR (k.cutoffHz, c.cutoffHz, 0.1f);

        const float u = std::sqrt (c.stages / 8192.0f) * c.delayMs * 0.001f * 3.3333333f;
        EXPECT_NEAR (k.noiseLevel, c.noise * 0.012f * u, 1e-6f);
        EXPECT_NEAR (k.clockNoiseLevel, c.noise * 0.001f * u, 1e-7f);
        if (c.whine)
            EXPECT_NEAR (k.clockToneLevel, k.noiseLevel * std::min (1.0f, (17000.0f - c.clockHz) / 7000.0f), 1e-6f);
        else
            EXPECT_EQ (k.clockToneLevel, 0.0f);
    }
}

//==============================================================================================
// Glide

TEST (AnalogEngine, GlideLandsOnTheTargetAndNeverMovesFasterThanTheSlewLimit)
{
    // In float the two smoothing stages stall short of a long target for good (7 samples short at
    // 600 ms, 94 at 1000 ms), which puts tempo-synced repeats off the grid.
    struct Case
    {
        const char* what;
        int voicing;
        float fromMs, toMs, glideMs, seconds;
    };
    const Case cases[] = {
        { "Compact 100 -> 600 ms at glide 150", 0, 100.0f, 600.0f, 150.0f, 4.0f },
        { "Rack 100 -> 1000 ms at glide 1000", 1, 100.0f, 1000.0f, 1000.0f, 14.0f },
        { "Rack 1000 -> 20 ms at glide 10", 1, 1000.0f, 20.0f, 10.0f, 3.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AnalogSettings s = clean (c.fromMs, c.voicing);
        s.glideMs = c.glideMs;
        AnalogEngine e;
        e.prepare (sr, s);
        s.timeMs = c.toMs;
        e.configure (s);

        double last = e.currentDelaySamples (0), fastest = 0.0;
        std::vector<float> l (64), r (64);
        const int blocks = static_cast<int> (c.seconds * sr / 64.0);
        for (int b = 0; b < blocks; ++b)
            for (int i = 0; i < 64; ++i)
            {
                e.process (l.data() + i, r.data() + i, 1);
                const double d = e.currentDelaySamples (0);
                fastest = std::max (fastest, std::abs (d - last));
                last = d;
            }
        EXPECT_LE (fastest, AnalogEngine::slewLimit + 1e-9);
        EXPECT_GT (fastest, 0.3); // the slew limit does bind on a change this large
        EXPECT_NEAR (e.targetDelaySamples (0), c.toMs * 48.0f, 0.01f);
        EXPECT_NEAR (e.currentDelaySamples (0), e.targetDelaySamples (0), 1e-3);
        EXPECT_NEAR (e.currentDelaySamples (1), e.targetDelaySamples (1), 1e-3);
    }
}

TEST (AnalogEngine, RepeatLandsOnTheGridAfterAGlide)
{
    // The audible consequence of the glide's landing: after 100 -> 600 ms the impulse returns
    // 600 ms later to the sample (the filters' group delay aside, identical before and after).
    AnalogSettings s = clean (600.0f);
    AnalogEngine direct;
    direct.prepare (sr, s);
    Stereo ref = impulse (40000);
    run (direct, ref);

    AnalogEngine glided;
    glided.prepare (sr, clean (100.0f));
    glided.configure (s);
    Stereo warm (static_cast<std::size_t> (4.0 * sr));
    run (glided, warm);
    Stereo io = impulse (40000);
    run (glided, io);
    EXPECT_EQ (peakIndex (io.l, 100), peakIndex (ref.l, 100));
    EXPECT_NEAR (peak (io.l, 100), peak (ref.l, 100), 0.02f * peak (ref.l, 100));
}

//==============================================================================================
// Compander

namespace
{
// Level of a steady 500 Hz tone through the engine at feedback 0, after it settled.
double toneLevel (float compander, float amplitude, int voicing)
{
    AnalogSettings s = clean (50.0f, voicing);
    s.compander = compander;
    AnalogEngine e;
    e.prepare (sr, s);
    Stereo io = sine (static_cast<std::size_t> (sr), 500.0, sr, amplitude);
    run (e, io);
    return rms (io.l, 24000);
}
} // namespace

TEST (AnalogEngine, CompanderIsTransparentOnASteadyTone)
{
    // The expander reads the compressor's envelope at the same delay as the audio, so its gain is
    // the inverse of the one the audio was recorded with: a wrong exponent or an envelope read at
    // another delay changes the level.
    for (const int voicing : { 0, 1 })
        for (const float amplitude : { 0.05f, 0.3f })
        {
            const double off = toneLevel (0.0f, amplitude, voicing);
            ASSERT_GT (off, 0.5 * amplitude / std::sqrt (2.0));
            for (const float c : { 0.35f, 0.7f, 1.0f })
                EXPECT_NEAR (toDb (toneLevel (c, amplitude, voicing) / off), 0.0, 0.1)
                    << "voicing " << voicing << ", amplitude " << amplitude << ", compander " << c;
        }
}

TEST (AnalogEngine, CompanderComesBackInWithoutALevelJump)
{
    // With the compander out, the line holds audio at unity gain; the expander must not replay it
    // through an envelope frozen when the compander went out.
    for (const float c : { 1.0f, 0.5f })
    {
        SCOPED_TRACE (c);
        AnalogSettings s = clean (200.0f);
        s.compander = c;
        AnalogEngine e;
        e.prepare (sr, s);
        Stereo io = sine (static_cast<std::size_t> (2.0 * sr), 500.0, sr, 0.2f);
        const std::size_t third = io.size() / 3;
        run (e, io, 64, 0, third);
        s.compander = 0.0f;
        e.configure (s);
        run (e, io, 64, third, 2 * third);
        s.compander = c;
        e.configure (s);
        run (e, io, 64, 2 * third);

        const double steady = rms (io.l, third - 4800, third);
        // Every 10 ms window of the delay period after the switch, and the one after that.
        for (std::size_t w = 2 * third; w + 480 <= io.size(); w += 480)
            EXPECT_NEAR (toDb (rms (io.l, w, w + 480) / steady), 0.0, 0.5) << "window at " << w;
    }
}

TEST (AnalogEngine, GlidesStepPerSampleWhateverTheBlocks)
{
    // Feedback, tone and compander glide per sample; the compander's partial loop must compute
    // exactly what the full and the bypassed loops compute where it lands on them, whichever
    // block it lands in.
    struct Case
    {
        const char* what;
        float feedback, tone, compander; // after the change; before: 0.45, 0.75, 1
    };
    const Case cases[] = {
        { "feedback 45 -> 80 %", 0.8f, 0.75f, 1.0f }, { "tone 75 -> 30 %", 0.45f, 0.3f, 1.0f },
        { "tone 75 % -> open", 0.45f, 1.0f, 1.0f },   { "compander 100 -> 0 %", 0.45f, 0.75f, 0.0f },
        { "compander 100 -> 50 %", 0.45f, 0.75f, 0.5f },
    };
    const Stereo in = noise (40000, 0.3f, 3);
    for (const auto& c : cases)
        for (const bool back : { false, true }) // and from the setting back to the defaults
        {
            SCOPED_TRACE (std::string (c.what) + (back ? ", back" : ""));
            AnalogSettings a = clean (100.0f), b = a;
            a.feedback = 0.45f;
            b.feedback = c.feedback;
            b.tone = c.tone;
            b.compander = c.compander;
            if (back)
                std::swap (a, b);
            const Stereo whole = renderChange<AnalogEngine> (a, b, in, 9000, { 512 });
            EXPECT_TRUE (bitIdentical (whole, renderChange<AnalogEngine> (a, b, in, 9000, { 1 })));
            EXPECT_TRUE (bitIdentical (whole, renderChange<AnalogEngine> (a, b, in, 9000, { 37, 300, 64, 5 })));
        }
}

TEST (AnalogEngine, ControlsGlideThereAndBackWhateverTheBlocksAndLand)
{
    // Drive, width, ping-pong, lo-cut, modulation depth and the stage count glide per sample (the
    // stage count at the clock update, the clock filters ramping between updates). Each change
    // goes there and back: a modulation that lands at 0 and comes back must resume from the same
    // LFO phase whichever block it landed in, and a lo-cut switched out and in again starts over.
    struct Case
    {
        const char* what;
        std::function<void (AnalogSettings&)> change;
        float modDepth = 0.0f; // before the change
    };
    const Case cases[] = {
        { "drive 50 -> 90 %", [] (AnalogSettings& s) { s.drive = 0.9f; } },
        { "width 100 -> 160 %", [] (AnalogSettings& s) { s.width = 1.6f; } },
        { "ping-pong 0 -> 100 %", [] (AnalogSettings& s) { s.pingPong = 1.0f; } },
        { "lo-cut 40 -> 300 Hz", [] (AnalogSettings& s) { s.loCutHz = 300.0f; } },
        { "lo-cut 40 Hz -> out", [] (AnalogSettings& s) { s.loCutHz = 20.0f; } },
        { "bandwidth 50 -> 90 %", [] (AnalogSettings& s) { s.bandwidth = 0.9f; } },
        { "mod depth 0 -> 50 %", [] (AnalogSettings& s) { s.modDepth = 0.5f; } },
        { "mod depth 50 -> 0 %", [] (AnalogSettings& s) { s.modDepth = 0.0f; }, 0.5f },
    };
    const Stereo in = noise (80000, 0.3f, 5);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AnalogSettings a = clean (100.0f);
        a.feedback = 0.45f;
        a.noise = 0.3f;
        a.modDepth = c.modDepth;
        AnalogSettings b = a;
        c.change (b);
        const auto r = checkThereAndBack<AnalogEngine> (a, b, in, 9000, 20000);
        EXPECT_TRUE (r.glidingAfterChange);
        EXPECT_TRUE (r.landed);
        EXPECT_TRUE (r.sameInBlocksOf1);
        EXPECT_TRUE (r.sameInMixedBlocks);
    }
}

//==============================================================================================
// Routing and feedback

TEST (AnalogEngine, PingPongAtFullFeedsOnlyTheLeftLine)
{
    AnalogSettings s = clean (100.0f);
    s.pingPong = 1.0f;
    s.feedback = 0.5f;
    s.loCutHz = 20.0f;
    s.tone = 1.0f;
    AnalogEngine e;
    e.prepare (sr, s);
    Stereo io = impulse (20000, 0, 0.5f);
    run (e, io);

    const std::size_t t = 4800;
    EXPECT_NEAR ((double) peakIndex (io.l, 100, t + t / 2), (double) t, 10.0);
    EXPECT_LT (peak (io.r, 0, t + t / 2), 1e-6f * peak (io.l, 0, t + t / 2)) << "right line got input";
    EXPECT_NEAR ((double) peakIndex (io.r, t + t / 2), (double) (2 * t), 20.0);
    EXPECT_LT (peak (io.l, t + t / 2, 2 * t + t / 2), 1e-3f * peak (io.l)) << "left repeated itself";
    EXPECT_NEAR ((double) peakIndex (io.l, 2 * t + t / 2), (double) (3 * t), 30.0);
}

TEST (AnalogEngine, RunawayFeedbackSaturatesInsteadOfGrowing)
{
    // At 110 % the loop's knee holds the feedback term below 0.8 and the record knee holds the
    // line below 1 (Compact), so the repeats settle into a bounded oscillation.
    for (const int voicing : { 0, 1 })
    {
        AnalogSettings s = clean (60.0f, voicing);
        s.feedback = 1.1f;
        s.drive = 1.0f;
        AnalogEngine e;
        e.prepare (sr, s);
        Stereo io = noise (static_cast<std::size_t> (4.0 * sr), 0.8f, 3);
        for (std::size_t i = 24000; i < io.size(); ++i)
            io.l[i] = io.r[i] = 0.0f;
        run (e, io);
        const float late = peak (io.l, io.size() - 24000);
        EXPECT_GT (late, 0.05f) << "self-oscillation dies away";
        EXPECT_LT (late, 2.0f);
        EXPECT_TRUE (allFinite (io));
    }
}

//==============================================================================================
// The restructured loops compute what the engine computed before them: the compander's powers
// by exp2 and log2 polynomials differ by float steps, far below anything audible. The feedback,
// tone and compander now glide where the reference stepped them, so the scenes switch only the
// times (the delay glides of both are alike); settings held steady match.

#include "reference/AnalogReference.h"
#include "reference/ReferenceRender.h"

TEST (AnalogEngine, MatchesTheReferenceEngineWithinMinus100Db)
{
    AnalogSettings heavy;
    heavy.voicing = 1;
    heavy.ratio = 0.75f;
    heavy.feedback = 0.8f;
    heavy.pingPong = 0.5f;
    heavy.bandwidth = 0.3f;
    heavy.tone = 0.6f;
    heavy.loCutHz = 120.0f;
    heavy.compander = 0.6f;
    heavy.drive = 0.8f;
    heavy.noise = 0.6f;
    heavy.modDepth = 0.5f;
    heavy.modRateHz = 1.5f;
    heavy.glideMs = 200.0f;
    heavy.width = 1.4f;
    AnalogSettings heavyLonger = heavy;
    heavyLonger.timeMs = 800.0f;
    heavy.timeMs = 600.0f;

    AnalogSettings companderOff = heavy, defaultsLonger;
    companderOff.compander = 0.0f;
    companderOff.voicing = 0;
    AnalogSettings companderOffLonger = companderOff;
    companderOffLonger.timeMs = 500.0f;
    defaultsLonger.timeMs = 450.0f;
    AnalogSettings hot = heavy;
    hot.feedback = 1.1f;
    hot.drive = 1.0f;
    AnalogSettings hotLonger = hot;
    hotLonger.timeMs = 800.0f;

    struct Case
    {
        const char* name;
        AnalogSettings a, b;
        double sampleRate;
    };
    for (const auto& c : { Case { "defaults", {}, defaultsLonger, 48000.0 },
                           Case { "heaviest", heavy, heavyLonger, 48000.0 },
                           Case { "compander out", companderOff, companderOffLonger, 44100.0 },
                           Case { "partial compander at 44.1 kHz", heavy, heavyLonger, 44100.0 },
                           Case { "runaway feedback", hot, hotLonger, 96000.0 } })
    {
        const auto now = renderSwitching<AnalogEngine> (c.a, c.b, c.sampleRate, 96000);
        const auto before = renderSwitching<hvn::analog_reference::AnalogEngine> (c.a, c.b, c.sampleRate, 96000);
        ASSERT_GT (rms (before.l), 1e-3) << c.name;
        EXPECT_LT (differenceDb (now, before), -100.0) << c.name;
    }
}
