#pragma once

// Reverse engine: plays the recent input backwards in overlapping segments of the set time. Up to
// four segment voices run at once; each starts one segment after the previous one and plays the
// audio recorded just before its start, newest sample first, under a sine fade-in and a cosine
// fade-out. Forward direction makes it a plain delay (a 20 ms glide between the two). Repeats
// either stay reversed (a separate echo line recirculates the output) or flip (the output goes
// back into the recorder, so every repeat turns around again). Swell fades the recorded input in
// again after every detected attack; a 5 ms look-ahead lets the gain fall before the attack
// reaches the recorder.

#include "engines/EngineContract.h"
#include "engines/dsp/CrossfadeTap.h"
#include "engines/dsp/DelayLine.h"
#include "engines/dsp/EnvelopeFollower.h"
#include "engines/dsp/GlidingCut.h"
#include "engines/dsp/OnePole.h"
#include "engines/dsp/Smoothing.h"

#include <array>

namespace hvn
{

// Settings as built once per block from the parameters: percent values arrive divided by 100,
// times in milliseconds, frequencies in hertz, choices as their index. Defaults are the
// parameters' defaults read the same way.
struct ReverseSettings
{
    float timeMs = 500.0f;      // 50 ... 2000 ms
    float smooth = 0.3f;        // 0 ... 1
    float direction = 1.0f;     // reverse when >= 0.5
    float feedback = 0.3f;      // 0 ... 1.1
    float feedbackMode = 0.0f;  // flip when >= 0.5
    float swellMs = 0.0f;       // off at 0, at most 2000 ms
    float loCutHz = 20.0f;      // 20 ... 2000 Hz
    float hiCutHz = 20000.0f;   // 500 ... 20000 Hz
    float width = 1.0f;         // stereo width, 0 ... 2
};

class ReverseEngine
{
public:
    using Settings = ReverseSettings;
    static constexpr int kIndex = 8;
    static constexpr const char* kName = "Reverse";
    static constexpr int kVoices = 4;

    void prepare (double sampleRate, const Settings& s);
    void configure (const Settings& s) noexcept;
    void process (float* left, float* right, int n) noexcept;
    void reset() noexcept;
    static double tailSeconds (const Settings& s) noexcept;

    /** Samples from an input sample to its reversed arrival when the sample enters `ageInSegment`
        samples after a voice start (0 ... segment - 1): the recorder sees it after the look-ahead,
        and the next voice to start plays it as far after its start as it was recorded before it. */
    static int reversedArrival (int segment, int lookahead, int ageInSegment) noexcept;

    // Read-only views for tests and tools.
    int segmentLengthSamples() const noexcept { return segmentLength; }
    int windowFadeSamples() const noexcept { return windowFade; }
    int lookaheadSamples() const noexcept { return lookahead; }
    int runningVoices() const noexcept;
    float directionMixValue() const noexcept { return directionMix.value; }
    float swellGainValue() const noexcept { return swellGain; }
    bool swellArmed() const noexcept { return armed; }
    int recorderLength() const noexcept { return recL.size(); }

private:
    struct Voice
    {
        int pos = -1; // -1: idle
        int end = 0;
        int fade = 1;
        int length = 0;
    };

    // What each voice reads in one sample of a stretch: the delay (0: idle) and the window.
    static constexpr int kPlanLength = 64;
    struct VoicePlan
    {
        int delay[kVoices];
        float window[kVoices];
    };
    static void planVoices (std::array<Voice, kVoices>& vs, int& count, int& every, int segment, int fade, VoicePlan* plan,
                            int m) noexcept;

    Settings applied;
    float sr = 44100.0f;

    dsp::DelayLine recL, recR, echoL, echoR, lookL, lookR;
    int lookahead = 1;
    int fadeLength = 1;
    dsp::CrossfadeTap forwardL, forwardR, echoTapL, echoTapR;

    int segmentLength = 2;
    int windowFade = 1;
    std::array<Voice, kVoices> voices {};
    int counter = 0;
    int period = 1;

    float glideCoef = 0.0f;
    dsp::ParamSmoother directionMix, stayMix;

    // Attack detector
    dsp::EnvelopeFollower fastEnv, slowEnv;

    // Swell
    bool swellOn = false;
    bool armed = true;
    float swellEnv = 1.0f;
    float swellGain = 1.0f;
    float swellStep = 1.0f;
    float swellFallCoef = 0.0f;

    // Tone, width and feedback glide over 20 ms as the direction does; a cut switched in starts
    // transparent and one switched off glides back to transparent before it is bypassed.
    dsp::GlidingLoCut loCut;
    dsp::GlidingHiCut hiCut;
    dsp::OnePoleHighpass loCutL, loCutR;
    dsp::OnePoleLowpass hiCutL, hiCutR;
    dsp::ParamSmoother width;
    dsp::ParamSmoother feedback;

    void snapGlides() noexcept;
    bool glidesSettled() const noexcept;
    /** The sample loop; Gliding steps the tone, width and feedback every sample, otherwise
        their settled values are constants of the block. */
    template <bool Gliding>
    void run (float* left, float* right, int n) noexcept;
};

} // namespace hvn
