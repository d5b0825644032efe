#include "EngineTestKit.h"
#include "engines/Pitch.h"
#include "engines/dsp/Biquad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace engine_kit;
using hvn::PitchEngine;
using hvn::PitchSettings;

namespace
{
constexpr double kSr = 48000.0;

std::unique_ptr<PitchEngine> make (const PitchSettings& s, double sr = kSr)
{
    auto e = std::make_unique<PitchEngine>();
    e->prepare (sr, s);
    return e;
}

PitchSettings shifting (float semis, float windowMs = 60.0f)
{
    PitchSettings s;
    s.semis = semis;
    s.windowMs = windowMs;
    s.feedback = 0.0f;
    return s;
}

/** A Hann-windowed sine burst of `ms` starting at sample `at`, on both channels. */
Stereo burst (std::size_t n, std::size_t at, double ms, double hz, float amplitude = 0.5f)
{
    Stereo s (n);
    const auto len = (std::size_t) (ms * 0.001 * kSr);
    for (std::size_t i = 0; i < len && at + i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (6.283185307179586 * (double) i / (double) len);
        s.l[at + i] = s.r[at + i] = amplitude * (float) (w * std::sin (6.283185307179586 * hz * (double) i / kSr));
    }
    return s;
}

/** Energy centroid of x over [from, to), in samples. */
double centroid (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0, weighted = 0.0;
    for (std::size_t i = from; i < std::min (to, x.size()); ++i)
    {
        sum += (double) x[i] * x[i];
        weighted += (double) i * x[i] * x[i];
    }
    return weighted / std::max (sum, 1e-30);
}

/** Frequency by rising zero crossings over [from, to). */
double frequency (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    std::size_t first = 0, last = 0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            if (crossings++ == 0)
                first = i;
            last = i;
        }
    return crossings > 1 ? (crossings - 1) * kSr / (double) (last - first) : 0.0;
}

} // namespace

TEST (PitchEngine, ShiftedFirstRepeatArrivesAtTheSetTime)
{
    // The shifter delays by its latency on average (half the search range above its shortest
    // tap, plus half the drift over a window); the line's tap is shortened by as much. The
    // centroid of a burst's repeat lands on the burst's own centroid plus the set time, where
    // without the compensation it would come 15 to 320 ms late.
    struct Case
    {
        float semis, cents, windowMs, timeMs;
    };
    const Case cases[] = {
        { 12, 0, 60, 375 }, { 7, 0, 60, 300 }, { -12, 0, 60, 375 }, { 0, 30, 40, 250 }, { 24, 0, 200, 900 },
        { -24, 0, 100, 500 },
    };
    for (const auto& c : cases)
    {
        PitchSettings s = shifting (c.semis, c.windowMs);
        s.cents = c.cents;
        s.timeMs = c.timeMs;
        auto e = make (s);

        const std::size_t at = 4800;
        Stereo io = burst ((std::size_t) (kSr * 2.5), at, 300.0, 220.0);
        const double in = centroid (io.l, 0, io.size());
        run (*e, io, 128);

        const double expected = in + c.timeMs * 0.001 * kSr;
        for (const auto* ch : { &io.l, &io.r })
            EXPECT_NEAR (centroid (*ch, at + 240, io.size()), expected, 0.004 * kSr)
                << c.semis << " st " << c.cents << " ct, window " << c.windowMs;
    }
}

