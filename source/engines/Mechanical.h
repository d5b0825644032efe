#pragma once

// Mechanical engine: oil-can and magnetic-drum echoes. Up to four read positions on one line per
// channel (wipers on the can, playback heads on the drum) wobble with the rotation angle (swirl,
// with a second harmonic) and wander slowly at random; the right channel sees the rotation a
// quarter turn ahead of the left. Repeats pass a high-pass, a resonant low-pass and a one-pole
// low-pass, optionally three allpass diffusers (smear), an envelope-scaled noise and crackle stage
// (grit) and a tanh drive, asymmetric on the drum. Switching the type fades out and back in.

#include "engines/EngineContract.h"
#include "engines/dsp/Allpass.h"
#include "engines/dsp/Biquad.h"
#include "engines/dsp/DelayLine.h"
#include "engines/dsp/OnePole.h"
#include "engines/dsp/Random.h"
#include "engines/dsp/Smoothing.h"
#include "engines/dsp/SubRateCounter.h"

#include <array>
#include <cstdint>

namespace hvn
{

// Settings as built once per block from the parameters: percent values arrive divided by 100,
// times in milliseconds, frequencies in hertz, choices as their index. Defaults are the
// parameters' defaults read the same way.
struct MechanicalSettings
{
    int mode = 0;            // 0 Oil Can, 1 Magnetic Drum
    float timeMs = 250.0f;   // Oil Can 30 ... 400 ms, Drum 40 ... 600 ms
    float feedback = 0.45f;  // 0 ... 1.1
    int wipers = 3;          // wiper count, 1 ... 4 (Oil Can)
    int heads = 12;          // head combination index, 0 ... 12 (Drum)
    float swirl = 0.4f;      // 0 ... 1
    float wander = 0.3f;     // 0 ... 1
    float smear = 0.5f;      // 0 ... 1
    float tone = 0.5f;       // 0 ... 1
    float loCutHz = 100.0f;  // 30 ... 600 Hz
    float drive = 0.35f;     // 0 ... 1
    float grit = 0.3f;       // 0 ... 1
    float width = 1.0f;      // stereo width, 0 ... 2
};

class MechanicalEngine
{
public:
    using Settings = MechanicalSettings;
    static constexpr int kIndex = 4;
    static constexpr const char* kName = "Mechanical";

    enum Type
    {
        oilCan = 0,
        magneticDrum = 1
    };

    static constexpr int numHeadCombinations = 13;

    /** Four-bit mask of the playing drum heads (bit 0 = head 1) for a combination index (clamped). */
    static int headMask (int combination) noexcept;

    /** What distinguishes the two machines. */
    struct TypeConstants
    {
        float minMs, maxMs;                 // time range
        std::array<float, 4> rho;           // read positions as fractions of the base delay
        float phaseSpread;                  // phi_i = 2 pi x phaseSpread x rho_i
        float periodFactor;                 // rotation period / base delay
        float swirlFactor, harmonicFactor;  // swirl depth and its second harmonic
        float wanderSeconds, wanderRateHz;  // wander depth and rate
        float gritNoise;                    // grit noise factor
        bool crackles;                      // crackles at 40 x amount per second
        double highpassQ, lowpassQ;
        float onePoleFactor;                // one-pole low-pass at tone cutoff x this
        float toneBaseHz, toneRatio;        // tone cutoff = base x ratio^tone
        bool asymmetricDrive;               // negative half driven 1.6 x harder
    };

    static const TypeConstants& constantsOf (int type) noexcept;

    void prepare (double sampleRate, const Settings& s);
    void configure (const Settings& s) noexcept;
    void process (float* left, float* right, int n) noexcept;
    void reset() noexcept;
    static double tailSeconds (const Settings& s) noexcept;

