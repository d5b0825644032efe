#pragma once

// Early Digital engine: a delay of reduced rate and word length. The record path is sampled and
// held at an emulated converter rate, truncated in sign-magnitude to 4 ... 16 bits (optionally
// through a mu-law compander) and surrounded by steep eighth-order converter filters (or none, in
// Raw mode). Time changes either crossfade or walk in the stepped jumps of a fixed-memory unit;
// in Fixed Memory mode the emulated rate falls as the delay grows.

#include "engines/EngineContract.h"
#include "engines/dsp/Butterworth.h"
#include "engines/dsp/DelayLine.h"
#include "engines/dsp/GlidingCut.h"
#include "engines/dsp/OnePole.h"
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
struct EarlyDigitalSettings
{
    float timeMs = 375.0f;     // 1 ... 2000 ms
    float ratio = 1.0f;        // right time = left time x ratio, 0.25 ... 4
    float feedback = 0.35f;    // 0 ... 1.1
    float pingPong = 0.0f;     // 0 ... 1
    float rateHz = 32000.0f;   // emulated sample rate, 4000 ... 48000 Hz
    float bits = 12.0f;        // word length, 4 ... 16
    float compand = 0.0f;      // 0 ... 1
    int filters = 0;           // 0 Filtered, 1 Raw
    float hiCutHz = 20000.0f;  // on below 19500 Hz
    float loCutHz = 20.0f;     // on above 20.5 Hz
    int timeMode = 0;          // 0 Crossfade, 1 Stepped
    int memory = 0;            // 0 Full Rate, 1 Fixed Memory
    float noise = 0.0f;        // 0 ... 1
    float modDepth = 0.0f;     // 0 ... 1
    float modRateHz = 0.5f;    // 0.05 ... 10 Hz
    float width = 1.0f;        // stereo width, 0 ... 2
};

/** Sign-magnitude truncation to a word length, with an optional mu-law curve around it and a
    soft knee above 0.9 (the converter's headroom). */
struct EarlyDigitalQuantiser
{
    float scale = 2048.0f, invScale = 1.0f / 2048.0f; // D = 2^(bits - 1)
    float mu = 0.0f;                                  // 255 x compand
    float logMu = 1.0f;                               // ln (1 + mu); 1 when off
    float invLog = 1.0f;                              // 1 / ln (1 + mu); 1 when off
    bool companding = false;

    void set (float bits, float compand) noexcept;
    float operator() (float v) const noexcept;
};

class EarlyDigitalEngine
{
public:
    using Settings = EarlyDigitalSettings;
    static constexpr int kIndex = 3;
    static constexpr const char* kName = "Early Digital";

    static constexpr int updateInterval = 32;    // samples between filter and rate updates
    static constexpr float fixedMemory = 32768.0f; // emulated samples of the Fixed Memory unit
    static constexpr float glideSeconds = 0.03f;   // time constant of the controls' glides
    static constexpr float depthGlideSeconds = 0.1f; // the modulation depth's, slower: it bends the pitch
    static constexpr float filterGlideSeconds = 0.01f; // each of the converter-filter coefficient glide's two stages

    void prepare (double sampleRate, const Settings& s);
    void configure (const Settings& s) noexcept;
    void process (float* left, float* right, int n) noexcept;
    void reset() noexcept;
    static double tailSeconds (const Settings& s) noexcept;

    // Read-only views for tests and tools.
    float targetRateHz() const noexcept { return targetRate; }
    float smoothedRateHz() const noexcept { return smoothedRate; }
    bool reducedRateActive() const noexcept { return reducedRate; }
    bool inputFilterActive() const noexcept { return inputFilterOn; }
    bool outputFilterActive() const noexcept { return outputFilterOn; }
    float filterCutoffHz() const noexcept { return lastCutoff; }
    /** True while a control or a filter's coefficients still move towards their settings. */
    bool gliding() const noexcept;
    const EarlyDigitalQuantiser& quantiser() const noexcept { return quant; }
    int currentDelaySamples (int channel) const noexcept { return (channel == 0 ? chL : chR).reader.current; }
    int targetDelaySamples (int channel) const noexcept { return (channel == 0 ? chL : chR).reader.target; }
    int crossfadeSamples() const noexcept { return crossfadeLength; }
    int stepFadeSamples() const noexcept { return stepFade; }
    int stepPeriodSamples() const noexcept { return stepPeriod; }
    int maxStepSamples() const noexcept { return maxStep; }
    int lineLength() const noexcept { return lineL.size(); }

private:
    // Reads a line at a delay that changes either by one equal-power crossfade or, stepped, by
    // short linear blends of at most maxStep samples, one every stepPeriod.
    struct TimeChangeReader
    {
        int current = 1, next = 1, target = 1;
        int counter = -1; // -1: idle; otherwise fade samples already produced
        int fadeLength = 1;
        int hold = 0;
        bool linear = false;
    };

