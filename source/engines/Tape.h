#pragma once

// Tape engine: a tape echo with one record head and four playback heads at one, two, three and
// four times the base delay. The tape speed follows the delay time (longer delays run the tape
// slower: lower head bump, darker and narrower bandwidth, slower wow and flutter), time changes
// glide like a machine changing speed, the record path has pre-emphasis, biased saturation and
// de-emphasis, and the transport adds wow, flutter, a once-per-loop splice bump and dropouts.

#include "engines/EngineContract.h"
#include "engines/dsp/Biquad.h"
#include "engines/dsp/PairedDelayLine.h"
#include "engines/dsp/StereoLanes.h"
#include "engines/dsp/PhaseLfo.h"
#include "engines/dsp/Random.h"
#include "engines/dsp/Smoothing.h"

#include <array>
#include <cstdint>

namespace hvn
{

// Settings of the tape engine, as built once per block from the parameters. Percent values
// arrive already divided by 100; times are in milliseconds, tone in dB.
struct TapeSettings
{
    float timeMs = 300.0f;   // base delay (head 1), 5 ... 1000 ms
    int heads = 0;           // head combination index, 0 ... 14
    float feedback = 0.40f;  // 0 ... 1.1
    float bassDb = 0.0f;     // -12 ... 12 dB low shelf
    float trebleDb = 0.0f;   // -12 ... 12 dB high shelf
    float drive = 0.25f;     // record-head saturation, 0 ... 1
    float preamp = 0.0f;     // input preamp saturation, 0 ... 1
    float wow = 0.20f;       // 0 ... 1
    float flutter = 0.15f;   // 0 ... 1
    float hiss = 0.0f;       // 0 ... 1
    float splice = 0.0f;     // 0 ... 1
    float age = 0.0f;        // 0 ... 1
    float width = 1.0f;      // stereo width, 0 ... 2
    int frozen = 0;          // non-zero while freeze holds the loop (feedback then arrives as 1.0)
};

// Everything that follows the tape speed, derived from the (gliding) base delay. The engine
// recomputes it every 32 samples.
struct TapeSpeedCoefficients
{
    double bumpHz = 0.0;         // head-bump centre, 28 ... 200 Hz
    double highpassHz = 0.0;     // head-bump highpass corner (0.8 x bump)
    double peakHz = 0.0;         // head-bump bell centre (1.15 x bump)
    double tapeLowpassHz = 0.0;  // tape bandwidth, 2400 ... 17000 Hz (before the 0.45 sr limit)
    double lowpassHz = 0.0;      // tape lowpass corner (limited to 0.45 sr)
    float slowRateHz = 0.0f;     // wow LFO, 0.3 ... 3 Hz
    float fastRateHz = 0.0f;     // flutter LFO, 3.5 ... 14 Hz
    dsp::BiquadCoefficients<double> highpass, peak, lowpass;

    /** bellDb: gain of the head-bump bell (+3 dB; lower while frozen, see TapeEngine). */
    static TapeSpeedCoefficients forDelay (double delaySamples, double sampleRate, double bellDb = 3.0) noexcept;
};

// Curve of the record-path saturators: sat(x) = (tanh (gain * x + bias) - tanh (bias)) * norm.
// It passes through 0 with unit slope; the bias makes it asymmetric (even harmonics).
struct TapeSaturator
{
    float gain = 1.0f;
    float bias = 0.0f;
    float offset = 0.0f; // tanh (bias)
    float norm = 1.0f;
    float scale = 1.0f;  // (1 - offset^2) x norm

    static TapeSaturator make (float gain, float bias) noexcept;
    float operator() (float x) const noexcept;
};

class TapeEngine
{
public:
    using Settings = TapeSettings;
    static constexpr int kIndex = 1;
    static constexpr const char* kName = "Tape";

    static constexpr int numHeadCombinations = 15;

    /** Four-bit mask of the playing heads (bit 0 = head 1) for a combination index (clamped). */
    static int headMask (int combination) noexcept;

    void prepare (double sampleRate, const Settings& s);
    void configure (const Settings& s) noexcept;
    void process (float* left, float* right, int n) noexcept;
    void reset() noexcept;
    static double tailSeconds (const Settings& s) noexcept;

    // Read-only views for tests and tools.
    struct GeneratorStates
    {
        std::uint32_t wow, flutter, age, noise;
        bool operator== (const GeneratorStates&) const = default;
    };

    double targetDelaySamples() const noexcept { return targetDelay; }
    double currentDelaySamples() const noexcept { return currentDelay; }
    float maxDelaySamples() const noexcept { return maxDelay; }
    int lineLength() const noexcept { return line.size(); }
    float headGain (int head) const noexcept { return headGains[static_cast<std::size_t> (head & 3)].value; }
    float feedbackNorm() const noexcept { return fbNorm; }
    float outputNorm() const noexcept { return outNorm; }
    /** The shelf is set away from 0 dB. One set back to 0 dB glides there and is then bypassed. */
    bool bassActive() const noexcept { return bassOn; }
    bool trebleActive() const noexcept { return trebleOn; }
    bool frozenLoop() const noexcept { return frozen; }

