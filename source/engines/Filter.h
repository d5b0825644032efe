#pragma once

// Filter engine: stereo ping-pong delay with a resonant state-variable filter inside the loop.
// The filter morphs continuously from lowpass through bandpass to highpass, can be driven into a
// tanh saturator, and its cutoff is swept by an LFO (sine, triangle or smoothed random, with a
// stereo phase offset) and by an envelope follower on the input. Each repeat passes the filter
// once more than the one before; the first repeat is already filtered.

#include "engines/EngineContract.h"
#include "engines/dsp/CrossfadeTap.h"
#include "engines/dsp/DelayLine.h"
#include "engines/dsp/EnvelopeFollower.h"
#include "engines/dsp/Random.h"
#include "engines/dsp/Smoothing.h"
#include "engines/dsp/StateVariableFilter.h"

namespace hvn
{

// Settings as built once per block from the parameters: percent values arrive divided by 100,
// times in milliseconds, frequencies in hertz, choices as their index. Defaults are the
// parameters' defaults read the same way.
struct FilterSettings
{
    float timeMs = 375.0f;        // 1 ... 2000 ms
    float ratio = 1.0f;           // right time / left time, 0.25 ... 4
    float feedback = 0.55f;       // 0 ... 1.1
    float pingPong = 0.0f;        // 0 ... 1
    float drive = 0.0f;           // 0 ... 1
    float mode = 0.0f;            // 0 lowpass, 1 bandpass, 2 highpass, continuous
    float cutoffHz = 1200.0f;     // 50 ... 15000 Hz
    float resonance = 0.5f;       // 0 ... 1
    float lfoRateHz = 0.5f;       // 0.02 ... 20 Hz
    float lfoDepth = 0.0f;        // 0 ... 1
    float lfoShape = 0.0f;        // 0 Sine, 1 Triangle, 2 Random
    float lfoStereo = 0.0f;       // 0 ... 1
    float envAmount = 0.0f;       // -1 ... 1
    float envAttackMs = 10.0f;    // 0.1 ... 500 ms
    float envReleaseMs = 200.0f;  // 5 ... 2000 ms
    float width = 1.0f;           // stereo width, 0 ... 2
};

class FilterEngine
{
public:
    using Settings = FilterSettings;
    static constexpr int kIndex = 9;
    static constexpr const char* kName = "Filter";

    enum Shape
    {
        sine = 0,
        triangle = 1,
        random = 2
    };

    void prepare (double sampleRate, const Settings& s);
    void configure (const Settings& s) noexcept;
    void process (float* left, float* right, int n) noexcept;
    void reset() noexcept;
    static double tailSeconds (const Settings& s) noexcept;

    /** Damping of the filter at a resonance of 0 ... 1: 2 (Q 0.5) down to 0.05 (Q 20). */
    static float damping (float resonance) noexcept;

    /** The largest gain of the filter stage at any frequency (the input scaling included), for
        a damping k and a mode of 0 ... 2. The cutoff does not enter: the bilinear transform maps
        the whole analogue frequency axis onto the digital one, so the digital response takes the
        same values as the analogue prototype, only at other frequencies. */
    static double peakGain (double k, double mode) noexcept;

    // Read-only views for tests and tools.
    float modulationLeft() const noexcept { return modL; }
    float modulationRight() const noexcept { return modR; }
    float cutoffHzNow (bool rightChannel = false) const noexcept;

    /** Samples per inner pass: the modulation, then the coefficients of all of them at once,
        then the filters and the lines. */
    static constexpr int kChunk = 32;
    float dampingNow() const noexcept { return k.value; }
    float maxCutoffHz() const noexcept { return maxCutoff; }
    float envelopeValue() const noexcept { return follower.value; }
    int lineLength() const noexcept { return lineL.size(); }

private:
    float lfoValue (float phase) const noexcept;
    void glideSettings() noexcept;
    static float driveGainAt (float mix) noexcept { return 1.0f + 3.0f * mix; }

    Settings applied;
    float sr = 44100.0f;
    float samplesPerMs = 44.1f;
    float piOverSr = 3.1415927f / 44100.0f;
    float maxCutoff = 18000.0f;

    dsp::DelayLine lineL, lineR;
    dsp::CrossfadeTap tapL, tapR;
    int fadeLength = 1;

    float settingsCoef = 0.0f; // 20 ms
    float modCoef = 0.0f;      // 3 ms
    dsp::ParamSmoother cutoffOct, k, lpGain, bpGain, hpGain;
    bool settingsMoving = true;

    dsp::ParamSmoother driveMix; // the saturator's share, 0 ... 1; its gain is 1 + 3 x the share

    float lfoPhase = 0.0f;
    float lfoIncrement = 0.0f;
    float lfoRate = 0.5f;
    float depthOct = 0.0f;
    float envOct = 0.0f;
    int shape = sine;
    float stereoOffset = 0.0f;
    dsp::SmoothRandom randomL, randomR;
    dsp::EnvelopeFollower follower;
    float modL = 0.0f, modR = 0.0f;

    dsp::StateVariableFilter svfL, svfR;
    dsp::SvfOutputs lastL, lastR;

    // Drive, ping-pong and width glide with the filter settings (20 ms).
    dsp::ParamSmoother pingPong, width;

    bool mixSettled() const noexcept { return driveMix.settled() && pingPong.settled() && width.settled(); }
    /** The sample loop; Gliding steps the drive, ping-pong and width every sample, otherwise
        their settled values are constants of the block. */
    template <bool Gliding>
    void run (float* left, float* right, int n) noexcept;
};

} // namespace hvn
