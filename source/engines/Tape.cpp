#include "Tape.h"

#include "engines/dsp/BiquadEq.h"
#include "engines/dsp/Clamp.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/FastTanh.h"
#include "engines/dsp/FastTrig.h"
#include "engines/dsp/Inline.h"
#include "engines/dsp/SoftKnee.h"
#include "engines/dsp/Stereo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <initializer_list>

namespace hvn
{

using dsp::clampSetting;

namespace
{
constexpr double twoPi = 6.283185307179586;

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

/** |H (e^jw)| of a biquad. */
double magnitude (const dsp::BiquadCoefficients<double>& c, double w) noexcept
{
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return std::abs ((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

/** Largest |product of the sections| over log-spaced frequencies from loHz to hiHz. */
double peakMagnitude (std::initializer_list<const dsp::BiquadCoefficients<double>*> sections, double loHz, double hiHz,
                      double sampleRate, int points) noexcept
{
    double peak = 0.0;
    for (int i = 0; i <= points; ++i)
    {
        const double hz = loHz * std::pow (hiHz / loHz, static_cast<double> (i) / points);
        double m = 1.0;
        for (const auto* c : sections)
            m *= magnitude (*c, twoPi * hz / sampleRate);
        peak = std::max (peak, m);
    }
    return peak;
}

} // namespace

//==============================================================================================
TapeSpeedCoefficients TapeSpeedCoefficients::forDelay (double delaySamples, double sampleRate, double bellDb) noexcept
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
    c.peak = dsp::peakingAt<double> (twoPi * c.peakHz / sampleRate, 1.1, bellDb);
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
    s.scale = (1.0f - s.offset * s.offset) * s.norm;
    return s;
}

float TapeSaturator::operator() (float x) const noexcept
{
    // (tanh (gain x + bias) - tanh bias) x norm, through tanh (a + b) - tanh b
    // = tanh a (1 - t^2) / (1 + t tanh a) with t = tanh b: the difference of two values near
    // tanh b would round small signals to steps of the float spacing there. With tanh a as the
    // ratio num / den this is num (1 - t^2) / (den + t num): one division in all.
    const auto th = dsp::TanhRatio::of (gain * x);
    return th.num * scale / (th.den + offset * th.num);
}

//==============================================================================================
int TapeEngine::headMask (int combination) noexcept
{
    return headMasks[static_cast<std::size_t> (std::clamp (combination, 0, numHeadCombinations - 1))];
}

double TapeEngine::frozenBellDb() noexcept
{
    // The two sections keep their shape relative to the bump (the bump stays far below the
    // sample rate), so one search over the bump's range holds at every speed. The bell's gain is
    // searched by bisection, with a small margin below the exact unity peak.
    static const double db = [] {
        constexpr double rate = 48000.0;
        double lo = 0.0, hi = 3.0;
        for (int iteration = 0; iteration < 30; ++iteration)
        {
            const double mid = 0.5 * (lo + hi);
            double peak = 0.0;
            for (double bump : { 28.0, 62.0, 120.0, 200.0 })
            {
                const auto hp = dsp::BiquadCoefficients<double>::highpassAt (twoPi * 0.8 * bump / rate, 0.62);
                const auto bell = dsp::peakingAt<double> (twoPi * 1.15 * bump / rate, 1.1, mid);
                peak = std::max (peak, peakMagnitude ({ &hp, &bell }, 0.25 * bump, 8.0 * bump, rate, 800));
            }
            (peak <= 1.0 ? lo : hi) = mid;
        }
        return lo - 0.01;
    }();
    return db;
}

double TapeEngine::tailSeconds (const Settings& s) noexcept
{
    // The loop: the heads' sum (scaled by 1 / count), the tone chain (head-bump highpass and bell,
    // tape lowpass, both shelves), feedback. The emphasis pair cancels, the saturators have unit
    // slope at 0 and only compress above it, the age lowpass only lowers the gain.
    //
    // 1. G = the tone chain's largest gain at any frequency (the bell's peak and a bass or treble
    //    boost count), at the tape speed of this time and at 48 kHz (the chain keeps its shape at
    //    other rates); a small margin covers the frequency grid.
    // 2. With c = feedback x G / count, every mode of the loop decays per base delay T by at
    //    least 1 / u, u >= 1 the root of c x sum over the playing heads n of u^n = 1 (the
    //    heads' sum cannot exceed its value with all heads in phase). If c x count >= 1 there is
    //    no such root: the loop can sustain itself.
    // 3. Over the longest head's path (n_max x T, plus the largest modulation offset) that is
    //    the gain (1 / u)^n_max per pass, and the tone filters ring on for up to about 100 ms
    //    after the last pass (the bell at the lowest bump, 32 Hz, Q 1.1: 60 dB in 75 ms).
    const double t = clampSetting (s.timeMs, 5.0f, 1000.0f);
    const int mask = headMask (s.heads);
    const int count = std::popcount (static_cast<unsigned> (mask));
    const int longestHead = std::bit_width (static_cast<unsigned> (mask));
    const double fb = clampSetting (s.feedback, 0.0f, 1.1f);
    const bool frozenLoop = s.frozen != 0;

    constexpr double rate = 48000.0;
    const auto speed = TapeSpeedCoefficients::forDelay (t * 0.001 * rate, rate, frozenLoop ? frozenBellDb() : 3.0);
    const float bass = clampSetting (s.bassDb, -12.0f, 12.0f), treble = clampSetting (s.trebleDb, -12.0f, 12.0f);
    const auto low = dsp::lowShelfAt<double> (limitedOmega (bassShelfHz, rate), frozenLoop ? std::min (bass, 0.0f) : bass);
    const auto high = dsp::highShelfAt<double> (limitedOmega (trebleShelfHz, rate), frozenLoop ? std::min (treble, 0.0f) : treble);
    const double peakGain = 1.01 * peakMagnitude ({ &speed.highpass, &speed.peak, &speed.lowpass, &low, &high }, 10.0, 0.45 * rate, rate, 600);

    const double c = fb * peakGain / count;
    if (! (c * count < 1.0))
        return kMaxTailSeconds;
    const auto loop = [&] (double u) {
        double sum = 0.0;
        for (int h = 0; h < 4; ++h)
            if ((mask >> h) & 1)
                sum += std::pow (u, h + 1);
        return c * sum;
    };
    double lo = 1.0, hi = 2.0;
    while (loop (hi) < 1.0 && hi < 1.0e6)
        hi *= 2.0;
    for (int i = 0; i < 60; ++i)
        (loop (0.5 * (lo + hi)) < 1.0 ? lo : hi) = 0.5 * (lo + hi);
    const double perPass = c > 0.0 ? std::pow (1.0 / lo, longestHead) : 0.0; // lo <= root: the slower decay

    const float wowAmt = 0.6f * clampSetting (s.age, 0.0f, 1.0f) + clampSetting (s.wow, 0.0f, 1.0f);
    const float flutAmt = 0.5f * clampSetting (s.age, 0.0f, 1.0f) + clampSetting (s.flutter, 0.0f, 1.0f);
    const float ag = clampSetting (s.age, 0.0f, 1.0f);
    const double modulationMs = 3.0 * wowAmt * wowAmt * 1.1 + 0.12 * flutAmt * flutAmt * 1.15 + 0.35 * ag * ag + 0.05;

    return loopTailSeconds (t * longestHead + modulationMs, perPass, 100.0);
}

void TapeEngine::Tone::clear() noexcept
{
    for (auto* b : { &bumpHighpass, &bumpPeak, &tapeLowpass, &lowShelf, &highShelf })
        b->reset();
    ageState = hissState = preX1 = preY1 = deX1 = deY1 = dsp::DoublePair {};
}

void TapeEngine::Tone::flushDenormals() noexcept
{
    for (auto* b : { &bumpHighpass, &bumpPeak, &tapeLowpass, &lowShelf, &highShelf })
        b->flushDenormals (1.0e-20);
    for (auto* x : { &ageState, &hissState, &preX1, &preY1, &deX1, &deY1 })
        *x = x->flushed (1.0e-20);
}

void TapeEngine::prepare (double sampleRate, const Settings& s)
{
    sr = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? static_cast<float> (sampleRate) : 44100.0f;
    msToSamples = sr * 0.001f;

    // Head 4 at 1000 ms plus the largest modulation fits below maxDelay; the cubic read needs two
    // samples beyond it.
    maxDelay = 4.1f * sr - 4.0f;
    const int minLength = static_cast<int> (4.1 * static_cast<double> (sr)) + 24;
    line.allocate (minLength);

    frozenBell = frozenBellDb();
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
    preC0 = toFloat (c);
    preC1 = toFloat (b);
    preC2 = toFloat (a);
    deC0 = toFloat (1.0 / c);
    deC1 = toFloat (-a / c);
    deC2 = toFloat (-b / c);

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
    width.setTarget (clampSetting (s.width, 0.0f, 2.0f));
    paramsMoving = headsMoving = true;

    // The shelves follow their gliding gains: coefficients at the coefficient update, bypassed
    // while the gain is exactly 0 dB.
    const float bass = clampSetting (s.bassDb, -12.0f, 12.0f);
    const float treble = clampSetting (s.trebleDb, -12.0f, 12.0f);
    bassOn = bass != 0.0f;
    trebleOn = treble != 0.0f;
    bassSetDb = bass;
    trebleSetDb = treble;

    // Frozen, the loop must keep its level: its gain may not pass 1 at any frequency. The bell of
    // the head bump glides down to the gain at which highpass and bell peak at unity (the tape
    // lowpass may go on darkening the loop), and shelf boosts are held at 0 dB (cuts stay).
    frozen = s.frozen != 0;
    frozenAmount.setTarget (frozen ? 1.0f : 0.0f);
    bassGain.setTarget (frozen ? std::min (bass, 0.0f) : bass);
    trebleGain.setTarget (frozen ? std::min (treble, 0.0f) : treble);

    if (snapPending)
    {
        snapPending = false;
        snap();
    }
}

void TapeEngine::reset() noexcept
{
    line.clear();
    tone.clear();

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
    for (auto* p : { &feedback, &drive, &preamp, &wow, &flutter, &age, &width, &bassGain, &trebleGain, &frozenAmount })
        p->snap();
    for (auto& g : headGains)
        g.snap();
    paramsMoving = headsMoving = false;
    updateHeadNorms();
    coefCountdown = 0;
    coefDelay = -1.0;
    coefJump = true;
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

void TapeEngine::updateSpeedCoefficients (double delay, float ag, float dr, float pre, float frozenAmt) noexcept
{
    coefDelay = delay;
    coefAge = ag;
    coefDrive = dr;
    coefPreamp = pre;
    coefFrozen = frozenAmt;

    const double bellDb = 3.0 + (frozenBell - 3.0) * static_cast<double> (frozenAmt);
    speed = TapeSpeedCoefficients::forDelay (delay, static_cast<double> (sr), bellDb);

    if (ag > 0.0f)
    {
        // Worn tape loses more top end than the speed alone explains.
        const double hz = 1.6 * std::max (1200.0, (1.0 - 0.6 * static_cast<double> (ag)) * speed.tapeLowpassHz);
        ageCoef = toFloat (std::exp (-twoPi * hz / static_cast<double> (sr)));
    }

    slowLfo.setRate (speed.slowRateHz, sr);
    fastLfo.setRate (speed.fastRateHz, sr);

    const float driveGain = 1.0f + 3.0f * dr;
    driveSat = TapeSaturator::make (driveGain, 0.1f * dr * driveGain);

    const float preampGain = 1.0f + 3.5f * pre;
    preampSat = TapeSaturator::make (preampGain, 0.3f * pre * preampGain);
}

void TapeEngine::process (float* left, float* right, int n) noexcept
{
    // The block runs on local copies of the state (the lines are moved, not copied): stores into
    // the output and the lines could otherwise alias any float member, and the compiler would
    // reload all of them after every sample.
    dsp::PairedDelayLine tape = std::move (line);
    Tone t = tone;
    const double pc0 = preC0, pc1 = preC1, pc2 = preC2, dc0 = deC0, dc1 = deC1, dc2 = deC2;

    const double target = targetDelay, dCoef = delayCoef;
    double stage1 = delayStage1, stage2 = delayStage2, delay = currentDelay;

    std::array<dsp::ParamSmoother, 6> smooth { feedback, drive, preamp, wow, flutter, age };
    dsp::ParamSmoother widthS = width, bassS = bassGain, trebleS = trebleGain, frozenS = frozenAmount;
    std::array<dsp::ParamSmoother, 4> heads = headGains;
    bool pMoving = paramsMoving, hMoving = headsMoving;
    float fbN = fbNorm, outN = outNorm;
    const float pCoef = paramCoef, hCoef = headCoef;

    int countdown = coefCountdown;
    float ageC = ageCoef;
    TapeSaturator driveS = driveSat, preS = preampSat;

    // The saturators' and the age lowpass's coefficients as both lanes in double, formed at a
    // coefficient update rather than per sample.
    struct SaturatorLanes
    {
        dsp::DoublePair gain, scale, offset;

        static SaturatorLanes of (const TapeSaturator& s) noexcept
        {
            return { dsp::DoublePair::all (static_cast<double> (s.gain)), dsp::DoublePair::all (static_cast<double> (s.scale)),
                     dsp::DoublePair::all (static_cast<double> (s.offset)) };
        }
    };
    SaturatorLanes driveL = SaturatorLanes::of (driveS), preL = SaturatorLanes::of (preS);
    auto ageL = dsp::DoublePair::all (static_cast<double> (ageC));

    // The saturators' blends, min (4 x amount, 1), re-formed only when the amount has moved (it
    // moves only while its smoother does; -1 is no amount, so the first use forms it).
    struct Blend
    {
        float amount = -1.0f;
        dsp::DoublePair lanes;

        dsp::DoublePair of (float a) noexcept
        {
            if (a != amount)
            {
                amount = a;
                lanes = dsp::DoublePair::all (static_cast<double> (std::min (4.0f * a, 1.0f)));
            }
            return lanes;
        }
    };
    Blend driveBlend, preBlend;
    dsp::PhaseLfo slow = slowLfo, fast = fastLfo;
    float fastRate = speed.fastRateHz;

    dsp::SmoothRandom wowR = wowRandom, flutR = flutterRandom, ageR = ageRandom;
    dsp::Lcg rng = noise;

    float splicePos = splicePosition, spliceAmt = spliceAmount;
    float spliceFor = -1.0f, spliceStep = 0.0f;
    int spliceK = spliceCounter, spliceLen = spliceLength;
    int dropK = dropCounter, dropLen = dropLength;
    float dropD = dropDepth;

    const float rate = sr, msToS = msToSamples, maxD = maxDelay;
    const float ageT = ageTarget, dropChance = dropoutChance, hissLvl = hissLevel, hissC = hissCoef;
    const float spliceSet = splice;
    const double srD = static_cast<double> (sr);

    // The record-path saturators on both lanes: sat (x) = num scale / (den + offset num), with
    // tanh as the ratio num / den (see TapeSaturator).
    const auto saturate = [] (const SaturatorLanes& sat, dsp::DoublePair x) HVN_ALWAYS_INLINE
    {
        const dsp::DoublePair c = clamp (x * sat.gain, dsp::DoublePair::all (-7.5), dsp::DoublePair::all (7.5));
        dsp::DoublePair num, den;
        dsp::TanhRatio::evaluate (c, num, den);
        return num * sat.scale / (den + num * sat.offset);
    };

    // The block runs in chunks: first the control work of each sample (glide, smoothers,
    // coefficient updates, modulation, splice, dropouts, hiss draws) into a small table, then the
    // audio. The modulation's long chain of dependent steps then no longer delays every sample's
    // reads, and the results are the same sample for sample. A chunk ends at a sample with a
    // coefficient update, whose new coefficients the audio pass applies just before that sample.
    struct Control
    {
        std::array<float, 4> delay, g;
        float d, fbGain, dr, pre, ag, w, outN, bass, treble, hissL, hissR;
    };
    constexpr int chunk = 64;
    Control ctl[chunk];
    const bool hissOn = hissLvl > 0.0f;

    for (int start = 0; start < n;)
    {
        int count = 0;
        bool update = false, lowPending = false, highPending = false, speedPending = false, jump = false, bellRamp = false;
        while (count < chunk && start + count < n && ! update)
        {
            Control& c = ctl[count++];

            // Gliding base delay: two smoothing stages, then a slew limit on the result.
            stage1 += (target - stage1) * dCoef;
            stage2 += (stage1 - stage2) * dCoef;
            delay += std::clamp (stage2 - delay, -slewLimit, slewLimit);

            // Smoothed settings and head-count normalisation: several heads sum to a louder and
            // longer-sustaining echo, so the output is scaled by 1/sqrt and the feedback by
            // 1/count. Settled smoothers are skipped: a step on a settled value leaves it unchanged.
            if (pMoving)
            {
                pMoving = false;
                for (auto& p : smooth)
                {
                    p.step (pCoef);
                    pMoving = pMoving || p.value != p.target;
                }
                for (auto* p : { &widthS, &bassS, &trebleS, &frozenS })
                {
                    p->settle (pCoef);
                    pMoving = pMoving || ! p->settled();
                }
            }
            if (hMoving)
            {
                hMoving = false;
                float sum = 0.0f;
                for (auto& h : heads)
                {
                    h.step (hCoef);
                    hMoving = hMoving || h.value != h.target;
                    sum += h.value;
                }
                sum = std::max (1.0f, sum);
                fbN = 1.0f / sum;
                outN = 1.0f / std::sqrt (sum);
            }
            const float fb = smooth[0].value;
            const float dr = smooth[1].value;
            const float pre = smooth[2].value;
            const float wo = smooth[3].value;
            const float fl = smooth[4].value;
            const float ag = smooth[5].value;
            const float fz = frozenS.value;
            c.g = { heads[0].value, heads[1].value, heads[2].value, heads[3].value };
            c.fbGain = fbN * fb;
            c.dr = dr;
            c.pre = pre;
            c.ag = ag;
            c.w = widthS.value;
            c.outN = outN;
            c.bass = bassS.value;
            c.treble = trebleS.value;

            // Speed-dependent coefficients at a sub-rate, recomputed only when what they depend
            // on has moved. The shelves ramp to theirs over the interval (they jump only right
            // after a snap, before any sound).
            if (countdown == 0)
            {
                jump = coefJump;
                if (c.bass != lastBassDb)
                {
                    lastBassDb = c.bass;
                    lowShelfCoefs = dsp::lowShelfAt<double> (limitedOmega (bassShelfHz, srD), c.bass);
                    lowPending = true;
                }
                if (c.treble != lastTrebleDb)
                {
                    lastTrebleDb = c.treble;
                    highShelfCoefs = dsp::highShelfAt<double> (limitedOmega (trebleShelfHz, srD), c.treble);
                    highPending = true;
                }
                if (delay != coefDelay || ag != coefAge || dr != coefDrive || pre != coefPreamp || fz != coefFrozen)
                {
                    updateSpeedCoefficients (delay, ag, dr, pre, fz);
                    bellRamp = ! coefJump && fz != coefFrozenApplied; // the bell's gain glides in or out
                    coefFrozenApplied = fz;
                    slow.increment = slowLfo.increment;
                    fast.increment = fastLfo.increment;
                    fastRate = speed.fastRateHz;
                    speedPending = true;
                }
                coefJump = false;
                countdown = coefficientInterval;
                update = lowPending || highPending || speedPending;
            }
            --countdown;

            // Wow and flutter: random wander plus a sine at a speed-dependent rate, depth rising
            // with the square of the amount. The generators are left untouched while unused.
            float m = 0.0f;
            float d = 1.0f;
            const float wowAmt = 0.6f * ag + wo;
            const float flutAmt = 0.5f * ag + fl;
            if (wowAmt > 0.0f || flutAmt > 0.0f)
            {
                wowR.advance (0.55f, rate);
                flutR.advance (1.4f * fastRate, rate);
                slow.advance();
                fast.advance();
                // The four shapes (two raised cosines, two sines) in one polynomial evaluation.
                const auto cosArg = [] (float phase) { return 0.25f - std::abs (dsp::wrapTurns (0.5f * phase)); };
                const float args[4] { cosArg (wowR.phase), cosArg (flutR.phase), dsp::wrapTurns (slow.phase),
                                      dsp::wrapTurns (fast.phase) };
                float shapes[4];
                dsp::sinHalfTurn4 (args, shapes);
                const float wowV = wowR.shape (shapes[0]);
                const float flutV = flutR.shape (shapes[1]);
                m = (flutV * 0.45f + shapes[3] * 0.7f) * (0.12f * flutAmt * flutAmt * msToS)
                    + (shapes[2] * 0.3f + wowV * 0.8f) * (3.0f * wowAmt * wowAmt * msToS);
                if (ag > 0.0f)
                    m += ageR.process (3.2f, rate) * 0.35f * ag * ag * msToS;
            }

            // Splice: the loop is twelve base delays long; its joint passes the heads once per
            // turn as a short bump in position and a dip in level.
            const float baseDelay = static_cast<float> (delay);
            if (baseDelay != spliceFor) // the division only when the delay moved
            {
                spliceFor = baseDelay;
                spliceStep = 1.0f / (12.0f * baseDelay);
            }
            splicePos += spliceStep;
            if (splicePos >= 1.0f)
            {
                splicePos -= 1.0f;
                if (spliceSet > 0.0f && spliceK < 0)
                {
                    spliceK = 0;
                    spliceLen = std::max (8, static_cast<int> (0.01f * rate));
                    spliceAmt = spliceSet;
                }
            }
            if (spliceK >= 0)
            {
                const float sn = dsp::sinTurns (0.5f * static_cast<float> (spliceK) / static_cast<float> (spliceLen));
                const float s2 = sn * sn;
                m += rate * 0.00005f * spliceAmt * s2;
                d = 1.0f - 0.35f * spliceAmt * s2;
                if (++spliceK >= spliceLen)
                    spliceK = -1;
            }

            // Dropouts of worn tape: on average 3 x age^2 per second, 8 to 53 ms long.
            if (ageT > 0.0f && dropK < 0)
            {
                const float u = rng.unipolar();
                if (dropChance > u)
                {
                    dropLen = std::max (8, static_cast<int> ((rng.unipolar() * 0.045f + 0.008f) * rate));
                    dropD = (rng.unipolar() * 0.55f + 0.35f) * ageT;
                    dropK = 0;
                }
            }
            if (dropK >= 0)
            {
                const float sn = dsp::sinTurns (0.5f * static_cast<float> (dropK) / static_cast<float> (dropLen));
                d *= 1.0f - dropD * sn * sn;
                if (++dropK >= dropLen)
                    dropK = -1;
            }
            c.d = d;

            // Playback heads share the tape, hence the modulation: head h + 1 reads at (h + 1) x
            // delay + m, limited to [2, maxD], a muted head at 0. Two heads on the two lanes.
            const auto headDelays = [&] (std::size_t h, double first) HVN_ALWAYS_INLINE
            {
                const auto gains = dsp::FloatPair::of (c.g[h], c.g[h + 1]);
                if (! dsp::FloatPair::anyGreater (gains, dsp::FloatPair {}))
                {
                    c.delay[h] = c.delay[h + 1] = 0.0f;
                    return;
                }
                const auto multiples = dsp::DoublePair::of (first, first + 1.0);
                const dsp::FloatPair at = (dsp::DoublePair::all (delay) * multiples + dsp::DoublePair::all (static_cast<double> (m))).toFloat();
                const dsp::FloatPair limited = min (max (at, dsp::FloatPair::all (2.0f)), dsp::FloatPair::all (maxD));
                dsp::FloatPair::selectGreater (gains, dsp::FloatPair {}, limited, dsp::FloatPair {}).store (c.delay.data() + h);
            };
            headDelays (0, 1.0);
            headDelays (2, 3.0);

            // Hiss noise (drawn after the dropout's draws, as always).
            if (hissOn)
            {
                float l, r;
                rng.triangularPair (l, r);
                c.hissL = l * hissLvl * 1.7f;
                c.hissR = r * hissLvl * 1.7f;
            }
        }

        for (int k = 0; k < count; ++k)
        {
            const Control& c = ctl[k];
            const int i = start + k;
            if (update && k == count - 1) // the coefficients computed for this sample
            {
                if (lowPending)
                    jump ? t.lowShelf.setCoefficients (lowShelfCoefs) : t.lowShelf.rampTo (lowShelfCoefs, coefficientInterval);
                if (highPending)
                    jump ? t.highShelf.setCoefficients (highShelfCoefs) : t.highShelf.rampTo (highShelfCoefs, coefficientInterval);
                if (speedPending)
                {
                    t.bumpHighpass.setCoefficients (speed.highpass);
                    bellRamp ? t.bumpPeak.rampTo (speed.peak, coefficientInterval) : t.bumpPeak.setCoefficients (speed.peak);
                    t.tapeLowpass.setCoefficients (speed.lowpass);
                    ageC = ageCoef;
                    driveS = driveSat;
                    preS = preampSat;
                    ageL = dsp::DoublePair::all (static_cast<double> (ageC));
                    driveL = SaturatorLanes::of (driveS);
                    preL = SaturatorLanes::of (preS);
                }
            }

            // Playback: both channels at once, one lane each.
            dsp::FloatPair playF;
            for (std::size_t h = 0; h < 4; ++h)
                if (c.g[h] > 0.0f)
                    playF = playF + tape.readCubic (c.delay[h]) * c.g[h];

            // Head bump and tape bandwidth, then the age lowpass (its state always follows).
            dsp::DoublePair y = t.bumpHighpass.process ((playF * c.d).toDouble());
            y = t.bumpPeak.process (y);
            y = t.tapeLowpass.process (y);

            t.ageState = y + (t.ageState - y) * ageL;
            if (c.ag > 0.0f)
                y = t.ageState;

            // Hiss, coloured by a gentle lowpass; it is part of the playback and recirculates.
            if (hissOn)
            {
                const auto hiss = dsp::DoublePair::of (c.hissL, c.hissR);
                t.hissState = hiss + (t.hissState - hiss) * static_cast<double> (hissC);
                y = y + t.hissState;
            }

            // A shelf at exactly 0 dB is bypassed, with a clear state to restart from.
            if (c.bass != 0.0f)
                y = t.lowShelf.process (y);
            else
                t.lowShelf.reset();
            if (c.treble != 0.0f)
                y = t.highShelf.process (y);
            else
                t.highShelf.reset();
            if (t.bumpPeak.ramping())
                t.bumpPeak.rampStep();
            if (t.lowShelf.ramping())
                t.lowShelf.rampStep();
            if (t.highShelf.ramping())
                t.highShelf.rampStep();

            // Record path: preamp colour on the input, then the record head saturates between
            // pre- and de-emphasis.
            auto x = dsp::DoublePair::of (left[i], right[i]);
            if (c.pre > 0.0f)
                x = x + (saturate (preL, x) - x) * preBlend.of (c.pre);
            dsp::DoublePair rec = x + y * static_cast<double> (c.fbGain);

            const dsp::DoublePair emphasised = rec * pc0 + t.preX1 * pc1 + t.preY1 * pc2;
            t.preX1 = rec;
            t.preY1 = emphasised;
            dsp::DoublePair toDe = emphasised;
            if (c.dr > 0.0f)
                toDe = emphasised + (saturate (driveL, emphasised) - emphasised) * driveBlend.of (c.dr);
            const dsp::DoublePair deEmphasised = toDe * dc0 + t.deX1 * dc1 + t.deY1 * dc2;
            t.deX1 = toDe;
            t.deY1 = deEmphasised;
            if (c.dr > 0.0f)
                rec = deEmphasised; // with drive off the pair is transparent and only keeps its states in step

            tape.push (rec.toFloat().unitKnee().flushed (dsp::DenormalFlush::threshold));

            // Width, with the head-count gain.
            const dsp::FloatPair out = y.toFloat();
            const auto frame = dsp::MidSideWidth::apply (out.left(), out.right(), c.w, c.outN);
            left[i] = frame.left;
            right[i] = frame.right;
        }
        start += count;
    }

    line = std::move (tape);
    tone = t;

    delayStage1 = stage1;
    delayStage2 = stage2;
    currentDelay = delay;
    feedback = smooth[0];
    drive = smooth[1];
    preamp = smooth[2];
    wow = smooth[3];
    flutter = smooth[4];
    age = smooth[5];
    width = widthS;
    bassGain = bassS;
    trebleGain = trebleS;
    frozenAmount = frozenS;
    headGains = heads;
    paramsMoving = pMoving;
    headsMoving = hMoving;
    fbNorm = fbN;
    outNorm = outN;
    coefCountdown = countdown;
    ageCoef = ageC;
    driveSat = driveS;
    preampSat = preS;
    slowLfo = slow;
    fastLfo = fast;
    wowRandom = wowR;
    flutterRandom = flutR;
    ageRandom = ageR;
    noise = rng;
    splicePosition = splicePos;
    spliceAmount = spliceAmt;
    spliceCounter = spliceK;
    spliceLength = spliceLen;
    dropCounter = dropK;
    dropLength = dropLen;
    dropDepth = dropD;

    tone.flushDenormals();

    // A snap is only wanted for a configure that arrives before audio runs again after prepare or
    // reset. Once a block has played, later configures glide.
    snapPending = false;
}

} // namespace hvn
