#pragma once

// The Analog engine as it stood before its loops were restructured for speed, kept so that a
// test can hold the current engine to what it computed.


// Analog engine: a bucket-brigade delay. The clock rate is the number of stages over twice the
// delay, so a longer delay lowers the clock and with it the cutoff of the anti-aliasing and
// reconstruction filters, raises the noise and lets the clock whine through. A compander
// surrounds the line: the compressor's envelope travels through an envelope line beside the
// audio, so the expander undoes exactly the gain applied when that audio was recorded. Time
// changes glide (two smoothing stages and a slew limit), so the pitch bends.

#include "engines/Analog.h"
#include "engines/EngineContract.h"
#include "engines/dsp/Biquad.h"
#include "engines/dsp/Butterworth.h"
#include "engines/dsp/DelayLine.h"
#include "engines/dsp/OnePole.h"
#include "engines/dsp/Random.h"
#include "engines/dsp/SubRateCounter.h"

namespace hvn::analog_reference
{

using hvn::AnalogSettings;


/** The two voicings: longest time, clock-filter ceiling, record saturation ceiling and the
    compander's speed. */
struct AnalogVoicing
{
    float maxTimeMs;
    float filterCeilingHz;
    float saturationCeiling;
    float attackMs;
    float releaseMs;

    static const AnalogVoicing& of (int voicing) noexcept;
};

class AnalogEngine
{
public:
    using Settings = AnalogSettings;
    static constexpr int kIndex = 2;
    static constexpr const char* kName = "Analog";

    static constexpr int clockInterval = 32;     // samples between clock updates
    static constexpr double slewLimit = 0.35;    // samples of delay change per sample
    static constexpr float referenceLevel = 0.4f; // the compander's unity-gain envelope

    void prepare (double sampleRate, const Settings& s);
    void configure (const Settings& s) noexcept;
    void process (float* left, float* right, int n) noexcept;
    void reset() noexcept;
    static double tailSeconds (const Settings& s) noexcept;

    // Read-only views for tests and tools.
    struct ClockState
    {
        float clockHz, cutoffHz, noiseLevel, clockNoiseLevel, clockToneLevel;
    };
    ClockState clockState (int channel) const noexcept;
    double currentDelaySamples (int channel) const noexcept { return (channel == 0 ? chL : chR).currentDelay; }
    float targetDelaySamples (int channel) const noexcept { return (channel == 0 ? chL : chR).targetDelay; }
    float stages() const noexcept { return numStages; }
    int lineLength() const noexcept { return linesL.audio.size(); }

private:
    // The audio line and the envelope line that travels beside it.
    struct Lines
    {
        dsp::DelayLine audio, envelope;
    };

    // Everything else of a channel: small and trivially copyable, so a block can work on a copy
    // that lives in registers.
    struct Channel
    {
        // The glide runs in double: in float the smoothing increments at delays of tens of
        // thousands of samples fall below the resolution, and the delay would stop short of its
        // target for good.
        float targetDelay = 1.0f;
        double stage1 = 1.0, stage2 = 1.0, currentDelay = 1.0;

        float lfoPhase = 0.0f;
        float env = 0.0f;

        float cutoff = 1000.0f, lastCutoff = 1000.0f;
        float clockHz = 0.0f;
        float noiseLevel = 0.0f, clockNoiseLevel = 0.0f, clockToneLevel = 0.0f;
        float clockPhase = 0.0f, clockIncrement = 0.0f;
        dsp::Lcg rng;

        dsp::ButterworthLowpass<4> input, output; // A, B and C, D
        dsp::BiquadSection<float> clockFilter;    // E
        dsp::OnePoleHighpass loCut;
        dsp::OnePoleLowpass tone;

        void clearFilters() noexcept;
        void flushDenormals() noexcept;
        void glide (double coef) noexcept;
        bool settled() const noexcept
        {
            const double t = static_cast<double> (targetDelay);
            return stage1 == t && stage2 == t && currentDelay == t;
        }
    };

    void clockUpdate (Channel& ch, bool snap) noexcept;

    template <bool CompanderOn, bool CompanderFull, bool NoiseOn, bool ModOn>
    void run (float* left, float* right, int n) noexcept;

    Settings applied;
    float sr = 44100.0f;
    const AnalogVoicing* voicing = &AnalogVoicing::of (0);

