#pragma once

// The EarlyDigital engine as it stood before its loops were restructured for speed, kept so that a
// test can hold the current engine to what it computed.


// Early Digital engine: a delay of reduced rate and word length. The record path is sampled and
// held at an emulated converter rate, truncated in sign-magnitude to 4 ... 16 bits (optionally
// through a mu-law compander) and surrounded by steep eighth-order converter filters (or none, in
// Raw mode). Time changes either crossfade or walk in the stepped jumps of a fixed-memory unit;
// in Fixed Memory mode the emulated rate falls as the delay grows.

#include "engines/EarlyDigital.h"
#include "engines/EngineContract.h"
#include "engines/dsp/Butterworth.h"
#include "engines/dsp/DelayLine.h"
#include "engines/dsp/OnePole.h"
#include "engines/dsp/Random.h"
#include "engines/dsp/SubRateCounter.h"

namespace hvn::early_digital_reference
{

using hvn::EarlyDigitalSettings;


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

    // A channel's state apart from its line: small and trivially copyable, so a run of samples
    // can work on a copy that lives in registers.
    struct Channel
    {
        TimeChangeReader reader;
        dsp::ButterworthLowpass<8> input, output;
        dsp::OnePoleHighpass loCut;
        float previous = 0.0f; // last record-path sample
        float held = 0.0f;     // the quantised sample the line receives between ticks
        float lfoPhase = 0.0f;
        dsp::Lcg rng;

        void flushDenormals() noexcept;
    };

    void filterUpdate (bool snap) noexcept;

    template <bool ModOn, bool Steady>
    void run (float* left, float* right, int n) noexcept;

    template <bool ModOn>
    float readDelay (Channel& ch, const dsp::DelayLine& line) const noexcept;

    Settings applied;
    float sr = 44100.0f;

    int crossfadeLength = 1, stepFade = 1, stepPeriod = 2, maxStep = 1;

    float targetRate = 32000.0f, smoothedRate = 32000.0f;
    float clockPhase = 0.0f;
    bool reducedRate = false;

    EarlyDigitalQuantiser quant;
    float noiseLevel = 0.0f;
    bool modOn = false;
    float modDepthSamples = 0.0f, modIncrement = 0.0f;

    bool raw = false, hiCutOn = false, loCutOn = false, stepped = false;
    float hiCutHz = 20000.0f;
    float loCutCoef = 0.0f;
    bool inputFilterOn = false, outputFilterOn = false;
    bool cutoffApplied = false;
    float smoothedCutoff = 1000.0f, lastCutoff = 1000.0f;
    dsp::ButterworthLowpass<8>::Design design {};

    dsp::DelayLine lineL, lineR;
    Channel chL, chR;
    dsp::SubRateCounter<updateInterval> update;
};

} // namespace hvn::early_digital_reference

#include "engines/dsp/Clamp.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/Inline.h"
#include "engines/dsp/FastTrig.h"
#include "engines/dsp/SoftKnee.h"
#include "engines/dsp/Stereo.h"
#include <algorithm>
#include <cmath>