TEST (PitchEngine, VoicesShiftTheirChannelsByTheirIntervals)
{
    // A 400 Hz tone. Linked: voice A on both channels (voice B's settings unused); dual: A left, B right.
    struct Case
    {
        int dual;
        float semis, semisB;
        double left, right;
    };
    const Case cases[] = {
        { 0, 12, -5, 800.0, 800.0 },
        { 0, 7, 3, 400.0 * std::exp2 (7.0 / 12.0), 400.0 * std::exp2 (7.0 / 12.0) },
        { 1, 7, -5, 400.0 * std::exp2 (7.0 / 12.0), 400.0 * std::exp2 (-5.0 / 12.0) },
        { 1, -12, 12, 200.0, 800.0 },
        { 1, 0, 12, 400.0, 800.0 },
    };
    for (const auto& c : cases)
    {
        PitchSettings s = shifting (c.semis);
        s.dual = c.dual;
        s.semisB = c.semisB;
        s.timeMs = 100.0f;
        auto e = make (s);
        Stereo io = sine ((std::size_t) kSr, 400.0, kSr, 0.5f);
        run (*e, io);
        EXPECT_NEAR (frequency (io.l, 24000, 48000), c.left, 0.01 * c.left) << c.dual << " " << c.semis << " " << c.semisB;
        EXPECT_NEAR (frequency (io.r, 24000, 48000), c.right, 0.01 * c.right) << c.dual << " " << c.semis << " " << c.semisB;
    }
}

TEST (PitchEngine, LinkedVoicesIgnoreVoiceBAndShareTheirTaps)
{
    PitchSettings s = shifting (7.0f);
    s.feedback = 0.5f;
    PitchSettings other = s;
    other.semisB = 5.0f;
    other.centsB = -40.0f;

    Stereo in = noise (48000, 0.5f, 3);
    in.r = in.l; // the same signal on both channels
    Stereo a = in, b = in;
    auto ea = make (s);
    auto eb = make (other);
    run (*ea, a);
    run (*eb, b);
    EXPECT_TRUE (bitIdentical (a, b));
    EXPECT_EQ (a.l, a.r) << "one search over both lines places both channels' taps alike";
}

TEST (PitchEngine, EveryRepeatClimbsFirstRepeatStays)
{
    // Burst of 200 Hz, 300 ms apart, an octave up: the second repeat sits two octaves up when the
    // feedback takes the shifted signal, one octave up when it takes the plain delay.
    for (const int firstOnly : { 0, 1 })
    {
        PitchSettings s = shifting (12.0f);
        s.timeMs = 300.0f;
        s.feedback = 0.7f;
        s.firstOnly = firstOnly;
        auto e = make (s);
        Stereo io = burst ((std::size_t) (kSr * 0.8), 0, 200.0, 200.0);
        run (*e, io);
        const auto second = (std::size_t) (0.62 * kSr);
        EXPECT_NEAR (frequency (io.l, (std::size_t) (0.32 * kSr), (std::size_t) (0.48 * kSr)), 400.0, 8.0) << firstOnly;
        EXPECT_NEAR (frequency (io.l, second, second + (std::size_t) (0.16 * kSr)), firstOnly ? 400.0 : 800.0, 16.0) << firstOnly;
    }
}

TEST (PitchEngine, GrainJoinsStayBelowMinus90dBAbove8kHz)
{
    // A low sustained tone shifted up: every new tap comes in at zero weight and at the best
    // matching position, so the crossfades add nothing above a few harmonics of the tone. Measured
    // as the largest 2 ms RMS after a fourth-order Butterworth highpass at 8 kHz, once the first
    // repeat has settled; a tap moved while it can be heard would click far above this.
    struct Case
    {
        float semis, windowMs;
    };
    const Case cases[] = { { 7, 60 }, { 12, 60 }, { 12, 20 }, { 7, 200 }, { -12, 60 } };
    for (const auto& c : cases)
    {
        PitchSettings s = shifting (c.semis, c.windowMs);
        s.timeMs = 100.0f;
        auto e = make (s);
        Stereo io = sine ((std::size_t) (kSr * 3.0), 110.0, kSr, 0.5f);
        run (*e, io);

        hvn::dsp::BiquadSection<double> h1, h2;
        h1.setCoefficients (hvn::dsp::BiquadCoefficients<double>::highpass (8000.0f, (float) kSr, 0.5412));
        h2.setCoefficients (hvn::dsp::BiquadCoefficients<double>::highpass (8000.0f, (float) kSr, 1.3066));
        std::vector<float> high (io.size());
        for (std::size_t i = 0; i < io.size(); ++i)
            high[i] = (float) h2.process (h1.process (io.l[i]));

        double worst = 0.0;
        const auto window = (std::size_t) (0.002 * kSr);
        for (std::size_t i = (std::size_t) (0.5 * kSr); i + window <= high.size(); i += window / 2)
            worst = std::max (worst, rms (high, i, i + window));
        EXPECT_LT (toDb (worst), -90.0) << c.semis << " st, window " << c.windowMs;
        EXPECT_GT (rms (io.l, (std::size_t) kSr), 0.2) << "the shifted tone sounds";
    }
}

