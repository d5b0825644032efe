#include "Filter.h"

#include "engines/dsp/Clamp.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/FastMath.h"
#include "engines/dsp/FastTanh.h"
#include "engines/dsp/FastTrig.h"
#include "engines/dsp/SoftKnee.h"
#include "engines/dsp/Stereo.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <utility>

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
    piOverSr = 3.1415927f / sr;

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
    for (auto* p : { &cutoffOct, &k, &lpGain, &bpGain, &hpGain, &pingPong, &width, &driveMix })
        p->snap();
    settingsMoving = false;
    modL = modR = 0.0f;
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

    pingPong.setTarget (clampSetting (s.pingPong, 0.0f, 1.0f));
    width.setTarget (clampSetting (s.width, 0.0f, 2.0f));

    driveMix.setTarget (clampSetting (s.drive, 0.0f, 1.0f));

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
    // The lines are silent: drive, ping-pong and width land on their settings at once.
    pingPong.snap();
    width.snap();
    driveMix.snap();
}

float FilterEngine::cutoffHzNow (bool rightChannel) const noexcept
{
    const float oct = (rightChannel ? modR : modL) + cutoffOct.value;
    return std::clamp (std::exp2 (oct), 20.0f, maxCutoff);
}

float FilterEngine::lfoValue (float phase) const noexcept
{
    if (shape == sine)
        return dsp::sinTurns (phase);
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
    if (mixSettled())
        run<false> (left, right, n);
    else
        run<true> (left, right, n);
}

