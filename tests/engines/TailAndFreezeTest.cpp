// Loops over time: the reported tail is never shorter than the measured one, and a frozen tape
// loop keeps its level instead of rising into a drone.

#include "EngineTestKit.h"
#include "engines/Digital.h"
#include "engines/Tape.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr double kSr = 48000.0;

// Half a second of noise, then silence; the output must have fallen 60 dB below its peak (after
// the input stopped) by the reported tail, and stay there. Loops reported as sustaining are
// rendered for their first 20 s only to check they are still sounding.
template <class Engine>
void expectTailHolds (const char* what, const typename Engine::Settings& s)
{
    SCOPED_TRACE (what);
    const double reported = Engine::tailSeconds (s);
    const bool sustaining = reported >= hvn::kMaxTailSeconds;
    const std::size_t stop = static_cast<std::size_t> (0.5 * kSr);
    const std::size_t n = stop + static_cast<std::size_t> ((sustaining ? 20.0 : reported + 3.0) * kSr);

    Engine e;
    e.prepare (kSr, s);
    auto io = engine_kit::noise (n, 0.5f, 9);
    for (std::size_t i = stop; i < n; ++i)
        io.l[i] = io.r[i] = 0.0f;
    engine_kit::run (e, io, 512);

    float peak = 0.0f;
    std::size_t last = stop;
    for (std::size_t i = stop; i < n; ++i)
        peak = std::max ({ peak, std::abs (io.l[i]), std::abs (io.r[i]) });
    for (std::size_t i = stop; i < n; ++i)
        if (std::max (std::abs (io.l[i]), std::abs (io.r[i])) > 0.001f * peak)
            last = i;
    const double measured = static_cast<double> (last - stop) / kSr;
    std::printf ("[ tail ] %-8s %-36s reported %6.2f s, measured %s%6.2f s\n", Engine::kName, what, reported,
                 sustaining ? ">=" : "  ", measured);
    ASSERT_GT (peak, 0.0f);
    if (sustaining)
        EXPECT_GT (last + static_cast<std::size_t> (kSr), n) << "reported as sustaining but died out";
    else
        EXPECT_LE (measured, reported);
}
} // namespace

TEST (Tails, DigitalReportsAtLeastTheMeasuredTail)
{
    struct Case
    {
        const char* what;
        float feedback, pingPong, ratio, loCut, hiCut;
    };
    const Case cases[] = {
        { "feedback 0", 0.0f, 0.0f, 1.0f, 20.0f, 20000.0f },
        { "feedback 50 %", 0.5f, 0.0f, 1.0f, 20.0f, 20000.0f },
        { "feedback 80 %", 0.8f, 0.0f, 1.0f, 20.0f, 20000.0f },
        { "feedback 70 %, ping-pong, ratio 0.3", 0.7f, 1.0f, 0.3f, 20.0f, 20000.0f },
        { "feedback 70 %, half ping-pong, cuts", 0.7f, 0.5f, 2.5f, 200.0f, 3000.0f },
        { "feedback 100 %", 1.0f, 0.0f, 1.0f, 20.0f, 20000.0f },
        { "feedback 110 %", 1.1f, 0.0f, 1.0f, 20.0f, 20000.0f },
    };
    for (const auto& c : cases)
    {
        hvn::DigitalSettings s;
        s.feedback = c.feedback;
        s.pingPong = c.pingPong;
        s.ratio = c.ratio;
        s.loCutHz = c.loCut;
        s.hiCutHz = c.hiCut;
        expectTailHolds<hvn::DigitalEngine> (c.what, s);
    }
}

