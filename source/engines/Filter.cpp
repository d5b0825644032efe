#include "Filter.h"

#include "engines/dsp/Clamp.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/SoftKnee.h"
#include "engines/dsp/Stereo.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

namespace hvn
{

using dsp::clampSetting;
using dsp::DenormalFlush;

namespace
{
constexpr std::uint32_t kSeedLeft = 0x51a7, kSeedRight = 0xb0d1;

// A filter setting's glide: the smoothing step, landing on the target within 1e-7. Returns
// whether the value still moves (a step that changes nothing will never change anything).
bool glide (dsp::ParamSmoother& s, float a) noexcept
{
    const float before = s.value;
    s.value = s.value + (s.target - s.value) * a;
    if (std::abs (s.target - s.value) < 1.0e-7f)
        s.value = s.target;
    return s.value != before;
}
} // namespace

float FilterEngine::damping (float resonance) noexcept
{
    return 2.0f * std::pow (0.025f, clampSetting (resonance, 0.0f, 1.0f));
}

double FilterEngine::peakGain (double kd, double mode) noexcept
{
    // Mode weights as in configure; the response of lp + bp + hp weighted, over the normalised
    // analogue frequency W: (lp - hp W^2 + j bp W) / (1 - W^2 + j k W). A log grid fine enough
    // for the sharpest resonance (bandwidth k = 0.05) around W = 1, plus W = 1 itself.
    const double b = std::clamp (mode, 0.0, 2.0);
    const double lp = b <= 1.0 ? 1.0 - b : 0.0;
    const double bp = b <= 1.0 ? b : 2.0 - b;
    const double hp = b <= 1.0 ? 0.0 : b - 1.0;
    double best = 0.0;
    auto at = [&] (double w) {
        const std::complex<double> num (lp - hp * w * w, bp * w);
        const std::complex<double> den (1.0 - w * w, kd * w);
        best = std::max (best, std::abs (num / den));
    };
    constexpr int points = 6000;
    for (int i = 0; i <= points; ++i)
        at (std::pow (10.0, -3.0 + 6.0 * i / points));
    at (1.0);
    // Half a grid step (0.12 %) off the sharpest peak (k = 0.05) reads about 0.1 % low: allow 0.3 %.
    return best * 1.003 * std::min (std::sqrt (kd), 1.0);
}

void FilterEngine::prepare (double sampleRate, const Settings& s)
{
    configure (s);
    sr = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? static_cast<float> (sampleRate) : 44100.0f;
    samplesPerMs = sr * 0.001f;

    // Four seconds: the right time reaches 2000 ms x 4 ... held to 4000 ms.
    const int minLength = 24 + static_cast<int> (4.0f * sr);
    lineL.allocate (minLength);
    lineR.allocate (minLength);
    fadeLength = std::max (1, static_cast<int> (0.03f * sr));
    tapL.setFadeLength (fadeLength);
    tapR.setFadeLength (fadeLength);

    settingsCoef = dsp::SmoothingCoefficient (0.02f, sr);
    modCoef = dsp::SmoothingCoefficient (0.003f, sr);
    maxCutoff = std::min (0.45f * sr, 18000.0f);

    randomL.start (kSeedLeft);
    randomR.start (kSeedRight);

    reset();
    configure (s);
    tapL.jumpTo (tapL.target);
    tapR.jumpTo (tapR.target);
    for (auto* p : { &cutoffOct, &k, &lpGain, &bpGain, &hpGain })
        p->snap();
    settingsMoving = false;
    modL = modR = 0.0f;
    kUsed = -1.0f; // recompute the coefficients on the first sample
}

void FilterEngine::configure (const Settings& s) noexcept
{
    applied = s;

    const float t = clampSetting (s.timeMs, 1.0f, 2000.0f);
    const float tR = clampSetting (t * clampSetting (s.ratio, 0.25f, 4.0f), 1.0f, 4000.0f);
    tapL.setTarget (std::max (1, static_cast<int> (std::lround (t * samplesPerMs))));
    tapR.setTarget (std::max (1, static_cast<int> (std::lround (tR * samplesPerMs))));

    cutoffOct.setTarget (std::log2 (clampSetting (s.cutoffHz, 50.0f, 15000.0f)));
    k.setTarget (damping (s.resonance));

    const float b = clampSetting (s.mode, 0.0f, 2.0f);
    lpGain.setTarget (b <= 1.0f ? 1.0f - b : 0.0f);
    bpGain.setTarget (b <= 1.0f ? b : 2.0f - b);
    hpGain.setTarget (b <= 1.0f ? 0.0f : b - 1.0f);
    settingsMoving = true;

    driveOn = s.drive > 0.0f;
    driveMix = clampSetting (s.drive, 0.0f, 1.0f);
    driveGain = 1.0f + 3.0f * driveMix;

    lfoRate = clampSetting (s.lfoRateHz, 0.02f, 20.0f);
    lfoIncrement = lfoRate / sr;
    depthOct = clampSetting (s.lfoDepth, 0.0f, 1.0f) * 3.0f;
    envOct = clampSetting (s.envAmount, -1.0f, 1.0f) * 4.0f;
    follower.setCoefficients (
        dsp::EnvelopeFollower::stepCoefficient (samplesPerMs * clampSetting (s.envAttackMs, 0.1f, 500.0f)),
        dsp::EnvelopeFollower::stepCoefficient (samplesPerMs * clampSetting (s.envReleaseMs, 5.0f, 2000.0f)));
    // Rounded, unlike the other choices; a NaN lands on 0.
    shape = static_cast<int> (std::lround (clampSetting (s.lfoShape, 0.0f, 2.0f)));
    stereoOffset = clampSetting (s.lfoStereo, 0.0f, 1.0f);
}

double FilterEngine::tailSeconds (const Settings& s) noexcept
{
    // One pass around the loop: the tap, the filter stage at its peak (resonance and input
    // scaling together, the same at every cutoff), the clipper and the drive (neither of which
    // raises a small signal) and the ping-pong matrix (rows summing to 1), times the feedback.
    // After the last repeat the filter rings on: 60 dB of its resonance at the lowest cutoff the
    // modulation reaches, 6.91 time constants of 2Q / w0 (a critically damped pair needs 9.2 / w0,
    // hence the floor of 1.4 on 2Q).
    const double t = clampSetting (s.timeMs, 1.0f, 2000.0f);
    const double right = clampSetting (static_cast<float> (t) * clampSetting (s.ratio, 0.25f, 4.0f), 1.0f, 4000.0f);
    const double kd = damping (s.resonance);
    const double gain = clampSetting (s.feedback, 0.0f, 1.1f) * peakGain (kd, clampSetting (s.mode, 0.0f, 2.0f));

    const double down = -3.0 * clampSetting (s.lfoDepth, 0.0f, 1.0f) + std::min (0.0, 4.0 * clampSetting (s.envAmount, -1.0f, 1.0f));
    const double lowest = std::max (20.0, clampSetting (s.cutoffHz, 50.0f, 15000.0f) * std::exp2 (down));
    const double ringMs = 1000.0 * 6.91 * std::max (2.0 / kd, 1.4) / (6.283185307179586 * lowest);
    return loopTailSeconds (std::max (t, right), gain, ringMs);
}

void FilterEngine::reset() noexcept
{
    lineL.clear();
    lineR.clear();
    svfL.reset();
    svfR.reset();
    lastL = lastR = {};
    tapL.reset();
    tapR.reset();
    follower.reset();
    lfoPhase = 0.0f;
}

float FilterEngine::cutoffHzNow (bool rightChannel) const noexcept
{
    const float oct = (rightChannel ? modR : modL) + cutoffOct.value;
    return std::clamp (std::exp2 (oct), 20.0f, maxCutoff);
}

dsp::SvfCoefficients FilterEngine::coefficientsAt (float octave) const noexcept
{
    const float f = std::clamp (std::exp2 (octave), 20.0f, maxCutoff);
    return dsp::SvfCoefficients::make (std::tan (3.1415927f * f / sr), k.value);
}

float FilterEngine::lfoValue (float phase) const noexcept
{
    if (shape == sine)
        return std::sin (6.2831855f * phase);
    if (phase < 0.25f)
        return 4.0f * phase;
    if (phase < 0.75f)
        return 2.0f - 4.0f * phase;
    return 4.0f * phase - 4.0f;
}

void FilterEngine::glideSettings() noexcept
{
    bool moving = false;
    for (auto* p : { &cutoffOct, &k, &lpGain, &bpGain, &hpGain })
        moving = glide (*p, settingsCoef) || moving;
    settingsMoving = moving;
}

void FilterEngine::process (float* left, float* right, int n) noexcept
{
    const float fb = clampSetting (applied.feedback, 0.0f, 1.1f);
    const float w = clampSetting (applied.width, 0.0f, 2.0f);
    dsp::PingPongMatrix matrix;
    matrix.setAmount (clampSetting (applied.pingPong, 0.0f, 1.0f));
    const bool lfoOn = depthOct > 0.0f;
    const bool envOn = envOct != 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const float inL = left[i];
        const float inR = right[i];

        // 1. LFO: both random generators run whatever the shape, so switching shapes finds them
        //    where they would have been.
        float eL = 0.0f, eR = 0.0f;
        if (lfoOn)
        {
            lfoPhase += lfoIncrement;
            if (lfoPhase >= 1.0f)
                lfoPhase -= 1.0f;
            const float rl = randomL.process (lfoRate, sr);
            const float rr = randomR.process (lfoRate, sr);

            float vL, vR;
            if (shape == random)
            {
                vL = rl;
                vR = rl + (rr - rl) * stereoOffset;
            }
            else
            {
                float phaseR = lfoPhase + 0.5f * stereoOffset;
                if (phaseR >= 1.0f)
                    phaseR -= 1.0f;
                vL = lfoValue (lfoPhase);
                vR = lfoValue (phaseR);
            }
            eL = depthOct * vL;
            eR = depthOct * vR;
        }

        // 2. Envelope: -48 dBFS and below give nothing, 0 dBFS the full amount.
        if (envOn)
        {
            follower.step (std::max (std::abs (inL), std::abs (inR)));
            follower.flush (DenormalFlush::envelopeThreshold);
            const float j = clampSetting ((20.0f * std::log10 (follower.value + 1.0e-9f) + 48.0f) / 48.0f, 0.0f, 1.0f) * envOct;
            eL += j;
            eR += j;
        }

        // 3. Modulation smoothing; without a source it settles on exactly 0 and then rests.
        if (lfoOn || envOn)
        {
            modL = modL + (eL - modL) * modCoef;
            modR = modR + (eR - modR) * modCoef;
        }
        else if (modL != 0.0f || modR != 0.0f)
        {
            modL = modL - modL * modCoef;
            modR = modR - modR * modCoef;
            if (std::abs (modL) < 1.0e-6f)
                modL = 0.0f;
            if (std::abs (modR) < 1.0e-6f)
                modR = 0.0f;
        }

        // 4. Filter settings glide.
        if (settingsMoving)
            glideSettings();

        // 5. Cutoff per channel (the right reuses the left while their modulation is equal),
        //    recomputed only when it moved.
        const float kNow = k.value;
        const float octL = modL + cutoffOct.value;
        const float octR = modR + cutoffOct.value;
        if (kNow != kUsed)
        {
            kUsed = kNow;
            inputScale = std::min (std::sqrt (kNow), 1.0f);
            octaveL = octaveR = std::numeric_limits<float>::quiet_NaN();
        }
        if (! (octL == octaveL))
        {
            octaveL = octL;
            coefL = coefficientsAt (octL);
        }
        if (! (octR == octaveR))
        {
            octaveR = octR;
            coefR = modR == modL ? coefL : coefficientsAt (octR);
        }

        const float lpG = lpGain.value, bpG = bpGain.value, hpG = hpGain.value;
        auto filter = [&] (float x, dsp::StateVariableFilter& svf, const dsp::SvfCoefficients& c, dsp::SvfOutputs& last) {
            if (driveOn)
                x = x + (std::tanh (driveGain * x) / driveGain - x) * driveMix;
            x *= inputScale; // the input is lowered as the resonance rises
            last = svf.process (x, c);
            return dsp::SoftKnee (last.bp * bpG + last.lp * lpG + last.hp * hpG, 1.0f, 1.0f);
        };
        float outL = filter (tapL.read (lineL), svfL, coefL, lastL);
        float outR = filter (tapR.read (lineR), svfR, coefR, lastR);

        // 6. Writes through the ping-pong matrix.
        lineL.push (DenormalFlush::value (dsp::SoftKnee (matrix.inputLeft (inL, inR) + matrix.feedbackLeft (fb, outL, outR), 1.0f, 1.0f)));
        lineR.push (DenormalFlush::value (dsp::SoftKnee (matrix.inputRight (inR) + matrix.feedbackRight (fb, outL, outR), 1.0f, 1.0f)));

        // 7. Width
        if (w != 1.0f)
        {
            const auto out = dsp::MidSideWidth::apply (outL, outR, w);
            outL = out.left;
            outR = out.right;
        }
        left[i] = outL;
        right[i] = outR;
    }
}

} // namespace hvn
