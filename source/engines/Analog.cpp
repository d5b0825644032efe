#include "Analog.h"

#include "engines/dsp/Clamp.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/Inline.h"
#include "engines/dsp/FastMath.h"
#include "engines/dsp/FastTrig.h"
#include "engines/dsp/SoftKnee.h"
#include "engines/dsp/Stereo.h"

#include <algorithm>
#include <cmath>

namespace hvn
{

using dsp::clampSetting;

namespace
{
constexpr AnalogVoicing compact { 600.0f, 9000.0f, 1.0f, 4.0f, 70.0f };
constexpr AnalogVoicing rack { 1000.0f, 14000.0f, 1.5f, 2.0f, 45.0f };

constexpr double clockFilterQ = 0.7071;

// Clock whine: audible once the clock falls below 17 kHz, at full level below 10 kHz.
constexpr float whineOnsetHz = 17000.0f;
constexpr float whineSpanHz = 7000.0f;

// Floor of the compander's envelope: the most the compressor lifts a quiet signal.
constexpr float envelopeFloor = 0.003f;

inline float perSampleCoef (float ms, float sr) noexcept
{
    return 1.0f - std::exp (-1.0f / (ms * 0.001f * sr));
}

inline float wrap (float phase) noexcept
{
    return phase >= 1.0f ? phase - 1.0f : phase;
}
} // namespace

const AnalogVoicing& AnalogVoicing::of (int v) noexcept
{
    return v == 1 ? rack : compact;
}

//==============================================================================================
void AnalogEngine::StereoState::clear() noexcept
{
    input.reset();
    output.reset();
    clockFilter.reset();
    loCut = tone = env = dsp::FloatPair::all (0.0f);
}

void AnalogEngine::StereoState::flushDenormals() noexcept
{
    input.flushDenormals();
    output.flushDenormals();
    clockFilter.flushDenormals();
    loCut = loCut.flushed();
    tone = tone.flushed();
    const auto settle = [] (float e) { return e <= dsp::DenormalFlush::envelopeThreshold ? 0.0f : e; };
    env = dsp::FloatPair::of (settle (env.left()), settle (env.right()));
}

AnalogEngine::ClockState AnalogEngine::clockState (int channel) const noexcept
{
    const Channel& ch = channel == 0 ? chL : chR;
    return { ch.clockHz, ch.lastCutoff, ch.noiseLevel, ch.clockNoiseLevel, ch.clockToneLevel };
}

double AnalogEngine::tailSeconds (const Settings& s) noexcept
{
    // Loop: read, the output Butterworth pair (gain <= 1 at every frequency), expander, 1 / drive,
    // lo-cut and tone one-poles (<= 1), the feedback knee (never above its input), compressor,
    // drive, the input pair (<= 1) and the record knee. The expander undoes the compressor's gain
    // (the envelope travels with the audio) and 1 / drive undoes the drive, so the peak loop gain
    // is the feedback. The modulation lengthens the longest path by up to 4 ms; the filters ring
    // on for a few of their periods at the lowest cutoff (300 Hz): 20 ms covers it.
    const auto& v = AnalogVoicing::of (s.voicing);
    const float t = clampSetting (s.timeMs, 20.0f, v.maxTimeMs);
    const float tR = clampSetting (t * clampSetting (s.ratio, 0.25f, 4.0f), 20.0f, v.maxTimeMs);
    return loopTailSeconds (static_cast<double> (std::max (t, tR)) + 4.0, clampSetting (s.feedback, 0.0f, 1.1f), 20.0);
}

void AnalogEngine::prepare (double sampleRate, const Settings& s)
{
    sr = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? static_cast<float> (sampleRate) : 44100.0f;

    // 1000 ms plus 4 ms of modulation and the cubic read's two samples beyond.
    const int minLength = static_cast<int> (std::floor (1.01f * sr)) + 24;
    linesL.allocate (minLength);
    linesR.allocate (minLength);

    glideCoef = dsp::SmoothingCoefficient (glideSeconds, sr);
    stageGlideCoef = dsp::SmoothingCoefficient (stageGlideSeconds, sr / static_cast<float> (clockInterval));

    reset();
    configure (s);
    snapGlides();
    for (auto* ch : { &chL, &chR })
    {
        ch->stage1 = ch->stage2 = ch->currentDelay = static_cast<double> (ch->targetDelay);
        clockUpdate (*ch, true);
    }
    applyDesigns();
}

void AnalogEngine::snapGlides() noexcept
{
    for (auto* p : { &feedback, &toneCoefS, &compander, &drive, &invDrive, &pingPong, &width, &modDepth })
        p->snap();
    loCut.snap();
    stepStages (true);
}

bool AnalogEngine::gliding() const noexcept
{
    for (const auto* p : { &feedback, &toneCoefS, &compander, &drive, &invDrive, &pingPong, &width, &modDepth })
        if (! p->settled())
            return true;
    if (! loCut.settled())
        return true;
    return numStages != stagesTarget;
}

void AnalogEngine::stepStages (bool snap) noexcept
{
    stagesBetween.setTarget (stagesTarget);
    if (snap)
    {
        stagesBetween.snap();
        stagesNow.setTarget (stagesTarget);
        stagesNow.snap();
    }
    else if (numStages != stagesTarget)
    {
        stagesNow.setTarget (stagesBetween.settle (stageGlideCoef));
        stagesNow.settle (stageGlideCoef);
    }
    numStages = stagesNow.value;
}

void AnalogEngine::configure (const Settings& s) noexcept
{
    applied = s;
    voicing = &AnalogVoicing::of (s.voicing);

    const float msToSamples = sr * 0.001f;
    const float t = clampSetting (s.timeMs, 20.0f, voicing->maxTimeMs);
    const float tR = clampSetting (t * clampSetting (s.ratio, 0.25f, 4.0f), 20.0f, voicing->maxTimeMs);
    chL.targetDelay = t * msToSamples;
    chR.targetDelay = tR * msToSamples;

    stagesTarget = 4096.0f * std::pow (4.0f, clampSetting (s.bandwidth, 0.0f, 1.0f));

    // Each of the two glide stages has half the glide time as its time constant.
    const float glideMs = clampSetting (s.glideMs, 10.0f, 1000.0f);
    timeGlideCoef = 1.0 - std::exp (-1.0 / (static_cast<double> (glideMs) * 0.5 * 0.001 * static_cast<double> (sr)));

    attackCoef = perSampleCoef (voicing->attackMs, sr);
    releaseCoef = perSampleCoef (voicing->releaseMs, sr);

    feedback.setTarget (clampSetting (s.feedback, 0.0f, 1.1f));
    compander.setTarget (clampSetting (s.compander, 0.0f, 1.0f));

    const float driveGain = std::exp2 ((clampSetting (s.drive, 0.0f, 1.0f) - 0.5f) * 2.0f);
    drive.setTarget (driveGain);
    invDrive.setTarget (1.0f / driveGain);
    pingPong.setTarget (clampSetting (s.pingPong, 0.0f, 1.0f));
    width.setTarget (clampSetting (s.width, 0.0f, 2.0f));

    const float depth = clampSetting (s.modDepth, 0.0f, 1.0f);
    modDepth.setTarget (depth * depth * 4.0f * msToSamples);
    modIncrement = clampSetting (s.modRateHz, 0.05f, 8.0f) / sr;

    noise = clampSetting (s.noise, 0.0f, 1.0f);
    noiseOn = noise > 0.0f;

    const bool loCutOn = s.loCutHz > 20.5f;
    loCut.set (loCutOn, dsp::onePoleCoefficient (clampSetting (s.loCutHz, 20.0f, 500.0f), sr));
    const float tone = clampSetting (s.tone, 0.0f, 1.0f);
    toneOn = tone < 0.999f;
    toneCoef = dsp::onePoleCoefficient (500.0f * std::exp2 (5.3f * tone), sr);
    toneCoefS.setTarget (toneOn ? toneCoef : 0.0f);
}

void AnalogEngine::reset() noexcept
{
    linesL.clear();
    linesR.clear();
    stereo.clear();
    for (auto* ch : { &chL, &chR })
        ch->clockPhase = 0.0f;
    // A quarter cycle apart: the modulation sweeps the two sides 90 degrees out of step.
    chL.lfoPhase = 0.0f;
    chR.lfoPhase = 0.25f;
    chL.rng.seed (0x1234567u);
    chR.rng.seed (0x7654321u);
    clock.reset();
    if (rampingDesigns)
        landRamp();
    snapGlides();
    companderOutFor = linesL.size(); // the lines are empty
}

bool AnalogEngine::clockUpdate (Channel& ch, bool snap) noexcept
{
    const float delaySec = std::max (1.0f, static_cast<float> (ch.currentDelay)) / sr;
    const float clockHz = numStages / (2.0f * delaySec);
    ch.clockHz = clockHz;

    const float upper = std::min (0.45f * sr, voicing->filterCeilingHz);
    float target = 0.3f * clockHz;
    target = target > upper ? upper : std::max (target, 300.0f);

    ch.cutoff = snap ? target : ch.cutoff + (target - ch.cutoff) * 0.35f;
    const bool redesign = snap || std::abs (ch.cutoff - ch.lastCutoff) > 0.002f * ch.lastCutoff;
    if (redesign)
    {
        ch.lineDesign = dsp::ButterworthLowpass<4>::design (ch.cutoff, sr);
        ch.clockDesign = dsp::BiquadCoefficients<float>::lowpass (ch.cutoff, sr, clockFilterQ);
        ch.lastCutoff = ch.cutoff;
    }

    // More stages and longer delays mean more noise from the line.
    const float u = std::sqrt (numStages / 8192.0f) * delaySec * 3.3333333f;
    ch.noiseLevel = noise * 0.012f * u;
    ch.clockNoiseLevel = noise * 0.001f * u;
    ch.clockToneLevel = clockHz < 0.45f * sr
                            ? ch.noiseLevel * std::clamp ((whineOnsetHz - clockHz) / whineSpanHz, 0.0f, 1.0f)
                            : 0.0f;
    ch.clockIncrement = clockHz / sr;
    return redesign;
}

void AnalogEngine::startRamp() noexcept
{
    rampL = chL.lineDesign;
    rampR = chR.lineDesign;
    const dsp::FloatPair perSample = dsp::FloatPair::all (1.0f / static_cast<float> (clockInterval));
    for (std::size_t k = 0; k < designStep.size(); ++k)
    {
        const auto& from = stereo.output.sections[k];
        const auto& l = rampL[k];
        const auto& r = rampR[k];
        designStep[k] = { (dsp::FloatPair::of (l.b0, r.b0) - from.b0) * perSample, (dsp::FloatPair::of (l.b1, r.b1) - from.b1) * perSample,
                          (dsp::FloatPair::of (l.b2, r.b2) - from.b2) * perSample, (dsp::FloatPair::of (l.a1, r.a1) - from.a1) * perSample,
                          (dsp::FloatPair::of (l.a2, r.a2) - from.a2) * perSample };
    }
    stereo.clockFilter.setCoefficients (chL.clockDesign, chR.clockDesign);
    rampingDesigns = true;
}

void AnalogEngine::landRamp() noexcept
{
    // Exactly where the ramp was heading.
    stereo.input.setDesign (rampL, rampR);
    stereo.output.setDesign (rampL, rampR);
    rampingDesigns = false;
}

void AnalogEngine::applyDesigns() noexcept
{
    stereo.input.setDesign (chL.lineDesign, chR.lineDesign);
    stereo.output.setDesign (chL.lineDesign, chR.lineDesign);
    stereo.clockFilter.setCoefficients (chL.clockDesign, chR.clockDesign);
}

void AnalogEngine::process (float* left, float* right, int n) noexcept
{
    // The switches change only in configure, so the loop is chosen once per block. The full
    // compander's loop runs once its glide has landed at 1; the compander is skipped entirely once
    // its glide has landed at 0 and the lines hold nothing it compressed (the expander undoes the
    // audio recorded before). On the way the partial loop steps the exponent per sample, and
    // computes exactly what those two loops compute once the exponent reaches 0.5 or 0.
    const bool out = compander.settled() && compander.value == 0.0f;
    companderOn = ! (out && companderOutFor >= linesL.size());
    companderFull = compander.settled() && compander.value == 1.0f;
    // The glides start only in configure: a block without them moving runs the loop that holds
    // their values as constants. The modulation runs until its depth has landed at 0.
    const bool glide = numStages != stagesTarget || rampingDesigns || ! feedback.settled() || ! toneCoefS.settled() || ! drive.settled() || ! invDrive.settled()
                       || ! pingPong.settled() || ! width.settled() || ! loCut.settled()
                       || ! modDepth.settled();
    modOn = ! (modDepth.settled() && modDepth.value == 0.0f);
    const auto go = [&]<bool C, bool F, bool N, bool M>() {
        glide ? run<C, F, N, M, true> (left, right, n) : run<C, F, N, M, false> (left, right, n);
    };
    if (companderOn)
    {
        if (companderFull)
            noiseOn ? (modOn ? go.template operator()<true, true, true, true>() : go.template operator()<true, true, true, false>())
                    : (modOn ? go.template operator()<true, true, false, true>() : go.template operator()<true, true, false, false>());
        else
            noiseOn ? (modOn ? go.template operator()<true, false, true, true>() : go.template operator()<true, false, true, false>())
                    : (modOn ? go.template operator()<true, false, false, true>() : go.template operator()<true, false, false, false>());
    }
    else
    {
        noiseOn ? (modOn ? go.template operator()<false, false, true, true>() : go.template operator()<false, false, true, false>())
                : (modOn ? go.template operator()<false, false, false, true>() : go.template operator()<false, false, false, false>());
    }
    companderOutFor = compander.settled() && compander.value == 0.0f ? std::min (companderOutFor + n, linesL.size()) : 0;

    stereo.flushDenormals();
}

template <bool CompanderOn, bool CompanderFull, bool NoiseOn, bool ModOn, bool Gliding>
HVN_FLATTEN void AnalogEngine::run (float* left, float* right, int n) noexcept
{
    using dsp::FloatPair;

    const float ceiling = voicing->saturationCeiling;
    const float satThreshold = 0.6f * ceiling, satRange = 0.4f * ceiling;
    const dsp::DoublePair glideCoefs = dsp::DoublePair::all (timeGlideCoef), landing = dsp::DoublePair::all (1.0e-6);
    const dsp::DoublePair slewDown = dsp::DoublePair::all (-slewLimit), slewUp = dsp::DoublePair::all (slewLimit);
    const FloatPair shortest = FloatPair::all (2.0f);
    const float modStep = modIncrement;
    const float gc = glideCoef;
    const FloatPair attack = FloatPair::all (attackCoef), release = FloatPair::all (releaseCoef);
    const FloatPair lowest = FloatPair::all (envelopeFloor), reference = FloatPair::all (referenceLevel);
    const FloatPair expanderScale = FloatPair::all (2.5f);
    const FloatPair kneeThreshold = FloatPair::all (satThreshold);

    // Glides of a run (copies of the engine's, written back after it): per sample while they
    // move, constants of the run once they have landed.
    dsp::ParamSmoother fbS = feedback, toneS = toneCoefS, compS = compander;
    dsp::ParamSmoother driveS = drive, invDriveS = invDrive, ppS = pingPong, wS = width;
    dsp::ParamSmoother depthS = modDepth;
    dsp::GlidingLoCut loS = loCut;
    float fb = fbS.value;
    float p = ppS.value, q = 1.0f - p, w = wS.value;
    FloatPair toC = FloatPair::all (toneS.value);
    FloatPair driveGain = FloatPair::all (driveS.value), invDriveGain = FloatPair::all (invDriveS.value);
    FloatPair loC = FloatPair::all (loCut.coef.value), modDepths = FloatPair::all (depthS.value);
    bool fbGlide = false, toneGlide = false, compGlide = false, to = false;
    bool driveGlide = false, invDriveGlide = false, ppGlide = false, wGlide = false;
    bool loGlide = false, lo = false, depthGlide = false, ramp = false;
    const auto stepSections = [this] (dsp::StereoButterworth<4>& f) HVN_ALWAYS_INLINE {
        for (std::size_t k = 0; k < designStep.size(); ++k)
        {
            auto& s = f.sections[k];
            s.b0 = s.b0 + designStep[k][0];
            s.b1 = s.b1 + designStep[k][1];
            s.b2 = s.b2 + designStep[k][2];
            s.a1 = s.a1 + designStep[k][3];
            s.a2 = s.a2 + designStep[k][4];
        }
    };
    float depths[clockInterval]; // the modulation's depth per sample while it glides

    // The envelope line carries what the compressor did: with the full compander the envelope
    // itself, otherwise the envelope at which the full expander's square root undoes the gain the
    // compressor applied (reference / gain^2; the reference level, at which the expander is
    // unity, with the compander out). So the expander is always the square root and undoes each
    // sample's compression whatever the compander's amount when it plays back.
    // The partial compressor's powers x^exponent by exp2 and log2 polynomials, over a run of
    // samples at once: a plain loop the compiler vectorises. While the compander glides each
    // sample has its own exponent; the exponents 0.5 and 0 give exactly the full compander's
    // square roots and the unity gain of the compander out.
    float powers[2 * clockInterval], exponents[2 * clockInterval];
    float exponent = -1.0f; // set per run
    // A stretch of envelope line not yet written since a reset (it reads 0) holds the silence the
    // lines started with: the expander treats it as silence compressed at the present exponent,
    // the envelope floor's effective envelope.
    float silences[clockInterval];
    float silence = envelopeFloor;
    const auto silenceAt = [] (float e) noexcept {
        if (e == 0.5f)
            return envelopeFloor;
        const float g = e == 0.0f ? 1.0f : dsp::fastPow (referenceLevel / envelopeFloor, e);
        return referenceLevel / (g * g);
    };
    FloatPair clockIn[clockInterval];   // the clock's noise and whine, before the clock filter
    FloatPair envelopes[clockInterval]; // what the envelope lines receive
    const auto raise = [&] (int count) HVN_ALWAYS_INLINE {
        if (compGlide)
        {
            for (int j = 0; j < count; ++j)
            {
                const float e = exponents[j];
                const float x = powers[j];
                powers[j] = e == 0.5f ? std::sqrt (x) : (e == 0.0f ? 1.0f : dsp::fastPow (x, e));
            }
        }
        else if (exponent == 0.5f)
            for (int j = 0; j < count; ++j)
                powers[j] = std::sqrt (powers[j]);
        else if (exponent == 0.0f)
            for (int j = 0; j < count; ++j)
                powers[j] = 1.0f;
        else
            for (int j = 0; j < count; ++j)
                powers[j] = dsp::fastPow (powers[j], exponent);
    };
    // With the exponent at 0 the envelope line receives the reference level, as with the
    // compander out.
    const auto fullAt = [&] (int k) HVN_ALWAYS_INLINE { return compGlide ? exponents[2 * k] == 0.5f : exponent == 0.5f; };
    const auto keep = [&powers] (int k, FloatPair x) HVN_ALWAYS_INLINE {
        powers[2 * k] = x.left();
        powers[2 * k + 1] = x.right();
    };
    const auto raised = [&powers] (int k) HVN_ALWAYS_INLINE { return FloatPair::of (powers[2 * k], powers[2 * k + 1]); };

    bool gliding = true;

    // The delays of both channels as they glide, in double (see Channel).
    struct Glide
    {
        dsp::DoublePair target, stage1, stage2, current;
    };

    // Playback of one channel up to its line's output: the gliding (and modulated) delay, the
    // reads of the audio and envelope lines, and the line's noise.
    struct Read
    {
        float audio, envelope;
    };
    const auto read = [&] (Channel& ch, const dsp::PairedDelayLine& lines, float readDelay) HVN_ALWAYS_INLINE {
        const FloatPair both = lines.readCubic (readDelay);
        Read r { both.left(), both.right() };
        if constexpr (NoiseOn)
            r.audio += ch.rng.triangular() * ch.noiseLevel;
        return r;
    };

    // The clock's own noise and whine of one channel, before the clock filter.
    const auto clockNoise = [] (Channel& ch, float whine) HVN_ALWAYS_INLINE {
        float c = ch.rng.triangular() * ch.clockNoiseLevel;
        if (ch.clockToneLevel > 0.0f)
            c += whine * ch.clockToneLevel;
        return c;
    };

    // The sines of a run, the modulation's and the clock whine's: the phases step on per sample,
    // then the sines of the whole run in plain loops the compiler vectorises. Left and right
    // alternate.
    float lfo[2 * clockInterval], whine[2 * clockInterval];
    const auto sines = [&] (Channel& cL, Channel& cR, int length) HVN_ALWAYS_INLINE {
        if constexpr (ModOn)
        {
            // The LFO stands still while the depth is 0 (it may land there in the middle of a
            // block), so that its phase does not depend on where the blocks end.
            const bool still = ! depthGlide && depthS.value == 0.0f;
            for (int k = 0; k < length; ++k)
            {
                lfo[2 * k] = cL.lfoPhase;
                lfo[2 * k + 1] = cR.lfoPhase;
                if (depthGlide && (depths[k] = depthS.settle (gc)) == 0.0f)
                    continue;
                if (! still)
                {
                    cL.lfoPhase = wrap (cL.lfoPhase + modStep);
                    cR.lfoPhase = wrap (cR.lfoPhase + modStep);
                }
            }
            for (int j = 0; j < 2 * length; ++j)
                lfo[j] = dsp::sinTurns (lfo[j]);
        }
        if constexpr (NoiseOn)
        {
            // The whine's phase stands still while it is silent.
            const auto phases = [&] (Channel& ch, int c) HVN_ALWAYS_INLINE {
                for (int k = 0; k < length; ++k)
                {
                    whine[2 * k + c] = ch.clockPhase;
                    if (ch.clockToneLevel > 0.0f)
                        ch.clockPhase = wrap (ch.clockPhase + ch.clockIncrement);
                }
            };
            phases (cL, 0);
            phases (cR, 1);
            for (int j = 0; j < 2 * length; ++j)
                whine[j] = dsp::sinTurns (whine[j]);
        }
    };

    // Playback of both channels up to the expander: the reads, the output filters and the
    // expander.
    const auto playLine = [&] (StereoState& st, Glide& g, Channel& cL, Channel& cR, int k) HVN_ALWAYS_INLINE {
        if (gliding)
        {
            // Two smoothing stages, then the slew limit. Each stage lands on its input once
            // within 1e-6 samples of it: the smoothing steps would otherwise stop an ulp or so
            // short for good.
            g.stage1 = g.stage1 + (g.target - g.stage1) * glideCoefs;
            g.stage1 = dsp::DoublePair::selectLess (abs (g.target - g.stage1), landing, g.target, g.stage1);
            g.stage2 = g.stage2 + (g.stage1 - g.stage2) * glideCoefs;
            g.stage2 = dsp::DoublePair::selectLess (abs (g.stage1 - g.stage2), landing, g.stage1, g.stage2);
            g.current = g.current + clamp (g.stage2 - g.current, slewDown, slewUp);
        }
        FloatPair readDelay = g.current.toFloat();
        if constexpr (ModOn)
            readDelay = readDelay + FloatPair::of (lfo[2 * k], lfo[2 * k + 1]) * (depthGlide ? FloatPair::all (depths[k]) : modDepths);
        // Read k samples before the lines have been written up to this sample: the same taps at
        // a delay shorter by as much (exact in float: k is a small integer).
        readDelay = max (shortest, readDelay) - FloatPair::all (static_cast<float> (k));

        const Read rL = read (cL, linesL, readDelay.left());
        const Read rR = read (cR, linesR, readDelay.right());
        if constexpr (NoiseOn)
        {
            // Drawn here, after the line noise, so that each channel's generator keeps its order.
            const float c = clockNoise (cL, whine[2 * k]);
            clockIn[k] = FloatPair::of (c, clockNoise (cR, whine[2 * k + 1]));
        }
        if constexpr (Gliding)
            if (ramp)
                stepSections (st.output);
        FloatPair y = st.output.process (FloatPair::of (rL.audio, rR.audio));
        if constexpr (CompanderOn)
        {
            const FloatPair envelope = FloatPair::of (rL.envelope, rR.envelope);
            FloatPair level = max (lowest, envelope);
            if constexpr (! CompanderFull)
                level = FloatPair::selectGreater (envelope, FloatPair::all (0.0f), level,
                                                    FloatPair::all (compGlide ? silences[k] : silence));
            y = y * sqrt (expanderScale * level);
        }
        return y;
    };

    // The rest of playback: 1 / drive, the filtered clock noise, lo-cut and
    // tone.
    const auto playRest = [&] (StereoState& st, FloatPair y, int k) HVN_ALWAYS_INLINE {
        if constexpr (Gliding)
            if (invDriveGlide)
                invDriveGain = FloatPair::all (invDriveS.settle (gc));
        y = y * invDriveGain;

        if constexpr (NoiseOn)
            y = y + st.clockFilter.process (clockIn[k]);

        if (loGlide)
        {
            // GlidingLoCut per lane: switching in, the lowpass starts at the input
            const float amount = loS.amount.value;
            if (amount == 0.0f)
                st.loCut = y;
            const FloatPair l = y + (st.loCut - y) * FloatPair::all (loS.coef.value);
            st.loCut = l;
            y = y - l * FloatPair::all (amount);
            loS.advance (gc);
            loC = FloatPair::all (loS.coef.value);
        }
        else if (lo)
        {
            // OnePoleHighpass per lane
            const FloatPair l = y + (st.loCut - y) * loC;
            st.loCut = l;
            y = y - l;
        }
        if (to)
        {
            if constexpr (Gliding)
                if (toneGlide)
                    toC = FloatPair::all (toneS.settle (gc));
            st.tone = y + (st.tone - y) * toC; // OnePoleLowpass per lane
            y = st.tone;
        }
        return y;
    };

    // Record path of both channels from the input and feedback sums r, up to the compressor:
    // the envelope follower and the envelope line. With the partial compander the compressor's
    // base waits in `powers`.
    const auto recordEnvelope = [&] (StereoState& st, FloatPair r, int k) HVN_ALWAYS_INLINE {
        // The follower also runs with the compander out, so that the compressor comes back in at
        // the present level.
        const FloatPair a = abs (r);
        st.env = st.env + (a - st.env) * FloatPair::selectGreater (a, st.env, attack, release);
        if constexpr (CompanderOn)
        {
            const FloatPair g = max (lowest, st.env);
            if constexpr (CompanderFull)
                r = r * sqrt (reference / g);
            else
                keep (k, reference / g);
            envelopes[k] = st.env;
        }
        else
        {
            // The line now holds audio at unity gain: the envelope line receives the reference
            // level, at which the expander is unity too, so this audio plays back at its level
            // when the compander comes back in.
            envelopes[k] = reference;
        }
        return r;
    };

    // The rest of the record path: compressor (partial), drive, input filters, record knee.
    const auto recordAudio = [&] (StereoState& st, FloatPair r, int k) HVN_ALWAYS_INLINE {
        if constexpr (CompanderOn && ! CompanderFull)
        {
            const FloatPair gain = raised (k);
            r = r * gain;
            if (! fullAt (k))
                envelopes[k] = reference / (gain * gain);
        }
        if constexpr (Gliding)
            if (driveGlide)
                driveGain = FloatPair::all (driveS.settle (gc));
        r = r * driveGain;
        if constexpr (Gliding)
            if (ramp)
                stepSections (st.input);
        r = st.input.process (r);
        float xL = r.left(), xR = r.right();
        if (FloatPair::anyGreater (abs (r), kneeThreshold)) [[unlikely]]
        {
            xL = dsp::SoftKnee (xL, satThreshold, satRange);
            xR = dsp::SoftKnee (xR, satThreshold, satRange);
        }
        linesL.push (FloatPair::of (dsp::DenormalFlush::value (xL), envelopes[k].left()));
        linesR.push (FloatPair::of (dsp::DenormalFlush::value (xR), envelopes[k].right()));
    };

    // The shortest delay any read can have (20 ms less the deepest modulation) bounds how many
    // samples can be played back before the first of them is recorded: all the playback of such a
    // run reads samples recorded before it began. Playback and record then run as two loops over
    // the run, each short enough for the processor to overlap successive samples.
    const float deepest = std::max (depthS.value, depthS.target); // the depth glides between the two
    const int longestRun = std::clamp (static_cast<int> (0.02f * sr - deepest) - 3, 1, clockInterval);
    FloatPair played[clockInterval], recorded[clockInterval];

    // The clock update runs between runs of samples, on the channels themselves; each run works
    // on copies of the channels and the filters that can live in registers.
    for (int i = 0; i < n;)
    {
        if (clock.due())
        {
            const bool stagesMoving = numStages != stagesTarget;
            stepStages (false);
            const bool redesignL = clockUpdate (chL, false);
            const bool redesign = clockUpdate (chR, false) || redesignL;
            // The ramps follow the stage count's glide, and the cutoff's approach after it.
            const bool ramp = redesign && (stagesMoving || rampingDesigns);
            if (rampingDesigns)
                landRamp();
            if (ramp)
                startRamp();
            else if (redesign)
                applyDesigns();
        }
        const int end = std::min ({ n, i + 1 + clock.samplesUntilDue(), i + longestRun });
        for (int k = i + 1; k < end; ++k)
            clock.due(); // not due before the run ends
        const int length = end - i;

        // A settled glide is an identity: skip it while both channels sit on their targets.
        Channel cL = chL, cR = chR;
        StereoState st = stereo;
        gliding = ! (cL.settled() && cR.settled());
        constexpr bool partial = CompanderOn && ! CompanderFull;
        fbGlide = Gliding && ! fbS.settled();
        toneGlide = Gliding && ! toneS.settled();
        to = toneGlide || toneS.value != 0.0f;
        driveGlide = Gliding && ! driveS.settled();
        invDriveGlide = Gliding && ! invDriveS.settled();
        ppGlide = Gliding && ! ppS.settled();
        wGlide = Gliding && ! wS.settled();
        loGlide = Gliding && ! loS.settled();
        lo = loS.active();
        depthGlide = Gliding && ModOn && ! depthS.settled();
        if constexpr (Gliding && ModOn)
            if (! depthGlide)
                modDepths = FloatPair::all (depthS.value); // where the glide landed
        ramp = Gliding && rampingDesigns;
        if constexpr (partial)
        {
            compGlide = ! compS.settled();
            if (compGlide)
                for (int k = 0; k < length; ++k)
                {
                    const float e = 0.5f * compS.settle (gc);
                    exponents[2 * k] = exponents[2 * k + 1] = e;
                    silences[k] = silenceAt (e);
                }
            else if (exponent != 0.5f * compS.value)
            {
                exponent = 0.5f * compS.value;
                silence = silenceAt (exponent);
            }
        }
        sines (cL, cR, length);
        Glide g { dsp::DoublePair::of (static_cast<double> (cL.targetDelay), static_cast<double> (cR.targetDelay)),
                  dsp::DoublePair::of (cL.stage1, cR.stage1), dsp::DoublePair::of (cL.stage2, cR.stage2),
                  dsp::DoublePair::of (cL.currentDelay, cR.currentDelay) };
        for (int k = 0; k < length; ++k)
            played[k] = playLine (st, g, cL, cR, k);
        cL.stage1 = g.stage1.left();
        cR.stage1 = g.stage1.right();
        cL.stage2 = g.stage2.left();
        cR.stage2 = g.stage2.right();
        cL.currentDelay = g.current.left();
        cR.currentDelay = g.current.right();
        for (int k = 0; k < length; ++k)
            played[k] = playRest (st, played[k], k);

        for (int k = 0; k < length; ++k)
        {
            const float inL = left[i + k];
            const float inR = right[i + k];
            const float yL = played[k].left();
            const float yR = played[k].right();
            if constexpr (Gliding)
            {
                if (fbGlide)
                    fb = fbS.settle (gc);
                if (ppGlide)
                {
                    p = ppS.settle (gc);
                    q = 1.0f - p;
                }
                if (wGlide)
                    w = wS.settle (gc);
            }

            // The feedback saturates softly above 0.35 and never exceeds 0.8 before the input
            // joins it.
            const float fL = dsp::SoftKnee ((yL * q + yR * p) * fb, 0.35f, 0.45f);
            const float fR = dsp::SoftKnee ((yR * q + yL * p) * fb, 0.35f, 0.45f);
            recorded[k] = recordEnvelope (st, FloatPair::of ((inL + inR) * 0.5f * p + inL * q + fL, inR * q + fR), k);

            const auto out = dsp::MidSideWidth::apply (dsp::SoftKnee (yL, 1.0f, 1.0f), dsp::SoftKnee (yR, 1.0f, 1.0f), w);
            left[i + k] = out.left;
            right[i + k] = out.right;
        }
        if constexpr (partial)
            raise (2 * length);
        for (int k = 0; k < length; ++k)
            recordAudio (st, recorded[k], k);
        i += length;

        chL = cL;
        chR = cR;
        stereo = st;
    }
    feedback = fbS;
    toneCoefS = toneS;
    compander = compS;
    if constexpr (Gliding)
    {
        drive = driveS;
        invDrive = invDriveS;
        pingPong = ppS;
        width = wS;
        loCut = loS;
        modDepth = depthS;
    }
}

} // namespace hvn
