#include "EngineTestKit.h"
#include "engines/Filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>

using namespace engine_kit;
using hvn::FilterEngine;
using hvn::FilterSettings;

namespace
{

constexpr double kSr = 48000.0;
constexpr double kPi = 3.141592653589793;

std::unique_ptr<FilterEngine> make (const FilterSettings& s, double sr = kSr)
{
    auto e = std::make_unique<FilterEngine>();
    e->prepare (sr, s);
    return e;
}

// One repeat, nothing moving.
FilterSettings single (float cutoff, float resonance, float mode)
{
    FilterSettings s;
    s.timeMs = 10.0f;
    s.feedback = 0.0f;
    s.cutoffHz = cutoff;
    s.resonance = resonance;
    s.mode = mode;
    return s;
}

TEST (FilterEngine, ModeMorphsFromLowpassThroughBandpassToHighpass)
{
    // Steady-state gain of the first repeat for a sine, against the analogue prototype at the
    // prewarped frequency, with the mode weights and the input lowered by sqrt k.
    struct Case
    {
        float mode, resonance;
    };
    for (const Case c : { Case { 0.0f, 0.0f }, Case { 0.5f, 0.0f }, Case { 1.0f, 0.5f }, Case { 1.5f, 0.5f },
                          Case { 2.0f, 0.0f }, Case { 0.0f, 0.5f } })
        for (const double f : { 250.0, 1000.0, 4000.0 })
        {
            auto e = make (single (1000.0f, c.resonance, c.mode));
            Stereo io = sine (24000, f, kSr, 0.2f);
            run (*e, io);

            const double k = FilterEngine::damping (c.resonance);
            const double w = std::tan (kPi * f / kSr) / std::tan (kPi * 1000.0 / kSr);
            const std::complex<double> s (0.0, w);
            const double b = c.mode;
            const double lp = b <= 1 ? 1 - b : 0, bp = b <= 1 ? b : 2 - b, hp = b <= 1 ? 0 : b - 1;
            const double expected = std::abs ((lp + bp * s + hp * s * s) / (s * s + k * s + 1.0)) * std::min (std::sqrt (k), 1.0);
            const double measured = rms (io.l, 12000) / (0.2 / std::sqrt (2.0));
            EXPECT_NEAR (measured, expected, 0.01 * expected + 1e-3) << "mode " << c.mode << ", resonance " << c.resonance << ", " << f << " Hz";
        }
}

TEST (FilterEngine, DriveBlendsTowardsTheSaturator)
{
    // A held level of 0.5 through the open lowpass (unity at DC): drive 1 replaces x by
    // tanh (4x) / 4; in between the two are mixed.
    struct Case
    {
        float drive;
        double expected;
    };
    for (const Case c : { Case { 0.0f, 0.5 }, Case { 0.5f, 0.5 + (std::tanh (1.25) / 2.5 - 0.5) * 0.5 }, Case { 1.0f, std::tanh (2.0) / 4.0 } })
    {
        FilterSettings s = single (15000.0f, 0.0f, 0.0f);
        s.drive = c.drive;
        auto e = make (s);
        Stereo io (9600);
        std::fill (io.l.begin(), io.l.end(), 0.5f);
        std::fill (io.r.begin(), io.r.end(), 0.5f);
        run (*e, io);
        EXPECT_NEAR (io.l.back(), c.expected, 1e-5) << "drive " << c.drive;
    }
}

TEST (FilterEngine, ModulatedCutoffIsHeldBelowTheRateLimit)
{
    struct Case
    {
        double sr;
        float limit;
    };
    for (const Case c : { Case { 44100.0, 18000.0f }, Case { 32000.0, 14400.0f }, Case { 192000.0, 18000.0f } })
    {
        FilterSettings s = single (15000.0f, 0.5f, 0.0f);
        s.lfoDepth = 1.0f; // +- 3 octaves
        s.lfoRateHz = 20.0f;
        auto e = make (s, c.sr);
        EXPECT_EQ (e->maxCutoffHz(), c.limit);
        float highest = 0.0f, lowest = 1e9f;
        Stereo io = noise ((size_t) (c.sr * 0.2), 0.1f);
        for (size_t i = 0; i < io.size(); ++i)
        {
            e->process (&io.l[i], &io.r[i], 1);
            highest = std::max (highest, e->cutoffHzNow());
            lowest = std::min (lowest, e->cutoffHzNow());
        }
        EXPECT_EQ (highest, c.limit) << c.sr;
        EXPECT_LT (lowest, 15000.0f / 6.0f) << c.sr; // nearly three octaves down (smoothed)
        EXPECT_TRUE (allFinite (io));
    }
}

TEST (FilterEngine, StereoLfoOffsetsTheRightChannel)
{
    // After the 3 ms smoothing at a slow rate, half a cycle behind is the negated value (sine
    // and triangle); the random shape mixes in the right generator, none of it at stereo 0.
    struct Case
    {
        float shape, stereo;
        const char* expect;
    };
    for (const Case c : { Case { 0, 1, "opposite" }, Case { 1, 1, "opposite" }, Case { 2, 1, "different" },
                          Case { 0, 0, "equal" }, Case { 2, 0, "equal" } })
    {
        FilterSettings s = single (1000.0f, 0.5f, 0.0f);
        s.lfoDepth = 0.5f;
        s.lfoRateHz = 0.5f;
        s.lfoShape = c.shape;
        s.lfoStereo = c.stereo;
        auto e = make (s);
        double sumAbs = 0.0, sumDiff = 0.0, sumSum = 0.0;
        for (int i = 0; i < 96000; ++i)
        {
            float l = 0.0f, r = 0.0f;
            e->process (&l, &r, 1);
            const float ml = e->modulationLeft(), mr = e->modulationRight();
            sumAbs += std::abs (ml);
            sumDiff += std::abs (ml - mr);
            sumSum += std::abs (ml + mr);
        }
        const std::string what = std::string (c.expect) + ", shape " + std::to_string ((int) c.shape);
        if (std::string (c.expect) == "opposite")
            EXPECT_LT (sumSum, 0.01 * sumAbs) << what;
        else if (std::string (c.expect) == "equal")
            EXPECT_EQ (sumDiff, 0.0) << what;
        else
            EXPECT_GT (sumDiff, 0.2 * sumAbs) << what;
    }
}

TEST (FilterEngine, EnvelopeMovesTheCutoffByItsAmountAboveMinus48dB)
{
    struct Case
    {
        float level, amount;
        double octaves;
    };
    // 0 dBFS gives the whole amount (four octaves at 100 %), -24 dBFS half, -48 dBFS nothing.
    for (const Case c : { Case { 1.0f, -1.0f, -4.0 }, Case { 1.0f, 0.5f, 2.0 }, Case { 0.0630957f, -1.0f, -2.0 },
                          Case { 0.00398107f, 1.0f, 0.0 } })
    {
        FilterSettings s = single (2000.0f, 0.2f, 0.0f);
        s.envAmount = c.amount;
        s.envAttackMs = 1.0f;
        auto e = make (s);
        Stereo io (24000);
        for (size_t i = 0; i < io.size(); ++i)
            io.l[i] = io.r[i] = (i / 24) % 2 ? c.level : -c.level; // a 1 kHz square: |x| is constant
        run (*e, io);
        EXPECT_NEAR (std::log2 (e->cutoffHzNow() / 2000.0), c.octaves, 0.01) << c.level << ", " << c.amount;
    }
}

TEST (FilterEngine, WithoutSourcesTheModulationComesToRestAtExactlyZero)
{
    FilterSettings s = single (1000.0f, 0.5f, 0.0f);
    s.lfoDepth = 0.7f;
    s.lfoRateHz = 7.0f;
    s.envAmount = 0.6f;
    auto e = make (s);
    Stereo io = noise (12000, 0.5f);
    run (*e, io);
    ASSERT_NE (e->modulationLeft(), 0.0f);

    s.lfoDepth = 0.0f;
    s.envAmount = 0.0f;
    e->configure (s);
    Stereo rest = noise (4800, 0.5f); // 100 ms: the 3 ms smoothing is within 1e-6 after 50 ms
    run (*e, rest);
    EXPECT_EQ (e->modulationLeft(), 0.0f);
    EXPECT_EQ (e->modulationRight(), 0.0f);
    EXPECT_FLOAT_EQ (e->cutoffHzNow(), 1000.0f);
}

TEST (FilterEngine, FullPingPongSendsTheMonoSumLeftAndAlternatesSides)
{
    FilterSettings s = single (15000.0f, 0.0f, 0.0f);
    s.timeMs = 100.0f;
    s.feedback = 0.8f;
    s.pingPong = 1.0f;
    auto e = make (s);
    Stereo io (48000);
    io.r[0] = 1.0f; // right only: half of it enters the left line, none the right
    run (*e, io);
    // The open lowpass at Q 0.5 spreads each repeat over a few samples but keeps its sum (unity
    // at DC, no overshoot): half the impulse, times 0.8 per repeat, on alternating sides.
    auto sum = [] (const std::vector<float>& x, size_t at) {
        double t = 0.0;
        for (size_t i = at - 50; i < at + 100; ++i)
            t += x[i];
        return t;
    };
    for (int repeat = 1; repeat <= 4; ++repeat)
    {
        const size_t at = (size_t) repeat * 4800;
        const auto& here = repeat % 2 ? io.l : io.r;
        const auto& there = repeat % 2 ? io.r : io.l;
        EXPECT_NEAR (sum (here, at), 0.5 * std::pow (0.8, repeat - 1), 1e-3) << repeat;
        EXPECT_LT (peak (there, at - 50, at + 100), 1e-6f) << repeat;
    }
}

TEST (FilterEngine, FullResonanceAndDriveAt110PercentStayBoundedAndThenDieAway)
{
    FilterSettings s = single (700.0f, 1.0f, 0.6f);
    s.timeMs = 120.0f;
    s.feedback = 1.1f;
    s.drive = 1.0f;
    auto e = make (s);
    EXPECT_NEAR (e->dampingNow(), 0.05f, 1e-6f);
    Stereo io = noise (48000 * 8, 0.9f, 4);
    std::fill (io.l.begin() + 4800, io.l.end(), 0.0f);
    std::fill (io.r.begin() + 4800, io.r.end(), 0.0f);
    run (*e, io);
    EXPECT_TRUE (allFinite (io));
    EXPECT_LT (std::max (peak (io.l), peak (io.r)), 2.0f); // the unit clipper on the output
    EXPECT_GT (rms (io.l, io.size() - 48000), 0.05);        // the loop sustains itself

    s.feedback = 0.2f; // loop gain 0.2 x 4.5: below 1
    e->configure (s);
    ASSERT_LT (FilterEngine::tailSeconds (s), hvn::kMaxTailSeconds);
    // 60 dB down within the reported tail, exact zero (no stuck subnormal) within a minute.
    Stereo rest ((size_t) (kSr * hvn::kMaxTailSeconds));
    run (*e, rest);
    const auto tailEnd = (size_t) (kSr * FilterEngine::tailSeconds (s));
    EXPECT_LT (std::max (peak (rest.l, tailEnd), peak (rest.r, tailEnd)), 2e-3f);
    EXPECT_EQ (peak (rest.l, rest.size() - 48000), 0.0f);
    EXPECT_EQ (peak (rest.r, rest.size() - 48000), 0.0f);
}

TEST (FilterEngine, TailCountsTheResonantPeak)
{
    struct Case
    {
        float feedback, resonance, mode;
        bool endless;
    };
    // Default resonance peaks at 1.80 (lowpass) after the input scaling: 55 % is 0.99 around the
    // loop. Without resonance the lowpass peaks at 1, so 99 % still decays.
    for (const Case c : { Case { 0.55f, 0.5f, 0.0f, false }, Case { 0.56f, 0.5f, 0.0f, true }, Case { 0.99f, 0.0f, 0.0f, false },
                          Case { 0.3f, 1.0f, 1.0f, true }, Case { 0.2f, 1.0f, 1.0f, false } })
    {
        FilterSettings s = single (1000.0f, c.resonance, c.mode);
        s.feedback = c.feedback;
        EXPECT_EQ (FilterEngine::tailSeconds (s) >= hvn::kMaxTailSeconds, c.endless)
            << c.feedback << ", " << c.resonance << ", " << FilterEngine::tailSeconds (s);
    }
    EXPECT_NEAR (FilterEngine::peakGain (FilterEngine::damping (0.5f), 0.0), 1.8009 * 1.003, 1e-3);
    EXPECT_NEAR (FilterEngine::peakGain (FilterEngine::damping (1.0f), 1.0), std::sqrt (20.0) * 1.003, 1e-3);
}

} // namespace

TEST (FilterEngine, ResetLandsTheDrivePingPongAndWidthGlides)
{
    // The processor resets the engine it switches to: a glide under way when that happens must
    // not run on into the new sound, which then matches a freshly prepared engine's bit for bit.
    FilterSettings from, to;
    to.drive = 0.8f;
    to.pingPong = 1.0f;
    to.width = 1.6f;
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
