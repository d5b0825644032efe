#include "MultiTap.h"

#include "engines/dsp/Clamp.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/Inline.h"
#include "engines/dsp/SoftKnee.h"
#include "engines/dsp/Stereo.h"

#include <algorithm>
#include <cmath>

namespace hvn
{

using dsp::clampSetting;

namespace
{

inline float flushed (float x) noexcept { return dsp::DenormalFlush::value (x); }
inline float written (float x) noexcept { return flushed (dsp::SoftKnee (x, 1.0f, 1.0f)); }

/** ParamSmoother::glide (see there: without the landing the mode mix would never reach 1, and
    the Multi-Tap section would go on running at -90 dB under the dual delays). */
inline float glide (dsp::ParamSmoother& p, float a) noexcept
{
    return p.settle (a);
}

} // namespace

// ---- Layout ------------------------------------------------------------------------------------

float MultiTapLayout::longestOnMs() const noexcept
{
    float longest = 0.0f;
    for (int i = 0; i < count; ++i)
        longest = std::max (longest, timeMs[(size_t) onList[(size_t) i]]);
    return longest;
}

MultiTapLayout multiTapLayout (const MultiTapSettings& s) noexcept
{
    MultiTapLayout l;
    for (size_t n = 0; n < 8; ++n)
    {
        l.timeMs[n] = clampSetting (s.tapTimeMs[n], 1.0f, 4000.0f);
        if (s.tapOn[n] >= 0.5f)
            l.onList[(size_t) l.count++] = (int) n;
    }
    auto on = [&l] (int i) -> float& { return l.timeMs[(size_t) l.onList[(size_t) i]]; };

    // Pattern: the taps that are on, spread from first to last. G (i) = (base^i - 1) / (base^(count
    // - 1) - 1): curve 0 spaces them evenly, positive curves crowd them towards first, negative
    // towards last (at -100 % each gap is half the one before, a bouncing ball).
    if (s.pattern >= 0.5f && l.count > 0)
    {
        const float first = clampSetting (s.patternFirstMs, 1.0f, 4000.0f);
        const float last = clampSetting (s.patternLastMs, 1.0f, 4000.0f);
        const float base = std::exp2 (clampSetting (s.patternCurve, -1.0f, 1.0f));

        if (l.count == 1)
            on (0) = first;
        else
            for (int i = 0; i < l.count; ++i)
            {
                const float g = std::abs (base - 1.0f) > 1.0e-4f
                                    ? (std::pow (base, (float) i) - 1.0f) / (std::pow (base, (float) (l.count - 1)) - 1.0f)
                                    : (float) i / (float) (l.count - 1);
                on (i) = first + (last - first) * g;
            }
    }

    // Swing: the second, fourth ... tap that is on moves later by half its gap to the next one
    // (the last one: from the previous one), scaled by the swing.
    const float swing = clampSetting (s.swing, 0.0f, 1.0f);
    if (swing > 0.0f && l.count > 1)
    {
        const auto before = l.timeMs;
        auto at = [&] (int i) { return before[(size_t) l.onList[(size_t) i]]; };
        for (int i = 1; i < l.count; i += 2)
        {
            const float gap = i + 1 < l.count ? at (i + 1) - at (i) : at (i) - at (i - 1);
            on (i) = clampSetting (at (i) + swing * 0.5f * std::max (gap, 0.0f), 1.0f, 4000.0f);
        }
    }

    // The feedback tap: the chosen one (even when it is off), or the latest tap that is on.
    if (s.feedbackTap > -0.5f && s.feedbackTap < 7.5f) // rounds to 0 ... 7 (NaN does not)
        l.feedbackTap = (int) std::lround (s.feedbackTap);
    else
        for (int i = 0; i < l.count; ++i)
            if (l.feedbackTap < 0 || on (i) > l.timeMs[(size_t) l.feedbackTap])
                l.feedbackTap = l.onList[(size_t) i];
    return l;
}

// ---- Voices ------------------------------------------------------------------------------------

void MultiTapEngine::Voice::setTime (float ms, float spm) noexcept
{
    const int d = std::max (1, (int) std::lround (spm * ms));
    taps[0].setTarget (d);
    taps[1].setTarget (d);
}

void MultiTapEngine::Voice::setFilters (float loCutHz, float hiCutHz, float rate) noexcept
{
    // Bypassed, not merely wide open, at the ends of their ranges; switched in and out by a glide.
    hi.set (hiCutHz < 19500.0f, dsp::onePoleCoefficient (clampSetting (hiCutHz, 500.0f, 20000.0f), rate));
    lo.set (loCutHz > 20.5f, dsp::onePoleCoefficient (clampSetting (loCutHz, 20.0f, 2000.0f), rate));
}

bool MultiTapEngine::Voice::isSteady() const noexcept
{
    // A silent voice's pan does not move (it steps only while the voice is heard).
    return taps[0].isSteady() && taps[1].isSteady() && level.value == level.target && send.value == send.target
           && lo.settled() && hi.settled()
           && (level.value == 0.0f || (pan.value == pan.target && pannedLevel == level.value && pannedAt == pan.value));
}

void MultiTapEngine::Voice::read (const std::array<dsp::DelayLine, 2>& lines, float& a, float& b, float c) noexcept
{
    // Without a fade the read is a plain integer read (kept inline: no call per sample).
    a = taps[0].isSteady() ? lines[0].readInteger (taps[0].current) : taps[0].readSmooth (lines[0]);
    b = taps[1].isSteady() ? lines[1].readInteger (taps[1].current) : taps[1].readSmooth (lines[1]);
    filter (a, b, c);
}

HVN_FORCE_INLINE void MultiTapEngine::Voice::filter (float& a, float& b, float c) noexcept
{
    if (lo.active())
    {
        a = flushed (lo.process (loCut[0], a));
        b = flushed (lo.process (loCut[1], b));
        lo.advance (c);
    }
    if (hi.active())
    {
        a = flushed (hi.process (hiCut[0], a));
        b = flushed (hi.process (hiCut[1], b));
        hi.advance (c);
    }
}

HVN_FORCE_INLINE void MultiTapEngine::Voice::filterSettled (float& a, float& b) noexcept
{
    // Landed and on, the lo-cut takes all of its lowpass off: the plain highpass.
    if (lo.amount.value != 0.0f)
    {
        a = flushed (loCut[0].process (a, lo.coef.value));
        b = flushed (loCut[1].process (b, lo.coef.value));
    }
    if (hi.coef.value != 0.0f)
    {
        a = flushed (hiCut[0].process (a, hi.coef.value));
        b = flushed (hiCut[1].process (b, hi.coef.value));
    }
}

void MultiTapEngine::Voice::addPanned (float a, float b, float c, float& outL, float& outR) noexcept
{
    const float g = level.value;
    const float p = glide (pan, c);
    if (g != pannedLevel || p != pannedAt)
    {
        // At pan 0 the voice stays stereo; towards +-1 its mono sum moves to one side at -3 dB.
        pannedLevel = g;
        pannedAt = p;
        const float side = std::abs (p) * 0.70710677f * g;
        const float angle = (p + 1.0f) * 0.78539816f;
        direct = (1.0f - std::abs (p)) * g;
        toLeft = std::cos (angle) * side;
        toRight = std::sin (angle) * side;
    }
    const float sum = a + b;
    outL += direct * a + toLeft * sum;
    outR += direct * b + toRight * sum;
}

// ---- Engine ------------------------------------------------------------------------------------

void MultiTapEngine::prepare (double sampleRate, const Settings& s)
{
    sr = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? static_cast<float> (sampleRate) : 44100.0f;
    samplesPerMs = sr * 0.001f;

    // Four seconds: the longest tap and the longest delay.
    const int minLength = 24 + static_cast<int> (4.0f * sr);
    for (auto* pair : { &tapLines, &aLines, &bLines })
        for (auto& line : *pair)
            line.allocate (minLength);

    fadeLength = std::max (1, static_cast<int> (0.03f * sr));
    for (auto& v : voices)
        for (auto& t : v.taps)
            t.setFadeLength (fadeLength);
    a10 = dsp::SmoothingCoefficient (0.01f, sr);
    a20 = dsp::SmoothingCoefficient (0.02f, sr);

    reset();
    configure (s);
    for (auto& v : voices)
    {
        for (auto& t : v.taps)
            t.jumpTo (t.target);
        v.level.snap();
        v.pan.snap();
        v.send.snap();
        v.lo.snap();
        v.hi.snap();
        v.pannedAt = -9.0f; // forces the first pan computation
    }
    modeMix.snap();
    seriesAmount.snap();
    crossAmount.snap();
    for (auto* p : { &feedback, &feedbackA, &feedbackB, &width })
        p->snap();
}

void MultiTapEngine::configure (const Settings& s) noexcept
{
    applied = s;
    const MultiTapLayout layout = multiTapLayout (s);
    fbTap = layout.feedbackTap;

    for (size_t n = 0; n < kTaps; ++n)
    {
        Voice& v = voices[n];
        const bool on = s.tapOn[n] >= 0.5f;
        v.setTime (layout.timeMs[n], samplesPerMs);
        v.level.setTarget (on ? clampSetting (s.tapLevel[n], 0.0f, 1.0f) : 0.0f);
        v.pan.setTarget (clampSetting (s.tapPan[n], -1.0f, 1.0f));
        v.send.setTarget ((int) n == fbTap ? 1.0f : 0.0f);
        v.setFilters (s.tapLoCutHz[n], s.tapHiCutHz[n], sr);
    }

    Voice& a = voices[kVoiceA];
    a.setTime (clampSetting (s.timeAMs, 1.0f, 4000.0f), samplesPerMs);
    a.setFilters (s.loCutAHz, s.hiCutAHz, sr);
    a.level.setTarget (clampSetting (s.levelA, 0.0f, 1.0f));
    a.pan.setTarget (clampSetting (s.panA, -1.0f, 1.0f));

    Voice& b = voices[kVoiceB];
    b.setTime (clampSetting (s.timeBMs, 1.0f, 4000.0f), samplesPerMs);
    b.setFilters (s.loCutBHz, s.hiCutBHz, sr);
    b.level.setTarget (clampSetting (s.levelB, 0.0f, 1.0f));
    b.pan.setTarget (clampSetting (s.panB, -1.0f, 1.0f));

    const long routing = std::lround (clampSetting (s.routing, 0.0f, 2.0f));
    seriesAmount.setTarget (routing == 1 ? 1.0f : 0.0f);
    crossAmount.setTarget (routing == 2 ? 1.0f : 0.0f);
    modeMix.setTarget (s.mode >= 0.5f ? 1.0f : 0.0f);

    feedback.setTarget (clampSetting (s.feedback, 0.0f, 1.1f));
    feedbackA.setTarget (clampSetting (s.feedbackA, 0.0f, 1.1f));
    feedbackB.setTarget (clampSetting (s.feedbackB, 0.0f, 1.1f));
    width.setTarget (clampSetting (s.width, 0.0f, 2.0f));
}

double MultiTapEngine::tailSeconds (const Settings& s) noexcept
{
    // The lo-cuts and hi-cuts (one-pole, gain <= 1 at every frequency) and the clipper never raise
    // a level, so each loop's peak gain is its feedback. The inactive mode is faded out within the
    // 20 ms mode glide and then not heard at all: the active mode alone sets the tail.
    if (s.mode < 0.5f)
    {
        // Taps: the feedback tap's loop, heard through the latest tap (that much later again when
        // it sits beyond the feedback tap), with the times where the layout puts them: pattern
        // and swing move the taps away from their own time parameters.
        const MultiTapLayout layout = multiTapLayout (s);
        if (layout.count == 0)
            return 0.0; // nothing sounds
        const double latest = layout.longestOnMs();
        if (layout.feedbackTap < 0)
            return loopTailSeconds (latest, 0.0);
        const double loop = layout.timeMs[(size_t) layout.feedbackTap];
        return std::min (loopTailSeconds (loop, clampSetting (s.feedback, 0.0f, 1.1f)) + std::max (0.0, latest - loop) * 0.001,
                         kMaxTailSeconds);
    }

    const double tA = clampSetting (s.timeAMs, 1.0f, 4000.0f), tB = clampSetting (s.timeBMs, 1.0f, 4000.0f);
    const double gA = clampSetting (s.feedbackA, 0.0f, 1.1f), gB = clampSetting (s.feedbackB, 0.0f, 1.1f);
    switch (std::lround (clampSetting (s.routing, 0.0f, 2.0f)))
    {
        case 1: // series: B repeats what A sends it and rings on by its own loop once A has died away
            return std::min (loopTailSeconds (tA, gA) + loopTailSeconds (tB, gB), kMaxTailSeconds);
        case 2: // crossed: the only loop runs through both delays, A's feedback times B's
            return loopTailSeconds (tA + tB, gA * gB);
        default: // parallel: two loops side by side
            return std::max (loopTailSeconds (tA, gA), loopTailSeconds (tB, gB));
    }
}

void MultiTapEngine::reset() noexcept
{
    for (auto* pair : { &tapLines, &aLines, &bLines })
        for (auto& line : *pair)
            line.clear();
    for (auto& v : voices)
    {
        for (auto& f : v.loCut)
            f.reset();
        for (auto& f : v.hiCut)
            f.reset();
        for (auto& t : v.taps)
            t.reset();
    }
}

void MultiTapEngine::process (float* __restrict left, float* __restrict right, int n) noexcept
{

    // With every tap settled the block takes the short path over the taps that sound or feed back.
    bool tapsSteady = true;
    std::array<int, kTaps> liveTaps {};
    int live = 0;
    for (int t = 0; t < kTaps; ++t)
    {
        const Voice& v = voices[(size_t) t];
        tapsSteady = tapsSteady && v.isSteady();
        if (v.level.value != 0.0f || v.send.value != 0.0f)
            liveTaps[(size_t) live++] = t;
    }

    // Settled glides stay where they are: stepping them is skipped for the block.
    const bool loopsGliding = ! (feedback.settled() && feedbackA.settled() && feedbackB.settled() && width.settled());
    float fb = feedback.value, fbA = feedbackA.value, fbB = feedbackB.value, w = width.value;

    for (int i = 0; i < n; ++i)
    {
        const float inL = left[i];
        const float inR = right[i];
        float outL = 0.0f, outR = 0.0f;

        const float m = glide (modeMix, a20);
        if (loopsGliding)
        {
            fb = glide (feedback, a20);
            fbA = glide (feedbackA, a20);
            fbB = glide (feedbackB, a20);
            w = glide (width, a20);
        }

        // Taps. The section that is not heard keeps its lines filled with the dry input, so a mode
        // change crossfades into a section that already carries signal.
        if (m < 1.0f)
        {
            // Odd and even taps sum apart (two short chains of additions instead of one long one).
            float sumL[2] = { 0.0f, 0.0f }, sumR[2] = { 0.0f, 0.0f };
            float fbL = 0.0f, fbR = 0.0f;
            if (tapsSteady)
            {
                // The same arithmetic as below, for taps whose delays, levels, pans and sends
                // have all landed: no glides to step, no fades to run, pan gains as they are.
                for (int k = 0; k < live; ++k)
                {
                    const int t = liveTaps[(size_t) k];
                    Voice& v = voices[(size_t) t];
                    float a = tapLines[0].readInteger (v.taps[0].current);
                    float b = tapLines[1].readInteger (v.taps[1].current);
                    v.filterSettled (a, b);
                    if (v.send.value != 0.0f)
                    {
                        fbL += a * v.send.value;
                        fbR += b * v.send.value;
                    }
                    if (v.level.value != 0.0f)
                    {
                        const float sum = a + b;
                        sumL[t & 1] += v.direct * a + v.toLeft * sum;
                        sumR[t & 1] += v.direct * b + v.toRight * sum;
                    }
                }
            }
            else
            for (size_t t = 0; t < kTaps; ++t)
            {
                Voice& v = voices[t];
                const float g = glide (v.level, a10);
                const float send = glide (v.send, a10);
                if (g == 0.0f && send == 0.0f)
                    continue; // not read at all

                float a, b;
                v.read (tapLines, a, b, a20);
                if (send != 0.0f)
                {
                    fbL += a * send;
                    fbR += b * send;
                }
                if (g != 0.0f)
                    v.addPanned (a, b, a10, sumL[t & 1], sumR[t & 1]);
            }
            tapLines[0].push (written (inL + (1.0f - m) * fb * fbL));
            tapLines[1].push (written (inR + (1.0f - m) * fb * fbR));
            outL = (sumL[0] + sumL[1]) * (1.0f - m);
            outR = (sumR[0] + sumR[1]) * (1.0f - m);
        }
        else
        {
            tapLines[0].push (written (inL));
            tapLines[1].push (written (inR));
        }

        // Dual: A and B, parallel (each feeds itself), series (B takes A's output instead of the
        // input) or crossed (each one's feedback comes from the other).
        if (m > 0.0f)
        {
            const float s = glide (seriesAmount, a20);
            const float x = glide (crossAmount, a20);
            Voice& va = voices[kVoiceA];
            Voice& vb = voices[kVoiceB];
            float aL, aR, bL, bR;
            va.read (aLines, aL, aR, a20);
            vb.read (bLines, bL, bR, a20);

            aLines[0].push (written (inL + m * fbA * (aL + (bL - aL) * x)));
            bLines[0].push (written (inL + (aL - inL) * m * s + m * fbB * (bL + (aL - bL) * x)));
            aLines[1].push (written (inR + m * fbA * (aR + (bR - aR) * x)));
            bLines[1].push (written (inR + (aR - inR) * m * s + m * fbB * (bR + (aR - bR) * x)));

            float dL = 0.0f, dR = 0.0f;
            glide (va.level, a10);
            glide (vb.level, a10);
            va.addPanned (aL, aR, a10, dL, dR);
            vb.addPanned (bL, bR, a10, dL, dR);
            outL += m * dL;
            outR += m * dR;
        }
        else
        {
            aLines[0].push (written (inL));
            bLines[0].push (written (inL));
            aLines[1].push (written (inR));
            bLines[1].push (written (inR));
        }

        if (w != 1.0f)
        {
            const auto o = dsp::MidSideWidth::apply (outL, outR, w);
            outL = o.left;
            outR = o.right;
        }
        left[i] = outL;
        right[i] = outR;
    }

    for (auto& v : voices)
        for (size_t c = 0; c < 2; ++c)
        {
            dsp::DenormalFlush::state (v.loCut[c].y1);
            dsp::DenormalFlush::state (v.hiCut[c].y1);
        }
}

} // namespace hvn
