#include "EngineTestKit.h"
#include "engines/MultiTap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace engine_kit;
using hvn::MultiTapEngine;
using hvn::MultiTapSettings;

namespace
{
constexpr double kSr = 48000.0;

std::unique_ptr<MultiTapEngine> make (const MultiTapSettings& s)
{
    auto e = std::make_unique<MultiTapEngine>();
    e->prepare (kSr, s);
    return e;
}

/** Taps 1 ... count on, centred at full level, no feedback, the rest off. */
MultiTapSettings taps (int count)
{
    MultiTapSettings s;
    for (size_t n = 0; n < 8; ++n)
    {
        s.tapOn[n] = (int) n < count ? 1.0f : 0.0f;
        s.tapLevel[n] = 1.0f;
        s.tapPan[n] = 0.0f;
    }
    s.feedback = 0.0f;
    return s;
}

/** Sample positions where |x| exceeds `threshold`, one per cluster. */
std::vector<double> arrivalsMs (const std::vector<float>& x, float threshold)
{
    std::vector<double> at;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) > threshold && (at.empty() || (double) i - at.back() * kSr * 0.001 > 48.0))
            at.push_back ((double) i / kSr * 1000.0);
    return at;
}

/** The last time |x| is at or above 60 dB below its peak, in seconds. */
double lastAudibleSeconds (const std::vector<float>& x)
{
    const float floor = 1e-3f * peak (x);
    for (std::size_t i = x.size(); i-- > 0;)
        if (std::abs (x[i]) >= floor)
            return (double) i / kSr;
    return 0.0;
}
} // namespace

TEST (MultiTapLayout, PatternCurveSwingAndFeedbackTap)
{
    struct Case
    {
        const char* what;
        int on;
        float first, last, curve, swing;
        std::vector<float> times; // of the taps that are on
    };
    const Case cases[] = {
        { "one tap sits at first", 1, 150, 900, 0, 0, { 150 } },
        { "even", 4, 100, 400, 0, 0, { 100, 200, 300, 400 } },
        // The second moves half its gap to the third, the last half its gap from the third.
        { "even, full swing", 4, 100, 400, 0, 1, { 100, 250, 300, 450 } },
        { "curve +100 %", 4, 100, 800, 1, 0, { 100, 200, 400, 800 } },
        { "curve -100 %, a bouncing ball", 4, 100, 800, -1, 0, { 100, 500, 700, 800 } },
        { "half swing, three taps", 3, 100, 300, 0, 0.5f, { 100, 225, 300 } },
        { "clamped to 1 ... 4000", 2, 0.5f, 5000, 0, 0, { 1, 4000 } },
    };
    for (const auto& c : cases)
    {
        MultiTapSettings s = taps (c.on);
        s.pattern = 1.0f;
        s.patternFirstMs = c.first;
        s.patternLastMs = c.last;
        s.patternCurve = c.curve;
        s.swing = c.swing;
        const auto l = hvn::multiTapLayout (s);
        ASSERT_EQ (l.count, c.on) << c.what;
        for (int i = 0; i < c.on; ++i)
            EXPECT_NEAR (l.timeMs[(size_t) l.onList[(size_t) i]], c.times[(size_t) i], 1e-3) << c.what << ", tap " << i;
        EXPECT_EQ (l.feedbackTap, l.onList[(size_t) std::distance (c.times.begin(), std::max_element (c.times.begin(), c.times.end()))])
            << c.what << ": the longest tap feeds back";
    }

    // Without the pattern the taps keep their own (clamped) times; the feedback tap is the chosen
    // one even when it is off, the latest of those on (the first of equal ones), or none.
    MultiTapSettings s = taps (3);
    s.tapTimeMs = { 0.5f, 700, 700, 5000, 10, 10, 10, 10 };
    auto l = hvn::multiTapLayout (s);
    EXPECT_EQ (l.timeMs[0], 1.0f);
    EXPECT_EQ (l.timeMs[3], 4000.0f);
    EXPECT_EQ (l.feedbackTap, 1);
    s.feedbackTap = 6.0f;
    EXPECT_EQ (hvn::multiTapLayout (s).feedbackTap, 6);
    s = taps (0);
    EXPECT_EQ (hvn::multiTapLayout (s).feedbackTap, -1);
}