    float numStages = 8192.0f;
    double glideCoef = 0.0;
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    float compExponent = 0.5f;
    bool companderOn = true, companderFull = true;
    float driveGain = 1.0f, invDriveGain = 1.0f;
    float modDepthSamples = 0.0f, modIncrement = 0.0f;
    float noise = 0.0f;
    bool loCutOn = true, toneOn = true, noiseOn = true, modOn = false;
    float loCutCoef = 0.0f, toneCoef = 0.0f;

    Lines linesL, linesR;
    Channel chL, chR;
    dsp::SubRateCounter<clockInterval> clock;
};

} // namespace hvn::analog_reference

#include "engines/dsp/Clamp.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/Inline.h"
#include "engines/dsp/FastTrig.h"
#include "engines/dsp/SoftKnee.h"
#include "engines/dsp/Stereo.h"
#include <algorithm>
#include <cmath>

namespace hvn::analog_reference
{

using dsp::clampSetting;

namespace
{
constexpr AnalogVoicing compact { 600.0f, 9000.0f, 1.0f, 4.0f, 70.0f };
constexpr AnalogVoicing rack { 1000.0f, 14000.0f, 1.5f, 2.0f, 45.0f };

constexpr double clockFilterQ = 0.7071;

// Clock whine: audible once the clock falls below 17 kHz, at full level below 10 kHz.
constexpr float whineOnsetHz = 17000.0f;
constexpr float whineSpanHz = 7000.0f;

// Floor of the compander's envelope: the most the compressor lifts a quiet signal.
constexpr float envelopeFloor = 0.003f;

inline float perSampleCoef (float ms, float sr) noexcept
{
    return 1.0f - std::exp (-1.0f / (ms * 0.001f * sr));
}

inline float wrap (float phase) noexcept
{
    return phase >= 1.0f ? phase - 1.0f : phase;
}
} // namespace

inline const AnalogVoicing& AnalogVoicing::of (int v) noexcept
{
    return v == 1 ? rack : compact;
}

//==============================================================================================
inline void AnalogEngine::Channel::clearFilters() noexcept
{
    input.reset();
    output.reset();
    clockFilter.reset();
    loCut.reset();
    tone.reset();
    env = 0.0f;
}

inline void AnalogEngine::Channel::glide (double coef) noexcept
{
    // Two smoothing stages, then the slew limit. Each stage lands on its input once within 1e-6
    // samples of it: the smoothing steps would otherwise stop an ulp or so short for good.
    const double target = static_cast<double> (targetDelay);
    stage1 += (target - stage1) * coef;
    if (std::abs (target - stage1) < 1.0e-6)
        stage1 = target;
    stage2 += (stage1 - stage2) * coef;
    if (std::abs (stage1 - stage2) < 1.0e-6)
        stage2 = stage1;
    currentDelay += std::clamp (stage2 - currentDelay, -slewLimit, slewLimit);
}

inline void AnalogEngine::Channel::flushDenormals() noexcept
{
    input.flushDenormals();
    output.flushDenormals();
    dsp::DenormalFlush::state (clockFilter.s1);
    dsp::DenormalFlush::state (clockFilter.s2);
    dsp::DenormalFlush::state (loCut.y1);
    dsp::DenormalFlush::state (tone.y1);
    if (env <= dsp::DenormalFlush::envelopeThreshold)
        env = 0.0f;
}

inline AnalogEngine::ClockState AnalogEngine::clockState (int channel) const noexcept
{
    const Channel& ch = channel == 0 ? chL : chR;
    return { ch.clockHz, ch.lastCutoff, ch.noiseLevel, ch.clockNoiseLevel, ch.clockToneLevel };
}

inline double AnalogEngine::tailSeconds (const Settings& s) noexcept
{
    // Loop: read, the output Butterworth pair (gain <= 1 at every frequency), expander, 1 / drive,
    // lo-cut and tone one-poles (<= 1), the feedback knee (never above its input), compressor,
    // drive, the input pair (<= 1) and the record knee. The expander undoes the compressor's gain
    // (the envelope travels with the audio) and 1 / drive undoes the drive, so the peak loop gain
    // is the feedback. The modulation lengthens the longest path by up to 4 ms; the filters ring
    // on for a few of their periods at the lowest cutoff (300 Hz): 20 ms covers it.
    const auto& v = AnalogVoicing::of (s.voicing);
    const float t = clampSetting (s.timeMs, 20.0f, v.maxTimeMs);
    const float tR = clampSetting (t * clampSetting (s.ratio, 0.25f, 4.0f), 20.0f, v.maxTimeMs);
    return loopTailSeconds (static_cast<double> (std::max (t, tR)) + 4.0, clampSetting (s.feedback, 0.0f, 1.1f), 20.0);
}

inline void AnalogEngine::prepare (double sampleRate, const Settings& s)
{
    sr = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? static_cast<float> (sampleRate) : 44100.0f;

    // 1000 ms plus 4 ms of modulation and the cubic read's two samples beyond.
    const int minLength = static_cast<int> (std::floor (1.01f * sr)) + 24;
    for (auto* lines : { &linesL, &linesR })
    {
        lines->audio.allocate (minLength);
        lines->envelope.allocate (minLength);
    }

    reset();
    configure (s);
    for (auto* ch : { &chL, &chR })
    {
        ch->stage1 = ch->stage2 = ch->currentDelay = static_cast<double> (ch->targetDelay);
        clockUpdate (*ch, true);
    }
}

inline void AnalogEngine::configure (const Settings& s) noexcept
{
    applied = s;
    voicing = &AnalogVoicing::of (s.voicing);

    const float msToSamples = sr * 0.001f;
    const float t = clampSetting (s.timeMs, 20.0f, voicing->maxTimeMs);
    const float tR = clampSetting (t * clampSetting (s.ratio, 0.25f, 4.0f), 20.0f, voicing->maxTimeMs);
    chL.targetDelay = t * msToSamples;
    chR.targetDelay = tR * msToSamples;

    numStages = 4096.0f * std::pow (4.0f, clampSetting (s.bandwidth, 0.0f, 1.0f));

    // Each of the two glide stages has half the glide time as its time constant.
    const float glideMs = clampSetting (s.glideMs, 10.0f, 1000.0f);
    glideCoef = 1.0 - std::exp (-1.0 / (static_cast<double> (glideMs) * 0.5 * 0.001 * static_cast<double> (sr)));

    attackCoef = perSampleCoef (voicing->attackMs, sr);
    releaseCoef = perSampleCoef (voicing->releaseMs, sr);

    const float compander = clampSetting (s.compander, 0.0f, 1.0f);
    compExponent = 0.5f * compander;
    companderOn = compander > 0.0f;
    companderFull = compander >= 1.0f;

    driveGain = std::exp2 ((clampSetting (s.drive, 0.0f, 1.0f) - 0.5f) * 2.0f);
    invDriveGain = 1.0f / driveGain;

    const float depth = clampSetting (s.modDepth, 0.0f, 1.0f);
    modDepthSamples = depth * depth * 4.0f * msToSamples;
    modIncrement = clampSetting (s.modRateHz, 0.05f, 8.0f) / sr;
    modOn = depth > 0.0f;

    noise = clampSetting (s.noise, 0.0f, 1.0f);
    noiseOn = noise > 0.0f;

    loCutOn = s.loCutHz > 20.5f;
    loCutCoef = dsp::onePoleCoefficient (clampSetting (s.loCutHz, 20.0f, 500.0f), sr);
    const float tone = clampSetting (s.tone, 0.0f, 1.0f);
    toneOn = tone < 0.999f;
    toneCoef = dsp::onePoleCoefficient (500.0f * std::exp2 (5.3f * tone), sr);
}

inline void AnalogEngine::reset() noexcept
{
    for (auto* lines : { &linesL, &linesR })
    {
        lines->audio.clear();
        lines->envelope.clear();
    }
    for (auto* ch : { &chL, &chR })
    {
        ch->clearFilters();
        ch->clockPhase = 0.0f;
    }
    // A quarter cycle apart: the modulation sweeps the two sides 90 degrees out of step.
    chL.lfoPhase = 0.0f;
    chR.lfoPhase = 0.25f;
    chL.rng.seed (0x1234567u);
    chR.rng.seed (0x7654321u);
    clock.reset();
}

inline void AnalogEngine::clockUpdate (Channel& ch, bool snap) noexcept
{
    const float delaySec = std::max (1.0f, static_cast<float> (ch.currentDelay)) / sr;
    const float clockHz = numStages / (2.0f * delaySec);
    ch.clockHz = clockHz;

    const float upper = std::min (0.45f * sr, voicing->filterCeilingHz);
    float target = 0.3f * clockHz;
    target = target > upper ? upper : std::max (target, 300.0f);

    ch.cutoff = snap ? target : ch.cutoff + (target - ch.cutoff) * 0.35f;
    if (snap || std::abs (ch.cutoff - ch.lastCutoff) > 0.002f * ch.lastCutoff)
    {
        const auto design = dsp::ButterworthLowpass<4>::design (ch.cutoff, sr);
        ch.input.setDesign (design);
        ch.output.setDesign (design);
        ch.clockFilter.setCoefficients (dsp::BiquadCoefficients<float>::lowpass (ch.cutoff, sr, clockFilterQ));
        ch.lastCutoff = ch.cutoff;
    }

    // More stages and longer delays mean more noise from the line.
    const float u = std::sqrt (numStages / 8192.0f) * delaySec * 3.3333333f;
    ch.noiseLevel = noise * 0.012f * u;
    ch.clockNoiseLevel = noise * 0.001f * u;
    ch.clockToneLevel = clockHz < 0.45f * sr
                            ? ch.noiseLevel * std::clamp ((whineOnsetHz - clockHz) / whineSpanHz, 0.0f, 1.0f)
                            : 0.0f;
    ch.clockIncrement = clockHz / sr;
}

inline void AnalogEngine::process (float* left, float* right, int n) noexcept
{
    // The switches change only in configure, so the loop is chosen once per block.
    if (companderOn)
    {
        if (companderFull)
            noiseOn ? (modOn ? run<true, true, true, true> (left, right, n) : run<true, true, true, false> (left, right, n))
                    : (modOn ? run<true, true, false, true> (left, right, n) : run<true, true, false, false> (left, right, n));
        else
            noiseOn ? (modOn ? run<true, false, true, true> (left, right, n) : run<true, false, true, false> (left, right, n))
                    : (modOn ? run<true, false, false, true> (left, right, n) : run<true, false, false, false> (left, right, n));
    }
    else
    {
        noiseOn ? (modOn ? run<false, false, true, true> (left, right, n) : run<false, false, true, false> (left, right, n))
                : (modOn ? run<false, false, false, true> (left, right, n) : run<false, false, false, false> (left, right, n));
    }

    chL.flushDenormals();
    chR.flushDenormals();
}

template <bool CompanderOn, bool CompanderFull, bool NoiseOn, bool ModOn>
HVN_FLATTEN void AnalogEngine::run (float* left, float* right, int n) noexcept
{
    const float fb = clampSetting (applied.feedback, 0.0f, 1.1f);
    const float p = clampSetting (applied.pingPong, 0.0f, 1.0f);
    const float q = 1.0f - p;
    const float w = clampSetting (applied.width, 0.0f, 2.0f);
    const float ceiling = voicing->saturationCeiling;
    const float satThreshold = 0.6f * ceiling, satRange = 0.4f * ceiling;
    const double glide = glideCoef;
    const float attack = attackCoef, release = releaseCoef;
    const float exponent = compExponent;
    const float drive = driveGain, invDrive = invDriveGain;
    const float modDepth = modDepthSamples, modStep = modIncrement;
    const bool lo = loCutOn, to = toneOn;
    const float loC = loCutCoef, toC = toneCoef;

    bool gliding = true;

    // Playback of one channel: from the gliding delay to the wet sample.
    const auto play = [&] (Channel& ch, const Lines& lines, int ahead) HVN_ALWAYS_INLINE {
        if (gliding)
            ch.glide (glide);

        float readDelay = static_cast<float> (ch.currentDelay);
        if constexpr (ModOn)
        {
            readDelay += dsp::sinTurns (ch.lfoPhase) * modDepth;
            ch.lfoPhase = wrap (ch.lfoPhase + modStep);
        }
        // Read `ahead` samples before the lines have been written up to this sample: the same
        // taps at a delay shorter by as much (exact in float: ahead is a small integer).
        readDelay = std::max (2.0f, readDelay) - static_cast<float> (ahead);

        float y = lines.audio.readCubic (readDelay);
        if constexpr (NoiseOn)
            y += ch.rng.triangular() * ch.noiseLevel;
        y = ch.output.process (y);

        if constexpr (CompanderOn)
        {
            const float g = std::max (envelopeFloor, lines.envelope.readCubic (readDelay));
            y *= CompanderFull ? std::sqrt (2.5f * g) : std::pow (2.5f * g, exponent);
        }
        y *= invDrive;

        if constexpr (NoiseOn)
        {
            float c = ch.rng.triangular() * ch.clockNoiseLevel;
            if (ch.clockToneLevel > 0.0f)
            {
                c += dsp::sinTurns (ch.clockPhase) * ch.clockToneLevel;
                ch.clockPhase = wrap (ch.clockPhase + ch.clockIncrement);
            }
            y += ch.clockFilter.process (c);
        }

        if (lo)
            y = ch.loCut.process (y, loC);
        if (to)
            y = ch.tone.process (y, toC);
        return y;
    };

    // Record path of one channel from the input and feedback sum r.
    const auto record = [&] (Channel& ch, Lines& lines, float r) HVN_ALWAYS_INLINE {
        // The follower also runs with the compander out, so that the compressor comes back in at
        // the present level.
        const float a = std::abs (r);
        ch.env += (a - ch.env) * (a > ch.env ? attack : release);
        if constexpr (CompanderOn)
        {
            const float g = std::max (envelopeFloor, ch.env);
            r *= CompanderFull ? std::sqrt (referenceLevel / g) : std::pow (referenceLevel / g, exponent);
            lines.envelope.push (ch.env);
        }
        else
        {
            // The line now holds audio at unity gain: the envelope line receives the reference
            // level, at which the expander is unity too, so this audio plays back at its level
            // when the compander comes back in.
            lines.envelope.push (referenceLevel);
        }
        r *= drive;
        r = ch.input.process (r);
        r = dsp::SoftKnee (r, satThreshold, satRange);
        lines.audio.push (dsp::DenormalFlush::value (r));
    };

    // The shortest delay any read can have (20 ms less the deepest modulation) bounds how many
    // samples can be played back before the first of them is recorded: all the playback of such a
    // run reads samples recorded before it began. Playback and record then run as two loops over
    // the run, each short enough for the processor to overlap successive samples.
    const int longestRun = std::clamp (static_cast<int> (0.02f * sr - modDepth) - 3, 1, clockInterval);
    float playedL[clockInterval], playedR[clockInterval];

    // The clock update runs between runs of samples, on the channels themselves; each run works
    // on copies of the channels that can live in registers.
    for (int i = 0; i < n;)
    {
        if (clock.due())
        {
            clockUpdate (chL, false);
            clockUpdate (chR, false);
        }
        const int end = std::min ({ n, i + 1 + clock.samplesUntilDue(), i + longestRun });
        for (int k = i + 1; k < end; ++k)
            clock.due(); // not due before the run ends
        const int length = end - i;

        // A settled glide is an identity: skip it while both channels sit on their targets.
        Channel cL = chL, cR = chR;
        gliding = ! (cL.settled() && cR.settled());
        for (int k = 0; k < length; ++k)
        {
            playedL[k] = play (cL, linesL, k);
            playedR[k] = play (cR, linesR, k);
        }

        for (int k = 0; k < length; ++k, ++i)
        {
            const float inL = left[i];
            const float inR = right[i];
            const float yL = playedL[k];
            const float yR = playedR[k];

            // The feedback saturates softly above 0.35 and never exceeds 0.8 before the input
            // joins it.
            const float fL = dsp::SoftKnee ((yL * q + yR * p) * fb, 0.35f, 0.45f);
            const float fR = dsp::SoftKnee ((yR * q + yL * p) * fb, 0.35f, 0.45f);
            record (cL, linesL, (inL + inR) * 0.5f * p + inL * q + fL);
            record (cR, linesR, inR * q + fR);

            const auto out = dsp::MidSideWidth::apply (dsp::SoftKnee (yL, 1.0f, 1.0f), dsp::SoftKnee (yR, 1.0f, 1.0f), w);
            left[i] = out.left;
            right[i] = out.right;
        }
        chL = cL;
        chR = cR;
    }
}

} // namespace hvn::analog_reference
