#include "Tape.h"

#include "engines/dsp/BiquadEq.h"
#include "engines/dsp/Clamp.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/SoftKnee.h"
#include "engines/dsp/Stereo.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace hvn
{

using dsp::clampSetting;

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr float pi = 3.1415927f;

// Longest per-sample change of the base delay, in samples per sample: the playback pitch of a
// time change never deviates by more than 15 %.
constexpr double slewLimit = 0.15;

// Tone-stage constants.
constexpr double bassShelfHz = 180.0;
constexpr double trebleShelfHz = 3000.0;
constexpr double hissColourHz = 11000.0;
constexpr double emphasisHz = 2500.0;

constexpr int coefficientInterval = 32;

constexpr std::array<int, TapeEngine::numHeadCombinations> headMasks { 1, 2, 4, 8, 3, 6, 12, 5, 10, 9, 7, 14, 11, 13, 15 };

inline double limitedOmega (double hz, double sr) noexcept
{
    return twoPi * std::min (hz, 0.45 * sr) / sr;
}

inline float toFloat (double x) noexcept
{
    return static_cast<float> (x);
}

// tanh for the saturators, which run per sample and channel (the library's tanhf costs far
// more). Near 0 a short odd series keeps full relative precision, so a decaying loop through
// the saturator decays to zero instead of being held on a float step; elsewhere one exp.
inline float tanhFast (float x) noexcept
{
    const float x2 = x * x;
    if (x2 < 0.0625f) // |x| < 0.25: error below 3e-9
        return x * (1.0f + x2 * (-1.0f / 3.0f + x2 * (2.0f / 15.0f + x2 * (-17.0f / 315.0f + x2 * (62.0f / 2835.0f)))));
    return 1.0f - 2.0f / (std::exp (2.0f * x) + 1.0f);
}
} // namespace

//==============================================================================================
TapeSpeedCoefficients TapeSpeedCoefficients::forDelay (double delaySamples, double sampleRate) noexcept
{
    // The tape runs at "speed 1" at a 250 ms base delay; a longer delay is a slower tape.
    const double delayMs = std::max (1.0e-3, delaySamples / sampleRate * 1000.0);
    const double speed = std::sqrt (250.0 / delayMs);

    TapeSpeedCoefficients c;
    c.bumpHz = std::clamp (62.0 * speed, 28.0, 200.0);
    c.highpassHz = std::min (0.45 * sampleRate, 0.8 * c.bumpHz);
    c.peakHz = std::min (0.45 * sampleRate, 1.15 * c.bumpHz);
    c.tapeLowpassHz = std::clamp (9000.0 * std::sqrt (100.0 / delayMs), 2400.0, 17000.0);
    c.lowpassHz = std::min (0.45 * sampleRate, c.tapeLowpassHz);
    c.slowRateHz = toFloat (std::clamp (0.9 * speed, 0.3, 3.0));
    c.fastRateHz = toFloat (std::clamp (6.5 * speed, 3.5, 14.0));

    // Head bump: a gentle highpass below a +3 dB bell; then the tape's bandwidth.
    c.highpass = dsp::BiquadCoefficients<double>::highpassAt (twoPi * c.highpassHz / sampleRate, 0.62);
    c.peak = dsp::peakingAt<double> (twoPi * c.peakHz / sampleRate, 1.1, 3.0);
    c.lowpass = dsp::BiquadCoefficients<double>::lowpassAt (twoPi * c.lowpassHz / sampleRate, 0.62);
    return c;
}

TapeSaturator TapeSaturator::make (float gain, float bias) noexcept
{
    TapeSaturator s;
    s.gain = gain;
    s.bias = bias;
    s.offset = std::tanh (bias);
    s.norm = 1.0f / ((1.0f - s.offset * s.offset) * gain);
    return s;
}

float TapeSaturator::operator() (float x) const noexcept
{
    // (tanh (gain x + bias) - tanh bias) x norm, through tanh (a + b) - tanh b
    // = tanh a (1 - t^2) / (1 + t tanh a) with t = tanh b: the difference of two values near
    // tanh b would round small signals to steps of the float spacing there.
    const float th = tanhFast (gain * x);
    return th * (1.0f - offset * offset) / (1.0f + offset * th) * norm;
}

