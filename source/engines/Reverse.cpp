#include "Reverse.h"

#include "engines/dsp/Clamp.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/FastTrig.h"
#include "engines/dsp/SoftKnee.h"
#include "engines/dsp/Stereo.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace hvn
{

using dsp::clampSetting;
using dsp::DenormalFlush;

namespace
{
constexpr float kHalfPi = 1.5707963f;

// Attack detector time constants (seconds): a fast pair that tracks transients and a slow pair
// that tracks the level around them.
constexpr float kFastAttack = 0.0005f, kFastRelease = 0.02f;
constexpr float kSlowAttack = 0.03f, kSlowRelease = 0.1f;
constexpr float kSwellFall = 0.0006f;

// An attack: the fast envelope above this floor and more than twice the slow one. The detector
// re-arms once the fast envelope has fallen back below 1.25 times the slow one.
constexpr float kAttackFloor = 0.003f;
constexpr float kAttackRatio = 2.0f;
constexpr float kRearmRatio = 1.25f;
} // namespace

void ReverseEngine::prepare (double sampleRate, const Settings& s)
{
    configure (s);
    sr = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? static_cast<float> (sampleRate) : 44100.0f;

    lookahead = std::max (1, static_cast<int> (std::lround (0.005f * sr)));

    // A voice reaches back twice its length, and a segment with its fade lasts at most 3 s.
    const int twoSeconds = static_cast<int> (2.0f * sr);
    recL.allocate (72 + 3 * twoSeconds);
    recR.allocate (72 + 3 * twoSeconds);
    echoL.allocate (24 + twoSeconds);
    echoR.allocate (24 + twoSeconds);
    lookL.allocate (lookahead + 12);
    lookR.allocate (lookahead + 12);

    fadeLength = std::max (1, static_cast<int> (0.03f * sr));
    for (auto* tap : { &forwardL, &forwardR, &echoTapL, &echoTapR })
        tap->setFadeLength (fadeLength);

    glideCoef = dsp::SmoothingCoefficient (0.02f, sr);
    fastEnv.setCoefficients (dsp::EnvelopeFollower::stepCoefficient (kFastAttack * sr),
                             dsp::EnvelopeFollower::stepCoefficient (kFastRelease * sr));
    slowEnv.setCoefficients (dsp::EnvelopeFollower::stepCoefficient (kSlowAttack * sr),
                             dsp::EnvelopeFollower::stepCoefficient (kSlowRelease * sr));
    swellFallCoef = dsp::SmoothingCoefficient (kSwellFall, sr);

    reset();
    configure (s);
    forwardL.jumpTo (segmentLength - lookahead);
    forwardR.jumpTo (segmentLength - lookahead);
    echoTapL.jumpTo (segmentLength);
    echoTapR.jumpTo (segmentLength);
    directionMix.snap();
    stayMix.snap();
}

void ReverseEngine::configure (const Settings& s) noexcept
{
    applied = s;

    segmentLength = std::max (2, static_cast<int> (std::lround (sr * 0.001f * clampSetting (s.timeMs, 50.0f, 2000.0f))));

    // Smooth 0 gives 2 ms fades, smooth 1 fades over half the segment.
    const auto fade = std::lround (clampSetting (s.smooth, 0.0f, 1.0f) * 0.5f * static_cast<float> (segmentLength) + 0.002f * sr);
    windowFade = static_cast<int> (std::clamp<long> (fade, 1, segmentLength / 2));

    // The look-ahead already delays what the recorder sees; the forward tap makes up the rest.
    forwardL.setTarget (segmentLength - lookahead);
    forwardR.setTarget (segmentLength - lookahead);
    echoTapL.setTarget (segmentLength);
    echoTapR.setTarget (segmentLength);

    directionMix.setTarget (s.direction >= 0.5f ? 1.0f : 0.0f);
    stayMix.setTarget (s.feedbackMode >= 0.5f ? 0.0f : 1.0f);

    swellOn = s.swellMs > 0.0f;
    swellStep = swellOn ? 1.0f / std::max (sr * 0.001f * std::min (s.swellMs, 2000.0f), 1.0f) : 1.0f;

    hiCutOn = s.hiCutHz < 19500.0f;
    loCutOn = s.loCutHz > 20.5f;
    hiCutCoef = dsp::onePoleCoefficient (clampSetting (s.hiCutHz, 500.0f, 20000.0f), sr);
    loCutCoef = dsp::onePoleCoefficient (clampSetting (s.loCutHz, 20.0f, 2000.0f), sr);
}

void ReverseEngine::reset() noexcept
{
    for (auto* line : { &recL, &recR, &echoL, &echoR, &lookL, &lookR })
        line->clear();
    loCutL.reset();
    loCutR.reset();
    hiCutL.reset();
    hiCutR.reset();
    for (auto& v : voices)
        v.pos = -1;
    for (auto* tap : { &forwardL, &forwardR, &echoTapL, &echoTapR })
        tap->reset();

    // The first voice starts on the very next sample.
    counter = 1 << 30;
    period = 1;

    fastEnv.reset();
    slowEnv.reset();
    swellEnv = swellGain = 1.0f;
    armed = true;
}

int ReverseEngine::reversedArrival (int segment, int lookahead, int ageInSegment) noexcept
{
    // The recorder sees the sample `a` samples after a voice start; the first voice starting
    // after that plays it as many samples after its own start as it was recorded before it, plus
    // one (the voice's first read is the newest sample, one period old).
    const int a = ageInSegment + lookahead;
    const int untilNextStart = segment * (a / segment + 1) - a;
    return 2 * untilNextStart + lookahead - 1;
}

double ReverseEngine::tailSeconds (const Settings& s) noexcept
{
    // Longest path: a sample recorded just after a voice start waits a whole segment for the
    // next voice, which reaches it a segment later, behind the 5 ms look-ahead: 2 T + 5 ms. The
    // repeats recirculate through the echo line (stay reversed, every T) or through the recorder
    // (flip, every 2 T + 5 ms at most), scaled by the feedback; the one-pole cuts never exceed
    // unity at any frequency and the clipper only lowers the gain.
    // A sample recorded during a fade is played twice, by the voice fading in (sin a) and by the
    // next one fading out (cos a): the power sums to 1 but the amplitudes to up to sqrt 2. Once
    // that happens on every pass (flip), the copies of copies can meet, so a flipping loop is
    // bounded by sqrt 2 x feedback per pass; the echo line only repeats the output once split.
    const double t = clampSetting (s.timeMs, 50.0f, 2000.0f);
    const double fb = clampSetting (s.feedback, 0.0f, 1.1f);
    const bool flips = s.direction >= 0.5f && s.feedbackMode >= 0.5f;
    return loopTailSeconds (2.0 * t + 5.0, flips ? fb * std::sqrt (2.0) : fb);
}

int ReverseEngine::runningVoices() const noexcept
{
    return static_cast<int> (std::count_if (voices.begin(), voices.end(), [] (const Voice& v) { return v.pos >= 0; }));
}

void ReverseEngine::startVoice() noexcept
{
    for (auto& v : voices)
        if (v.pos < 0)
        {
            v.pos = 0;
            v.fade = windowFade;
            v.length = segmentLength;
            v.end = v.length + v.fade;
            period = segmentLength;
            counter = 0;
            return;
        }
    counter = period; // all busy: try again on the next sample
}

float ReverseEngine::swellStepGain() noexcept
{
    const float fast = fastEnv.value;
    const float slow = slowEnv.value;
    if (armed)
    {
        if (fast > kAttackFloor && fast > kAttackRatio * slow)
        {
            swellEnv = 0.0f;
            armed = false;
        }
    }
    else if (fast < kRearmRatio * slow)
        armed = true;

    swellEnv = std::min (swellEnv + swellStep, 1.0f);
    float g = (3.0f - 2.0f * swellEnv) * swellEnv * swellEnv;
    if (swellGain > g)
        g = swellGain + (g - swellGain) * swellFallCoef; // falls fast, but not in one step
    swellGain = g;
    return g;
}

void ReverseEngine::process (float* left, float* right, int n) noexcept
{
    const float fb = clampSetting (applied.feedback, 0.0f, 1.1f);
    const float w = clampSetting (applied.width, 0.0f, 2.0f);
    const float loC = loCutCoef, hiC = hiCutCoef;

    for (int i = 0; i < n; ++i)
    {
        const float inL = left[i];
        const float inR = right[i];

        // 1. Look-ahead
        const float aL = lookL.readInteger (lookahead);
        const float aR = lookR.readInteger (lookahead);
        lookL.push (inL);
        lookR.push (inR);

        // 2. Attack detector
        const float level = std::max (std::abs (inL), std::abs (inR));
        fastEnv.step (level);
        slowEnv.step (level);
        fastEnv.flush (DenormalFlush::threshold);
        slowEnv.flush (DenormalFlush::threshold);

        // 3. Swell
        if (swellOn)
            swellStepGain();
        else
        {
            swellEnv = 1.0f;
            armed = true;
            swellGain = 1.0f;
        }
        const float sL = swellGain * aL;
        const float sR = swellGain * aR;

        // 4. Scheduler
        if (++counter >= period)
            startVoice();

        // 5. Glides
        const float dm = directionMix.step (glideCoef);
        const float stay = stayMix.step (glideCoef);

        // 6. Reverse sum: a voice started at T0 plays, at T0 + k, the sample recorded at T0 - k - 1.
        float revL = 0.0f, revR = 0.0f;
        for (auto& v : voices)
        {
            if (v.pos < 0)
                continue;
            if (dm > 0.0f)
            {
                float window = 1.0f;
                if (v.pos < v.fade)
                    window = dsp::sinQuarter (static_cast<float> (v.pos) * kHalfPi / static_cast<float> (v.fade));
                else if (v.pos >= v.length)
                    window = dsp::cosQuarter (static_cast<float> (v.pos - v.length) * kHalfPi / static_cast<float> (v.fade));
                const int d = 2 * v.pos + 1;
                revL += window * recL.readInteger (d);
                revR += window * recR.readInteger (d);
            }
            if (++v.pos == v.end)
                v.pos = -1;
        }

        // 7. Forward tap, and the glide between the two directions
        float tL = revL, tR = revR;
        if (dm < 1.0f)
        {
            const float fL = forwardL.read (recL);
            const float fR = forwardR.read (recR);
            if (dm == 0.0f)
            {
                tL = fL;
                tR = fR;
            }
            else
            {
                tL = (1.0f - dm) * fL + dm * revL;
                tR = (1.0f - dm) * fR + dm * revR;
            }
        }

        // 8. Feedback weights: flip feeds the recorder, stay-reversed the echo line.
        const float wRev = (1.0f - stay) * fb * dm;
        const float wEcho = fb - wRev;
        float eL = 0.0f, eR = 0.0f;
        if (wEcho != 0.0f)
        {
            eL = echoTapL.read (echoL);
            eR = echoTapR.read (echoR);
        }

        // 9., 10. Tone, clipper, writes
        float c = tL + wEcho * eL;
        float d = tR + wEcho * eR;
        if (loCutOn)
        {
            c = DenormalFlush::value (loCutL.process (c, loC));
            d = DenormalFlush::value (loCutR.process (d, loC));
        }
        if (hiCutOn)
        {
            c = DenormalFlush::value (hiCutL.process (c, hiC));
            d = DenormalFlush::value (hiCutR.process (d, hiC));
        }
        c = DenormalFlush::value (dsp::SoftKnee (c, 1.0f, 1.0f));
        d = DenormalFlush::value (dsp::SoftKnee (d, 1.0f, 1.0f));
        echoL.push (c);
        echoR.push (d);
        recL.push (DenormalFlush::value (dsp::SoftKnee (sL + wRev * c, 1.0f, 1.0f)));
        recR.push (DenormalFlush::value (dsp::SoftKnee (sR + wRev * d, 1.0f, 1.0f)));

        // 11. Width
        if (w != 1.0f)
        {
            const auto out = dsp::MidSideWidth::apply (c, d, w);
            c = out.left;
            d = out.right;
        }
        left[i] = c;
        right[i] = d;
    }

    DenormalFlush::state (loCutL.y1);
    DenormalFlush::state (loCutR.y1);
    DenormalFlush::state (hiCutL.y1);
    DenormalFlush::state (hiCutR.y1);
}

} // namespace hvn