TEST (PitchEngine, GrainWeightIsSineSquaredToWithinAMillionth)
{
    double worst = 0.0;
    for (int i = 0; i <= 10000; ++i)
    {
        const float phase = (float) i / 10000.0f;
        const double exact = std::pow (std::sin (3.141592653589793 * phase), 2.0);
        worst = std::max (worst, std::abs ((double) PitchEngine::grainWeight (phase) - exact));
    }
    EXPECT_LT (worst, 1e-6);
    EXPECT_LT (PitchEngine::grainWeight (0.0f), 1e-12f) << "a tap is silent when it is moved";
}

TEST (PitchEngine, LeavingDualKeepsTheSoundingChannelGoing)
{
    // Dual with voice A an octave up on the left and voice B at 0 on the right; switching to one
    // voice turns the right channel's voice on. The left shifter is already running and heard at
    // full level: it must carry on, not restart from an empty line (which silenced the left
    // output for about 50 ms).
    PitchSettings s = shifting (12.0f);
    s.timeMs = 100.0f;
    s.dual = 1;
    s.semisB = 0.0f;
    auto e = make (s);

    Stereo io = sine ((std::size_t) (kSr * 1.5), 220.0, kSr, 0.5f);
    const auto at = (std::size_t) kSr;
    run (*e, io, 64, 0, at);
    const double before = rms (io.l, at - 4800, at);
    s.dual = 0;
    e->configure (s);
    run (*e, io, 64, at);

    const auto tenMs = (std::size_t) (0.01 * kSr);
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_GT (rms (io.l, at + k * tenMs, at + (k + 1) * tenMs), 0.7 * before) << "left, 10 ms window " << k;
    // The right channel fades over to its new shifter, which needs its line filled first.
    EXPECT_GT (rms (io.r, at + (std::size_t) (0.3 * kSr)), 0.7 * before);
    EXPECT_NEAR (frequency (io.r, at + (std::size_t) (0.3 * kSr), io.size()), 440.0, 4.4);
}

TEST (PitchEngine, LeavingDualMovesTheRightChannelOntoVoiceAsTapsWithoutAJump)
{
    // Both voices shifting (A +12 left, B +7 right): with one voice, the right channel reads its
    // line at voice A's tap positions. Jumping there at once steps the output by up to the
    // signal's size (0.4 on this 0.5 tone); moved over the 30 ms fade it stays as smooth as
    // the tone itself.
    PitchSettings s = shifting (12.0f);
    s.timeMs = 100.0f;
    s.dual = 1;
    s.semisB = 7.0f;
    auto e = make (s);

    Stereo io = sine ((std::size_t) (kSr * 1.5), 220.0, kSr, 0.5f);
    const auto at = (std::size_t) kSr;
    run (*e, io, 64, 0, at);
    s.dual = 0;
    e->configure (s);
    run (*e, io, 64, at);

    auto largestStep = [&] (std::size_t from, std::size_t to) {
        float m = 0.0f;
        for (std::size_t i = from; i < to; ++i)
            m = std::max (m, std::abs (io.r[i] - io.r[i - 1]));
        return m;
    };
    // The line's tap moves too (the latency of +12 differs from that of +7), by its equal-power
    // crossfade: allow that fade's sqrt 2 and a little more over the settled tone's largest step.
    const float settled = largestStep (at + 14400, at + 24000);
    EXPECT_LT (largestStep (at, at + 4800), 3.0f * settled);
    EXPECT_NEAR (frequency (io.r, at + (std::size_t) (0.2 * kSr), io.size()), 440.0, 4.4);
}