//==============================================================================================
int TapeEngine::headMask (int combination) noexcept
{
    return headMasks[static_cast<std::size_t> (std::clamp (combination, 0, numHeadCombinations - 1))];
}

double TapeEngine::tailSeconds (const Settings& s) noexcept
{
    const double longest = clampSetting (s.timeMs, 5.0f, 1000.0f) * std::bit_width (static_cast<unsigned> (headMask (s.heads)));
    return loopTailSeconds (longest, clampSetting (s.feedback, 0.0f, 1.1f));
}

void TapeEngine::Channel::clearFilters() noexcept
{
    bumpHighpass.reset();
    bumpPeak.reset();
    tapeLowpass.reset();
    lowShelf.reset();
    highShelf.reset();
    ageLowpass.reset();
    hissColour.reset();
    preEmphasis.reset();
    deEmphasis.reset();
}

void TapeEngine::Channel::flushDenormals() noexcept
{
    for (auto* b : { &bumpHighpass, &bumpPeak, &tapeLowpass, &lowShelf, &highShelf })
    {
        dsp::DenormalFlush::state (b->s1, 1.0e-20);
        dsp::DenormalFlush::state (b->s2, 1.0e-20);
    }
    dsp::DenormalFlush::state (ageLowpass.y1);
    dsp::DenormalFlush::state (hissColour.y1);
    preEmphasis.flushDenormals();
    deEmphasis.flushDenormals();
}

void TapeEngine::prepare (double sampleRate, const Settings& s)
{
    sr = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? static_cast<float> (sampleRate) : 44100.0f;
    msToSamples = sr * 0.001f;

    // Head 4 at 1000 ms plus the largest modulation fits below maxDelay; the cubic read needs two
    // samples beyond it.
    maxDelay = 4.1f * sr - 4.0f;
    const int minLength = static_cast<int> (4.1 * static_cast<double> (sr)) + 24;
    chL.line.allocate (minLength);
    chR.line.allocate (minLength);

    delayCoef = static_cast<double> (dsp::SmoothingCoefficient (0.11f, sr));
    paramCoef = dsp::SmoothingCoefficient (0.03f, sr);
    headCoef = dsp::SmoothingCoefficient (0.02f, sr);

    // These depend on the sample rate only. The emphasis pair is a first-order shelf around
    // 2.5 kHz (unity at DC, (1 + 4A) / (1 + A) at Nyquist) and its exact inverse, so that the
    // saturator between them bites harder on highs than on lows.
    const double srD = static_cast<double> (sr);
    hissCoef = toFloat (std::exp (-limitedOmega (hissColourHz, srD)));
    const double a = std::exp (-twoPi * emphasisHz / srD);
    const double c = 1.0 + 1.5 * a;
    const double b = -2.5 * a;
    for (auto* ch : { &chL, &chR })
    {
        ch->preEmphasis.setCoefficients (toFloat (c), toFloat (b), toFloat (a));
        ch->deEmphasis.setCoefficients (toFloat (1.0 / c), toFloat (-a / c), toFloat (-b / c));
    }

    wowRandom.start (0x1234567u);
    flutterRandom.start (0x89abcdeu);
    ageRandom.start (388821u);
    noise.seed (0x2468aceu);

    reset();
    lastBassDb = 1.0e9f;
    lastTrebleDb = 1.0e9f;
    configure (s);
    snap();
    snapPending = true;
}

