// Settings changes made at block boundaries must not leave an audible tick: a low stereo tone
// through each engine (wet only), a change at a block boundary, and the worst high-frequency
// burst after it (ClickMeter.h) below -90 dBFS, at blocks of 512 and of 64.

#include "support/ClickMeter.h"
#include "EngineTestKit.h"
#include "engines/Digital.h"
#include "engines/Filter.h"
#include "engines/Reverse.h"
#include "engines/Tape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
// At this rate the meter's 2 ms window is 96 samples, so even a block of 64 is shorter than one
// window.
constexpr double kSr = 48000.0;
constexpr double kAudibleDb = -90.0;

// 110 Hz left, 147 Hz right, -12 dBFS peak, faded in over 100 ms so that its onset (and the
// onset's repeats) leave no burst of their own.
engine_kit::Stereo lowTone (std::size_t n)
{
    engine_kit::Stereo s (n);
    const float amp = 0.25119f;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / kSr;
        // A raised cosine: 0 at the start, 0.5 at 50 ms, 1 at 100 ms, with zero slope at both
        // ends, so it joins the steady part without a corner.
        const double fade = t < 0.1 ? 0.5 - 0.5 * std::cos (3.141592653589793 * t / 0.1) : 1.0;
        s.l[i] = static_cast<float> (amp * fade * std::sin (6.283185307179586 * 110.0 * t));
        // The two channels differ in frequency so that width and ping-pong changes have a
        // left-right difference to act on.
        s.r[i] = static_cast<float> (amp * fade * std::sin (6.283185307179586 * 147.0 * t));
    }
    return s;
}

// A change: set (s, 0) is the state before, set (s, 1) after. A step jumps at the change; a
// sweep moves t in per-block steps over sweepSeconds.
template <class Settings>
struct ClickCase
{
    const char* what;
    // Called on freshly defaulted settings each time, so it must write every field that departs
    // from the defaults, for any t from 0 to 1; nothing carries over from the previous call.
    std::function<void (Settings&, double)> set;
    double sweepSeconds = 0.0;
};

// Renders one case through a new engine and returns its worst burst in dBFS. The state at t = 0
// goes in through prepare, later ones through configure between blocks, and only windows starting
// at or after the change are measured.
template <class Engine>
double worstBurst (const ClickCase<typename Engine::Settings>& c, int block)
{
    // Integer division rounds 1.5 s down to a whole number of blocks, so a block starts exactly at
    // the change: 72000 becomes 140 x 512 = 71680, or stays 1125 x 64 = 72000.
    const std::size_t change = static_cast<std::size_t> (1.5 * kSr) / static_cast<std::size_t> (block) * static_cast<std::size_t> (block);
    const std::size_t n = change + static_cast<std::size_t> (2.5 * kSr);
    auto io = lowTone (n);

    typename Engine::Settings s {};
    c.set (s, 0.0);
    Engine e;
    e.prepare (kSr, s);
    // A 1 s sweep takes 93 steps at blocks of 512 and 750 at 64; 0 marks a step change.
    const std::size_t sweepBlocks = static_cast<std::size_t> (c.sweepSeconds * kSr) / static_cast<std::size_t> (block);
    for (std::size_t start = 0, k = 0; start < n; start += static_cast<std::size_t> (block))
    {
        if (start >= change)
        {
            // k is incremented before use, so a sweep's first changed block is already at 1/93
            // rather than 0, and from the 93rd on t holds at 1. A step gets 1 at once.
            const double t = sweepBlocks == 0 ? 1.0 : std::min (1.0, static_cast<double> (++k) / static_cast<double> (sweepBlocks));
            typename Engine::Settings next {};
            c.set (next, t);
            e.configure (next);
        }
        // Rendering is in place, so io holds the engine's output afterwards. At blocks of 512 the
        // last one has only 192 samples.
        e.process (io.l.data() + start, io.r.data() + start, static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (block), n - start)));
    }
    // The highpass still runs from sample 0, so its own start-up is long over when the measured
    // part begins.
    return click_meter::worstBurstDb (io.l, io.r, kSr, change);
}

// Engine can't be deduced from the nested Settings type, so callers must name it explicitly.
// Levels are printed for passing cases too, and EXPECT lets the remaining cases run after a
// failure.
template <class Engine>
void expectNoClicks (const std::vector<ClickCase<typename Engine::Settings>>& cases)
{
    for (const auto& c : cases)
        for (int block : { 512, 64 })
        {
            const double db = worstBurst<Engine> (c, block);
            std::printf ("[ clicks ] %-8s %-44s block %3d: %7.1f dBFS\n", Engine::kName, c.what, block, db);
            EXPECT_LT (db, kAudibleDb) << c.what << ", block " << block;
        }
}

float fl (double x)
{
    return static_cast<float> (x);
}

// With t = 1 the sweeps down to 0 land on exactly 0, as in 0.8 + (0 - 0.8) x 1.
double lerp (double a, double b, double t)
{
    return a + (b - a) * t;
}
} // namespace