    /** Gain of the head-bump bell in a frozen loop: the largest at which the highpass and the bell
        together stay at or below unity at every frequency (at any tape speed). */
    static double frozenBellDb() noexcept;
    bool spliceRunning() const noexcept { return spliceCounter >= 0; }
    bool dropoutRunning() const noexcept { return dropCounter >= 0; }
    const TapeSpeedCoefficients& speedCoefficients() const noexcept { return speed; }
    GeneratorStates generatorStates() const noexcept
    {
        return { wowRandom.rng.state, flutterRandom.rng.state, ageRandom.rng.state, noise.state };
    }

private:
    // Filter states and coefficients of both channels, one channel per lane (copied into locals
    // for a block). The emphasis pair and the one-poles run in double here.
    struct Tone
    {
        dsp::StereoBiquad bumpHighpass, bumpPeak, tapeLowpass, lowShelf, highShelf;
        dsp::DoublePair ageState, hissState;
        dsp::DoublePair preX1, preY1, deX1, deY1;

        void clear() noexcept;
        void flushDenormals() noexcept;
    };

    void snap() noexcept;
    void updateHeadNorms() noexcept;
    void updateSpeedCoefficients (double delay, float ag, float dr, float pre, float frozenAmt) noexcept;

    Settings applied;
    float sr = 44100.0f;
    float maxDelay = 0.0f;
    float msToSamples = 44.1f;

    dsp::PairedDelayLine line;
    Tone tone;
    double preC0 = 1.0, preC1 = 0.0, preC2 = 0.0; // pre-emphasis y = c0 x + c1 x1 + c2 y1
    double deC0 = 1.0, deC1 = 0.0, deC2 = 0.0;    // de-emphasis, its inverse

    // Smoothing. The glide runs in double: in float, at delays of tens of thousands of samples, the smoothing
    // increments fall below the resolution and the delay stalls short of its target, and the
    // slew-limited steps come out visibly quantised.
    float paramCoef = 0.0f, headCoef = 0.0f;
    double delayCoef = 0.0;
    double targetDelay = 0.0, delayStage1 = 0.0, delayStage2 = 0.0, currentDelay = 0.0;
    dsp::ParamSmoother feedback, drive, preamp, wow, flutter, age;
    // Width and the shelf gains (dB) glide too; a shelf leaving 0 dB starts from transparent.
    dsp::ParamSmoother width, bassGain, trebleGain;
    // 0 ... 1: how far the frozen loop's corrections (bell lowered to unity peak, shelf boosts
    // held at 0 dB) have glided in.
    dsp::ParamSmoother frozenAmount;
    bool frozen = false;
    double frozenBell = 3.0;       // frozenBellDb()
    float coefFrozenApplied = 0.0f; // frozen amount of the bell now in the filter
    float bassSetDb = 0.0f, trebleSetDb = 0.0f;
    std::array<dsp::ParamSmoother, 4> headGains;
    bool paramsMoving = true, headsMoving = true;
    float fbNorm = 1.0f, outNorm = 1.0f; // 1 / head sum and 1 / sqrt (head sum), head sum at least 1

    // Unsmoothed settings
    float ageTarget = 0.0f;
    float dropoutChance = 0.0f; // per sample
    float hissLevel = 0.0f;
    float splice = 0.0f;

    // Tone
    TapeSpeedCoefficients speed;
    bool bassOn = false, trebleOn = false; // set away from 0 dB (a shelf gliding back still runs)
    float lastBassDb = 1.0e9f, lastTrebleDb = 1.0e9f;
    bool coefJump = true; // the next shelf and bell coefficients are set at once (after a snap), not ramped
    dsp::BiquadCoefficients<double> lowShelfCoefs, highShelfCoefs;
    float ageCoef = 0.0f;  // 0 until age is first used: the lowpass state then simply tracks its input
    float hissCoef = 0.0f;

    // Record path
    TapeSaturator driveSat, preampSat;

    // Transport
    dsp::PhaseLfo slowLfo, fastLfo;
    dsp::SmoothRandom wowRandom, flutterRandom, ageRandom;
    dsp::Lcg noise;

    float splicePosition = 0.0f;
    int spliceCounter = -1, spliceLength = 8;
    float spliceAmount = 0.0f;

    int dropCounter = -1, dropLength = 8;
    float dropDepth = 0.0f;

    int coefCountdown = 0;
    // What the last coefficient update was computed from: an update with the same inputs would
    // give the same coefficients and is skipped. A negative delay forces the next one.
    double coefDelay = -1.0;
    float coefAge = 0.0f, coefDrive = 0.0f, coefPreamp = 0.0f, coefFrozen = 0.0f;
    bool snapPending = true;
};

} // namespace hvn
