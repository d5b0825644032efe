#include "EarlyDigital.h"

#include "engines/dsp/Clamp.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/Inline.h"
#include "engines/dsp/FastTrig.h"
#include "engines/dsp/SoftKnee.h"
#include "engines/dsp/Stereo.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace hvn
{

using dsp::clampSetting;

namespace
{
inline float wrap (float phase) noexcept
{
    return phase >= 1.0f ? phase - 1.0f : phase;
}

using Design = dsp::ButterworthLowpass<8>::Design;

// A design's coefficients as one array of floats (sections of five floats, no padding), so that
// the glide and the comparison are plain loops the compiler vectorises.
using Flat = std::array<float, 5 * std::tuple_size_v<Design>>;
static_assert (sizeof (Design) == sizeof (Flat));

bool sameDesign (const Design& a, const Design& b) noexcept
{
    const Flat x = std::bit_cast<Flat> (a), y = std::bit_cast<Flat> (b);
    int differing = 0;
    for (std::size_t j = 0; j < x.size(); ++j)
        differing += x[j] != y[j] ? 1 : 0;
    return differing == 0;
}

/** One glide step of every coefficient. A coefficient lands on its target once within 1e-5 of
    it: the last step, on states of a few tenths, is far below the converter's own floor, and the
    glide ends instead of creeping on for many time constants more. */
void glideDesign (Design& now, const Design& target, float a) noexcept
{
    Flat x = std::bit_cast<Flat> (now);
    const Flat t = std::bit_cast<Flat> (target);
    for (std::size_t j = 0; j < x.size(); ++j)
    {
        const float next = x[j] + (t[j] - x[j]) * a;
        x[j] = std::abs (t[j] - next) < 1.0e-5f ? t[j] : next;
    }
    now = std::bit_cast<Design> (x);
}

/** Two glide stages (through `between`), so that the coefficients set off gently: a filter
    coming in from the identity passes the highs unfiltered while it starts to move. */
void glideDesign (Design& now, Design& between, const Design& target, float a) noexcept
{
    glideDesign (between, target, a);
    glideDesign (now, between, a);
}

bool atRest (const dsp::StereoButterworth<8>& f) noexcept
{
    for (const auto& s : f.sections)
        if (s.s1.left() != 0.0f || s.s1.right() != 0.0f || s.s2.left() != 0.0f || s.s2.right() != 0.0f)
            return false;
    return true;
}
} // namespace

//==============================================================================================
void EarlyDigitalQuantiser::set (float bits, float compand) noexcept
{
    scale = std::exp2 (clampSetting (bits, 4.0f, 16.0f) - 1.0f);
    invScale = 1.0f / scale;
    mu = 255.0f * clampSetting (compand, 0.0f, 1.0f);
    companding = mu > 0.0f;
    logMu = companding ? std::log (1.0f + mu) : 1.0f;
    invLog = 1.0f / logMu;
}

float EarlyDigitalQuantiser::operator() (float v) const noexcept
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
bool EarlyDigitalEngine::FilterGlide::settled() const noexcept
{
    return ! ramping && sameDesign (waypoint, target) && sameDesign (between, target);
}

void EarlyDigitalEngine::FilterGlide::snapTo (const Design& d, dsp::StereoButterworth<8>& f) noexcept
{
    target = between = waypoint = d;
    ramping = false;
    f.setDesign (d, d);
}

void EarlyDigitalEngine::FilterGlide::advance (float a, dsp::StereoButterworth<8>& f) noexcept
{
    // The sections land exactly where the last ramp was heading, then set off for the next
    // waypoint, one update interval ahead.
    if (ramping)
        f.setDesign (waypoint, waypoint);
    ramping = false;
    if (sameDesign (waypoint, target) && sameDesign (between, target))
        return;
    const Design from = waypoint;
    glideDesign (waypoint, between, target, a);
    const float perSample = 1.0f / static_cast<float> (updateInterval);
    for (std::size_t k = 0; k < from.size(); ++k)
    {
        const auto& p = from[k];
        const auto& q = waypoint[k];
        step[k] = { dsp::FloatPair::all ((q.b0 - p.b0) * perSample), dsp::FloatPair::all ((q.b1 - p.b1) * perSample),
                    dsp::FloatPair::all ((q.b2 - p.b2) * perSample), dsp::FloatPair::all ((q.a1 - p.a1) * perSample),
                    dsp::FloatPair::all ((q.a2 - p.a2) * perSample) };
    }
    ramping = true;
}

void EarlyDigitalEngine::FilterGlide::stepSections (dsp::StereoButterworth<8>& f) const noexcept
{
    for (std::size_t k = 0; k < f.sections.size(); ++k)
    {
        auto& s = f.sections[k];
        s.b0 = s.b0 + step[k][0];
        s.b1 = s.b1 + step[k][1];
        s.b2 = s.b2 + step[k][2];
        s.a1 = s.a1 + step[k][3];
        s.a2 = s.a2 + step[k][4];
    }
}

bool EarlyDigitalEngine::gliding() const noexcept
{
    for (const auto* p : { &feedback, &pingPong, &width, &modDepth })
        if (! p->settled())
            return true;
    if (! loCut.settled())
        return true;
    return ! inputGlide.settled() || ! outputGlide.settled();
}

void EarlyDigitalEngine::snapGlides() noexcept
{
    for (auto* p : { &feedback, &pingPong, &width, &modDepth })
        p->snap();
    loCut.snap();
}

void EarlyDigitalEngine::StereoFilters::flushDenormals() noexcept
{
    input.flushDenormals();
    output.flushDenormals();
    loCut = loCut.flushed();
}

double EarlyDigitalEngine::tailSeconds (const Settings& s) noexcept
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

void EarlyDigitalEngine::prepare (double sampleRate, const Settings& s)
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
    glideCoef = dsp::SmoothingCoefficient (glideSeconds, sr);
    depthGlideCoef = dsp::SmoothingCoefficient (depthGlideSeconds, sr);
    filterGlideCoef = dsp::SmoothingCoefficient (filterGlideSeconds, sr / static_cast<float> (updateInterval));

    reset();
    configure (s);
    for (auto* ch : { &chL, &chR })
        ch->reader.current = ch->reader.next = ch->reader.target;
    smoothedRate = targetRate;
    cutoffApplied = false;
    inputFilterOn = outputFilterOn = false;
    filterUpdate (true);
    snapGlides();
}

