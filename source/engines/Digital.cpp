#include "Digital.h"

#include "engines/dsp/Clamp.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/Prefetch.h"
#include "engines/dsp/SoftKnee.h"
#include "engines/dsp/Stereo.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <utility>

namespace hvn
{

using dsp::clampSetting;

void DigitalEngine::prepare (double sampleRate, const Settings& s)
{
    sr = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? static_cast<float> (sampleRate) : 44100.0f;

    // Four seconds: the right time reaches 2000 ms x 4.
    const int minLength = static_cast<int> (std::floor (4.0f * sr)) + 24;
    lineL.allocate (minLength);
    lineR.allocate (minLength);

    fadeLength = std::max (1, static_cast<int> (0.03f * sr));
    tapL.setFadeLength (fadeLength);
    tapR.setFadeLength (fadeLength);
    glideCoef = dsp::SmoothingCoefficient (0.03f, sr);

    configure (s);
    reset();
    tapL.jumpTo (leftDelay);
    tapR.jumpTo (rightDelay);
}

void DigitalEngine::configure (const Settings& s) noexcept
{
    applied = s;
    plainHeldLastBlock = false;

    const float t = clampSetting (s.timeMs, 1.0f, 2000.0f);
    const float r = clampSetting (s.ratio, 0.25f, 4.0f);
    const float tR = clampSetting (t * r, 1.0f, 4000.0f);

    const float msToSamples = sr * 0.001f;
    leftDelay = std::max (1, static_cast<int> (std::lround (t * msToSamples)));
    rightDelay = std::max (1, static_cast<int> (std::lround (tR * msToSamples)));
    tapL.setTarget (leftDelay);
    tapR.setTarget (rightDelay);

    feedback.setTarget (clampSetting (s.feedback, 0.0f, 1.1f));
    pingPong.setTarget (clampSetting (s.pingPong, 0.0f, 1.0f));
    width.setTarget (clampSetting (s.width, 0.0f, 2.0f));

    // At the ends of their ranges the filters are bypassed, not merely set wide open, so the
    // default settings pass the repeats bit for bit.
    hiCutOn = s.hiCutHz < 19500.0f;
    loCutOn = s.loCutHz > 20.5f;

    hiCutCoef = dsp::onePoleCoefficient (clampSetting (s.hiCutHz, 500.0f, 20000.0f), sr);
    loCutCoef = dsp::onePoleCoefficient (clampSetting (s.loCutHz, 20.0f, 2000.0f), sr);

    // A filter switched in starts transparent and glides to its setting; one switched off glides
    // back to transparent and is then bypassed (at the end of the block in which it got there).
    if (loCutOn)
    {
        if (! loCutRunning)
        {
            loCutRunning = true;
            loCutL.reset();
            loCutR.reset();
            loCutMix.value = 0.0f;
            loCutCoefS.value = loCutCoef;
        }
        loCutMix.setTarget (1.0f);
        loCutCoefS.setTarget (loCutCoef);
    }
    else
        loCutMix.setTarget (0.0f);

    if (hiCutOn)
    {
        if (! hiCutRunning)
        {
            hiCutRunning = true;
            hiCutEntering = true;
            hiCutCoefS.value = 0.0f;
        }
        hiCutCoefS.setTarget (hiCutCoef);
    }
    else
        hiCutCoefS.setTarget (0.0f);

    // Glides exist to keep a change from stepping the sound. While nothing but silence has
    // entered since the last reset, the lines and filters hold only zeros: the settings land at
    // once, and the first sound meets them in place.
    if (silentSinceReset)
        snapGlides();
}

double DigitalEngine::tailSeconds (const Settings& s) noexcept
{
    // Both filters have a gain of at most 1 at every frequency and the clipper only ever lowers
    // the level. Ping-pong moves energy between the lines without adding any: the feedback matrix
    // fb x [[1 - p, p], [p, 1 - p]] has norm fb, so whatever the two times, everything held in
    // the lines has passed the matrix at least once within the longer time: per longer time the
    // loop loses at least the factor fb.
    const double t = clampSetting (s.timeMs, 1.0f, 2000.0f);
    const double right = clampSetting (static_cast<float> (t) * clampSetting (s.ratio, 0.25f, 4.0f), 1.0f, 4000.0f);
    return loopTailSeconds (std::max (t, right), clampSetting (s.feedback, 0.0f, 1.1f));
}

void DigitalEngine::reset() noexcept
{
    lineL.clear();
    lineR.clear();
    loCutL.reset();
    loCutR.reset();
    hiCutL.reset();
    hiCutR.reset();
    tapL.reset();
    tapR.reset();

    silentSinceReset = true;
    plainHeldLastBlock = false;
    snapGlides();
}

void DigitalEngine::snapGlides() noexcept
{
    for (auto* p : { &feedback, &pingPong, &width, &loCutMix, &loCutCoefS, &hiCutCoefS })
        p->snap();
    loCutRunning = loCutOn;
    hiCutRunning = hiCutOn;
    hiCutEntering = false;
}

bool DigitalEngine::smoothersSettled() const noexcept
{
    return feedback.settled() && pingPong.settled() && width.settled() && loCutMix.settled() && loCutCoefS.settled()
           && hiCutCoefS.settled() && ! hiCutEntering;
}

void DigitalEngine::process (float* left, float* right, int n) noexcept
{
    // The path is chosen once per block. Without a fade in sight the taps are plain integer
    // reads, and the loop holds no library calls (the fade's cos/sin would force its state out of
    // registers); with the glides settled their values are constants of the block.
    if (silentSinceReset)
    {
        std::uint32_t any = 0; // no early exit: the scan vectorises
        for (int i = 0; i < n; ++i)
            any |= (std::bit_cast<std::uint32_t> (left[i]) | std::bit_cast<std::uint32_t> (right[i])) & 0x7fffffffu;
        silentSinceReset = any == 0;
    }

    // At rest at the defaults: the block's path is known without looking. The filter states are
    // not touched on this path, so their flush below has nothing to do.
    if (plainHeldLastBlock) [[likely]]
    {
        silentSinceReset ? runSilentHeld (left, right, n) : runPlainHeld (left, right, n);
        return;
    }

    const bool steady = tapL.isSteady() && tapR.isSteady() && smoothersSettled();
    const bool plain = steady && pingPong.value == 0.0f && width.value == 1.0f;

    const auto dispatch = [&]<Path P>() {
        if (loCutRunning)
            hiCutRunning ? run<true, true, P> (left, right, n) : run<true, false, P> (left, right, n);
        else
            hiCutRunning ? run<false, true, P> (left, right, n) : run<false, false, P> (left, right, n);
    };
    plainHeldLastBlock = plain && ! loCutRunning && ! hiCutRunning && lineL.holds (tapL.current) && lineR.holds (tapR.current);
    if (plainHeldLastBlock)
        silentSinceReset ? runSilentHeld (left, right, n) : runPlainHeld (left, right, n);
    else if (plain)
        dispatch.template operator()<Path::plain>();
    else if (steady)
        dispatch.template operator()<Path::steady>();
    else
        dispatch.template operator()<Path::gliding>();

    // A filter that has faded out is now transparent: bypass it.
    if (loCutRunning && ! loCutOn && loCutMix.settled())
        loCutRunning = false;
    if (hiCutRunning && ! hiCutOn && hiCutCoefS.settled())
        hiCutRunning = false;

    dsp::DenormalFlush::state (loCutL.y1);
    dsp::DenormalFlush::state (loCutR.y1);
    dsp::DenormalFlush::state (hiCutL.y1);
    dsp::DenormalFlush::state (hiCutR.y1);
}

namespace
{
constexpr std::int32_t kUnitBits = std::bit_cast<std::int32_t> (1.0f);
constexpr std::int32_t kFlushBits = std::bit_cast<std::int32_t> (dsp::DenormalFlush::threshold);

inline std::int32_t magnitudeBits (float x) noexcept
{
    return std::bit_cast<std::int32_t> (x) & 0x7fffffff;
}

// One stretch of the plain loop (each line takes its input plus feedback of its own repeat,
// width 1) whose reads lie apart from its writes: no sample depends on another, and the loop
// vectorises. What goes into the lines is the clipper's usual case, x passed or flushed to 0 when
// tiny; the return value says whether any sample was hot (|x| > 1), which the caller then clips
// in place (the hot samples were written as x itself).
bool plainStretch (const float* __restrict readL, const float* __restrict readR, float* __restrict writeL,
                   float* __restrict writeR, float* __restrict left, float* __restrict right, int len, float fb) noexcept
{
    std::int32_t hot = 0;
    for (int i = 0; i < len; ++i)
    {
        const float yL = readL[i];
        const float yR = readR[i];
        const float xL = left[i] + fb * yL;
        const float xR = fb * yR + right[i];
        const std::int32_t bL = magnitudeBits (xL), bR = magnitudeBits (xR);
        writeL[i] = bL < kFlushBits ? 0.0f : xL;
        writeR[i] = bR < kFlushBits ? 0.0f : xR;
        hot |= static_cast<std::int32_t> (bL > kUnitBits) | static_cast<std::int32_t> (bR > kUnitBits);
        const float mid = (yL + yR) * 0.5f;
        const float side = (yL - yR) * 0.5f;
        left[i] = mid + side;
        right[i] = mid - side;
    }
    return hot != 0;
}

void clipHot (float* x, int len) noexcept
{
    for (int i = 0; i < len; ++i)
        if (magnitudeBits (x[i]) > kUnitBits)
            x[i] = dsp::UnitKneeFlushed (x[i]);
}

// The same stretch when a read may see a sample written earlier in it (a delay shorter than the
// stretch): one sample after the other.
void plainStretchInOrder (const float* readL, const float* readR, float* writeL, float* writeR, float* left, float* right,
                          int len, float fb) noexcept
{
    for (int i = 0; i < len; ++i)
    {
        const float yL = readL[i];
        const float yR = readR[i];
        writeL[i] = dsp::UnitKneeFlushed (left[i] + fb * yL);
        writeR[i] = dsp::UnitKneeFlushed (fb * yR + right[i]);
        const float mid = (yL + yR) * 0.5f;
        const float side = (yL - yR) * 0.5f;
        left[i] = mid + side;
        right[i] = mid - side;
    }
}
} // namespace

void DigitalEngine::runPlainHeld (float* left, float* right, int n) noexcept
{
    // Both lines have one length and are always pushed together, so one write position serves
    // both. The block is taken in stretches in which neither the write position nor a read
    // position wraps round the buffer: within one, every read and write is a plain offset.
    const float fb = feedback.value;
    const int size = lineL.size();
    const int mask = lineL.mask;
    float* const lineDataL = lineL.samples.data();
    float* const lineDataR = lineR.samples.data();
    const int dL = tapL.current, dR = tapR.current;
    const auto apart = [] (int read, int write, int len) { return read + len <= write || write + len <= read; };

    int w = lineL.writeIndex;
    for (int done = 0; done < n;)
    {
        const int rL = (w - dL) & mask;
        const int rR = (w - dR) & mask;
        const int len = std::min ({ n - done, size - w, size - rL, size - rR });
        float* const l = left + done;
        float* const r = right + done;
        if (apart (rL, w, len) && apart (rR, w, len))
        {
            if (plainStretch (lineDataL + rL, lineDataR + rR, lineDataL + w, lineDataR + w, l, r, len, fb)) [[unlikely]]
            {
                clipHot (lineDataL + w, len);
                clipHot (lineDataR + w, len);
            }
        }
        else
            plainStretchInOrder (lineDataL + rL, lineDataR + rR, lineDataL + w, lineDataR + w, l, r, len, fb);
        w = (w + len) & mask;
        done += len;
    }
    lineL.advance (n);
    lineR.advance (n);
    prefetchAhead (n);
}

void DigitalEngine::prefetchAhead (int n) const noexcept
{
    // The hardware prefetcher follows a run within a page only. The next block's writes are
    // fetched ahead (every 1024 samples they cross into a new page, and at the end of the buffer
    // they restart at its start), and so are the reads of a tap that wraps round within the next
    // two blocks.
    const int size = lineL.size(), w = lineL.writeIndex;
    const float* const dataL = lineL.samples.data();
    const float* const dataR = lineR.samples.data();
    const int beforeEnd = std::min (n, size - w);
    dsp::prefetchRun (dataL, dataR, w, beforeEnd);
    if (beforeEnd < n)
        dsp::prefetchRun (dataL, dataR, 0, n - beforeEnd);
    const int ahead = 2 * n;
    const int rL = (w - tapL.current) & lineL.mask, rR = (w - tapR.current) & lineL.mask;
    if (rL + ahead > size || rR + ahead > size)
        dsp::prefetchRun (dataL, dataR, 0, std::max (rL, rR) + ahead - size);
}

void DigitalEngine::runSilentHeld (float* left, float* right, int n) noexcept
{
    // Nothing but silence has entered since the lines were cleared, so everything they took since
    // is zero, and so is every repeat: what the plain loop would write and return, without reading.
    const int size = lineL.size();
    float* const lineDataL = lineL.samples.data();
    float* const lineDataR = lineR.samples.data();
    for (int done = 0, w = lineL.writeIndex; done < n;)
    {
        const int len = std::min (n - done, size - w);
        std::fill (lineDataL + w, lineDataL + w + len, 0.0f);
        std::fill (lineDataR + w, lineDataR + w + len, 0.0f);
        w = (w + len) & lineL.mask;
        done += len;
    }
    std::fill (left, left + n, 0.0f);
    std::fill (right, right + n, 0.0f);
    lineL.advance (n);
    lineR.advance (n);
    prefetchAhead (n);
}

template <bool LoCut, bool HiCut, DigitalEngine::Path P>
void DigitalEngine::run (float* left, float* right, int n) noexcept
{
    constexpr bool gliding = P == Path::gliding;
    const float gc = glideCoef;

    // Work on local copies (the lines are moved, not copied) so that the state can live in
    // registers instead of being reloaded after every store through left/right.
    dsp::DelayLine lL = std::move (lineL), lR = std::move (lineR);
    dsp::CrossfadeTap tL = tapL, tR = tapR;
    dsp::OnePoleHighpass loL = loCutL, loR = loCutR;
    dsp::OnePoleLowpass hiL = hiCutL, hiR = hiCutR;
    dsp::ParamSmoother fbS = feedback, ppS = pingPong, wS = width, loMixS = loCutMix, loCS = loCutCoefS, hiCS = hiCutCoefS;
    bool entering = hiCutEntering;
    // Once a line holds the tap's delay it keeps holding it (it only fills up until the next
    // clear), so the steady paths can drop the test for the whole block.
    const bool held = ! gliding && lL.holds (tL.current) && lR.holds (tR.current);

    float fb = fbS.value, w = wS.value, loMix = loMixS.value, loC = loCS.value, hiC = hiCS.value;
    dsp::PingPongMatrix matrix;
    matrix.setAmount (ppS.value);

    for (int i = 0; i < n; ++i)
    {
        const float inL = left[i];
        const float inR = right[i];

        if constexpr (gliding)
        {
            fb = fbS.settle (gc);
            w = wS.settle (gc);
            matrix.setAmount (ppS.settle (gc));
            if constexpr (LoCut)
            {
                loMix = loMixS.settle (gc);
                loC = loCS.settle (gc);
            }
            if constexpr (HiCut)
                hiC = hiCS.settle (gc);
        }

        // Filters sit after the read, so each repeat is filtered once more than the one before.
        float yL, yR;
        if constexpr (gliding)
        {
            yL = tL.read (lL);
            yR = tR.read (lR);
        }
        else if (held)
        {
            yL = lL.readHeld (tL.current);
            yR = lR.readHeld (tR.current);
        }
        else
        {
            yL = lL.readInteger (tL.current);
            yR = lR.readInteger (tR.current);
        }
        if constexpr (LoCut)
        {
            if constexpr (gliding)
            {
                // x - mix x lowpass; at mix 1 exactly the highpass below.
                loL.y1 = yL + (loL.y1 - yL) * loC;
                loR.y1 = yR + (loR.y1 - yR) * loC;
                yL = yL - loMix * loL.y1;
                yR = yR - loMix * loR.y1;
            }
            else
            {
                yL = loL.process (yL, loC);
                yR = loR.process (yR, loC);
            }
        }
        if constexpr (HiCut)
        {
            if constexpr (gliding)
                if (entering) // start from the signal itself: no step on the way in
                {
                    entering = false;
                    hiL.y1 = yL;
                    hiR.y1 = yR;
                }
            yL = hiL.process (yL, hiC);
            yR = hiR.process (yR, hiC);
        }

        if constexpr (P == Path::plain)
        {
            // No ping-pong: each line takes its own input and feedback; width 1.
            lL.push (dsp::UnitKneeFlushed (inL + fb * yL));
            lR.push (dsp::UnitKneeFlushed (fb * yR + inR));
            const float mid = (yL + yR) * 0.5f;
            const float side = (yL - yR) * 0.5f;
            left[i] = mid + side;
            right[i] = mid - side;
        }
        else
        {
            lL.push (dsp::UnitKneeFlushed (matrix.inputLeft (inL, inR) + matrix.feedbackLeft (fb, yL, yR)));
            lR.push (dsp::UnitKneeFlushed (matrix.feedbackRight (fb, yL, yR) + matrix.inputRight (inR)));
            const auto out = dsp::MidSideWidth::apply (yL, yR, w);
            left[i] = out.left;
            right[i] = out.right;
        }
    }

    lineL = std::move (lL);
    lineR = std::move (lR);
    tapL = tL;
    tapR = tR;
    loCutL = loL;
    loCutR = loR;
    hiCutL = hiL;
    hiCutR = hiR;
    feedback = fbS;
    pingPong = ppS;
    width = wS;
    loCutMix = loMixS;
    loCutCoefS = loCS;
    hiCutCoefS = hiCS;
    hiCutEntering = entering;
}

} // namespace hvn