namespace hvn::early_digital_reference
{

using dsp::clampSetting;

namespace
{
inline float wrap (float phase) noexcept
{
    return phase >= 1.0f ? phase - 1.0f : phase;
}
} // namespace

//==============================================================================================
inline void EarlyDigitalQuantiser::set (float bits, float compand) noexcept
{
    scale = std::exp2 (clampSetting (bits, 4.0f, 16.0f) - 1.0f);
    invScale = 1.0f / scale;
    mu = 255.0f * clampSetting (compand, 0.0f, 1.0f);
    companding = mu > 0.0f;
    logMu = companding ? std::log (1.0f + mu) : 1.0f;
    invLog = 1.0f / logMu;
}

inline float EarlyDigitalQuantiser::operator() (float v) const noexcept
{
    float a = std::abs (v);
    if (a > 0.9f)
        a = 0.9f + 0.1f * std::tanh ((a - 0.9f) * 10.0f);
    if (companding)
        a = std::log (1.0f + mu * a) * invLog;
    // Truncation of the magnitude (a >= 0, so the cast is the floor): never larger than the input.
    a = static_cast<float> (static_cast<int> (a * scale)) / scale;
    if (companding)
        a = (std::exp (a * logMu) - 1.0f) / mu;
    return std::copysign (a, v);
}

//==============================================================================================
inline void EarlyDigitalEngine::Channel::flushDenormals() noexcept
{
    input.flushDenormals();
    output.flushDenormals();
    dsp::DenormalFlush::state (loCut.y1);
}

inline double EarlyDigitalEngine::tailSeconds (const Settings& s) noexcept
{
    // Loop: the reader (an equal-power fade is a transient; the cubic read of the modulation never
    // exceeds unity gain at any frequency), the output eighth-order Butterworth (<= 1), the lo-cut
    // (<= 1), the feedback, the input Butterworth (<= 1), the hold (a zero-order hold or a linear
    // interpolation between two samples: <= 1) and the quantiser, which only ever truncates the
    // magnitude or bends it down above 0.9. So the peak loop gain is the feedback. The
    // modulation lengthens the longest path by up to 3 ms; the filters ring on for about 11 ms at
    // their lowest cutoff (500 Hz, the Q 2.56 section): 20 ms covers it.
    const float t = clampSetting (s.timeMs, 1.0f, 2000.0f);
    const float tR = clampSetting (t * clampSetting (s.ratio, 0.25f, 4.0f), 1.0f, 4000.0f);
    return loopTailSeconds (static_cast<double> (std::max (t, tR)) + 3.0, clampSetting (s.feedback, 0.0f, 1.1f), 20.0);
}

inline void EarlyDigitalEngine::prepare (double sampleRate, const Settings& s)
{
    sr = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? static_cast<float> (sampleRate) : 44100.0f;

    // The right time reaches 4000 ms, the modulation 3 ms more.
    const int minLength = static_cast<int> (std::floor (4.005f * sr)) + 24;
    lineL.allocate (minLength);
    lineR.allocate (minLength);

    crossfadeLength = std::max (1, static_cast<int> (0.03f * sr)); // 30 ms
    stepFade = std::max (1, static_cast<int> (0.004f * sr));       // 4 ms
    stepPeriod = std::max (stepFade + 1, static_cast<int> (0.012f * sr)); // 12 ms
    maxStep = std::max (1, static_cast<int> (0.006f * sr));        // 6 ms

    reset();
    configure (s);
    for (auto* ch : { &chL, &chR })
        ch->reader.current = ch->reader.next = ch->reader.target;
    smoothedRate = targetRate;
    cutoffApplied = false;
    inputFilterOn = outputFilterOn = false;
    filterUpdate (true);
}

inline void EarlyDigitalEngine::configure (const Settings& s) noexcept
{
    applied = s;

    const float t = clampSetting (s.timeMs, 1.0f, 2000.0f);
    const float tR = clampSetting (t * clampSetting (s.ratio, 0.25f, 4.0f), 1.0f, 4000.0f);
    const float msToSamples = sr * 0.001f;
    chL.reader.target = std::max (1, static_cast<int> (std::lround (t * msToSamples)));
    chR.reader.target = std::max (1, static_cast<int> (std::lround (tR * msToSamples)));

    // A unit with fixed memory lowers its rate until the longest delay fits.
    targetRate = clampSetting (s.rateHz, 4000.0f, 48000.0f);
    if (s.memory == 1)
        targetRate = std::max (4000.0f, std::min (targetRate, fixedMemory / (std::max (t, tR) * 0.001f)));

    quant.set (s.bits, s.compand);

    raw = s.filters == 1;
    hiCutOn = s.hiCutHz < 19500.0f;
    hiCutHz = clampSetting (s.hiCutHz, 500.0f, 20000.0f);
    loCutOn = s.loCutHz > 20.5f;
    loCutCoef = dsp::onePoleCoefficient (clampSetting (s.loCutHz, 20.0f, 2000.0f), sr);

    noiseLevel = clampSetting (s.noise, 0.0f, 1.0f) * 0.003f;

    const float depth = clampSetting (s.modDepth, 0.0f, 1.0f);
    modOn = depth > 0.0f;
    modDepthSamples = depth * depth * 3.0f * msToSamples;
    modIncrement = clampSetting (s.modRateHz, 0.05f, 10.0f) / sr;

    stepped = s.timeMode == 1;
}

inline void EarlyDigitalEngine::reset() noexcept
{
    lineL.clear();
    lineR.clear();
    for (auto* ch : { &chL, &chR })
    {
        ch->input.reset();
        ch->output.reset();
        ch->loCut.reset();
        ch->previous = 0.0f;
        ch->held = 0.0f;
        ch->reader.counter = -1;
        ch->reader.hold = 0;
    }
    chL.lfoPhase = 0.0f;
    chR.lfoPhase = 0.25f;
    clockPhase = 0.0f;
    chL.rng.seed (0x2468aceu);
    chR.rng.seed (0x13579bdu);
    update.reset();
}

inline void EarlyDigitalEngine::filterUpdate (bool snap) noexcept
{
    // The emulated rate glides 30 % of the way per update on a log scale.
    if (snap)
        smoothedRate = targetRate;
    else if (smoothedRate != targetRate)
    {
        smoothedRate *= std::pow (targetRate / smoothedRate, 0.3f);
        if (std::abs (smoothedRate - targetRate) < 0.5f)
            smoothedRate = targetRate;
    }
    reducedRate = smoothedRate < 0.999f * sr;

    float h;
    bool inOn, outOn;
    if (raw)
    {
        h = hiCutHz;
        inOn = false;
        outOn = hiCutOn;
    }
    else
    {
        h = hiCutOn ? hiCutHz : 1.0e9f;
        if (reducedRate)
            h = std::min (h, 0.4f * smoothedRate); // anti-aliasing below the emulated Nyquist
        inOn = outOn = h < 1.0e8f;
    }
    h = std::clamp (h, 500.0f, 0.45f * sr);

    // A filter coming back in starts from rest rather than from the state it was left with.
    if (inOn && ! inputFilterOn)
    {
        chL.input.reset();
        chR.input.reset();
    }
    if (outOn && ! outputFilterOn)
    {
        chL.output.reset();
        chR.output.reset();
    }
    inputFilterOn = inOn;
    outputFilterOn = outOn;

    smoothedCutoff = (snap || ! cutoffApplied) ? h : smoothedCutoff + (h - smoothedCutoff) * 0.35f;

    if (! inOn && ! outOn)
        return;
    if (! snap && cutoffApplied && std::abs (smoothedCutoff - lastCutoff) <= 0.002f * lastCutoff)
        return;

    design = dsp::ButterworthLowpass<8>::design (smoothedCutoff, sr);
    for (auto* ch : { &chL, &chR })
    {
        ch->input.setDesign (design);
        ch->output.setDesign (design);
    }
    lastCutoff = smoothedCutoff;
    cutoffApplied = true;
}

template <bool ModOn>
inline float EarlyDigitalEngine::readDelay (Channel& ch, const dsp::DelayLine& line) const noexcept
{
    // The modulation only lengthens the delay.
    float lfo = 0.0f;
    if constexpr (ModOn)
    {
        lfo = (dsp::sinTurns (ch.lfoPhase) * 0.5f + 0.5f) * modDepthSamples;
        ch.lfoPhase = wrap (ch.lfoPhase + modIncrement);
    }
    const auto v = [&] (int d) noexcept {
        if constexpr (ModOn)
            return line.readCubic (std::max (2.0f, static_cast<float> (d) + lfo));
        else
            return line.readInteger (d);
    };

    auto& r = ch.reader;
    if (r.counter < 0)
    {
        if (r.hold > 0)
            --r.hold;
        if (r.target == r.current || r.hold >= 1)
            return v (r.current);

        if (stepped)
        {
            // A fixed-memory unit walks towards a new time in short jumps.
            r.next = r.current + std::clamp (r.target - r.current, -maxStep, maxStep);
            r.fadeLength = stepFade;
            r.linear = true;
            r.hold = stepPeriod - stepFade;
        }
        else
        {
            r.next = r.target;
            r.fadeLength = crossfadeLength;
            r.linear = false;
            r.hold = 0;
        }
        r.counter = 0;
    }

    const float x = static_cast<float> (r.counter) / static_cast<float> (r.fadeLength);
    float g0, g1;
    if (r.linear)
    {
        g0 = 1.0f - x;
        g1 = x;
    }
    else
    {
        // cos (x pi / 2) and sin (x pi / 2), a quarter turn apart
        g0 = dsp::sinTurns (0.25f - 0.25f * x);
        g1 = dsp::sinTurns (0.25f * x);
    }
    const float out = v (r.current) * g0 + v (r.next) * g1;
    if (++r.counter >= r.fadeLength)
    {
        r.current = r.next;
        r.counter = -1;
    }
    return out;
}

inline void EarlyDigitalEngine::process (float* left, float* right, int n) noexcept
{
    // Without a change in sight (targets move only in configure) the reader is a plain read at
    // the current delay for the whole block, and the hold count simply runs down.
    const auto idle = [] (const TimeChangeReader& r) { return r.counter < 0 && r.target == r.current; };
    const bool steady = idle (chL.reader) && idle (chR.reader);
    if (steady)
    {
        modOn ? run<true, true> (left, right, n) : run<false, true> (left, right, n);
        for (auto* ch : { &chL, &chR })
            ch->reader.hold = std::max (0, ch->reader.hold - n);
    }
    else
        modOn ? run<true, false> (left, right, n) : run<false, false> (left, right, n);

    chL.flushDenormals();
    chR.flushDenormals();
}

template <bool ModOn, bool Steady>
HVN_FLATTEN void EarlyDigitalEngine::run (float* left, float* right, int n) noexcept
{
    const float fb = clampSetting (applied.feedback, 0.0f, 1.1f);
    const float p = clampSetting (applied.pingPong, 0.0f, 1.0f);
    const float q = 1.0f - p;
    const float w = clampSetting (applied.width, 0.0f, 2.0f);
    const float modDepth = modDepthSamples, modStep = modIncrement;
    const float noise = noiseLevel;
    const bool lo = loCutOn;
    const float loC = loCutCoef;
    const EarlyDigitalQuantiser qu = quant;

    // Switches and rates that only the 32-sample update changes, copied per run.
    bool inOn = inputFilterOn, outOn = outputFilterOn, reduced = reducedRate, interpolate = false;
    float rate = smoothedRate, rateStep = 0.0f;

    const auto play = [&] (Channel& ch, const dsp::DelayLine& line) HVN_ALWAYS_INLINE {
        float y;
        if constexpr (Steady && ! ModOn)
            y = line.readInteger (ch.reader.current);
        else if constexpr (Steady)
        {
            const float lfo = (dsp::sinTurns (ch.lfoPhase) * 0.5f + 0.5f) * modDepth;
            ch.lfoPhase = wrap (ch.lfoPhase + modStep);
            y = line.readCubic (std::max (2.0f, static_cast<float> (ch.reader.current) + lfo));
        }
        else
            y = readDelay<ModOn> (ch, line);
        if (outOn)
            y = ch.output.process (y);
        if (lo)
            y = ch.loCut.process (y, loC);
        return y;
    };

    const auto record = [&] (Channel& ch, dsp::DelayLine& line, float x, bool tick, float frac) HVN_ALWAYS_INLINE {
        if (noise > 0.0f)
            x += ch.rng.triangular() * noise; // also between ticks: heard at the next one
        if (inOn)
            x = ch.input.process (x);
        if (tick)
        {
            // Sample at the tick instant, between this record sample and the one before.
            const float v = interpolate ? x + (ch.previous - x) * frac : x;
            ch.held = qu (v);
        }
        ch.previous = x;
        line.push (ch.held); // zero-order hold between ticks
    };

    // The filter and rate update runs between runs of samples, on the engine itself; each run
    // works on copies of the channels and the hold clock that can live in registers.
    for (int i = 0; i < n;)
    {
        if (update.due())
            filterUpdate (false);
        const int end = std::min (n, i + 1 + update.samplesUntilDue());
        for (int k = i + 1; k < end; ++k)
            update.due(); // not due before the run ends

        inOn = inputFilterOn;
        outOn = outputFilterOn;
        reduced = reducedRate;
        interpolate = reducedRate && ! raw;
        rate = smoothedRate;
        rateStep = smoothedRate / sr;

        Channel cL = chL, cR = chR;
        float phase = clockPhase;
        for (; i < end; ++i)
        {
            const float inL = left[i];
            const float inR = right[i];
            const float mixL = (inL + inR) * 0.5f * p + inL * q;
            const float mixR = inR * q;

            const float yL = play (cL, lineL);
            const float yR = play (cR, lineR);

            bool tick = true;
            float frac = 0.0f;
            if (reduced)
            {
                phase += rateStep;
                tick = phase >= 1.0f;
                if (tick)
                {
                    phase -= 1.0f;
                    frac = std::min (1.0f, sr * phase / rate);
                }
            }

            record (cL, lineL, fb * (yL * q + yR * p) + mixL, tick, frac);
            record (cR, lineR, fb * (yR * q + yL * p) + mixR, tick, frac);

            const auto out = dsp::MidSideWidth::apply (dsp::SoftKnee (yL, 1.0f, 1.0f), dsp::SoftKnee (yR, 1.0f, 1.0f), w);
            left[i] = out.left;
            right[i] = out.right;
        }
        chL = cL;
        chR = cR;
        clockPhase = phase;
    }
}

} // namespace hvn::early_digital_reference