void EarlyDigitalEngine::configure (const Settings& s) noexcept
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
    feedback.setTarget (clampSetting (s.feedback, 0.0f, 1.1f));
    pingPong.setTarget (clampSetting (s.pingPong, 0.0f, 1.0f));
    width.setTarget (clampSetting (s.width, 0.0f, 2.0f));

    raw = s.filters == 1;
    hiCutOn = s.hiCutHz < 19500.0f;
    hiCutHz = clampSetting (s.hiCutHz, 500.0f, 20000.0f);
    loCutOn = s.loCutHz > 20.5f;
    loCut.set (loCutOn, dsp::onePoleCoefficient (clampSetting (s.loCutHz, 20.0f, 2000.0f), sr));

    noiseLevel = clampSetting (s.noise, 0.0f, 1.0f) * 0.003f;

    const float depth = clampSetting (s.modDepth, 0.0f, 1.0f);
    modDepth.setTarget (depth * depth * 3.0f * msToSamples);
    modIncrement = clampSetting (s.modRateHz, 0.05f, 10.0f) / sr;

    stepped = s.timeMode == 1;
}

void EarlyDigitalEngine::reset() noexcept
{
    lineL.clear();
    lineR.clear();
    filters.input.reset();
    filters.output.reset();
    filters.loCut = dsp::FloatPair::all (0.0f);
    for (auto* ch : { &chL, &chR })
    {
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

    // The glides land: a filter gliding out stops, one gliding in takes its design.
    snapGlides();
    inputFilterOn = inputWanted;
    outputFilterOn = outputWanted;
    inputGlide.snapTo (inputGlide.target, filters.input);
    outputGlide.snapTo (outputGlide.target, filters.output);
}

void EarlyDigitalEngine::filterUpdate (bool snap) noexcept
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

    // A filter coming back in starts from rest at the identity, which passes its input exactly,
    // and glides to its design; one switched out glides back to the identity and stops once its
    // sections hold nothing more (two samples at the identity empty them).
    if (inOn && ! inputFilterOn)
    {
        filters.input.reset();
        inputGlide.snapTo (Design {}, filters.input);
        inputFilterOn = true;
    }
    if (outOn && ! outputFilterOn)
    {
        filters.output.reset();
        outputGlide.snapTo (Design {}, filters.output);
        outputFilterOn = true;
    }
    inputWanted = inOn;
    outputWanted = outOn;

    smoothedCutoff = (snap || ! cutoffApplied) ? h : smoothedCutoff + (h - smoothedCutoff) * 0.35f;

    if ((inOn || outOn) && (snap || ! cutoffApplied || std::abs (smoothedCutoff - lastCutoff) > 0.002f * lastCutoff))
    {
        design = dsp::ButterworthLowpass<8>::design (smoothedCutoff, sr);
        lastCutoff = smoothedCutoff;
        cutoffApplied = true;
    }
    inputGlide.target = inOn ? design : Design {};
    outputGlide.target = outOn ? design : Design {};

    if (snap)
    {
        inputFilterOn = inOn;
        outputFilterOn = outOn;
        inputGlide.snapTo (inputGlide.target, filters.input);
        outputGlide.snapTo (outputGlide.target, filters.output);
    }
    else
    {
        inputGlide.advance (filterGlideCoef, filters.input);
        outputGlide.advance (filterGlideCoef, filters.output);
    }
    if (inputFilterOn && ! inOn && inputGlide.settled() && atRest (filters.input))
        inputFilterOn = false;
    if (outputFilterOn && ! outOn && outputGlide.settled() && atRest (filters.output))
        outputFilterOn = false;
}