void TapeEngine::configure (const Settings& s) noexcept
{
    applied = s;

    targetDelay = static_cast<double> (clampSetting (s.timeMs, 5.0f, 1000.0f)) * 0.001 * static_cast<double> (sr);

    const int mask = headMask (s.heads);
    for (int h = 0; h < 4; ++h)
        headGains[static_cast<std::size_t> (h)].setTarget ((mask >> h) & 1 ? 1.0f : 0.0f);

    feedback.setTarget (clampSetting (s.feedback, 0.0f, 1.1f));
    drive.setTarget (clampSetting (s.drive, 0.0f, 1.0f));
    preamp.setTarget (clampSetting (s.preamp, 0.0f, 1.0f));
    wow.setTarget (clampSetting (s.wow, 0.0f, 1.0f));
    flutter.setTarget (clampSetting (s.flutter, 0.0f, 1.0f));
    ageTarget = clampSetting (s.age, 0.0f, 1.0f);
    age.setTarget (ageTarget);
    dropoutChance = 3.0f * ageTarget * ageTarget / sr;
    hissLevel = std::pow (clampSetting (s.hiss, 0.0f, 1.0f), 1.5f) * 0.01f;
    splice = clampSetting (s.splice, 0.0f, 1.0f);
    width = clampSetting (s.width, 0.0f, 2.0f);
    paramsMoving = headsMoving = true;

    const double srD = static_cast<double> (sr);
    const float bass = clampSetting (s.bassDb, -12.0f, 12.0f);
    const float treble = clampSetting (s.trebleDb, -12.0f, 12.0f);
    bassOn = bass != 0.0f;
    trebleOn = treble != 0.0f;
    if (bass != lastBassDb)
    {
        lastBassDb = bass;
        lowShelfCoefs = dsp::lowShelfAt<double> (limitedOmega (bassShelfHz, srD), bass);
        chL.lowShelf.setCoefficients (lowShelfCoefs);
        chR.lowShelf.setCoefficients (lowShelfCoefs);
    }
    if (treble != lastTrebleDb)
    {
        lastTrebleDb = treble;
        highShelfCoefs = dsp::highShelfAt<double> (limitedOmega (trebleShelfHz, srD), treble);
        chL.highShelf.setCoefficients (highShelfCoefs);
        chR.highShelf.setCoefficients (highShelfCoefs);
    }

    // A bypassed shelf would otherwise keep the state it had when it was switched off and replay
    // it as a transient when the knob leaves 0 dB again. Its output is not used, so this does not
    // touch the audio.
    if (! bassOn)
    {
        chL.lowShelf.reset();
        chR.lowShelf.reset();
    }
    if (! trebleOn)
    {
        chL.highShelf.reset();
        chR.highShelf.reset();
    }

    if (snapPending)
    {
        snapPending = false;
        snap();
    }
}

void TapeEngine::reset() noexcept
{
    chL.line.clear();
    chR.line.clear();
    chL.clearFilters();
    chR.clearFilters();

    spliceCounter = -1;
    dropCounter = -1;
    splicePosition = 0.0f;
    slowLfo.phase = 0.0f;
    fastLfo.phase = 0.0f;

    // The random generators keep running where they were.
    snapPending = true;
}

void TapeEngine::snap() noexcept
{
    delayStage1 = delayStage2 = currentDelay = targetDelay;
    for (auto* p : { &feedback, &drive, &preamp, &wow, &flutter, &age })
        p->snap();
    for (auto& g : headGains)
        g.snap();
    paramsMoving = headsMoving = false;
    updateHeadNorms();
    coefCountdown = 0;
}

void TapeEngine::updateHeadNorms() noexcept
{
    float sum = 0.0f;
    for (const auto& h : headGains)
        sum += h.value;
    sum = std::max (1.0f, sum);
    fbNorm = 1.0f / sum;
    outNorm = 1.0f / std::sqrt (sum);
}

void TapeEngine::updateSpeedCoefficients() noexcept
{
    speed = TapeSpeedCoefficients::forDelay (currentDelay, static_cast<double> (sr));

    for (auto* ch : { &chL, &chR })
    {
        ch->bumpHighpass.setCoefficients (speed.highpass);
        ch->bumpPeak.setCoefficients (speed.peak);
        ch->tapeLowpass.setCoefficients (speed.lowpass);
    }

    const float ag = age.value;
    if (ag > 0.0f)
    {
        // Worn tape loses more top end than the speed alone explains.
        const double hz = 1.6 * std::max (1200.0, (1.0 - 0.6 * static_cast<double> (ag)) * speed.tapeLowpassHz);
        ageCoef = toFloat (std::exp (-twoPi * hz / static_cast<double> (sr)));
    }

    slowLfo.setRate (speed.slowRateHz, sr);
    fastLfo.setRate (speed.fastRateHz, sr);

    const float d = drive.value;
    const float driveGain = 1.0f + 3.0f * d;
    driveSat = TapeSaturator::make (driveGain, 0.1f * d * driveGain);

    const float p = preamp.value;
    const float preampGain = 1.0f + 3.5f * p;
    preampSat = TapeSaturator::make (preampGain, 0.3f * p * preampGain);
}