TEST (PitchEngine, TapsStayInsideTheShifterLineAtTheWidestSetting)
{
    // +24 semitones with a 200 ms window: drift 600 ms, the shortest repositioned tap 608 ms;
    // the taps read at most 622 ms minus the correlation length back. A read beyond the line
    // would bring back audio from a wrapped buffer; here the output stays a clean two-octave
    // shift of the input's tone.
    for (const double sr : { 44100.0, 96000.0 })
    {
        PitchSettings s = shifting (24.0f, 200.0f);
        s.timeMs = 700.0f;
        auto e = make (s, sr);
        EXPECT_EQ (e->shifterLineLength(), 16 + (int) (622.0 * sr * 0.001));
        Stereo io = sine ((std::size_t) (sr * 3.0), 150.0, sr, 0.5f);
        run (*e, io);
        ASSERT_TRUE (allFinite (io));
        const auto from = (std::size_t) (sr * 1.5);
        EXPECT_NEAR (frequency (io.l, from, io.size()) * sr / kSr, 600.0, 6.0) << sr;
        EXPECT_LT (peak (io.l, from), 0.75f) << sr;
    }
}

TEST (PitchEngine, TranspositionChangesStepPerSampleWhateverTheBlocks)
{
    // A rise waits for the taps' placements, a fall places taps for the rate it glides down
    // from: both counted in samples, so the blocks do not matter; the new interval is reached.
    struct Case
    {
        float from, to;
        double hz; // of the 150 Hz input's repeats, once there
    };
    const Stereo in = sine ((std::size_t) kSr * 2, 150.0, kSr, 0.5f);
    for (const Case c : { Case { 12.0f, 24.0f, 600.0 }, Case { 24.0f, 12.0f, 300.0 }, Case { 12.0f, -12.0f, 75.0 } })
    {
        SCOPED_TRACE (c.to);
        PitchSettings a = shifting (c.from), b = shifting (c.to);
        a.timeMs = b.timeMs = 100.0f;
        const Stereo whole = renderChange<PitchEngine> (a, b, in, 30000, { 512 });
        EXPECT_TRUE (bitIdentical (whole, renderChange<PitchEngine> (a, b, in, 30000, { 1 })));
        EXPECT_TRUE (bitIdentical (whole, renderChange<PitchEngine> (a, b, in, 30000, { 37, 300, 64, 5 })));
        EXPECT_NEAR (frequency (whole.l, 60000, whole.size()), c.hz, c.hz * 0.01);
    }
}

namespace
{
/** Where the tap search should land, by scoring every candidate directly (in double) from the
    lines' samples: the first strictly best of the coarse grid, then of the single steps around it;
    -1 for a silent reference. */
struct DirectSearch
{
    int corrLength, searchRange, coarseStep;

    double score (const hvn::dsp::DelayLine* const* lines, int numLines, int c, int m, int step, int center) const
    {
        double n = 0.0, d = 0.0;
        for (int l = 0; l < numLines; ++l)
            for (int t = 0; t < corrLength; t += step)
            {
                const double x = lines[l]->readInteger (m - t);
                n += x * lines[l]->readInteger (std::max (1, c - t));
                d += x * x;
            }
        const double w = 1.0 - std::abs (m - center) * 0.15 / (searchRange * 0.5);
        return w * n / std::sqrt (d + 1e-20);
    }

    int find (const hvn::dsp::DelayLine* const* lines, int numLines, int c, int g) const
    {
        const int center = g + searchRange / 2;
        double energy = 0.0;
        for (int l = 0; l < numLines; ++l)
            for (int t = 0; t < corrLength; t += coarseStep)
                energy += std::pow ((double) lines[l]->readInteger (std::max (1, c - t)), 2.0);
        if (energy <= 1e-12)
            return -1; // silent: nothing to match
        auto best = [&] (int from, int to, int step) {
            int at = from;
            double top = -1e30;
            for (int m = from; m <= to; m += step)
                if (const double s = score (lines, numLines, c, m, step, center); s > top)
                {
                    top = s;
                    at = m;
                }
            return at;
        };
        int at = best (g, g + searchRange, coarseStep);
        if (coarseStep > 1)
            at = best (std::max (g, at - coarseStep + 1), std::min (at + coarseStep - 1, g + searchRange), 1);
        return at;
    }
};
} // namespace

