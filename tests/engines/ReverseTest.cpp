#include "EngineTestKit.h"
#include "engines/Reverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace engine_kit;
using hvn::ReverseEngine;
using hvn::ReverseSettings;

namespace
{

constexpr double kSr = 48000.0;

std::unique_ptr<ReverseEngine> make (const ReverseSettings& s, double sr = kSr)
{
    auto e = std::make_unique<ReverseEngine>();
    e->prepare (sr, s);
    return e;
}

ReverseSettings dry (float ms, float smooth = 0.0f)
{
    ReverseSettings s;
    s.timeMs = ms;
    s.smooth = smooth;
    s.feedback = 0.0f;
    return s;
}

TEST (ReverseEngine, SegmentAndFadeFollowTimeAndSmooth)
{
    struct Case
    {
        float ms, smooth;
        int segment, fade;
    };
    // At 48 kHz: 2 ms is 96 samples; smooth 1 fades over half the segment; times are held to
    // 50 ... 2000 ms.
    const Case cases[] = {
        { 500.0f, 0.0f, 24000, 96 },
        { 500.0f, 0.3f, 24000, 3696 },
        { 500.0f, 1.0f, 24000, 12000 },
        { 20.0f, 0.0f, 2400, 96 },
        { 3000.0f, 1.0f, 96000, 48000 },
    };
    for (const auto& c : cases)
    {
        auto e = make (dry (c.ms, c.smooth));
        EXPECT_EQ (e->segmentLengthSamples(), c.segment) << c.ms << " ms, smooth " << c.smooth;
        EXPECT_EQ (e->windowFadeSamples(), c.fade) << c.ms << " ms, smooth " << c.smooth;
    }
}

TEST (ReverseEngine, VoicesPlayTheRecordedAudioNewestFirstUnderTheirWindows)
{
    // Every output sample is the input recorded before the current voice's start, read
    // backwards, times the voice window; with at most two voices sounding at once.
    struct Case
    {
        float ms, smooth;
    };
    for (const Case c : { Case { 100.0f, 0.0f }, Case { 100.0f, 1.0f }, Case { 60.0f, 0.4f } })
    {
        auto e = make (dry (c.ms, c.smooth));
        const int S = e->segmentLengthSamples(), F = e->windowFadeSamples(), L = e->lookaheadSamples();
        const Stereo in = noise ((size_t) (8 * S), 0.5f, 21);
        Stereo out = in;
        int most = 0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            e->process (&out.l[i], &out.r[i], 1);
            most = std::max (most, e->runningVoices());
        }
        EXPECT_LE (most, 2) << c.smooth;

        // A voice started at jS plays, at jS + k, the recorder's sample from jS - k - 1, which
        // is the input from jS - k - 1 - L.
        auto expected = [&] (const std::vector<float>& x, int t) {
            double sum = 0.0;
            for (int j = t / S - 1; j <= t / S; ++j)
            {
                const int k = t - j * S;
                if (j < 0 || k < 0 || k >= S + F)
                    continue;
                const float window = k < F ? std::sin ((float) k * 1.5707963f / (float) F)
                                     : k < S ? 1.0f
                                             : std::cos ((float) (k - S) * 1.5707963f / (float) F);
                const int src = j * S - k - 1 - L;
                sum += src >= 0 ? window * x[(size_t) src] : 0.0f;
            }
            return sum;
        };
        double worst = 0.0;
        for (int t = 2 * S; t < (int) out.size(); ++t)
        {
            worst = std::max (worst, std::abs (out.l[(size_t) t] - expected (in.l, t)));
            worst = std::max (worst, std::abs (out.r[(size_t) t] - expected (in.r, t)));
        }
        EXPECT_LT (worst, 1e-5) << c.ms << " ms, smooth " << c.smooth;
    }
}

TEST (ReverseEngine, ArrivalOfAReversedImpulseDependsOnWhereItFallsInTheSegment)
{
    for (const int at : { 0, 3000, 11000 })
    {
        auto e = make (dry (250.0f));
        Stereo io = impulse (48000, (size_t) at);
        run (*e, io, 128);
        const int expected = at + ReverseEngine::reversedArrival (12000, 240, at % 12000);
        EXPECT_EQ ((int) peakIndex (io.l), expected) << "impulse at " << at;
        EXPECT_FLOAT_EQ (io.r[(size_t) expected], 1.0f) << "impulse at " << at;
    }
}

