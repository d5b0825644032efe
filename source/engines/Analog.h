#pragma once

// Analog engine: a bucket-brigade delay. The clock rate is the number of stages over twice the
// delay, so a longer delay lowers the clock and with it the cutoff of the anti-aliasing and
// reconstruction filters, raises the noise and lets the clock whine through. A compander
// surrounds the line: the compressor's envelope travels through an envelope line beside the
// audio, so the expander undoes exactly the gain applied when that audio was recorded. Time
// changes glide (two smoothing stages and a slew limit), so the pitch bends.

#include "engines/EngineContract.h"
#include "engines/dsp/Biquad.h"
#include "engines/dsp/Butterworth.h"
#include "engines/dsp/GlidingCut.h"
#include "engines/dsp/OnePole.h"
#include "engines/dsp/PairedDelayLine.h"
#include "engines/dsp/Random.h"
#include "engines/dsp/StereoLanes.h"
#include "engines/dsp/Smoothing.h"
#include "engines/dsp/SubRateCounter.h"

#include <array>

namespace hvn
{

// Settings as built once per block from the parameters: percent values arrive divided by 100,
// times in milliseconds, frequencies in hertz, choices as their index. Defaults are the
// parameters' defaults read the same way.
struct AnalogSettings
{
    int voicing = 0;         // 0 Compact, 1 Rack
    float timeMs = 300.0f;   // 20 ... voicing's maximum ms
    float ratio = 1.0f;      // right time = left time x ratio, 0.25 ... 4
    float feedback = 0.45f;  // 0 ... 1.1
    float pingPong = 0.0f;   // 0 ... 1
    float bandwidth = 0.5f;  // bucket count, 0 ... 1
    float tone = 0.75f;      // 0 ... 1
    float loCutHz = 40.0f;   // 20 ... 500 Hz
    float compander = 1.0f;  // 0 ... 1
    float drive = 0.5f;      // 0 ... 1
    float noise = 0.3f;      // 0 ... 1
    float modDepth = 0.0f;   // 0 ... 1
    float modRateHz = 0.6f;  // 0.05 ... 8 Hz
    float glideMs = 150.0f;  // 10 ... 1000 ms
    float width = 1.0f;      // stereo width, 0 ... 2
};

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
    static constexpr float glideSeconds = 0.03f;  // time constant of the controls' glides
    static constexpr float stageGlideSeconds = 0.05f; // each of the stage count's two glide stages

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
    /** The stage count the bandwidth sets (the clock follows it through a glide). */
    float stages() const noexcept { return stagesTarget; }
    int lineLength() const noexcept { return linesL.size(); }
    /** True while a control still moves towards its setting. */
    bool gliding() const noexcept;

private:
    // Everything else of a channel apart from its filters: small and trivially copyable, so a
    // block can work on a copy that lives in registers.
    struct Channel
    {
        // The glide runs in double: in float the smoothing increments at delays of tens of
        // thousands of samples fall below the resolution, and the delay would stop short of its
        // target for good.
        float targetDelay = 1.0f;
        double stage1 = 1.0, stage2 = 1.0, currentDelay = 1.0;

        float lfoPhase = 0.0f;

        float cutoff = 1000.0f, lastCutoff = 1000.0f;
        float clockHz = 0.0f;
        float noiseLevel = 0.0f, clockNoiseLevel = 0.0f, clockToneLevel = 0.0f;
        float clockPhase = 0.0f, clockIncrement = 0.0f;
        dsp::Lcg rng;

        // The clock filters' coefficients at the last cutoff.
        dsp::ButterworthLowpass<4>::Design lineDesign {};
        dsp::BiquadCoefficients<float> clockDesign {};

        bool settled() const noexcept
        {
            const double t = static_cast<double> (targetDelay);
            return stage1 == t && stage2 == t && currentDelay == t;
        }
    };

    // The filters and the compander's envelope follower of both channels, left and right as the
    // two lanes of one vector.
    struct StereoState
    {
        dsp::StereoButterworth<4> input, output; // A, B and C, D
        dsp::LaneBiquad clockFilter;           // E
        dsp::FloatPair loCut = dsp::FloatPair::all (0.0f), tone = dsp::FloatPair::all (0.0f);
        dsp::FloatPair env = dsp::FloatPair::all (0.0f);

        void clear() noexcept;
        void flushDenormals() noexcept;
    };

    bool clockUpdate (Channel& ch, bool snap) noexcept;
    void stepStages (bool snap) noexcept;
    void applyDesigns() noexcept;

    template <bool CompanderOn, bool CompanderFull, bool NoiseOn, bool ModOn, bool Gliding>
    void run (float* left, float* right, int n) noexcept;

    Settings applied;
    float sr = 44100.0f;
    const AnalogVoicing* voicing = &AnalogVoicing::of (0);

    // The stage count moves the clock and with it the clock filters: it glides in two stages,
    // stepped at the clock update, so the cutoff moves as smoothly as when the time glides.
    float numStages = 8192.0f, stagesTarget = 8192.0f;
    dsp::ParamSmoother stagesBetween, stagesNow;
    float stageGlideCoef = 0.0f; // per clock update
    // While the stage count glides, the clock filters' new designs are not applied at once: their
    // sections' coefficients move in equal steps per sample to them over the next clock interval.
    using LineDesign = dsp::ButterworthLowpass<4>::Design;
    bool rampingDesigns = false;
    LineDesign rampL {}, rampR {};
    std::array<std::array<dsp::FloatPair, 5>, LineDesign {}.size()> designStep {};
    void startRamp() noexcept;
    void landRamp() noexcept;
    double timeGlideCoef = 0.0;
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    bool companderOn = true, companderFull = true; // chosen per block from the compander's glide
    float modIncrement = 0.0f;
    float noise = 0.0f;
    bool toneOn = true, noiseOn = true;
    bool modOn = false; // chosen per block: until the depth's glide has landed at 0
    float toneCoef = 0.0f;

    // Glides, stepped per sample. The tone's coefficient heads for 0 (a lowpass that passes its
    // input exactly) when the tone is fully open; the compander's amount moves between 0 (out)
    // and 1 (the square-root compander), its exponent being half the amount. The drive's gain
    // and its inverse glide side by side; the lo-cut's coefficient glides, and it fades in and
    // out by the amount of its lowpass taken away; the modulation's depth (in samples) glides
    // from and to 0, the LFO standing still while the depth is 0.
    float glideCoef = 0.0f;
    dsp::ParamSmoother feedback, toneCoefS, compander;
    dsp::ParamSmoother drive, invDrive, pingPong, width, modDepth;
    dsp::GlidingLoCut loCut;
    int companderOutFor = 0; // samples recorded since the compander landed at 0
    void snapGlides() noexcept;

    // A channel's audio (left lane) and the envelope that travels beside it (right lane).
    dsp::PairedDelayLine linesL, linesR;
    Channel chL, chR;
    StereoState stereo;
    dsp::SubRateCounter<clockInterval> clock;
};

} // namespace hvn