TEST (PitchEngine, TapSearchLandsWhereScoringEveryCandidateDirectlyDoes)
{
    // The search gathers the lines' samples into runs, sums several candidates at once and ranks
    // scores without taking their square roots: it must still pick the candidate a plain scoring
    // of every candidate picks, or one whose direct score equals that best to rounding, and report
    // a silent reference as such (the tap then goes to the middle of the range). At 44.1 kHz
    // the pair counts are no multiple of four, at 96 kHz the coarse step is 6. Lines that are still
    // filling, or whose samples wrap round the end of the buffer, are read like any other; where
    // no candidate sees any signal, every score is 0 and the first candidate wins.
    enum Signal { noise, sine, decay, oldOnly };
    struct Case
    {
        double sr;
        Signal signal;
        int pushed; // samples pushed: a full line whose write position has wrapped, or a filling one
    };
    const Case cases[] = {
        { 48000.0, noise, 0 }, { 48000.0, sine, 0 }, { 48000.0, decay, 0 }, { 44100.0, noise, 0 },
        { 44100.0, decay, 0 }, { 96000.0, noise, 0 }, { 96000.0, sine, 0 }, { 48000.0, noise, 2500 },
        { 48000.0, oldOnly, 0 },
    };
    for (const auto& k : cases)
        for (const int numLines : { 1, 2 })
        {
            PitchEngine e;
            e.prepare (k.sr, PitchSettings {});
            const int L = e.corrLengthSamples(), R = e.searchRangeSamples(), cs = e.coarseStepSamples();
            hvn::TapSearch search;
            search.prepare (L, R, cs);
            const DirectSearch direct { L, R, cs };

            hvn::dsp::DelayLine lines[2];
            for (int l = 0; l < 2; ++l)
            {
                lines[l].allocate (e.shifterLineLength() + 24);
                // A full line, written 1000 samples past its end: the searched delays straddle the wrap.
                const int n = k.pushed > 0 ? k.pushed : lines[l].size() + 1000;
                unsigned seed = 99u + (unsigned) l;
                for (int i = 0; i < n; ++i)
                {
                    seed = seed * 1664525u + 1013904223u;
                    const double white = (double) (seed >> 8) * 5.9604645e-8 - 0.5;
                    const double age = (double) (n - 1 - i); // the sample's delay, less one
                    const double tone = std::sin (0.0731 * i + l) + 0.3 * std::sin (0.319 * i);
                    double x = white;
                    if (k.signal == sine)
                        x = 0.5 * std::sin (0.0731 * i + l);
                    else if (k.signal == decay)
                        x = tone * std::exp (-age / (0.01 * k.sr)); // newest loudest, 10 ms decay
                    else if (k.signal == oldOnly)
                        x = age > 3.0 * (L + R) ? white : 0.0;
                    lines[l].push ((float) x);
                }
            }
            const hvn::dsp::DelayLine* searched[2] = { &lines[0], &lines[1] };

            // Shortest taps with and without an upward drift; the other tap below, inside and
            // beyond the range (and, for the old-only signal, where only it hears anything).
            for (const int g : { L + 2, L + 2 + (int) (0.06 * k.sr) })
                for (const int c : { 2, L / 3, g, g + R / 2 + 7, g + R + 2 * L, 3 * (L + R) + L })
                {
                    SCOPED_TRACE (testing::Message() << k.sr << " Hz, signal " << k.signal << ", " << numLines
                                                     << " lines, g " << g << ", c " << c);
                    const int got = search.find (searched, numLines, c, g);
                    const int want = direct.find (searched, numLines, c, g);
                    if (got != want)
                    {
                        // Only a tie to rounding may go either way.
                        const int center = g + R / 2;
                        const double a = direct.score (searched, numLines, c, got, 1, center);
                        const double b = direct.score (searched, numLines, c, want, 1, center);
                        EXPECT_NEAR (a, b, 1e-5 * std::abs (b)) << "picked " << got << ", direct " << want;
                    }
                    if (k.signal == oldOnly && g + R < 3 * (L + R))
                    {
                        EXPECT_EQ (got, c > 3 * (L + R) ? g : -1) << "all scores 0: the first candidate";
                    }
                }
        }
}