template <bool Gliding>
void FilterEngine::run (float* left, float* right, int n) noexcept
{
    const float fb = clampSetting (applied.feedback, 0.0f, 1.1f);
    dsp::ParamSmoother ppS = pingPong, wS = width, dS = driveMix;
    const float sc = settingsCoef;
    float w = wS.value;
    dsp::PingPongMatrix matrix;
    matrix.setAmount (ppS.value);
    const bool lfoOn = depthOct > 0.0f;
    const bool envOn = envOct != 0.0f;
    // The saturator runs while it is mixed in or still gliding out (at a share of 0 it passes x).
    const bool dOn = dS.value != 0.0f || dS.target != 0.0f;
    const float rate = lfoRate, rateSr = sr, dMix = dS.value, dGain = driveGainAt (dMix);
    const float depth = depthOct, envelopeOct = envOct, offset = stereoOffset, increment = lfoIncrement;
    const float mc = modCoef, piSr = piOverSr, top = maxCutoff;

    // Work on local copies (the lines are moved, not copied) so that the state can live in
    // registers instead of being reloaded after every store through left/right.
    dsp::DelayLine lL = std::move (lineL), lR = std::move (lineR);
    dsp::CrossfadeTap tL = tapL, tR = tapR;
    dsp::SmoothRandom rndL = randomL, rndR = randomR;
    dsp::EnvelopeFollower env = follower;
    dsp::StateVariableFilter fL = svfL, fR = svfR;
    dsp::SvfOutputs oL = lastL, oR = lastR;
    float phase = lfoPhase, mL = modL, mR = modR;

    // Per chunk: the octave of each channel's cutoff, the damping and the mode weights of every
    // sample, then the filter coefficients formed from them.
    alignas (16) float lfoAt[kChunk], fromL[kChunk], toL[kChunk], atL[kChunk], fromR[kChunk], toR[kChunk], atR[kChunk];
    alignas (16) float lfoL[kChunk], lfoR[kChunk], envDb[kChunk], octL[kChunk], octR[kChunk], kv[kChunk], lpv[kChunk], bpv[kChunk], hpv[kChunk];
    alignas (16) float mixAt[kChunk], gainAt[kChunk];
    alignas (16) float xL[kChunk], xR[kChunk], scale[kChunk], a1L[kChunk], a2L[kChunk], a3L[kChunk], a1R[kChunk], a2R[kChunk], a3R[kChunk];

    for (int start = 0; start < n; start += kChunk)
    {
        const int m = std::min (kChunk, n - start);
        float* const inL = left + start;
        float* const inR = right + start;
        const bool resting = ! lfoOn && ! envOn && mL == 0.0f && mR == 0.0f && ! settingsMoving;

        // The recursive parts first, in one pass so that their chains overlap: the envelope
        // follower (2.), and the LFO phase and both random generators (1.), which step every
        // sample whatever the shape, so switching shapes finds them where they would have been.
        const bool randomShape = shape == random;
        for (int i = 0; i < m; ++i)
        {
            if (envOn)
            {
                env.step (std::max (std::abs (inL[i]), std::abs (inR[i])));
                env.flush (DenormalFlush::envelopeThreshold);
                envDb[i] = env.value;
            }
            if (lfoOn)
            {
                phase += increment;
                if (phase >= 1.0f)
                    phase -= 1.0f;
                lfoAt[i] = phase;
                rndL.advance (rate, rateSr);
                rndR.advance (rate, rateSr);
                if (randomShape)
                {
                    fromL[i] = rndL.from, toL[i] = rndL.to, atL[i] = rndL.phase;
                    fromR[i] = rndR.from, toR[i] = rndR.to, atR[i] = rndR.phase;
                }
            }
        }

        // 2. The envelope's position between -48 and 0 dBFS; 20 log10 is taken as
        //    20 log10 (2) x log2, in its cheap form.
        if (envOn)
            for (int i = 0; i < m; ++i)
                envDb[i] = clampSetting ((6.0205999f * dsp::fastLog2 (envDb[i] + 1.0e-9f) + 48.0f) / 48.0f, 0.0f, 1.0f) * envelopeOct;

        // 1. The LFO shapes, for the whole chunk.
        if (lfoOn)
        {
            if (randomShape)
                for (int i = 0; i < m; ++i)
                {
                    // The generators' raised-cosine segments, in the cheap cosine.
                    const float vl = fromL[i] + (toL[i] - fromL[i]) * (0.5f - 0.5f * dsp::cosHalfTurn (atL[i]));
                    const float vr = fromR[i] + (toR[i] - fromR[i]) * (0.5f - 0.5f * dsp::cosHalfTurn (atR[i]));
                    lfoL[i] = depth * vl;
                    lfoR[i] = depth * (vl + (vr - vl) * offset);
                }
            else
                for (int i = 0; i < m; ++i)
                {
                    float phaseR = lfoAt[i] + 0.5f * offset;
                    phaseR = phaseR >= 1.0f ? phaseR - 1.0f : phaseR;
                    lfoL[i] = depth * lfoValue (lfoAt[i]);
                    lfoR[i] = depth * lfoValue (phaseR);
                }
        }

        for (int i = 0; i < m; ++i)
        {
            float eL = lfoOn ? lfoL[i] : 0.0f;
            float eR = lfoOn ? lfoR[i] : 0.0f;
            if (envOn)
            {
                eL += envDb[i];
                eR += envDb[i];
            }

            // 3. Modulation smoothing; without a source it settles on exactly 0 and then rests.
            if (lfoOn || envOn)
            {
                mL = mL + (eL - mL) * mc;
                mR = mR + (eR - mR) * mc;
            }
            else if (mL != 0.0f || mR != 0.0f)
            {
                mL = mL - mL * mc;
                mR = mR - mR * mc;
                if (std::abs (mL) < 1.0e-6f)
                    mL = 0.0f;
                if (std::abs (mR) < 1.0e-6f)
                    mR = 0.0f;
            }

            // 4. Filter settings glide.
            if (settingsMoving)
                glideSettings();
            octL[i] = mL + cutoffOct.value;
            octR[i] = mR + cutoffOct.value;
            kv[i] = k.value;
            lpv[i] = lpGain.value;
            bpv[i] = bpGain.value;
            hpv[i] = hpGain.value;
        }

        // 5. Cutoff f = 2^octave held to 20 Hz ... maxCutoff, g = tan (pi f / sr), formed from
        //    its sine and cosine so that the coefficients need one division. At rest every sample
        //    has the same ones. Each channel's come from its own octave: equal modulation gives
        //    the left channel's values.
        auto coefficients = [piSr, top] (float octave, float kk) {
            const float wv = std::clamp (dsp::fastExp2 (octave), 20.0f, top) * piSr;
            return dsp::SvfCoefficients::fromSinCos (dsp::sinHalfPi (wv), dsp::cosHalfPi (wv), kk);
        };
        const int count = resting ? 1 : m;
        for (int i = 0; i < count; ++i)
        {
            const auto cl = coefficients (octL[i], kv[i]);
            const auto cr = coefficients (octR[i], kv[i]);
            a1L[i] = cl.a1, a2L[i] = cl.a2, a3L[i] = cl.a3;
            a1R[i] = cr.a1, a2R[i] = cr.a2, a3R[i] = cr.a3;
        }
        if (resting)
        {
            const float b1L = a1L[0], b2L = a2L[0], b3L = a3L[0], b1R = a1R[0], b2R = a2R[0], b3R = a3R[0];
            for (int i = 1; i < m; ++i)
            {
                a1L[i] = b1L, a2L[i] = b2L, a3L[i] = b3L;
                a1R[i] = b1R, a2R[i] = b2R, a3R[i] = b3R;
            }
        }
        // The input is lowered as the resonance rises.
        if (settingsMoving)
            for (int i = 0; i < m; ++i)
                scale[i] = std::min (std::sqrt (kv[i]), 1.0f);
        else
            std::fill (scale, scale + m, std::min (std::sqrt (k.value), 1.0f));

        // The taps and the drive. While neither tap fades and both reach back at least a
        // chunk, the chunk reads only samples pushed before it (sample i at the delay less i),
        // so it is read first and the saturator runs as a plain loop over it; otherwise the
        // taps are read sample by sample below.
        const bool readAhead = tL.isSteady() && tR.isSteady() && std::min (tL.current, tR.current) >= m;
        // While the drive glides each sample has its own share and gain.
        if constexpr (Gliding)
            for (int i = 0; i < m; ++i)
            {
                mixAt[i] = dS.value;
                gainAt[i] = driveGainAt (dS.value);
                dS.settle (sc);
            }
        const auto saturate = [&] (float v, int i) {
            if constexpr (Gliding)
                return v + (dsp::tanhFast (gainAt[i] * v) / gainAt[i] - v) * mixAt[i];
            else
                return v + (dsp::tanhFast (dGain * v) / dGain - v) * dMix;
        };
        if (readAhead)
        {
            for (int i = 0; i < m; ++i)
            {
                xL[i] = lL.readInteger (tL.current - i);
                xR[i] = lR.readInteger (tR.current - i);
            }
            if (dOn)
                for (int i = 0; i < m; ++i)
                {
                    xL[i] = saturate (xL[i], i);
                    xR[i] = saturate (xR[i], i);
                }
        }

        for (int i = 0; i < m; ++i)
        {
            float x = xL[i], y = xR[i];
            if (! readAhead)
            {
                x = tL.read (lL);
                y = tR.read (lR);
                if (dOn)
                {
                    x = saturate (x, i);
                    y = saturate (y, i);
                }
            }
            const float lpG = lpv[i], bpG = bpv[i], hpG = hpv[i];
            auto filter = [&] (float in, dsp::StateVariableFilter& svf, float a1, float a2, float a3, dsp::SvfOutputs& last) {
                dsp::SvfCoefficients c;
                c.k = kv[i];
                c.a1 = a1, c.a2 = a2, c.a3 = a3;
                last = svf.process (in * scale[i], c);
                return dsp::SoftKnee (last.bp * bpG + last.lp * lpG + last.hp * hpG, 1.0f, 1.0f);
            };
            float outL = filter (x, fL, a1L[i], a2L[i], a3L[i], oL);
            float outR = filter (y, fR, a1R[i], a2R[i], a3R[i], oR);

            // 6. Writes through the ping-pong matrix.
            const float l = inL[i], r = inR[i];
            lL.push (DenormalFlush::value (dsp::SoftKnee (matrix.inputLeft (l, r) + matrix.feedbackLeft (fb, outL, outR), 1.0f, 1.0f)));
            lR.push (DenormalFlush::value (dsp::SoftKnee (matrix.inputRight (r) + matrix.feedbackRight (fb, outL, outR), 1.0f, 1.0f)));

            // 7. Width
            if (w != 1.0f)
            {
                const auto out = dsp::MidSideWidth::apply (outL, outR, w);
                outL = out.left;
                outR = out.right;
            }
            inL[i] = outL;
            inR[i] = outR;

            // Each value is used, then steps: a glide leaving its settled value starts from it.
            if constexpr (Gliding)
            {
                matrix.setAmount (ppS.settle (sc));
                w = wS.settle (sc);
            }
        }
    }

    lineL = std::move (lL);
    lineR = std::move (lR);
    tapL = tL;
    tapR = tR;
    randomL = rndL;
    randomR = rndR;
    follower = env;
    svfL = fL;
    svfR = fR;
    lastL = oL;
    lastR = oR;
    lfoPhase = phase;
    modL = mL;
    modR = mR;
    pingPong = ppS;
    width = wS;
    driveMix = dS;
}

} // namespace hvn
