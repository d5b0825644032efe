#pragma once

// The Mechanical engine as it was before its per-sample loop was rewritten for speed (one
// channel at a time, every stage in plain scalar code), kept as the reference the fast engine is
// compared with. Same settings record; everything else lives in this namespace.

#include "engines/Mechanical.h"
#include "engines/dsp/Clamp.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/FastTanh.h"
#include "engines/dsp/FastTrig.h"
#include "engines/dsp/ScopedFlushDenormals.h"
#include "engines/dsp/SoftKnee.h"

#include <algorithm>
#include <cmath>

namespace hvn::reference
{

using dsp::clampSetting;
using MechanicalSettings = hvn::MechanicalSettings;

class MechanicalEngine
{
public:
    using Settings = MechanicalSettings;
    static constexpr int kIndex = 4;
    static constexpr const char* kName = "Mechanical";

    enum Type
    {
        oilCan = 0,
        magneticDrum = 1
    };

    static constexpr int numHeadCombinations = 13;

    /** Four-bit mask of the playing drum heads (bit 0 = head 1) for a combination index (clamped). */
    static int headMask (int combination) noexcept;

    /** What distinguishes the two machines. */
    struct TypeConstants
    {
        float minMs, maxMs;                 // time range
        std::array<float, 4> rho;           // read positions as fractions of the base delay
        float phaseSpread;                  // phi_i = 2 pi x phaseSpread x rho_i
        float periodFactor;                 // rotation period / base delay
        float swirlFactor, harmonicFactor;  // swirl depth and its second harmonic
        float wanderSeconds, wanderRateHz;  // wander depth and rate
        float gritNoise;                    // grit noise factor
        bool crackles;                      // crackles at 40 x amount per second
        double highpassQ, lowpassQ;
        float onePoleFactor;                // one-pole low-pass at tone cutoff x this
        float toneBaseHz, toneRatio;        // tone cutoff = base x ratio^tone
        bool asymmetricDrive;               // negative half driven 1.6 x harder
    };

    static const TypeConstants& constantsOf (int type) noexcept;

    void prepare (double sampleRate, const Settings& s);
    void configure (const Settings& s) noexcept;
    void process (float* left, float* right, int n) noexcept;
    void reset() noexcept;
    static double tailSeconds (const Settings& s) noexcept;

    // Read-only views for tests and tools.
    int activeType() const noexcept { return type; }
    float fadeGain() const noexcept { return fade; }
    float smearMix() const noexcept { return smearMixValue; }
    float readGain (int i) const noexcept { return gains[static_cast<std::size_t> (i & 3)].value; }
    float feedbackNorm() const noexcept { return fbNorm; }
    float outputNorm() const noexcept { return outNorm; }
    double baseDelaySamples() const noexcept { return delaySmoothed; }
    float rotationPhase() const noexcept { return phase; }
    /** The delay (samples) read at position i of channel ch on the last sample processed. */
    float lastReadDelay (int ch, int i) const noexcept { return lastRead[static_cast<std::size_t> (ch & 1)][static_cast<std::size_t> (i & 3)]; }
    float toneCutoffHz() const noexcept { return tone.value; }
    float loCutFrequencyHz() const noexcept { return loCut.value; }
    int lineLength() const noexcept { return chL.line.size(); }
    std::uint32_t gritState() const noexcept { return gritRng.state; }
    std::uint32_t wanderState (int ch, int i) const noexcept { return (ch == 0 ? chL : chR).wander[static_cast<std::size_t> (i & 3)].rng.state; }

private:
    struct Channel
    {
        dsp::DelayLine line;
        std::array<dsp::AllpassSection, 3> diffusers;
        std::array<int, 3> diffuserLength {};
        dsp::BiquadSection<float> highpass, lowpass;
        dsp::OnePoleLowpass onePole;
        float gritEnvelope = 0.0f;
        std::array<dsp::SmoothRandom, 4> wander;

        void clearFilters() noexcept;
    };

    void loadTypeConstants() noexcept;
    void recomputeFilters() noexcept;
    void switchType() noexcept;
    void seedWander() noexcept;
    float channel (Channel& ch, int index, float input, float c, float s, float depth1, float depth2, float wanderDepth,
                   float fb, float& outSample) noexcept;