TEST (ReverseEngine, RepeatsStayReversedOrFlip)
{
    // A rising ramp of 40 ms. Its first repeat is reversed (falling); the second is falling again
    // when the repeats stay reversed and rising again when they flip.
    struct Case
    {
        float mode;
        bool secondRises;
    };
    for (const Case c : { Case { 0.0f, false }, Case { 1.0f, true } })
    {
        ReverseSettings s = dry (200.0f);
        s.feedback = 0.5f;
        s.feedbackMode = c.mode;
        auto e = make (s);
        const int S = e->segmentLengthSamples(), L = e->lookaheadSamples();
        Stereo io (48000 * 3);
        const int start = 100, len = 1920;
        for (int i = 0; i < len; ++i)
            io.l[(size_t) (start + i)] = io.r[(size_t) (start + i)] = 0.2f + 0.6f * (float) i / (float) len;
        run (*e, io, 256);

        // A repeat is where |out| exceeds 0.05 inside [from, to); it rises when its last
        // quarter is louder than its first. Returns the repeat's last sample in `end`.
        auto rises = [&] (int from, int to, int& end) {
            int first = -1, last = -1;
            for (int i = from; i < to; ++i)
                if (std::abs (io.l[(size_t) i]) > 0.05f)
                    last = i, first = first < 0 ? i : first;
            end = last;
            const int q = (last - first) / 4;
            EXPECT_GT (q, len / 5) << "no repeat in " << from << " ... " << to;
            return rms (io.l, (size_t) (last - q), (size_t) last) > rms (io.l, (size_t) first, (size_t) (first + q));
        };
        int end = 0;
        EXPECT_FALSE (rises (S, 2 * S, end)) << "first repeat, mode " << c.mode;
        // The second: one segment later through the echo line, or reversed once more by the
        // recorder and played by the next voice.
        EXPECT_EQ (rises (end + 100, end + S + 1000, end), c.secondRises) << "second repeat, mode " << c.mode;
        (void) L;
    }
}

TEST (ReverseEngine, SwitchingToForwardGlidesThenPlaysOnlyThePlainDelay)
{
    ReverseSettings s = dry (300.0f);
    auto e = make (s);
    ReverseSettings f = s;
    f.direction = 0.0f;
    auto forward = make (f);

    const Stereo in = noise (48000 * 2, 0.5f, 5);
    Stereo a = in, b = in;
    run (*e, a, 256, 0, 30000);
    run (*forward, b, 256, 0, 30000);
    e->configure (f);
    run (*e, a, 1, 30000, 30480); // 10 ms into the glide: both directions are heard
    EXPECT_GT (e->directionMixValue(), 0.1f);
    EXPECT_LT (e->directionMixValue(), 0.9f);
    run (*e, a, 256, 30480);
    run (*forward, b, 256, 30000);
    EXPECT_EQ (e->directionMixValue(), 0.0f);

    // Without feedback the forward output depends only on the recorder, which both engines
    // filled alike: once the glide has settled the outputs agree bit for bit.
    const size_t settled = 30000 + 48000 / 2;
    EXPECT_TRUE (std::equal (a.l.begin() + (long) settled, a.l.end(), b.l.begin() + (long) settled));
    EXPECT_TRUE (std::equal (a.r.begin() + (long) settled, a.r.end(), b.r.begin() + (long) settled));

    // Forward is the plain delay of the set time.
    auto fwd = make (f);
    Stereo imp = impulse (48000, 100);
    run (*fwd, imp);
    EXPECT_EQ (peakIndex (imp.l), 100u + 14400u);
    EXPECT_FLOAT_EQ (imp.r[100 + 14400], 1.0f);
}

TEST (ReverseEngine, ForwardAt110PercentKeepsCirculatingBoundedByTheClipper)
{
    ReverseSettings s = dry (100.0f);
    s.direction = 0.0f;
    s.feedback = 1.1f;
    auto e = make (s);
    Stereo io = noise (4800, 0.9f, 2);
    io.l.resize (48000 * 10);
    io.r.resize (48000 * 10);
    run (*e, io);
    EXPECT_LT (std::max (peak (io.l), peak (io.r)), 2.0f);
    EXPECT_GT (rms (io.l, io.size() - 48000), 0.3); // still circulating after ten seconds
}

// Counts the swells the detector starts over a signal.
int swellsOver (const std::vector<float>& x, float swellMs)
{
    ReverseSettings s = dry (500.0f);
    s.swellMs = swellMs;
    ReverseEngine e;
    e.prepare (kSr, s);
    int swells = 0;
    bool armed = true;
    for (float v : x)
    {
        float l = v, r = v;
        e.process (&l, &r, 1);
        if (armed && ! e.swellArmed())
            ++swells;
        armed = e.swellArmed();
    }
    return swells;
}