template <bool ModOn>
float EarlyDigitalEngine::readDelay (Channel& ch, const dsp::DelayLine& line, int ahead, float lfo) const noexcept
{
    // Reads `ahead` samples before the line has been written up to this sample: the same taps at
    // a delay shorter by as much (exact in float: ahead is a small integer).
    // lfo: the modulation in samples (0 ... depth: it only lengthens the delay).
    const auto v = [&] (int d) noexcept {
        if constexpr (ModOn)
            return line.readCubic (std::max (2.0f, static_cast<float> (d) + lfo) - static_cast<float> (ahead));
        else
            return line.readInteger (d - ahead);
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

void EarlyDigitalEngine::process (float* left, float* right, int n) noexcept
{
    // Without a change in sight (targets move only in configure) the reader is a plain read at
    // the current delay for the whole block, and the hold count simply runs down.
    const auto idle = [] (const TimeChangeReader& r) { return r.counter < 0 && r.target == r.current; };
    const bool steady = idle (chL.reader) && idle (chR.reader);
    modOn = ! (modDepth.settled() && modDepth.value == 0.0f);
    if (steady)
    {
        modOn ? run<true, true> (left, right, n) : run<false, true> (left, right, n);
        for (auto* ch : { &chL, &chR })
            ch->reader.hold = std::max (0, ch->reader.hold - n);
    }
    else
        modOn ? run<true, false> (left, right, n) : run<false, false> (left, right, n);

    filters.flushDenormals();
}

template <bool ModOn, bool Steady>
HVN_FLATTEN void EarlyDigitalEngine::run (float* left, float* right, int n) noexcept
{
    const float modStep = modIncrement;
    const float noise = noiseLevel;
    const EarlyDigitalQuantiser qu = quant;
    const float gc = glideCoef;

    // Glides of a run (copies of the engine's, written back after it): per sample while they
    // move, constants of the run once they have landed.
    bool depthGlide = false;
    float depths[updateInterval]; // the modulation's depth per sample while it glides

    // Switches and rates that only the 32-sample update changes, copied per run.
    bool inOn = inputFilterOn, outOn = outputFilterOn, reduced = reducedRate, interpolate = false;
    float rate = smoothedRate, rateStep = 0.0f;

    // The delayed sample of one channel, before the output filter.
    const auto read = [&] (Channel& ch, const dsp::DelayLine& line, int ahead, float lfo) HVN_ALWAYS_INLINE {
        float y;
        if constexpr (Steady && ! ModOn)
            y = line.readInteger (ch.reader.current - ahead);
        else if constexpr (Steady)
            y = line.readCubic (std::max (2.0f, static_cast<float> (ch.reader.current) + lfo) - static_cast<float> (ahead));
        else
            y = readDelay<ModOn> (ch, line, ahead, lfo);
        return y;
    };

    // The modulation of a run: the phases step on per sample, then the sines of the whole run in
    // one plain loop the compiler vectorises. Left and right alternate.
    float lfo[2 * updateInterval];
    const auto modulation = [&] (Channel& cL, Channel& cR, dsp::ParamSmoother& depthS, int length) HVN_ALWAYS_INLINE {
        // The LFO stands still while the depth is 0 (it may land there in the middle of a block),
        // so that its phase does not depend on where the blocks end.
        const bool still = ! depthGlide && depthS.value == 0.0f;
        for (int k = 0; k < length; ++k)
        {
            lfo[2 * k] = cL.lfoPhase;
            lfo[2 * k + 1] = cR.lfoPhase;
            if (depthGlide && (depths[k] = depthS.settle (depthGlideCoef)) == 0.0f)
                continue;
            if (! still)
            {
                cL.lfoPhase = wrap (cL.lfoPhase + modStep);
                cR.lfoPhase = wrap (cR.lfoPhase + modStep);
            }
        }
        if (depthGlide)
            for (int j = 0; j < 2 * length; ++j)
                lfo[j] = (dsp::sinTurns (lfo[j]) * 0.5f + 0.5f) * depths[j / 2];
        else
        {
            const float depth = depthS.value;
            for (int j = 0; j < 2 * length; ++j)
                lfo[j] = (dsp::sinTurns (lfo[j]) * 0.5f + 0.5f) * depth;
        }
    };

    // Output filter and lo-cut of both channels.
    // With LoGlide the lo-cut's coefficient and amount step on per sample.
    const auto play = [&]<bool LoGlide> (StereoFilters& f, dsp::GlidingLoCut& loS, const dsp::FloatPair loC, bool lo,
                                         dsp::FloatPair y) HVN_ALWAYS_INLINE {
        if (outOn)
            y = f.output.process (y);
        if constexpr (LoGlide)
        {
            // GlidingLoCut per lane: switching in, the lowpass starts at the input
            const float amount = loS.amount.value;
            if (amount == 0.0f)
                f.loCut = y;
            const dsp::FloatPair l = y + (f.loCut - y) * dsp::FloatPair::all (loS.coef.value);
            f.loCut = l;
            y = y - l * dsp::FloatPair::all (amount);
            loS.advance (gc);
        }
        else if (lo)
        {
            // OnePoleHighpass per lane
            const dsp::FloatPair l = y + (f.loCut - y) * loC;
            f.loCut = l;
            y = y - l;
        }
        return y;
    };

    // The record path of one channel after the input filter: sample, quantise, hold.
    const auto record = [&] (Channel& ch, dsp::DelayLine& line, float x, bool tick, float frac) HVN_ALWAYS_INLINE {
        if (tick)
        {
            // Sample at the tick instant, between this record sample and the one before.
            const float v = interpolate ? x + (ch.previous - x) * frac : x;
            ch.held = qu (v);
        }
        ch.previous = x;
        line.push (ch.held); // zero-order hold between ticks
    };

    // The shortest delay any read of a run can have (the current, next and target delays bound
    // every read, the modulation only lengthens it) bounds how many samples can be played back
    // before the first of them is recorded: all the playback of such a run reads samples
    // recorded before it began. Playback and record then run as two loops over the run, each
    // short enough for the processor to overlap successive samples.
    const auto shortest = [] (const TimeChangeReader& r) noexcept {
        return std::min (r.current, r.counter >= 0 ? std::min (r.next, r.target) : r.target);
    };
    dsp::FloatPair played[updateInterval], filtered[updateInterval];

    // One run of samples [i, end). With Glide the feedback and the filters' coefficients step on
    // per sample towards their settings; without, they are constants of the run.
    const auto runOf = [&]<bool Glide> (int i, int end) HVN_ALWAYS_INLINE {
        Channel cL = chL, cR = chR;
        StereoFilters f = filters;
        float phase = clockPhase;
        dsp::ParamSmoother fbS = feedback, ppS = pingPong, wS = width;
        dsp::ParamSmoother depthS = modDepth;
        dsp::GlidingLoCut loS = loCut;
        float fb = fbS.value;
        float p = ppS.value, q = 1.0f - p, w = wS.value;
        const bool inRamp = inputGlide.ramping, outRamp = outputGlide.ramping;
        const bool fbGlide = ! fbS.settled(), ppGlide = Glide && ! ppS.settled(), wGlide = Glide && ! wS.settled();
        const bool loGlide = Glide && ! loS.settled(), lo = loS.active();
        const dsp::FloatPair loC = dsp::FloatPair::all (loS.coef.value);
        depthGlide = Glide && ModOn && ! depthS.settled();

        if constexpr (ModOn)
            modulation (cL, cR, depthS, end - i);
        const int length = end - i;

        // Playback of sample k up to the output filter.
        const auto playAt = [&] (int k) HVN_ALWAYS_INLINE {
            const float modL = ModOn ? lfo[2 * k] : 0.0f, modR = ModOn ? lfo[2 * k + 1] : 0.0f;
            const float readL = read (cL, lineL, k, modL);
            const dsp::FloatPair y = dsp::FloatPair::of (readL, read (cR, lineR, k, modR));
            played[k] = loGlide ? play.template operator()<true> (f, loS, loC, lo, y)
                                : play.template operator()<false> (f, loS, loC, lo, y);
        };
        // The record path of sample k up to the input filter, and the output.
        const auto recordAt = [&] (int k) HVN_ALWAYS_INLINE {
            if constexpr (Glide)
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
            const float inL = left[i + k];
            const float inR = right[i + k];
            const float mixL = (inL + inR) * 0.5f * p + inL * q;
            const float mixR = inR * q;

            const float yL = played[k].left();
            const float yR = played[k].right();

            float xL = fb * (yL * q + yR * p) + mixL;
            float xR = fb * (yR * q + yL * p) + mixR;
            if (noise > 0.0f)
            {
                // also between ticks: heard at the next one
                xL += cL.rng.triangular() * noise;
                xR += cR.rng.triangular() * noise;
            }
            dsp::FloatPair x = dsp::FloatPair::of (xL, xR);
            if (inOn)
                x = f.input.process (x);
            filtered[k] = x;

            const auto out = dsp::MidSideWidth::apply (dsp::SoftKnee (yL, 1.0f, 1.0f), dsp::SoftKnee (yR, 1.0f, 1.0f), w);
            left[i + k] = out.left;
            right[i + k] = out.right;
        };

        for (int k = 0; k < length; ++k)
        {
            if constexpr (Glide)
                if (outRamp)
                    outputGlide.stepSections (f.output);
            playAt (k);
        }
        for (int k = 0; k < length; ++k)
        {
            if constexpr (Glide)
                if (inRamp)
                    inputGlide.stepSections (f.input);
            recordAt (k);
        }

        // The converter: hold clock, quantiser (with its library calls kept out of the filter
        // loops) and the lines.
        for (int k = 0; k < length; ++k)
        {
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
            record (cL, lineL, filtered[k].left(), tick, frac);
            record (cR, lineR, filtered[k].right(), tick, frac);
        }
        chL = cL;
        chR = cR;
        filters = f;
        clockPhase = phase;
        feedback = fbS;
        if constexpr (Glide)
        {
            pingPong = ppS;
            width = wS;
            loCut = loS;
            modDepth = depthS;
        }
    };

    // The filter and rate update runs between runs of samples, on the engine itself; each run
    // works on copies of the channels and the hold clock that can live in registers.
    for (int i = 0; i < n;)
    {
        if (update.due())
            filterUpdate (false);
        const int longestRun = std::clamp (std::min (shortest (chL.reader), shortest (chR.reader)) - 2, 1, updateInterval);
        const int end = std::min ({ n, i + 1 + update.samplesUntilDue(), i + longestRun });
        for (int k = i + 1; k < end; ++k)
            update.due(); // not due before the run ends

        inOn = inputFilterOn;
        outOn = outputFilterOn;
        reduced = reducedRate;
        interpolate = reducedRate && ! raw;
        rate = smoothedRate;
        rateStep = smoothedRate / sr;

        if (! feedback.settled() || ! pingPong.settled() || ! width.settled() || ! loCut.settled()
            || ! modDepth.settled() || inputGlide.ramping || outputGlide.ramping)
            runOf.template operator()<true> (i, end);
        else
            runOf.template operator()<false> (i, end);
        i = end;
    }
}

} // namespace hvn
