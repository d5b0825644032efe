#include "Digital.h"

#include "engines/dsp/Clamp.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/SoftKnee.h"
#include "engines/dsp/Stereo.h"

#include <algorithm>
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

    reset();
    configure (s);
    tapL.jumpTo (leftDelay);
    tapR.jumpTo (rightDelay);
}

void DigitalEngine::configure (const Settings& s) noexcept
{
    applied = s;

    const float t = clampSetting (s.timeMs, 1.0f, 2000.0f);
    const float r = clampSetting (s.ratio, 0.25f, 4.0f);
    const float tR = clampSetting (t * r, 1.0f, 4000.0f);

    const float msToSamples = sr * 0.001f;
    leftDelay = std::max (1, static_cast<int> (std::lround (t * msToSamples)));
    rightDelay = std::max (1, static_cast<int> (std::lround (tR * msToSamples)));
    tapL.setTarget (leftDelay);
    tapR.setTarget (rightDelay);

    // At the ends of their ranges the filters are bypassed, not merely set wide open, so the
    // default settings pass the repeats bit for bit.
    hiCutOn = s.hiCutHz < 19500.0f;
    loCutOn = s.loCutHz > 20.5f;

    hiCutCoef = dsp::onePoleCoefficient (clampSetting (s.hiCutHz, 500.0f, 20000.0f), sr);
    loCutCoef = dsp::onePoleCoefficient (clampSetting (s.loCutHz, 20.0f, 2000.0f), sr);
}

double DigitalEngine::tailSeconds (const Settings& s) noexcept
{
    // Both filters and the clipper only ever lower the loop gain; ping-pong moves energy between
    // the lines without adding any.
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
}

void DigitalEngine::process (float* left, float* right, int n) noexcept
{
    // Filter switches and tap targets change only in configure, so the loop is chosen once per
    // block. Without a fade in sight the taps are plain integer reads, and the loop holds no
    // library calls (the fade's cos/sin would force its state out of registers).
    const bool steady = tapL.isSteady() && tapR.isSteady();
    if (steady)
    {
        if (loCutOn)
            hiCutOn ? run<true, true, true> (left, right, n) : run<true, false, true> (left, right, n);
        else
            hiCutOn ? run<false, true, true> (left, right, n) : run<false, false, true> (left, right, n);
    }
    else
    {
        if (loCutOn)
            hiCutOn ? run<true, true, false> (left, right, n) : run<true, false, false> (left, right, n);
        else
            hiCutOn ? run<false, true, false> (left, right, n) : run<false, false, false> (left, right, n);
    }

    dsp::DenormalFlush::state (loCutL.y1);
    dsp::DenormalFlush::state (loCutR.y1);
    dsp::DenormalFlush::state (hiCutL.y1);
    dsp::DenormalFlush::state (hiCutR.y1);
}

template <bool LoCut, bool HiCut, bool Steady>
void DigitalEngine::run (float* left, float* right, int n) noexcept
{
    const float fb = clampSetting (applied.feedback, 0.0f, 1.1f);
    const float w = clampSetting (applied.width, 0.0f, 2.0f);
    dsp::PingPongMatrix matrix;
    matrix.setAmount (clampSetting (applied.pingPong, 0.0f, 1.0f));

    const float loC = loCutCoef;
    const float hiC = hiCutCoef;

    // Work on local copies (the lines are moved, not copied) so that the state can live in
    // registers instead of being reloaded after every store through left/right.
    dsp::DelayLine lL = std::move (lineL), lR = std::move (lineR);
    dsp::CrossfadeTap tL = tapL, tR = tapR;
    dsp::OnePoleHighpass loL = loCutL, loR = loCutR;
    dsp::OnePoleLowpass hiL = hiCutL, hiR = hiCutR;

    for (int i = 0; i < n; ++i)
    {
        const float inL = left[i];
        const float inR = right[i];

        // Filters sit after the read, so each repeat is filtered once more than the one before.
        float yL, yR;
        if constexpr (Steady)
        {
            yL = lL.readInteger (tL.current);
            yR = lR.readInteger (tR.current);
        }
        else
        {
            yL = tL.read (lL);
            yR = tR.read (lR);
        }
        if constexpr (LoCut)
        {
            yL = loL.process (yL, loC);
            yR = loR.process (yR, loC);
        }
        if constexpr (HiCut)
        {
            yL = hiL.process (yL, hiC);
            yR = hiR.process (yR, hiC);
        }

        const float writeL = dsp::SoftKnee (matrix.inputLeft (inL, inR) + matrix.feedbackLeft (fb, yL, yR), 1.0f, 1.0f);
        const float writeR = dsp::SoftKnee (matrix.feedbackRight (fb, yL, yR) + matrix.inputRight (inR), 1.0f, 1.0f);
        lL.push (dsp::DenormalFlush::value (writeL));
        lR.push (dsp::DenormalFlush::value (writeR));

        const auto out = dsp::MidSideWidth::apply (yL, yR, w);
        left[i] = out.left;
        right[i] = out.right;
    }

    lineL = std::move (lL);
    lineR = std::move (lR);
    tapL = tL;
    tapR = tR;
    loCutL = loL;
    loCutR = loR;
    hiCutL = hiL;
    hiCutR = hiR;
}

} // namespace hvn
