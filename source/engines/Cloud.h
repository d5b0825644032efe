#pragma once

// Cloud engine: diffusers and a four-line feedback network that smear repeats into a wash. The
// input passes a short allpass diffuser per channel and an optional noise-burst convolution (the
// grain), then enters four delay lines, each followed by an optional damping lowpass and four short
// allpasses. Two angle-controlled rotations (build, within each channel's pair of lines; cross,
// between the pairs) mix the line outputs into each other before they are fed back. The left
// output is line 0, the right output line 2; lines 1 and 3 are their hidden companions.

#include "engines/EngineContract.h"
#include "engines/dsp/Allpass.h"
#include "engines/dsp/CrossfadeTap.h"
#include "engines/dsp/DelayLine.h"
#include "engines/dsp/GlidingCut.h"
#include "engines/dsp/OnePole.h"
#include "engines/dsp/Smoothing.h"

#include <array>
#include <vector>

namespace hvn
{

// Settings as built once per block from the parameters: percent values arrive divided by 100,
// times in milliseconds, frequencies in hertz, choices as their index. Defaults are the
// parameters' defaults read the same way.
struct CloudSettings
{
    float timeMs = 120.0f;    // 10 ... 2000 ms
    float ratio = 1.0f;       // 0.25 ... 4
    float feedback = 0.5f;    // 0 ... 1.1
    float diffuse = 0.5f;     // 0 ... 1
    float dampHz = 20000.0f;  // 500 ... 20000 Hz; off from 19500 up
    float grain = 0.0f;       // 0 ... 1
    float build = 0.0f;       // 0 ... 1
    float spreadMs = 0.0f;    // 0 ... 20 ms
    float cross = 0.0f;       // 0 ... 1
    float inSide = 0.0f;      // -1 ... 1
    float width = 1.0f;       // stereo width, 0 ... 2
};

class CloudEngine
{
public:
    using Settings = CloudSettings;
    static constexpr int kIndex = 5;
    static constexpr const char* kName = "Cloud";

    void prepare (double sampleRate, const Settings& s);
    void configure (const Settings& s) noexcept;
    void process (float* left, float* right, int n) noexcept;
    void reset() noexcept;
    static double tailSeconds (const Settings& s) noexcept;

    /** Fills `into` with the unit-energy grain kernel for grain g, reversed for a forward dot
        product over the history, and returns its length (0: no convolution). At most maxLength
        taps are written. */
    static int buildKernel (float g, float sampleRate, float* into, int maxLength) noexcept;

    // Read-only views for tests and tools.
    int lineDelaySamples (int line) const noexcept { return lines[static_cast<std::size_t> (line & 3)].tap.target; }
    int lineLength (int line) const noexcept { return lines[static_cast<std::size_t> (line & 3)].line.size(); }
    int networkAllpassDelay (int line, int k) const noexcept
    {
        return lines[static_cast<std::size_t> (line & 3)].allpassDelay[static_cast<std::size_t> (k & 3)];
    }
    float inputAllpassDelay (int channel, int k) const noexcept
    {
        return (channel == 0 ? inputL : inputR).delay[static_cast<std::size_t> (k % 3)];
    }
    int historySize() const noexcept { return historyLength; }
    int activeKernelLength() const noexcept { return activeCount; }
    const float* activeKernel() const noexcept { return kernelActive.data(); }
    bool kernelFading() const noexcept { return kernelFade >= 0; }
    int fadeLengthSamples() const noexcept { return fadeLength; }
    float dampingCoefficient() const noexcept { return lines[0].dampCoef; }

private:
    struct NetworkLine
    {
        dsp::DelayLine line;
        dsp::CrossfadeTap tap;
        float dampCoef = 0.0f;
        dsp::OnePoleLowpass damp;
        std::array<dsp::AllpassSection, 4> allpass;
        std::array<int, 4> allpassDelay {};
    };

    struct InputDiffuser
    {
        std::array<dsp::AllpassSection, 3> sections;
        std::array<float, 3> delay {}; // samples, fractional

        float process (float x, float g) noexcept;
        void clear() noexcept;
    };

    // The gains the settings give the sample loop, each gliding over 20 ms to a new setting: a
    // jump in any of them would step the output or every repeat. Settled, they hold exactly the
    // values the settings give.
    struct Controls
    {
        dsp::ParamSmoother feedback, allpassGain, width;
        dsp::ParamSmoother inL, inR;                 // input gains (in side)
        dsp::ParamSmoother cB, sB, cR, sR, cX, sX;   // the build input split and the two rotations
        dsp::GlidingHiCut damp;                      // coefficient 0 with damping off

        template <typename F>
        void forEach (F&& f) noexcept
        {
            for (auto* p : { &feedback, &allpassGain, &width, &inL, &inR, &cB, &sB, &cR, &sR, &cX, &sX, &damp.coef })
                f (*p);
        }
    };

    /** Gliding: every control steps each sample, through the general stereo path with damping. */
    template <bool StereoNet, bool DampOn, bool Gliding>
    void run (float* left, float* right, int n) noexcept;
    void convolve (const float* kernel, int count, float& l, float& r) const noexcept;

    Settings applied;
    float sr = 44100.0f;
    float samplesPerMs = 44.1f;
    float dampCache = -1.0f;
    int fadeLength = 1;
    float glideCoef = 1.0f;
    Controls controls;

    std::array<NetworkLine, 4> lines;
    InputDiffuser inputL, inputR;

    // Grain convolver. Each history holds every sample twice, historyLength apart, so the newest
    // samples always lie contiguous; historyFilled counts the samples written since the last reset
    // (older slots read as silence, so a reset costs nothing).
    int historyLength = 2;
    std::vector<float> historyL, historyR;
    int writePos = 0;
    int historyFilled = 0;
    std::vector<float> kernelActive, kernelPending;
    int activeCount = 0, pendingCount = 0;
    int kernelFade = -1;
    float grainCache = 0.0f;
};

} // namespace hvn