    // Read-only views for tests and tools.
    int activeType() const noexcept { return type; }
    float fadeGain() const noexcept { return fade; }
    float smearMix() const noexcept { return smearMixValue; }
    float readGain (int i) const noexcept { return gains[static_cast<std::size_t> (i & 3)].value; }
    float feedbackNorm() const noexcept { return fbNorm; }
    float outputNorm() const noexcept { return outNorm; }
    double baseDelaySamples() const noexcept { return delaySmoothed; }
    float rotationPhase() const noexcept { return phase; }
    /** The delay (samples) read at position i of channel ch on the last sample processed. */
    float lastReadDelay (int ch, int i) const noexcept { return lastRead[static_cast<std::size_t> (ch & 1)][static_cast<std::size_t> (i & 3)]; }
    float toneCutoffHz() const noexcept { return tone.value; }
    float loCutFrequencyHz() const noexcept { return loCut.value; }
    int lineLength() const noexcept { return chL.line.size(); }
    std::uint32_t gritState() const noexcept { return gritRng.state; }
    std::uint32_t wanderState (int ch, int i) const noexcept { return (ch == 0 ? chL : chR).wander[static_cast<std::size_t> (i & 3)].rng.state; }

private:
    struct Channel
    {
        dsp::DelayLine line;
        std::array<dsp::AllpassSection, 3> diffusers;
        std::array<int, 3> diffuserLength {};
        dsp::BiquadSection<float> highpass, lowpass;
        dsp::OnePoleLowpass onePole;
        float gritEnvelope = 0.0f;
        std::array<dsp::SmoothRandom, 4> wander;

        void clearFilters() noexcept;
    };

    void loadTypeConstants() noexcept;
    void recomputeFilters() noexcept;
    void switchType() noexcept;
    void seedWander() noexcept;
    /** Processes up to n samples and returns how many it did: fewer when the type-switch fade
        reaches its bottom, before that sample (the caller switches and runs on with
        `switched`, which skips the fade step of the first sample, already taken). */
    template <bool Steady>
    int run (float* left, float* right, int n, bool switched) noexcept;
    /** True when no smoother, gain or base delay will move during the next block. */
    bool steady() const noexcept;

    Settings applied;
    float sr = 44100.0f;
    int type = oilCan;      // the type that sounds now
    int requestedType = oilCan;
    float fade = 1.0f;      // type-switch fade gain
    // How far the drive's negative half has gone towards the drum's 1.6 x (0 on the can, 1 on the
    // drum): after a switch it moves with the fade-in, so that the recorded signal, which is not
    // faded, takes no step.
    float asymmetry = 0.0f;
    TypeConstants k {};
    std::array<float, 4> cosPhi {}, sinPhi {}, cos2Phi {}, sin2Phi {};
    float maxRead = 2.0f;
    float wanderDepthSamples = 0.0f;

    Channel chL, chR;

    // Coefficients.
    float paramCoef = 0.0f, smearMixCoef = 0.0f, filterCoef16 = 0.0f, fadeStep = 0.0f;
    float gritAttack = 0.0f, gritRelease = 0.0f;
    double delayCoef = 0.0, delaySlew = 0.0;

    // Targets and smoothed values.
    std::array<dsp::ParamSmoother, 4> gains;
    dsp::ParamSmoother feedback, swirl, wander, smearCoef, drive, grit, tone, loCut;
    dsp::ParamSmoother widthGlide; // the output width, gliding so that a width change does not step the side signal
    bool smearOn = false;
    float smearMixValue = 0.0f;
    bool smearEntering = false; // smear switched on while running: the diffusers take their input in over the first one's length
    float lastTone = 0.0f, lastLoCut = 0.0f;
    float fbNorm = 1.0f, outNorm = 1.0f;
    bool gainsSettled = false;

    // Base delay (samples): target, slewed, smoothed. Held in double so that a glide with a
    // 30 ms smoother lands on the target at every rate instead of stalling short of it.
    double delayTarget = 0.0, delaySlewed = 0.0, delaySmoothed = 0.0;
    float phase = 0.0f; // rotation, radians in [0, 2 pi)
    float rotationPeriod = 0.0f, rotationStep = 0.0f; // 2 pi / period, formed again when the period moves

    float onePoleCoef = 0.0f;
    dsp::Lcg gritRng;
    dsp::SubRateCounter<16> filterTick;

    std::array<std::array<float, 4>, 2> lastRead {};
};

} // namespace hvn