TEST (ReverseEngine, SwellRestartsOnEveryDrumHitButNotOnASustainedNote)
{
    const int n = 48000 * 2;
    // Four hits of 2 ms rise and 60 ms decay on 220 Hz and noise, half a second apart.
    std::vector<float> drums ((size_t) n, 0.0f);
    std::uint32_t st = 9;
    for (int hit = 0; hit < 4; ++hit)
        for (int i = 0; i < 12000; ++i)
        {
            st = st * 1664525u + 1013904223u;
            const float nz = (float) (st >> 8) * 5.9604645e-8f * 2.0f - 1.0f;
            const float env = std::min (1.0f, i / 96.0f) * std::exp (-i / 2880.0f);
            drums[(size_t) (hit * 12000 + i + 2000)] = 0.8f * env * (0.5f * nz + 0.5f * std::sin (6.2831855f * 220.0f * i / 48000.0f));
        }
    // A held note: a 110 Hz tone with vibrato and a little tremolo, faded in over 80 ms. Its
    // start from silence is an attack; the two seconds it is held must not add any.
    std::vector<float> note ((size_t) n, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        const float t = (float) i / 48000.0f;
        const float amp = 0.5f * std::min (1.0f, t / 0.08f) * (1.0f + 0.15f * std::sin (6.2831855f * 5.0f * t));
        note[(size_t) i] = amp * std::sin (6.2831855f * 110.0f * t + 0.8f * std::sin (6.2831855f * 5.5f * t));
    }
    // A note that never starts: the same tone at full level from the first sample, after a
    // reset has armed the detector against silence. One attack, at sample 0.
    std::vector<float> held ((size_t) n);
    for (int i = 0; i < n; ++i)
        held[(size_t) i] = 0.5f * std::sin (6.2831855f * 110.0f * i / 48000.0f);

    struct Case
    {
        const char* what;
        const std::vector<float>* signal;
        int swells;
    };
    for (const Case c : { Case { "drum hits", &drums, 4 }, Case { "held note", &note, 1 }, Case { "steady tone", &held, 1 } })
        EXPECT_EQ (swellsOver (*c.signal, 200.0f), c.swells) << c.what;
}

TEST (ReverseEngine, SwellGainRisesAlongASmoothstepFromSilenceAfterAnAttack)
{
    ReverseSettings s = dry (500.0f);
    s.swellMs = 200.0f;
    auto e = make (s);
    std::vector<float> gains;
    for (int i = 0; i < 24000; ++i)
    {
        float l = i >= 1000 ? 0.5f : 0.0f, r = l; // a step: one attack at sample 1000
        e->process (&l, &r, 1);
        gains.push_back (e->swellGainValue());
    }
    EXPECT_EQ (gains[999], 1.0f);
    // The attack is seen within a millisecond; the gain then falls fast (0.6 ms) but not in one
    // step, and follows the smoothstep up from 0 over the next 200 ms (9600 samples).
    const auto low = std::min_element (gains.begin() + 1000, gains.begin() + 2000) - gains.begin();
    EXPECT_LT (gains[(size_t) low], 0.01f);
    EXPECT_GT (gains[1001], 0.5f);
    const int onset = (int) (std::find_if (gains.begin() + 1000, gains.end(), [] (float g) { return g < 1.0f; }) - gains.begin());
    EXPECT_LT (onset - 1000, 48);
    for (const double u : { 0.25, 0.5, 0.75 })
    {
        const size_t at = (size_t) onset + (size_t) (u * 9600.0);
        EXPECT_NEAR (gains[at], (3.0 - 2.0 * u) * u * u, 0.01) << u;
    }
    EXPECT_EQ (gains[(size_t) onset + 9700], 1.0f);
}

} // namespace

TEST (ReverseEngine, ResetLandsTheToneWidthAndFeedbackGlides)
{
    // The processor resets the engine it switches to: a glide under way when that happens must
    // not run on into the new sound, which then matches a freshly prepared engine's bit for bit.
    // Forward at 50 ms, so that the first repeat after the reset comes while a glide would
    // still be under way.
    ReverseSettings from;
    from.direction = 0.0f;
    from.timeMs = 50.0f;
    ReverseSettings to = from;
    to.loCutHz = 300.0f;
    to.hiCutHz = 3000.0f;
    to.width = 1.6f;
    to.feedback = 0.8f;
    auto e = make (from);
    Stereo warm = noise (9600, 0.5f, 3);
    run (*e, warm);
    e->configure (to);
    Stereo part = noise (100, 0.5f, 4);
    run (*e, part);
    e->reset();

    auto fresh = make (to);
    Stereo a = noise (48000, 0.5f, 5), b = a;
    run (*e, a);
    run (*fresh, b);
    EXPECT_TRUE (bitIdentical (a, b));
}