    // A channel's state apart from its line and filters: small and trivially copyable, so a run
    // of samples can work on a copy that lives in registers.
    struct Channel
    {
        TimeChangeReader reader;
        float previous = 0.0f; // last record-path sample
        float held = 0.0f;     // the quantised sample the line receives between ticks
        float lfoPhase = 0.0f;
        dsp::Lcg rng;
    };

    // The converter filters and the lo-cut of both channels, left and right as the two lanes of
    // one vector.
    struct StereoFilters
    {
        dsp::StereoButterworth<8> input, output;
        dsp::FloatPair loCut = dsp::FloatPair::all (0.0f); // one-pole state

        void flushDenormals() noexcept;
    };

    using Design = dsp::ButterworthLowpass<8>::Design;

    void filterUpdate (bool snap) noexcept;

    // A converter filter's coefficients glide in two stages, stepped at the update rate, towards
    // its design (the identity when it is off); between updates its sections' coefficients move
    // in equal steps per sample to where that glide will be at the next update, so they never
    // jump, and a glide costs a few additions per sample.
    struct FilterGlide
    {
        Design target {}, between {};
        Design waypoint {}; // where the sections' coefficients are at the next update
        std::array<std::array<dsp::FloatPair, 5>, 4> step {};
        bool ramping = false; // the sections step per sample until the next update

        bool settled() const noexcept;
        void snapTo (const Design& d, dsp::StereoButterworth<8>& f) noexcept;
        void advance (float a, dsp::StereoButterworth<8>& f) noexcept;
        void stepSections (dsp::StereoButterworth<8>& f) const noexcept;
    };

    template <bool ModOn, bool Steady>
    void run (float* left, float* right, int n) noexcept;

    template <bool ModOn>
    float readDelay (Channel& ch, const dsp::DelayLine& line, int ahead, float lfo) const noexcept;

    Settings applied;
    float sr = 44100.0f;

    int crossfadeLength = 1, stepFade = 1, stepPeriod = 2, maxStep = 1;

    float targetRate = 32000.0f, smoothedRate = 32000.0f;
    float clockPhase = 0.0f;
    bool reducedRate = false;

    EarlyDigitalQuantiser quant;
    float noiseLevel = 0.0f;
    bool modOn = false; // chosen per block: until the depth's glide has landed at 0
    float modIncrement = 0.0f;

    bool raw = false, hiCutOn = false, loCutOn = false, stepped = false;
    float hiCutHz = 20000.0f;
    // A filter runs while it is wanted or still gliding out to the identity (see FilterGlide), so
    // neither a retuning nor a switch steps the state of its sections.
    bool inputFilterOn = false, outputFilterOn = false;
    bool inputWanted = false, outputWanted = false;
    bool cutoffApplied = false;
    float smoothedCutoff = 1000.0f, lastCutoff = 1000.0f;
    Design design {};
    FilterGlide inputGlide, outputGlide;
    float filterGlideCoef = 0.0f; // per update

    // Glides, stepped per sample. The lo-cut's coefficient glides, and it fades in and out by the
    // amount of its lowpass taken away; the modulation's depth (in samples) glides from and to 0, the LFO standing still while the depth is 0.
    dsp::ParamSmoother feedback, pingPong, width, modDepth;
    dsp::GlidingLoCut loCut;
    float glideCoef = 0.0f, depthGlideCoef = 0.0f;
    void snapGlides() noexcept;

    dsp::DelayLine lineL, lineR;
    Channel chL, chR;
    StereoFilters filters;
    dsp::SubRateCounter<updateInterval> update;
};

} // namespace hvn