TEST (Tails, TapeReportsAtLeastTheMeasuredTail)
{
    struct Case
    {
        const char* what;
        float feedback;
        int heads;
        float bass, treble, timeMs;
    };
    const Case cases[] = {
        { "feedback 0, 1+2+4", 0.0f, 12, 0.0f, 0.0f, 300.0f },
        { "feedback 50 %", 0.5f, 0, 0.0f, 0.0f, 300.0f },
        { "feedback 70 %", 0.7f, 0, 0.0f, 0.0f, 300.0f },
        { "feedback 80 %", 0.8f, 0, 0.0f, 0.0f, 300.0f },
        { "feedback 85 % (bump above unity)", 0.85f, 0, 0.0f, 0.0f, 300.0f },
        { "feedback 110 %", 1.1f, 0, 0.0f, 0.0f, 300.0f },
        { "feedback 50 %, 2+3", 0.5f, 5, 0.0f, 0.0f, 300.0f },
        { "feedback 70 %, 1+4", 0.7f, 9, 0.0f, 0.0f, 300.0f },
        { "feedback 70 %, 1+2+3+4", 0.7f, 14, 0.0f, 0.0f, 300.0f },
        { "feedback 90 %, 1+2+3+4", 0.9f, 14, 0.0f, 0.0f, 300.0f },
        { "feedback 50 %, bass +12 dB", 0.5f, 0, 12.0f, 0.0f, 300.0f },
        { "feedback 50 %, treble +12 dB", 0.5f, 0, 0.0f, 12.0f, 300.0f },
        { "feedback 40 %, 20 ms", 0.4f, 0, 0.0f, 0.0f, 20.0f },
    };
    for (const auto& c : cases)
    {
        hvn::TapeSettings s;
        s.feedback = c.feedback;
        s.heads = c.heads;
        s.bassDb = c.bass;
        s.trebleDb = c.treble;
        s.timeMs = c.timeMs;
        expectTailHolds<hvn::TapeEngine> (c.what, s);
    }
}

TEST (TapeFreeze, AFrozenLoopKeepsItsLevelForEveryHeadCombination)
{
    // Noise, and a drum-like hit (a falling 80 Hz tone with a noisy attack), recorded at the
    // default settings and frozen as the input stops (feedback pinned to 1 and the frozen flag,
    // as the reader sets them). Over 30 s the level over one loop never rises more than 1.5 dB
    // above the first frozen loop; what it loses is the filters' doing (the tape lowpass goes on
    // darkening it, several heads only add up in phase at the loop's harmonics).
    const std::size_t recordLength = static_cast<std::size_t> (kSr);
    const auto noise = engine_kit::noise (recordLength, 0.3f, 3);
    engine_kit::Stereo hit (recordLength);
    for (std::size_t i = 0; i < recordLength / 4; ++i)
    {
        const double t = static_cast<double> (i) / kSr;
        const double v = 0.6 * std::exp (-25.0 * t) * std::sin (6.283185307179586 * 80.0 * t * (1.0 + std::exp (-40.0 * t)))
                         + 0.2 * std::exp (-60.0 * t) * noise.l[i];
        hit.l[i] = hit.r[i] = static_cast<float> (v);
    }

    for (const engine_kit::Stereo* source : { &noise, static_cast<const engine_kit::Stereo*> (&hit) })
        for (int heads = 0; heads < hvn::TapeEngine::numHeadCombinations; ++heads)
        {
            const std::string what = std::string (source == &noise ? "noise" : "hit") + ", heads " + std::to_string (heads);
            SCOPED_TRACE (what);
            hvn::TapeSettings s;
            s.heads = heads;
            hvn::TapeEngine e;
            e.prepare (kSr, s);

            const std::size_t n = recordLength + static_cast<std::size_t> (30.0 * kSr);
            engine_kit::Stereo io (n);
            std::copy (source->l.begin(), source->l.end(), io.l.begin());
            std::copy (source->r.begin(), source->r.end(), io.r.begin());
            engine_kit::run (e, io, 512, 0, recordLength);
            s.feedback = 1.0f;
            s.frozen = 1;
            e.configure (s);
            EXPECT_TRUE (e.frozenLoop());
            engine_kit::run (e, io, 512, recordLength, n);

            const std::size_t loop = static_cast<std::size_t> (0.3 * kSr) * static_cast<std::size_t> (std::bit_width (static_cast<unsigned> (hvn::TapeEngine::headMask (heads))));
            const auto level = [&] (std::size_t from) {
                double sum = 0.0;
                for (std::size_t i = from; i < from + loop; ++i)
                    sum += static_cast<double> (io.l[i]) * io.l[i] + static_cast<double> (io.r[i]) * io.r[i];
                return 10.0 * std::log10 (sum / static_cast<double> (2 * loop) + 1e-30);
            };
            const double atFreeze = level (recordLength);
            double highest = -1e9, last = 0.0;
            for (std::size_t from = recordLength; from + loop <= n; from += loop / 4)
            {
                last = level (from) - atFreeze;
                highest = std::max (highest, last);
            }
            std::printf ("[ freeze ] %-16s at freeze %6.1f dB, highest %+5.2f dB, after 30 s %+6.2f dB\n", what.c_str(),
                         atFreeze, highest, last);
            EXPECT_LT (highest, 1.5);
            EXPECT_GT (last, -40.0); // still sounding
        }
}