TEST (MultiTapEngine, ImpulseReturnsAtTheLaidOutTaps)
{
    // The engine places its taps with the layout: pattern 100 ... 400 ms with full swing.
    MultiTapSettings s = taps (4);
    s.tapTimeMs = { 1000, 1100, 1200, 1300, 1, 1, 1, 1 }; // overridden by the pattern
    s.pattern = 1.0f;
    s.patternFirstMs = 100.0f;
    s.patternLastMs = 400.0f;
    s.swing = 1.0f;
    auto e = make (s);
    Stereo io = impulse ((std::size_t) (0.6 * kSr));
    run (*e, io);
    const std::vector<double> expected { 100, 250, 300, 450 };
    for (const auto* ch : { &io.l, &io.r })
    {
        const auto at = arrivalsMs (*ch, 0.5f);
        ASSERT_EQ (at.size(), expected.size());
        for (size_t i = 0; i < at.size(); ++i)
            EXPECT_NEAR (at[i], expected[i], 0.01);
    }
}

TEST (MultiTapEngine, FeedbackComesFromTheChosenTapEvenWhenItIsOff)
{
    struct Case
    {
        const char* what;
        float feedbackTap;
        std::vector<double> arrivals;
    };
    const Case cases[] = {
        // Tap 1 on at 100 ms, tap 2 off at 300 ms.
        { "tap 2 (off) feeds back", 1.0f, { 100, 400, 700 } },
        { "the longest tap on feeds back", -1.0f, { 100, 200, 300, 400, 500, 600, 700 } },
    };
    for (const auto& c : cases)
    {
        MultiTapSettings s = taps (1);
        s.tapTimeMs[0] = 100.0f;
        s.tapTimeMs[1] = 300.0f;
        s.feedback = 0.8f;
        s.feedbackTap = c.feedbackTap;
        auto e = make (s);
        Stereo io = impulse ((std::size_t) (0.75 * kSr));
        run (*e, io);
        const auto at = arrivalsMs (io.l, 0.05f);
        ASSERT_EQ (at.size(), c.arrivals.size()) << c.what;
        for (size_t i = 0; i < at.size(); ++i)
            EXPECT_NEAR (at[i], c.arrivals[i], 0.01) << c.what;
    }

    // No tap on and "Longest": nothing sounds and nothing feeds back.
    MultiTapSettings s = taps (0);
    s.feedback = 1.0f;
    auto e = make (s);
    Stereo io = noise (48000, 0.5f, 2);
    run (*e, io);
    EXPECT_EQ (peak (io.l), 0.0f);
    EXPECT_EQ (peak (io.r), 0.0f);
}

TEST (MultiTapEngine, DualRoutings)
{
    // A at 100 ms, B at 250 ms, an impulse in. Parallel: each repeats the input. Series: B takes
    // A's output instead of the input, once (B's feedback 0). Cross: each one's feedback comes
    // from the other, so the next repeats sit at A + B.
    struct Case
    {
        float routing, feedbackA, feedbackB;
        std::vector<double> arrivals;
    };
    const Case cases[] = {
        { 0, 0, 0, { 100, 250 } },
        { 1, 0, 0, { 100, 350 } },
        { 2, 0.5f, 0.5f, { 100, 250, 350, 450, 600, 700 } },
    };
    for (const auto& c : cases)
    {
        MultiTapSettings s;
        s.mode = 1.0f;
        s.timeAMs = 100.0f;
        s.timeBMs = 250.0f;
        s.panA = s.panB = 0.0f;
        s.feedbackA = c.feedbackA;
        s.feedbackB = c.feedbackB;
        s.routing = c.routing;
        auto e = make (s);
        Stereo io = impulse ((std::size_t) (0.8 * kSr));
        run (*e, io);
        const auto at = arrivalsMs (io.l, 0.1f);
        ASSERT_EQ (at.size(), c.arrivals.size()) << "routing " << c.routing;
        for (size_t i = 0; i < at.size(); ++i)
            EXPECT_NEAR (at[i], c.arrivals[i], 0.01) << "routing " << c.routing;
    }
}

