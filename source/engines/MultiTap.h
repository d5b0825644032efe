#pragma once

// Multi-Tap engine, two modes that run side by side and crossfade when the mode changes:
// eight taps on one stereo line pair, each with its own time, level, pan, lo-cut and hi-cut, one
// of them feeding back, their times set one by one or laid out by a pattern along a curve and
// swung; or two stereo delays A and B routed in parallel, in series (A into B) or crossed (each
// feeds the other).

#include "engines/EngineContract.h"
#include "engines/dsp/CrossfadeTap.h"
#include "engines/dsp/DelayLine.h"
#include "engines/dsp/GlidingCut.h"
#include "engines/dsp/OnePole.h"
#include "engines/dsp/Smoothing.h"

#include <array>

namespace hvn
{

// Seventy floats, as built once per block from the parameters: percent values arrive divided
// by 100, times in milliseconds, frequencies in hertz, choices as their index. Defaults are
// the parameters' defaults read the same way.
struct MultiTapSettings
{
    float mode = 0.0f; // 0 Multi-Tap, 1 Dual

    std::array<float, 8> tapOn { 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }; // on when >= 0.5
    std::array<float, 8> tapTimeMs { 125.0f, 250.0f, 375.0f, 500.0f, 625.0f, 750.0f, 875.0f, 1000.0f };
    std::array<float, 8> tapLevel { 1.0f, 0.8f, 0.65f, 0.5f, 0.4f, 0.3f, 0.25f, 0.2f };
    std::array<float, 8> tapPan { -0.5f, 0.5f, -0.25f, 0.25f, -0.75f, 0.75f, -1.0f, 1.0f }; // -1 left ... +1 right
    std::array<float, 8> tapLoCutHz { 20.0f, 20.0f, 20.0f, 20.0f, 20.0f, 20.0f, 20.0f, 20.0f };
    std::array<float, 8> tapHiCutHz { 20000.0f, 20000.0f, 20000.0f, 20000.0f,
                                      20000.0f, 20000.0f, 20000.0f, 20000.0f };

    float feedback = 0.3f;           // 0 ... 1.1
    float feedbackTap = -1.0f;       // -1 the longest tap on, else 0 ... 7
    float pattern = 0.0f;            // lay the taps out between first and last when >= 0.5
    float patternFirstMs = 125.0f;
    float patternLastMs = 1000.0f;
    float patternCurve = 0.0f;       // -1 ... 1
    float swing = 0.0f;              // 0 ... 1

    float timeAMs = 375.0f;
    float feedbackA = 0.35f;
    float loCutAHz = 20.0f;
    float hiCutAHz = 20000.0f;
    float levelA = 1.0f;
    float panA = -0.5f;

    float timeBMs = 500.0f;
    float feedbackB = 0.35f;
    float loCutBHz = 20.0f;
    float hiCutBHz = 20000.0f;
    float levelB = 1.0f;
    float panB = 0.5f;

    float routing = 0.0f;            // 0 Parallel, 1 Series, 2 Cross
    float width = 1.0f;              // stereo width, 0 ... 2
};

static_assert (sizeof (MultiTapSettings) == 70 * sizeof (float));

// Where the eight taps sit: their own times, or the pattern between a first and a last time
// along a curve, with every second tap swung late; and which tap feeds back. The engine lays its
// taps out with this, and its tail is measured from it.
struct MultiTapLayout
{
    std::array<float, 8> timeMs {}; // every tap's effective time, 1 ... 4000 ms
    std::array<int, 8> onList {};   // the taps that are on (0 ... 7), in tap order
    int count = 0;                  // how many are on
    int feedbackTap = -1;           // the tap that feeds back (may be off), -1 none

    /** The latest tap that sounds, 0 when none is on. */
    float longestOnMs() const noexcept;
};

MultiTapLayout multiTapLayout (const MultiTapSettings& s) noexcept;

class MultiTapEngine
{
public:
    using Settings = MultiTapSettings;
    static constexpr int kIndex = 7;
    static constexpr const char* kName = "Multi-Tap";

    static constexpr int kTaps = 8;
    static constexpr int kVoiceA = 8, kVoiceB = 9;

    void prepare (double sampleRate, const Settings& s);
    void configure (const Settings& s) noexcept;
    void process (float* left, float* right, int n) noexcept;
    void reset() noexcept;
    static double tailSeconds (const Settings& s) noexcept;

    // Read-only views for tests and tools.
    int delaySamples (int voice) const noexcept { return voices[(size_t) voice].taps[0].target; }
    int feedbackTapIndex() const noexcept { return fbTap; }
    float modeMixValue() const noexcept { return modeMix.value; }
    int lineLength() const noexcept { return tapLines[0].size(); }

private:
    // A tap, or delay A or B: its reader on each line of its pair, its filters, its smoothed
    // level, pan and feedback send, and the pan gains for the level and pan they were made for.
    struct Voice
    {
        std::array<dsp::CrossfadeTap, 2> taps; // left and right line, moved together
        std::array<dsp::OnePoleHighpass, 2> loCut;
        std::array<dsp::OnePoleLowpass, 2> hiCut;
        dsp::GlidingLoCut lo;
        dsp::GlidingHiCut hi;
        dsp::ParamSmoother level, pan, send;
        float direct = 0.0f, toLeft = 0.0f, toRight = 0.0f;
        float pannedLevel = 0.0f, pannedAt = -9.0f;

        void setTime (float ms, float samplesPerMs) noexcept;
        void setFilters (float loCutHz, float hiCutHz, float sr) noexcept;
        /** Both channels read and filtered. */
        void read (const std::array<dsp::DelayLine, 2>& lines, float& a, float& b, float c) noexcept;
        /** Both channels filtered; the filter glides advance one sample. */
        void filter (float& a, float& b, float c) noexcept;
        /** The same for filters that have landed: the plain filters at their coefficients. */
        void filterSettled (float& a, float& b) noexcept;
        /** No fade, glide or pan computation pending: every sample is computed alike. */
        bool isSteady() const noexcept;
        /** Adds the voice by the pan law, its level and pan stepped with coefficient c. */
        void addPanned (float a, float b, float c, float& outL, float& outR) noexcept;
    };

    Settings applied;
    float sr = 44100.0f;
    float samplesPerMs = 44.1f;
    float a10 = 1.0f, a20 = 1.0f;
    int fadeLength = 1;

    std::array<dsp::DelayLine, 2> tapLines, aLines, bLines;
    std::array<Voice, 10> voices; // the eight taps, then A and B
    int fbTap = -1;

    dsp::ParamSmoother modeMix, seriesAmount, crossAmount;
    // The loops' feedback and the output width glide over 20 ms: a jump would step every repeat.
    dsp::ParamSmoother feedback, feedbackA, feedbackB, width;
};

} // namespace hvn