namespace
{
/** Noise with a rest of silence in the middle through the engine, prepared at `sr`, in blocks of
    `block`, configured with each change in turn at its time (reset first where it says so). */
struct Change
{
    double seconds;
    PitchSettings settings;
    bool reset = false;
};

Stereo renderWithChanges (PitchEngine& e, double sr, const std::vector<Change>& changes, double seconds, int block)
{
    Stereo io = noise ((std::size_t) (sr * seconds), 0.4f, 11);
    const auto quietFrom = (std::size_t) (sr * seconds * 0.45), quietTo = (std::size_t) (sr * seconds * 0.5);
    std::fill (io.l.begin() + (long) quietFrom, io.l.begin() + (long) quietTo, 0.0f);
    std::fill (io.r.begin() + (long) quietFrom, io.r.begin() + (long) quietTo, 0.0f);
    std::size_t i = 0;
    for (std::size_t k = 0; k <= changes.size(); ++k)
    {
        const auto end = k < changes.size() ? (std::size_t) (changes[k].seconds * sr) : io.size();
        run (e, io, block, i, end);
        i = end;
        if (k < changes.size())
        {
            if (changes[k].reset)
                e.reset();
            e.configure (changes[k].settings);
        }
    }
    return io;
}
} // namespace

TEST (PitchEngine, TapSearchesRunAheadWithoutChangingTheOutput)
{
    // A search run ahead of its placement must place every tap where a search at the placement
    // does, also when the placement it was planned for does not come as foreseen: the ratio
    // changes mid-window (the taps glide to a new speed), a new window length or transposition
    // moves the shortest delay, a reset clears the lines, the voices link and unlink. The output
    // is compared bit for bit with the same run searching only at the placements. In the steady
    // stretches the foresight holds: most placements use a search that ran ahead.
    auto with = [] (float semis, int dual, float semisB, float windowMs, float cents = 0.0f) {
        PitchSettings s;
        s.semis = semis;
        s.cents = cents;
        s.dual = dual;
        s.semisB = semisB;
        s.windowMs = windowMs;
        s.feedback = 0.6f;
        return s;
    };
    struct Case
    {
        double sr;
        int block;
        PitchSettings start;
        std::vector<Change> changes;
    };
    const Case cases[] = {
        { 48000.0, 64, with (12, 0, 0, 60), { { 0.9, with (7, 0, 0, 60) }, { 1.7, with (7, 0, 0, 35) }, { 2.4, with (7, 0, 0, 35), true } } },
        { 44100.0, 37, with (-12, 0, 0, 60), { { 0.8, with (-5, 0, 0, 120) }, { 1.6, with (-5, 1, 9, 120) }, { 2.5, with (-5, 0, 9, 120) } } },
        { 96000.0, 128, with (7, 1, -12, 40), { { 1.0, with (19, 1, -3, 40, 37) }, { 1.8, with (19, 0, -3, 25) }, { 2.6, with (-24, 1, 24, 200) } } },
        { 48000.0, 512, with (24, 0, 0, 200), { { 1.2, with (1, 0, 0, 20, 3) }, { 2.2, with (-1, 1, -24, 20, -7) } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sr << " Hz, blocks of " << c.block);
        PitchEngine early, atJoin;
        early.prepare (c.sr, c.start);
        atJoin.prepare (c.sr, c.start);
        atJoin.setEarlySearch (false);
        const Stereo a = renderWithChanges (early, c.sr, c.changes, 3.2, c.block);
        const Stereo b = renderWithChanges (atJoin, c.sr, c.changes, 3.2, c.block);
        EXPECT_TRUE (bitIdentical (a, b));
        EXPECT_EQ (atJoin.plannedTapPlacements(), 0);
        EXPECT_EQ (early.tapPlacements(), atJoin.tapPlacements());
        // Blocks about as long as the time between placements leave little to run ahead in.
        if (c.block <= 128)
        {
            EXPECT_GT (early.plannedTapPlacements(), early.tapPlacements() * 3 / 4);
        }
    }
}

TEST (PitchEngine, TapSearchRunAheadPlacesWhatASearchAtTheJoinPlaces)
{
    // A search planned half a window before its join, advanced block by block as the lines
    // fill, then finished at the join, against a search made at the join. The reference and the
    // candidates lie as an upward shift (+12, 60 ms: all of it held half a window early) and a
    // downward one (-12: the shortest candidates only at the join) place them, over one line and
    // two. Signals: noise; noise whose newest stretch is silent, so that the reference is
    // silent at the join; and a decaying tone, whose scores are close.
    enum Signal { noisy, quietReference, decaying };
    struct Case
    {
        double sr;
        float ratio;
        Signal signal;
        int block;
    };
    const Case cases[] = {
        { 48000.0, 2.0f, noisy, 64 },       { 48000.0, 0.5f, noisy, 64 },     { 44100.0, 2.0f, decaying, 37 },
        { 44100.0, 0.5f, noisy, 1 },        { 96000.0, 2.0f, noisy, 128 },    { 96000.0, 0.5f, decaying, 64 },
        { 48000.0, 2.0f, quietReference, 64 }, { 48000.0, 0.5f, quietReference, 16 },
    };
    for (const auto& k : cases)
        for (const int numLines : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << k.sr << " Hz, ratio " << k.ratio << ", signal " << k.signal << ", "
                                             << numLines << " lines, blocks of " << k.block);
            PitchEngine e;
            e.prepare (k.sr, PitchSettings {});
            const int L = e.corrLengthSamples(), R = e.searchRangeSamples();
            hvn::TapSearch early, atJoin;
            early.prepare (L, R, e.coarseStepSamples());
            atJoin.prepare (L, R, e.coarseStepSamples());

            // Half a 60 ms window between the plan and the join; the other tap placed at the
            // plan somewhere in the range, drifted by the shift since.
            const int half = (int) (0.03 * k.sr), drift = (int) (std::abs (1.0f - k.ratio) * 0.06 * k.sr);
            const int g = L + 2 + (k.ratio > 1.0f ? drift : 0);
            hvn::dsp::DelayLine lines[2];
            for (auto& line : lines)
                line.allocate (e.shifterLineLength() + 24);
            unsigned seed = 5;
            long long pushed = 0;
            auto feed = [&] (int n) {
                for (int i = 0; i < n; ++i, ++pushed)
                    for (int l = 0; l < 2; ++l)
                    {
                        seed = seed * 1664525u + 1013904223u;
                        double x = (double) (seed >> 8) * 5.9604645e-8 - 0.5;
                        if (k.signal == decaying)
                            x = std::sin (0.05 * (double) pushed + l) * std::exp (-(double) pushed / (0.4 * k.sr));
                        lines[l].push (k.signal == quietReference && 2 * pushed >= 5 * half ? 0.0f : (float) x);
                    }
            };
            feed (2 * half);
            for (int trial = 0; trial < 6; ++trial)
            {
                const int placed = g + (trial * R) / 5;
                const int c = (int) std::lround (placed + (1.0f - k.ratio) * half);
                hvn::TapSearch::Join join;
                join.lines = { &lines[0], &lines[1] };
                join.numLines = numLines;
                join.c = c;
                join.g = g;
                join.at = pushed + half;
                if (numLines == 1)
                    join.lines[1] = nullptr;
                early.plan (join);
                for (int left = half; left > 0;)
                {
                    const int n = std::min (k.block, left);
                    early.advance (pushed, 0, n);
                    feed (n);
                    left -= n;
                }
                const hvn::dsp::DelayLine* searched[2] = { &lines[0], &lines[1] };
                const int want = atJoin.find (searched, numLines, c, g);
                EXPECT_EQ (early.place (join), want) << "trial " << trial;
                if (k.signal == quietReference && trial >= 2)
                {
                    EXPECT_EQ (want, -1);
                }
            }
            EXPECT_EQ (early.plannedPlacements(), 6);
        }
}