TEST (MultiTapEngine, ModeChangeCrossfadesIntoASectionThatAlreadyCarriesSignal)
{
    // Both ways, with a sustained input: the section faded in has been fed the dry input all
    // along, so no 10 ms stretch after the change falls silent; and the change glides (over the
    // first millisecond the output has moved only a few percent away from the old mode's).
    for (const float to : { 1.0f, 0.0f })
    {
        MultiTapSettings s; // four taps, A and B at their defaults
        s.mode = 1.0f - to;
        auto e = make (s);
        auto unchanged = make (s);
        Stereo io = noise ((std::size_t) (2.0 * kSr), 0.5f, 4);
        Stereo old = io;
        const auto at = (std::size_t) (1.2 * kSr);
        run (*e, io, 64, 0, at);
        s.mode = to;
        e->configure (s);
        run (*e, io, 64, at);
        run (*unchanged, old, 64);

        const double before = rms (io.l, at - 4800, at);
        const auto tenMs = (std::size_t) (0.01 * kSr);
        for (std::size_t k = 0; k < 10; ++k)
            EXPECT_GT (rms (io.l, at + k * tenMs, at + (k + 1) * tenMs), 0.5 * before) << "to mode " << to << ", window " << k;

        // The glide lands: a section faded out stops running (it would otherwise go on under the
        // other one, a rounding step short of silent).
        EXPECT_EQ (e->modeMixValue(), to) << "to mode " << to;

        std::vector<float> moved (48);
        for (std::size_t i = 0; i < moved.size(); ++i)
            moved[i] = io.l[at + i] - old.l[at + i];
        EXPECT_LT (rms (moved), 0.1 * before) << "to mode " << to;
    }
}

TEST (MultiTapEngine, TailCoversTheLaidOutTapsAndTheDualRouting)
{
    // The reported tail is never shorter than the output takes to fall 60 dB below its peak, with
    // the times where the layout and the routing put the repeats.
    struct Case
    {
        const char* what;
        MultiTapSettings s;
    };
    auto pattern = [] {
        MultiTapSettings s = taps (4);
        s.tapTimeMs = { 100, 200, 300, 400, 1, 1, 1, 1 };
        s.pattern = 1.0f;
        s.patternFirstMs = 500.0f;
        s.patternLastMs = 4000.0f; // the last tap sounds at 4000 ms, whatever its own time says
        s.feedback = 0.3f;
        return s;
    };
    auto swung = [] {
        MultiTapSettings s = taps (2);
        s.tapTimeMs = { 300, 1200, 1, 1, 1, 1, 1, 1 };
        s.swing = 1.0f; // the second tap moves to 1650 ms
        s.feedbackTap = 0.0f;
        s.feedback = 0.5f;
        return s;
    };
    auto dual = [] (float routing) {
        MultiTapSettings s;
        s.mode = 1.0f;
        s.timeAMs = 300.0f;
        s.timeBMs = 700.0f;
        s.feedbackA = 0.6f;
        s.feedbackB = 0.5f;
        s.routing = routing;
        return s;
    };
    const Case cases[] = {
        { "pattern to 4000 ms", pattern() }, { "swung", swung() },  { "parallel", dual (0) },
        { "series", dual (1) },              { "cross", dual (2) },
    };
    for (const auto& c : cases)
    {
        const double tail = MultiTapEngine::tailSeconds (c.s);
        auto e = make (c.s);
        Stereo io = impulse ((std::size_t) (kSr * (tail + 2.0)));
        run (*e, io, 512);
        const double heard = std::max (lastAudibleSeconds (io.l), lastAudibleSeconds (io.r));
        EXPECT_GE (tail, heard) << c.what;
        EXPECT_LT (tail, 2.5 * heard) << c.what << ": honest, not just long";
    }
    EXPECT_NEAR (MultiTapEngine::tailSeconds (pattern()), hvn::loopTailSeconds (4000.0, 0.3), 1e-9);
}

TEST (MultiTapEngine, GlidesEndingMidBlockDoNotDependOnBlockSizes)
{
    // Blocks whose taps have all settled take a shorter path than blocks with a glide or a fade
    // running; the two must compute the same samples, wherever a glide happens to end.
    MultiTapSettings s;
    s.tapOn = { 1, 1, 1, 1, 1, 0, 1, 0 };
    s.tapLoCutHz[2] = 200.0f;
    s.tapHiCutHz[3] = 5000.0f;
    s.feedback = 0.5f;
    MultiTapSettings changed = s;
    changed.tapPan = { 0.3f, -0.2f, 1.0f, -1.0f, 0.0f, 0.5f, 0.1f, 0.0f };
    changed.tapLevel[1] = 0.0f;
    changed.tapTimeMs[4] = 333.0f;
    changed.feedbackTap = 1.0f;

    const Stereo in = noise (72000, 0.5f, 8);
    auto render = [&] (int block) {
        auto e = make (s);
        Stereo io = in;
        run (*e, io, block, 0, 12000);
        e->configure (changed);
        run (*e, io, block, 12000);
        return io;
    };
    const Stereo reference = render (1);
    EXPECT_TRUE (bitIdentical (reference, render (512)));
    EXPECT_TRUE (bitIdentical (reference, render (37)));
}
