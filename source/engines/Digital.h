#pragma once

// Digital engine: clean stereo delay. Two lines (right time as a ratio of the left), feedback up to
// slightly above unity, ping-pong cross-feed, one-pole lo-cut and hi-cut inside the loop and the
// unit soft clipper on everything written into the lines. Time changes crossfade between the old
// and the new tap over 30 ms, so they never bend the pitch. Feedback, ping-pong, width and the
// filter cutoffs glide over about 30 ms, and a cut filter fades in from transparent and back out,
// so no change steps the signal in the loop (where the step would recirculate as a tick).

#include "engines/EngineContract.h"
#include "engines/dsp/CrossfadeTap.h"
#include "engines/dsp/DelayLine.h"
#include "engines/dsp/OnePole.h"
#include "engines/dsp/Smoothing.h"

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
    // Plain: settled smoothers, no fade, no ping-pong, width 1 (the defaults). Steady: settled
    // smoothers, no fade. Gliding: anything moving; smoothers step per sample.
    enum class Path
    {
        plain,
        steady,
        gliding
    };

    template <bool LoCut, bool HiCut, Path P>
    void run (float* left, float* right, int n) noexcept;

    // The plain path without filters once both lines hold their delays (the defaults, playing).
    void runPlainHeld (float* left, float* right, int n) noexcept;
    // The same while only silence has entered since the last reset: zeros in, zeros out.
    void runSilentHeld (float* left, float* right, int n) noexcept;
    // Warms the cache for the held paths' next block of n.
    void prefetchAhead (int n) const noexcept;

    bool smoothersSettled() const noexcept;
    void snapGlides() noexcept;

    Settings applied;
    float sr = 44100.0f;

    dsp::DelayLine lineL, lineR;
    dsp::CrossfadeTap tapL, tapR;
    int fadeLength = 1;

    int leftDelay = 1;
    int rightDelay = 1;

    // Settings as set (loCutOn, hiCutOn) and whether each filter is running: a filter switched
    // off keeps running until it has faded out to transparent.
    bool loCutOn = false;
    bool hiCutOn = false;
    bool loCutRunning = false;
    bool hiCutRunning = false;
    bool hiCutEntering = false; // the hi-cut state starts from the first input it sees
    float loCutCoef = 0.0f;
    float hiCutCoef = 0.0f;
    dsp::OnePoleHighpass loCutL, loCutR;
    dsp::OnePoleLowpass hiCutL, hiCutR;

    // Glides. The lo-cut fades in and out by its mix (output x - mix x lowpass), the hi-cut by
    // its coefficient (0 is transparent).
    float glideCoef = 1.0f;
    dsp::ParamSmoother feedback, pingPong, width, loCutMix, loCutCoefS, hiCutCoefS;
    bool silentSinceReset = true; // only zeros have entered since the last reset
    // The last block took runPlainHeld, and nothing has been configured or reset since: every
    // condition for it still holds (settled glides stay settled, steady taps steady, stopped
    // filters stopped and full lines full until one of those calls).
    bool plainHeldLastBlock = false;
};

} // namespace hvn