    Settings applied;
    float sr = 44100.0f;
    int type = oilCan;      // the type that sounds now
    int requestedType = oilCan;
    float fade = 1.0f;      // type-switch fade gain
    TypeConstants k {};
    std::array<float, 4> cosPhi {}, sinPhi {}, cos2Phi {}, sin2Phi {};
    float maxRead = 2.0f;
    float wanderDepthSamples = 0.0f;

    Channel chL, chR;

    // Coefficients.
    float paramCoef = 0.0f, smearMixCoef = 0.0f, filterCoef16 = 0.0f, fadeStep = 0.0f;
    float gritAttack = 0.0f, gritRelease = 0.0f;
    double delayCoef = 0.0, delaySlew = 0.0;

    // Targets and smoothed values.
    std::array<dsp::ParamSmoother, 4> gains;
    dsp::ParamSmoother feedback, swirl, wander, smearCoef, drive, grit, tone, loCut;
    bool smearOn = false;
    float smearMixValue = 0.0f;
    float lastTone = 0.0f, lastLoCut = 0.0f;
    float fbNorm = 1.0f, outNorm = 1.0f;
    bool gainsSettled = false;

    // Base delay (samples): target, slewed, smoothed. Held in double so that a glide with a
    // 30 ms smoother lands on the target at every rate instead of stalling short of it.
    double delayTarget = 0.0, delaySlewed = 0.0, delaySmoothed = 0.0;
    float phase = 0.0f; // rotation, radians in [0, 2 pi)
    float rotationPeriod = 0.0f, rotationStep = 0.0f; // 2 pi / period, formed again when the period moves

    float onePoleCoef = 0.0f;
    dsp::Lcg gritRng;
    dsp::SubRateCounter<16> filterTick;

