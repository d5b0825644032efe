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
    snapGlides();
}

void ReverseEngine::snapGlides() noexcept
{
    loCut.snap();
    hiCut.snap();
    width.snap();
    feedback.snap();
}

bool ReverseEngine::glidesSettled() const noexcept
{
    return loCut.settled() && hiCut.settled() && width.settled() && feedback.settled();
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

    // At the ends of their ranges the cuts are bypassed, not merely set wide open.
    hiCut.set (s.hiCutHz < 19500.0f, dsp::onePoleCoefficient (clampSetting (s.hiCutHz, 500.0f, 20000.0f), sr));
    loCut.set (s.loCutHz > 20.5f, dsp::onePoleCoefficient (clampSetting (s.loCutHz, 20.0f, 2000.0f), sr));
    width.setTarget (clampSetting (s.width, 0.0f, 2.0f));
    feedback.setTarget (clampSetting (s.feedback, 0.0f, 1.1f));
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

    // The lines are silent: the tone, width and feedback land on their settings at once.
    snapGlides();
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

void ReverseEngine::process (float* left, float* right, int n) noexcept
{
    if (glidesSettled())
        run<false> (left, right, n);
    else
        run<true> (left, right, n);

    DenormalFlush::state (loCutL.y1);
    DenormalFlush::state (loCutR.y1);
    DenormalFlush::state (hiCutL.y1);
    DenormalFlush::state (hiCutR.y1);
}

void ReverseEngine::planVoices (std::array<Voice, kVoices>& vs, int& count, int& every, int segment, int fade,
                                VoicePlan* plan, int m) noexcept
{
    // 4. Scheduler, ahead of the audio (it depends on nothing the audio does): the first idle
    //    voice starts one period after the last start; with none idle the start is tried again on
    //    the next sample. A voice started at T0 plays, at T0 + k, the sample recorded at T0 - k - 1,
    //    under a sine fade-in and a cosine fade-out. Planned apart from the audio, the windows'
    //    sines and divisions of successive samples overlap instead of waiting on the audio chain.
    for (int k = 0; k < m; ++k)
    {
        if (++count >= every)
        {
            count = every;
            for (auto& v : vs)
                if (v.pos < 0)
                {
                    v.pos = 0;
                    v.fade = fade;
                    v.length = segment;
                    v.end = v.length + v.fade;
                    every = segment;
                    count = 0;
                    break;
                }
        }
        for (int j = 0; j < kVoices; ++j)
        {
            auto& v = vs[(size_t) j];
            plan[k].delay[j] = 0; // idle
            if (v.pos < 0)
                continue;
            float window = 1.0f;
            if (v.pos < v.fade)
                window = dsp::sinHalfPi (static_cast<float> (v.pos) * kHalfPi / static_cast<float> (v.fade));
            else if (v.pos >= v.length)
                window = dsp::cosHalfPi (static_cast<float> (v.pos - v.length) * kHalfPi / static_cast<float> (v.fade));
            plan[k].delay[j] = 2 * v.pos + 1;
            plan[k].window[j] = window;
            if (++v.pos == v.end)
                v.pos = -1;
        }
    }
}

template <bool Gliding>
void ReverseEngine::run (float* left, float* right, int n) noexcept
{
    const float glide = glideCoef, fallCoef = swellFallCoef, step = swellStep;
    const int ahead = lookahead, segment = segmentLength, fadeNow = windowFade;
    const bool swell = swellOn;
    // A cut runs while it is switched on or still gliding out; settled, the plain filters run at
    // its coefficient.
    const bool loOn = loCut.active(), hiOn = hiCut.active();

    // Work on local copies (the lines are moved, not copied) so that the state can live in
    // registers instead of being reloaded after every store through left/right.
    dsp::DelayLine rL = std::move (recL), rR = std::move (recR), xL = std::move (echoL), xR = std::move (echoR),
                   aheadL = std::move (lookL), aheadR = std::move (lookR);
    dsp::CrossfadeTap fwdL = forwardL, fwdR = forwardR, echL = echoTapL, echR = echoTapR;
    auto vs = voices;
    int count = counter, every = period;
    dsp::ParamSmoother dirMix = directionMix, stay = stayMix;
    dsp::EnvelopeFollower fast = fastEnv, slow = slowEnv;
    bool isArmed = armed;
    float env = swellEnv, gain = swellGain;
    dsp::OnePoleHighpass loL = loCutL, loR = loCutR;
    dsp::OnePoleLowpass hiL = hiCutL, hiR = hiCutR;
    dsp::GlidingLoCut lo = loCut;
    dsp::GlidingHiCut hi = hiCut;
    dsp::ParamSmoother wS = width, fbS = feedback;
    float w = wS.value, fb = fbS.value;
    const float loC = lo.coef.value, hiC = hi.coef.value;

    VoicePlan plan[kPlanLength];
    for (int i = 0, k = kPlanLength; i < n; ++i, ++k)
    {
        if (k == kPlanLength)
        {
            planVoices (vs, count, every, segment, fadeNow, plan, std::min (kPlanLength, n - i));
            k = 0;
        }
        const float inL = left[i];
        const float inR = right[i];

        // 1. Look-ahead
        const float aL = aheadL.readInteger (ahead);
        const float aR = aheadR.readInteger (ahead);
        aheadL.push (inL);
        aheadR.push (inR);

        // 2. Attack detector
        const float level = std::max (std::abs (inL), std::abs (inR));
        fast.step (level);
        slow.step (level);
        fast.flush (DenormalFlush::threshold);
        slow.flush (DenormalFlush::threshold);

        // 3. Swell: after an attack the recorded input restarts from silence and rises along a
        //    smoothstep; the detector re-arms once the attack has passed.
        if (swell)
        {
            if (isArmed)
            {
                if (fast.value > kAttackFloor && fast.value > kAttackRatio * slow.value)
                {
                    env = 0.0f;
                    isArmed = false;
                }
            }
            else if (fast.value < kRearmRatio * slow.value)
                isArmed = true;

            env = std::min (env + step, 1.0f);
            float g = (3.0f - 2.0f * env) * env * env;
            if (gain > g)
                g = gain + (g - gain) * fallCoef; // falls fast, but not in one step
            gain = g;
        }
        else
        {
            env = 1.0f;
            isArmed = true;
            gain = 1.0f;
        }
        const float sL = gain * aL;
        const float sR = gain * aR;

        // 5. Glides
        const float dm = dirMix.step (glide);
        const float st = stay.step (glide);

        // 6. Reverse sum, the voices' reads as planned.
        float revL = 0.0f, revR = 0.0f;
        if (dm > 0.0f)
            for (int v = 0; v < kVoices; ++v)
                if (const int d = plan[k].delay[v]; d > 0)
                {
                    revL += plan[k].window[v] * rL.readInteger (d);
                    revR += plan[k].window[v] * rR.readInteger (d);
                }

        // 7. Forward tap, and the glide between the two directions
        float tL = revL, tR = revR;
        if (dm < 1.0f)
        {
            const float fL = fwdL.read (rL);
            const float fR = fwdR.read (rR);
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
        const float wRev = (1.0f - st) * fb * dm;
        const float wEcho = fb - wRev;
        float eL = 0.0f, eR = 0.0f;
        if (wEcho != 0.0f)
        {
            eL = echL.read (xL);
            eR = echR.read (xR);
        }

        // 9., 10. Tone, clipper, writes
        float c = tL + wEcho * eL;
        float d = tR + wEcho * eR;
        if (loOn)
        {
            if constexpr (Gliding)
            {
                c = lo.process (loL, c);
                d = lo.process (loR, d);
            }
            else
            {
                c = loL.process (c, loC);
                d = loR.process (d, loC);
            }
            c = DenormalFlush::value (c);
            d = DenormalFlush::value (d);
        }
        if (hiOn)
        {
            if constexpr (Gliding)
            {
                c = hi.process (hiL, c);
                d = hi.process (hiR, d);
            }
            else
            {
                c = hiL.process (c, hiC);
                d = hiR.process (d, hiC);
            }
            c = DenormalFlush::value (c);
            d = DenormalFlush::value (d);
        }
        c = DenormalFlush::value (dsp::SoftKnee (c, 1.0f, 1.0f));
        d = DenormalFlush::value (dsp::SoftKnee (d, 1.0f, 1.0f));
        xL.push (c);
        xR.push (d);
        rL.push (DenormalFlush::value (dsp::SoftKnee (sL + wRev * c, 1.0f, 1.0f)));
        rR.push (DenormalFlush::value (dsp::SoftKnee (sR + wRev * d, 1.0f, 1.0f)));

        // 11. Width
        if (w != 1.0f)
        {
            const auto out = dsp::MidSideWidth::apply (c, d, w);
            c = out.left;
            d = out.right;
        }
        left[i] = c;
        right[i] = d;

        // Each value is used, then steps: a control leaving its settled value starts from it.
        if constexpr (Gliding)
        {
            lo.advance (glide);
            hi.advance (glide);
            w = wS.settle (glide);
            fb = fbS.settle (glide);
        }
    }

    recL = std::move (rL);
    recR = std::move (rR);
    echoL = std::move (xL);
    echoR = std::move (xR);
    lookL = std::move (aheadL);
    lookR = std::move (aheadR);
    forwardL = fwdL;
    forwardR = fwdR;
    echoTapL = echL;
    echoTapR = echR;
    voices = vs;
    counter = count;
    period = every;
    directionMix = dirMix;
    stayMix = stay;
    fastEnv = fast;
    slowEnv = slow;
    armed = isArmed;
    swellEnv = env;
    swellGain = gain;
    loCutL = loL;
    loCutR = loR;
    hiCutL = hiL;
    hiCutR = hiR;
    loCut = lo;
    hiCut = hi;
    width = wS;
    feedback = fbS;
}

} // namespace hvn
