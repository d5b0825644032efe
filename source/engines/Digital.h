#pragma once

// Digital engine: clean stereo delay. Two lines (right time as a ratio of the left), feedback up to
// slightly above unity, ping-pong cross-feed, one-pole lo-cut and hi-cut inside the loop and the
// unit soft clipper on everything written into the lines. Time changes crossfade between the old
// and the new tap over 30 ms, so they never bend the pitch.

#include "engines/EngineContract.h"
#include "engines/dsp/CrossfadeTap.h"
#include "engines/dsp/DelayLine.h"
#include "engines/dsp/OnePole.h"

namespace hvn
{

struct DigitalSettings
{
    float timeMs = 375.0f;    // left time, 1..2000 ms
    float ratio = 1.0f;       // right time / left time, 0.25..4
    float feedback = 0.35f;   // 0..1.1
    float pingPong = 0.0f;    // 0..1
    float loCutHz = 20.0f;    // 20 (off) .. 2000
    float hiCutHz = 20000.0f; // 500 .. 20000; off from 19500 up
    float width = 1.0f;       // 0..2
};

class DigitalEngine
{
public:
    using Settings = DigitalSettings;
    static constexpr int kIndex = 0;
    static constexpr const char* kName = "Digital";

    void prepare (double sampleRate, const Settings& s);
    void configure (const Settings& s) noexcept;
    void process (float* left, float* right, int n) noexcept;
    void reset() noexcept;
    static double tailSeconds (const Settings& s) noexcept;

    // Read-only views for tests and tools.
    int leftDelaySamples() const noexcept { return leftDelay; }
    int rightDelaySamples() const noexcept { return rightDelay; }
    int fadeLengthSamples() const noexcept { return fadeLength; }
    int lineLength() const noexcept { return lineL.size(); }
    bool loCutActive() const noexcept { return loCutOn; }
    bool hiCutActive() const noexcept { return hiCutOn; }

private:
    template <bool LoCut, bool HiCut, bool Steady>
    void run (float* left, float* right, int n) noexcept;

    Settings applied;
    float sr = 44100.0f;

    dsp::DelayLine lineL, lineR;
    dsp::CrossfadeTap tapL, tapR;
    int fadeLength = 1;

    int leftDelay = 1;
    int rightDelay = 1;

    bool loCutOn = false;
    bool hiCutOn = false;
    float loCutCoef = 0.0f;
    float hiCutCoef = 0.0f;
    dsp::OnePoleHighpass loCutL, loCutR;
    dsp::OnePoleLowpass hiCutL, hiCutR;
};

} // namespace hvn