    std::array<std::array<float, 4>, 2> lastRead {};
};


namespace detail
{
constexpr float twoPi = 6.2831855f;

constexpr int kHeadMasks[MechanicalEngine::numHeadCombinations] = { 1, 2, 4, 8, 3, 6, 12, 5, 10, 11, 13, 14, 15 };

// Wiper gains by wiper count 1 ... 4.
constexpr float kWiperGains[4][4] = { { 1.0f, 0.0f, 0.0f, 0.0f },
                                      { 1.0f, 0.75f, 0.0f, 0.0f },
                                      { 1.0f, 0.75f, 0.6f, 0.0f },
                                      { 1.0f, 0.75f, 0.6f, 0.5f } };

constexpr MechanicalEngine::TypeConstants kTypes[2] = {
    // Oil Can
    { 30.0f, 400.0f, { 1.0f, 0.78f, 0.59f, 0.43f }, 0.85f, 1.1764706f, 0.03f, 0.35f, 0.001f, 1.3f, 0.03f, true,
      0.6, 0.6, 1.4f, 900.0f, 6.0f, false },
    // Magnetic Drum
    { 40.0f, 600.0f, { 0.25f, 0.5f, 0.75f, 1.0f }, 0.8f, 1.25f, 0.006f, 0.45f, 0.00012f, 0.6f, 0.012f, false,
      1.1, 0.9, 2.5f, 2500.0f, 3.2f, true },
};

// Diffuser lengths (ms), left and right.
constexpr float kDiffuserMs[2][3] = { { 1.7f, 4.3f, 9.1f }, { 2.3f, 5.3f, 8.3f } };

/** One smoothing step; a value at rest on its target stays there without the arithmetic. */
inline float follow (dsp::ParamSmoother& p, float coef) noexcept
{
    return p.value == p.target ? p.value : p.step (coef);
}

/** One smoothing step that also lands on 0 below `zeroBelow` when heading for 0. */
inline float stepToZero (dsp::ParamSmoother& p, float coef, float zeroBelow) noexcept
{
    follow (p, coef);
    if (p.target == 0.0f && std::abs (p.value) < zeroBelow)
        p.value = 0.0f;
    return p.value;
}

/** Largest gain of a second-order high- or low-pass of quality q (1 without a resonance). */
inline double resonancePeak (double q) noexcept
{
    return q > 0.7071067811865476 ? q / std::sqrt (1.0 - 1.0 / (4.0 * q * q)) : 1.0;
}
} // namespace detail

using namespace detail;

inline int MechanicalEngine::headMask (int combination) noexcept
{
    return kHeadMasks[std::clamp (combination, 0, numHeadCombinations - 1)];
}

inline const MechanicalEngine::TypeConstants& MechanicalEngine::constantsOf (int t) noexcept
{
    return kTypes[std::clamp (t, 0, 1)];
}

inline void MechanicalEngine::Channel::clearFilters() noexcept
{
    highpass.reset();
    lowpass.reset();
    onePole.reset();
}

inline void MechanicalEngine::prepare (double sampleRate, const Settings& s)
{
    sr = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? static_cast<float> (sampleRate) : 44100.0f;

    const int mainLength = static_cast<int> (std::floor (0.64f * sr)) + 40;
    const int diffuserLength = static_cast<int> (std::floor (0.012f * sr)) + 24;
    maxRead = 0.63f * sr;

    Channel* channels[2] = { &chL, &chR };
    for (int c = 0; c < 2; ++c)
    {
        Channel& ch = *channels[c];
        ch.line.allocate (mainLength);
        for (std::size_t d = 0; d < 3; ++d)
        {
            ch.diffusers[d].line.allocate (diffuserLength);
            ch.diffuserLength[d] = std::max (2, static_cast<int> (std::lround (kDiffuserMs[c][d] * 0.001f * sr)));
        }
    }

    paramCoef = dsp::SmoothingCoefficient (0.02f, sr);
    smearMixCoef = dsp::SmoothingCoefficient (0.03f, sr);
    delayCoef = dsp::SmoothingCoefficient (0.03f, sr);
    delaySlew = 1.0 / (0.12 * static_cast<double> (sr));
    filterCoef16 = 1.0f - std::exp (-16.0f / (0.025f * sr));
    fadeStep = 1.0f / (0.015f * sr);
    gritAttack = dsp::SmoothingCoefficient (0.001f, sr);
    gritRelease = dsp::SmoothingCoefficient (0.06f, sr);

    applied = s;
    reset();
}

inline void MechanicalEngine::seedWander() noexcept
{
    // One generator per channel and read position (left 1 ... 4, then right 1 ... 4), each started
    // from the next output of one sequence.
    dsp::Lcg seeds;
    seeds.seed (0x9e3779b9u);
    for (Channel* ch : { &chL, &chR })
        for (auto& w : ch->wander)
        {
            const std::uint32_t v = seeds.next();
            w.start (v == 0 ? 1u : v);
        }
}

inline void MechanicalEngine::loadTypeConstants() noexcept
{
    k = constantsOf (type);
    for (std::size_t i = 0; i < 4; ++i)
    {
        const double phi = 6.283185307179586 * k.phaseSpread * k.rho[i];
        cosPhi[i] = static_cast<float> (std::cos (phi));
        sinPhi[i] = static_cast<float> (std::sin (phi));
        cos2Phi[i] = static_cast<float> (std::cos (2.0 * phi));
        sin2Phi[i] = static_cast<float> (std::sin (2.0 * phi));
    }
    wanderDepthSamples = sr * k.wanderSeconds;
}

inline void MechanicalEngine::configure (const Settings& s) noexcept
{
    applied = s;
    requestedType = std::clamp (s.mode, 0, 1);

    // Targets use the constants of the type that sounds now; a type change re-runs this at the
    // bottom of its fade.
    feedback.setTarget (clampSetting (s.feedback, 0.0f, 1.1f));
    swirl.setTarget (clampSetting (s.swirl, 0.0f, 1.0f));
    wander.setTarget (clampSetting (s.wander, 0.0f, 1.0f));
    grit.setTarget (clampSetting (s.grit, 0.0f, 1.0f));
    smearOn = s.smear > 0.0f;
    smearCoef.setTarget (0.7f * clampSetting (s.smear, 0.0f, 1.0f));
    drive.setTarget (2.5f * clampSetting (s.drive, 0.0f, 1.0f));
    tone.setTarget (k.toneBaseHz * std::pow (k.toneRatio, clampSetting (s.tone, 0.0f, 1.0f)));
    loCut.setTarget (clampSetting (s.loCutHz, 30.0f, 600.0f));

    const float timeMs = clampSetting (s.timeMs, k.minMs, k.maxMs);
    delayTarget = static_cast<double> (timeMs * 0.001f * sr);

    if (type == magneticDrum)
    {
        const int mask = headMask (s.heads);
        for (std::size_t i = 0; i < 4; ++i)
            gains[i].setTarget ((mask >> i) & 1 ? 1.0f : 0.0f);
    }
    else
    {
        const int wipers = std::clamp (s.wipers, 1, 4);
        for (std::size_t i = 0; i < 4; ++i)
            gains[i].setTarget (kWiperGains[wipers - 1][i]);
    }
    gainsSettled = false;
}

inline void MechanicalEngine::recomputeFilters() noexcept
{
    const auto hp = dsp::BiquadCoefficients<float>::highpass (loCut.value, sr, k.highpassQ);
    const auto lp = dsp::BiquadCoefficients<float>::lowpass (tone.value, sr, k.lowpassQ);
    for (Channel* ch : { &chL, &chR })
    {
        ch->highpass.setCoefficients (hp);
        ch->lowpass.setCoefficients (lp);
    }
    onePoleCoef = std::exp (-twoPi * std::min (0.45f * sr, tone.value * k.onePoleFactor) / sr);
    lastTone = tone.value;
    lastLoCut = loCut.value;
}

inline void MechanicalEngine::reset() noexcept
{
    for (Channel* ch : { &chL, &chR })
    {
        ch->line.clear();
        for (auto& d : ch->diffusers)
            d.clear();
        ch->clearFilters();
        ch->gritEnvelope = 0.0f;
    }

    type = std::clamp (applied.mode, 0, 1);
    loadTypeConstants();
    configure (applied);

    for (auto& g : gains)
        g.snap();
    for (auto* p : { &feedback, &swirl, &wander, &smearCoef, &drive, &grit, &tone, &loCut })
        p->snap();
    smearMixValue = smearOn ? 1.0f : 0.0f;
    delaySlewed = delaySmoothed = delayTarget;
    phase = 0.0f;
    rotationPeriod = 0.0f;
    fade = 1.0f;
    recomputeFilters();
    gritRng.seed (22222u);
    // The wander generators restart their sequences too, so that a reset engine replays exactly.
    seedWander();
    filterTick.reset();
    gainsSettled = false;
}

inline void MechanicalEngine::switchType() noexcept
{
    type = requestedType;
    loadTypeConstants();
    configure (applied);
    for (auto& g : gains)
        g.snap();
    tone.snap();
    loCut.snap();
    recomputeFilters();
    chL.clearFilters();
    chR.clearFilters();
}

inline double MechanicalEngine::tailSeconds (const Settings& s) noexcept
{
    // Longest path: the base delay (the farthest read position is at 1.0 of it), plus the swirl
    // excursion (depth1 x |cos (theta - phi) - cos theta| <= 2, with its harmonic) and the wander
    // depth. Loop gain: the read sum is normalised by the sum of the gains, the allpass smear has
    // unit magnitude (and its blend with the dry path cannot exceed it), drive and the clipper only
    // lower small signals; the filters can lift it by their resonance peaks (the drum's high-pass
    // Q 1.1 and low-pass Q 0.9). Grit adds noise and crackles in proportion to the record envelope,
    // at most (noise factor + 0.3 for a crackle) x grit of it. What rings on after the last repeat:
    // the three diffusers at gain 0.7 (20 passes of the longest chain, 15.9 ms, to fall 60 dB).
    const auto& c = constantsOf (s.mode);
    const double t = clampSetting (s.timeMs, c.minMs, c.maxMs);
    const double swirlMs = t * c.periodFactor * c.swirlFactor / 6.283185307179586 * 2.0 * (1.0 + c.harmonicFactor);
    const double longest = t + swirlMs + c.wanderSeconds * 1000.0;

    const double gritGain = 1.0 + clampSetting (s.grit, 0.0f, 1.0f) * (c.gritNoise + (c.crackles ? 0.3 : 0.0));
    const double peakGain = clampSetting (s.feedback, 0.0f, 1.1f) * resonancePeak (c.highpassQ) * resonancePeak (c.lowpassQ) * gritGain;
    return loopTailSeconds (longest, peakGain, 20.0 * 15.9);
}

inline float MechanicalEngine::channel (Channel& ch, int index, float input, float c, float s, float depth1, float depth2,
                                 float wanderDepth, float fb, float& outSample) noexcept
{
    const float c2 = c * c - s * s;
    const float s2 = 2.0f * c * s;
    const float d = static_cast<float> (delaySmoothed);

    // a. Read positions: each wobbles by cos (theta - phi_i) - cos theta and its second harmonic,
    // and wanders at random. Every generator advances, a muted read is skipped.
    float acc = 0.0f;
    for (std::size_t i = 0; i < 4; ++i)
    {
        auto& w = ch.wander[i];
        w.advance (k.wanderRateHz, sr);
        const float g = gains[i].value;
        if (g != 0.0f)
        {
            float di = k.rho[i] * d + depth1 * (s * sinPhi[i] + c * cosPhi[i] - c)
                       + depth2 * (s2 * sin2Phi[i] + c2 * cos2Phi[i] - c2);
            if (wanderDepth != 0.0f)
                di += w.value() * wanderDepth;
            di = std::clamp (di, 2.0f, maxRead);
            lastRead[static_cast<std::size_t> (index)][i] = di;
            acc += g * ch.line.readCubic (di);
        }
    }

    // b. Normalise, fade, filter, fade again.
    float y = acc * fbNorm * fade;
    y = ch.highpass.process (y);
    y = ch.lowpass.process (y);
    y = ch.onePole.process (y, onePoleCoef);
    y *= fade;
    outSample = y * outNorm;

    // c. Record.
    float rec = y * fb + input;

    // d. Grit: noise and (on the can) crackles, scaled by the record envelope.
    const float gritAmount = grit.value;
    if (gritAmount > 0.0f)
    {
        const float a = std::abs (rec);
        ch.gritEnvelope += (a - ch.gritEnvelope) * (a > ch.gritEnvelope ? gritAttack : gritRelease);
        const float amt = gritAmount * std::min (ch.gritEnvelope, 2.0f);
        rec += amt * k.gritNoise * gritRng.bipolar();
        if (k.crackles && gritRng.unipolar() < amt * 40.0f / sr)
            rec += (gritRng.unipolar() >= 0.5f ? 0.3f : -0.3f) * amt;
    }

    // e. Smear: three allpass diffusers in series, blended in by the smear mix.
    if (smearMixValue > 0.0f)
    {
        const float kk = smearCoef.value;
        float x = rec;
        for (std::size_t j = 0; j < 3; ++j)
            x = ch.diffusers[j].processInteger (x, kk, ch.diffuserLength[j]);
        rec = rec + (x - rec) * smearMixValue;
    }

    // f. Drive; the drum's negative half is driven 1.6 times harder.
    const float kd = drive.value;
    if (kd > 0.0f)
    {
        if (k.asymmetricDrive && rec < 0.0f)
            rec = dsp::tanhFast (1.6f * kd * rec) / (1.6f * kd);
        else
            rec = dsp::tanhFast (kd * rec) / kd;
    }

    // g. Into the line through the unit clipper.
    return dsp::DenormalFlush::value (dsp::SoftKnee (rec, 1.0f, 1.0f));
}

inline void MechanicalEngine::process (float* left, float* right, int n) noexcept
{
    const dsp::ScopedFlushDenormals noDenormals;
    const float w = clampSetting (applied.width, 0.0f, 2.0f);

    for (int i = 0; i < n; ++i)
    {
        // 1. Type switch: fade out, change at the bottom, fade back in.
        if (requestedType == type)
            fade = std::min (1.0f, fade + fadeStep);
        else
        {
            fade -= fadeStep;
            if (fade <= 0.0f)
            {
                fade = 0.0f;
                switchType();
            }
        }

        // 2. Tone and lo-cut glide at a sixteenth of the rate; filters follow a change above 0.01 %.
        if (filterTick.due())
        {
            tone.value += (tone.target - tone.value) * filterCoef16;
            loCut.value += (loCut.target - loCut.value) * filterCoef16;
            if (std::abs (tone.value - lastTone) > 1.0e-4f * lastTone || std::abs (loCut.value - lastLoCut) > 1.0e-4f * lastLoCut)
                recomputeFilters();
        }

        // 3. Base delay: slew-limited to 0.18 samples per sample, then smoothed.
        delaySlewed += std::clamp ((delayTarget - delaySlewed) * delaySlew, -0.18, 0.18);
        delaySmoothed += (delaySlewed - delaySmoothed) * delayCoef;
        const float d = static_cast<float> (delaySmoothed);

        // 4. Rotation.
        const float period = d * k.periodFactor;
        if (period != rotationPeriod)
        {
            rotationPeriod = period;
            rotationStep = twoPi / period;
        }
        phase += rotationStep;
        if (phase >= twoPi)
            phase -= twoPi;

        // 5. Loop parameters and read gains.
        const float fb = follow (feedback, paramCoef);
        const float sw = follow (swirl, paramCoef);
        const float wa = follow (wander, paramCoef);
        if (! gainsSettled)
        {
            bool settled = true;
            float sum = 0.0f, squares = 0.0f;
            for (auto& g : gains)
            {
                const float before = g.value;
                const float v = g.step (paramCoef);
                settled = settled && v == before; // at rest (on its target, or where float leaves it)
                sum += v;
                squares += v * v;
            }
            fbNorm = 1.0f / std::max (sum, 1.0e-6f);
            outNorm = sum / std::sqrt (std::max (squares, 1.0e-12f));
            gainsSettled = settled;
        }

        // 6. Smear mix (the diffusers start from silence), smear coefficient, drive, grit.
        if (smearOn)
        {
            if (smearMixValue == 0.0f)
                for (Channel* ch : { &chL, &chR })
                    for (auto& dd : ch->diffusers)
                        dd.clear();
            // In float the step towards 1 rounds to nothing about 4e-5 short of it at 48 kHz (more
            // at higher rates); a mix that has stopped moving has arrived.
            const float next = smearMixValue + (1.0f - smearMixValue) * smearMixCoef;
            smearMixValue = (next > 0.99999f || next == smearMixValue) ? 1.0f : next;
        }
        else if (smearMixValue > 0.0f)
        {
            smearMixValue -= smearMixValue * smearMixCoef;
            if (smearMixValue < 1.0e-5f)
                smearMixValue = 0.0f;
        }
        stepToZero (smearCoef, paramCoef, 1.0e-5f);
        stepToZero (drive, paramCoef, 1.0e-5f);
        stepToZero (grit, paramCoef, 1.0e-6f);

        // 7. Modulation depths (samples).
        const float depth1 = sw * k.swirlFactor * period / twoPi;
        const float depth2 = depth1 * k.harmonicFactor;
        const float wanderDepth = wa * wanderDepthSamples;

        // 8. The two channels, the right a quarter turn ahead: cos (theta + pi/2) = -sin theta,
        // sin (theta + pi/2) = cos theta.
        const auto [s, c] = dsp::sinCosTwoPi (phase);
        float outL, outR;
        const float recL = channel (chL, 0, left[i], c, s, depth1, depth2, wanderDepth, fb, outL);
        chL.line.push (recL);
        const float recR = channel (chR, 1, right[i], -s, c, depth1, depth2, wanderDepth, fb, outR);
        chR.line.push (recR);

        // 9. Width and the output soft knee.
        const float mid = (outL + outR) * 0.5f;
        const float side = (outL - outR) * 0.5f * w;
        left[i] = dsp::SoftKnee (mid + side, 2.0f, 1.0f);
        right[i] = dsp::SoftKnee (mid - side, 2.0f, 1.0f);
    }

    for (Channel* ch : { &chL, &chR })
    {
        dsp::DenormalFlush::state (ch->highpass.s1);
        dsp::DenormalFlush::state (ch->highpass.s2);
        dsp::DenormalFlush::state (ch->lowpass.s1);
        dsp::DenormalFlush::state (ch->lowpass.s2);
        dsp::DenormalFlush::state (ch->onePole.y1);
        dsp::DenormalFlush::state (ch->gritEnvelope, dsp::DenormalFlush::envelopeThreshold);
    }
}

} // namespace hvn::reference