void TapeEngine::process (float* left, float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // Gliding base delay: two smoothing stages, then a slew limit on the result.
        delayStage1 += (targetDelay - delayStage1) * delayCoef;
        delayStage2 += (delayStage1 - delayStage2) * delayCoef;
        currentDelay += std::clamp (delayStage2 - currentDelay, -slewLimit, slewLimit);

        // Smoothed settings and head-count normalisation: several heads sum to a louder and
        // longer-sustaining echo, so the output is scaled by 1/sqrt and the feedback by 1/count.
        // Settled smoothers are skipped: a step on a settled value leaves it unchanged.
        if (paramsMoving)
        {
            paramsMoving = false;
            for (auto* p : { &feedback, &drive, &preamp, &wow, &flutter, &age })
            {
                p->step (paramCoef);
                paramsMoving = paramsMoving || p->value != p->target;
            }
        }
        if (headsMoving)
        {
            headsMoving = false;
            for (auto& h : headGains)
            {
                h.step (headCoef);
                headsMoving = headsMoving || h.value != h.target;
            }
            updateHeadNorms();
        }
        const float fb = feedback.value;
        const float dr = drive.value;
        const float pre = preamp.value;
        const float wo = wow.value;
        const float fl = flutter.value;
        const float ag = age.value;
        const std::array<float, 4> g { headGains[0].value, headGains[1].value, headGains[2].value, headGains[3].value };

        // Speed-dependent coefficients at a sub-rate.
        if (coefCountdown == 0)
        {
            updateSpeedCoefficients();
            coefCountdown = coefficientInterval;
        }
        --coefCountdown;

        // Wow and flutter: random wander plus a sine at a speed-dependent rate, depth rising with
        // the square of the amount. The generators are left untouched while unused.
        float m = 0.0f;
        float d = 1.0f;
        const float wowAmt = 0.6f * ag + wo;
        const float flutAmt = 0.5f * ag + fl;
        if (wowAmt > 0.0f || flutAmt > 0.0f)
        {
            const float wowR = wowRandom.process (0.55f, sr);
            const float flutR = flutterRandom.process (1.4f * speed.fastRateHz, sr);
            slowLfo.advance();
            fastLfo.advance();
            m = (flutR * 0.45f + fastLfo.read() * 0.7f) * (0.12f * flutAmt * flutAmt * msToSamples)
                + (slowLfo.read() * 0.3f + wowR * 0.8f) * (3.0f * wowAmt * wowAmt * msToSamples);
            if (ag > 0.0f)
                m += ageRandom.process (3.2f, sr) * 0.35f * ag * ag * msToSamples;
        }

        // Splice: the loop is twelve base delays long; its joint passes the heads once per turn
        // as a short bump in position and a dip in level.
        const float baseDelay = static_cast<float> (currentDelay);
        splicePosition += 1.0f / (12.0f * baseDelay);
        if (splicePosition >= 1.0f)
        {
            splicePosition -= 1.0f;
            if (splice > 0.0f && spliceCounter < 0)
            {
                spliceCounter = 0;
                spliceLength = std::max (8, static_cast<int> (0.01f * sr));
                spliceAmount = splice;
            }
        }
        if (spliceCounter >= 0)
        {
            const float s = std::sin (pi * static_cast<float> (spliceCounter) / static_cast<float> (spliceLength));
            const float s2 = s * s;
            m += sr * 0.00005f * spliceAmount * s2;
            d = 1.0f - 0.35f * spliceAmount * s2;
            if (++spliceCounter >= spliceLength)
                spliceCounter = -1;
        }

        // Dropouts of worn tape: on average 3 x age^2 per second, 8 to 53 ms long.
        if (ageTarget > 0.0f && dropCounter < 0)
        {
            const float u = noise.unipolar();
            if (dropoutChance > u)
            {
                dropLength = std::max (8, static_cast<int> ((noise.unipolar() * 0.045f + 0.008f) * sr));
                dropDepth = (noise.unipolar() * 0.55f + 0.35f) * ageTarget;
                dropCounter = 0;
            }
        }
        if (dropCounter >= 0)
        {
            const float s = std::sin (pi * static_cast<float> (dropCounter) / static_cast<float> (dropLength));
            d *= 1.0f - dropDepth * s * s;
            if (++dropCounter >= dropLength)
                dropCounter = -1;
        }

        // Playback heads share the tape, hence the modulation.
        std::array<float, 4> headDelay {};
        for (std::size_t h = 0; h < 4; ++h)
            if (g[h] > 0.0f)
                headDelay[h] = std::clamp (static_cast<float> (static_cast<double> (h + 1) * currentDelay + static_cast<double> (m)),
                                       2.0f, maxDelay);

        // Hiss, coloured by a gentle lowpass; it is part of the playback and recirculates.
        const bool hissOn = hissLevel > 0.0f;
        float hissL = 0.0f;
        float hissR = 0.0f;
        if (hissOn)
        {
            hissL = noise.triangular() * hissLevel * 1.7f;
            hissR = noise.triangular() * hissLevel * 1.7f;
        }

        // Playback, tone and record path per channel.
        const float fbGain = fbNorm * fb;
        const float preMix = std::min (4.0f * pre, 1.0f);
        const float driveMix = std::min (4.0f * dr, 1.0f);

        const float input[2] { left[i], right[i] };
        const float hiss[2] { hissL, hissR };
        float out[2];
        for (int c = 0; c < 2; ++c)
        {
            Channel& ch = c == 0 ? chL : chR;

            float play = 0.0f;
            for (std::size_t h = 0; h < 4; ++h)
                if (g[h] > 0.0f)
                    play += g[h] * ch.line.readCubic (headDelay[h]);

            float y = toFloat (ch.bumpHighpass.process (static_cast<double> (play * d)));
            y = toFloat (ch.bumpPeak.process (static_cast<double> (y)));
            y = toFloat (ch.tapeLowpass.process (static_cast<double> (y)));

            const float aged = ch.ageLowpass.process (y, ageCoef);
            if (ag > 0.0f)
                y = aged;

            if (hissOn)
                y += ch.hissColour.process (hiss[c], hissCoef);

            if (bassOn)
                y = toFloat (ch.lowShelf.process (static_cast<double> (y)));
            if (trebleOn)
                y = toFloat (ch.highShelf.process (static_cast<double> (y)));

            // Record path: preamp colour on the input, then the record head saturates between
            // pre- and de-emphasis.
            float x = input[c];
            if (pre > 0.0f)
                x += (preampSat (x) - x) * preMix;
            float rec = x + fbGain * y;

            const float emphasised = ch.preEmphasis.process (rec);
            if (dr > 0.0f)
                rec = ch.deEmphasis.process (emphasised + (driveSat (emphasised) - emphasised) * driveMix);
            else
                ch.deEmphasis.process (emphasised); // keep the pair's states in step

            ch.line.push (dsp::DenormalFlush::value (dsp::SoftKnee (rec, 1.0f, 1.0f)));
            out[c] = y;
        }

        // Width, with the head-count gain.
        const auto frame = dsp::MidSideWidth::apply (out[0], out[1], width, outNorm);
        left[i] = frame.left;
        right[i] = frame.right;
    }

    chL.flushDenormals();
    chR.flushDenormals();

    // A snap is only wanted for a configure that arrives before audio runs again after prepare or
    // reset. Once a block has played, later configures glide.
    snapPending = false;
}

} // namespace hvn