// The steady case reconfigures with unchanged defaults and gives the level the others compare
// with. Fields set without t, such as ratio, hold on both sides of the change. The feedback sweep
// moves about 0.0059 per block of 512.
TEST (Clicks, DigitalChangesLeaveNoTick)
{
    using S = hvn::DigitalSettings;
    expectNoClicks<hvn::DigitalEngine> ({
        { "steady (no change)", [] (S&, double) {} },
        { "width 100 -> 0 %, ratio 1.5", [] (S& s, double t) { s.ratio = 1.5f; s.width = fl (lerp (1.0, 0.0, t)); } },
        { "width 100 -> 180 %", [] (S& s, double t) { s.width = fl (lerp (1.0, 1.8, t)); } },
        { "freeze on (feedback pinned to 1)", [] (S& s, double t) { s.feedback = t < 1.0 ? 0.35f : 1.0f; } },
        { "feedback 35 -> 90 %", [] (S& s, double t) { s.feedback = fl (lerp (0.35, 0.9, t)); } },
        { "hi-cut Open -> 6 kHz", [] (S& s, double t) { s.hiCutHz = t < 1.0 ? 20000.0f : 6000.0f; } },
        { "hi-cut 6 kHz -> Open", [] (S& s, double t) { s.hiCutHz = t < 1.0 ? 6000.0f : 20000.0f; } },
        { "lo-cut off -> 300 Hz", [] (S& s, double t) { s.loCutHz = t < 1.0 ? 20.0f : 300.0f; } },
        { "lo-cut 300 Hz -> off", [] (S& s, double t) { s.loCutHz = t < 1.0 ? 300.0f : 20.0f; } },
        { "ping-pong 0 -> 100 %", [] (S& s, double t) { s.pingPong = fl (lerp (0.0, 1.0, t)); } },
        { "feedback sweep 35 -> 90 % over 1 s", [] (S& s, double t) { s.feedback = fl (lerp (0.35, 0.9, t)); }, 1.0 },
        { "width sweep 100 -> 0 % over 1 s", [] (S& s, double t) { s.ratio = 1.5f; s.width = fl (lerp (1.0, 0.0, t)); }, 1.0 },
    });
}

// Freezing switches feedback and the frozen flag in the same configure call, so the engine gets
// both at one block boundary.
TEST (Clicks, TapeChangesLeaveNoTick)
{
    using S = hvn::TapeSettings;
    expectNoClicks<hvn::TapeEngine> ({
        { "steady (no change)", [] (S&, double) {} },
        { "width 100 -> 0 %", [] (S& s, double t) { s.width = fl (lerp (1.0, 0.0, t)); } },
        { "treble 0 -> -6 dB", [] (S& s, double t) { s.trebleDb = t < 1.0 ? 0.0f : -6.0f; } },
        { "treble -6 -> 0 dB", [] (S& s, double t) { s.trebleDb = t < 1.0 ? -6.0f : 0.0f; } },
        { "bass 0 -> +6 dB", [] (S& s, double t) { s.bassDb = t < 1.0 ? 0.0f : 6.0f; } },
        { "freeze on (feedback 1, frozen)", [] (S& s, double t) { s.feedback = t < 1.0 ? 0.4f : 1.0f; s.frozen = t < 1.0 ? 0 : 1; } },
    });
}

// Cuts are tried in both directions, since switching a filter in and switching it out are
// different transitions; 8 -> 1 kHz moves between two values short of the off setting.
TEST (Clicks, ReverseChangesLeaveNoTick)
{
    using S = hvn::ReverseSettings;
    expectNoClicks<hvn::ReverseEngine> ({
        { "steady (no change)", [] (S&, double) {} },
        { "hi-cut off -> 3 kHz", [] (S& s, double t) { s.hiCutHz = t < 1.0 ? 20000.0f : 3000.0f; } },
        { "hi-cut 3 kHz -> off", [] (S& s, double t) { s.hiCutHz = t < 1.0 ? 3000.0f : 20000.0f; } },
        { "hi-cut 8 -> 1 kHz", [] (S& s, double t) { s.hiCutHz = t < 1.0 ? 8000.0f : 1000.0f; } },
        { "lo-cut off -> 300 Hz", [] (S& s, double t) { s.loCutHz = t < 1.0 ? 20.0f : 300.0f; } },
        { "lo-cut 300 Hz -> off", [] (S& s, double t) { s.loCutHz = t < 1.0 ? 300.0f : 20.0f; } },
        { "width 100 -> 160 %", [] (S& s, double t) { s.width = fl (lerp (1.0, 1.6, t)); } },
        { "width 100 -> 0 %", [] (S& s, double t) { s.width = fl (lerp (1.0, 0.0, t)); } },
        // Forward, the repeats run through the echo line: its feedback gain is heard directly.
        { "feedback 30 -> 80 %, forward", [] (S& s, double t) { s.direction = 0.0f; s.feedback = fl (lerp (0.3, 0.8, t)); } },
    });
}

// Mode is set regardless of t, so the drive cases run in one mode throughout and only drive
// changes.
TEST (Clicks, FilterChangesLeaveNoTick)
{
    using S = hvn::FilterSettings;
    expectNoClicks<hvn::FilterEngine> ({
        { "steady (no change)", [] (S&, double) {} },
        { "width 100 -> 160 %", [] (S& s, double t) { s.width = fl (lerp (1.0, 1.6, t)); } },
        { "ping-pong 0 -> 100 %", [] (S& s, double t) { s.pingPong = fl (lerp (0.0, 1.0, t)); } },
        { "ping-pong 100 -> 0 %, ratio 1.5", [] (S& s, double t) { s.ratio = 1.5f; s.pingPong = fl (lerp (1.0, 0.0, t)); } },
        // The highpass passes the saturator's harmonics; the lowpass would hide a step in them.
        { "drive 0 -> 80 %, highpass", [] (S& s, double t) { s.mode = 2.0f; s.drive = fl (lerp (0.0, 0.8, t)); } },
        { "drive 80 -> 0 %, highpass", [] (S& s, double t) { s.mode = 2.0f; s.drive = fl (lerp (0.8, 0.0, t)); } },
    });
}
