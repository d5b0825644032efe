#include "Mechanical.h"

#include "engines/dsp/Clamp.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/FastTanh.h"
#include "engines/dsp/FastTrig.h"
#include "engines/dsp/Float4.h"
#include "engines/dsp/Inline.h"
#include "engines/dsp/ScopedFlushDenormals.h"
#include "engines/dsp/SoftKnee.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace hvn
{

using dsp::clampSetting;

namespace
{
constexpr float twoPi = 6.2831855f;

constexpr int kHeadMasks[MechanicalEngine::numHeadCombinations] = { 1, 2, 4, 8, 3, 6, 12, 5, 10, 11, 13, 14, 15 };

// Wiper gains by wiper count 1 ... 4.
constexpr float kWiperGains[4][4] = { { 1.0f, 0.0f, 0.0f, 0.0f },
                                      { 1.0f, 0.75f, 0.0f, 0.0f },
                                      { 1.0f, 0.75f, 0.6f, 0.0f },
                                      { 1.0f, 0.75f, 0.6f, 0.5f } };

constexpr MechanicalEngine::TypeConstants kTypes[2] = {
    // Oil Can
    { 30.0f, 400.0f, { 1.0f, 0.78f, 0.59f, 0.43f }, 0.85f, 1.1764706f, 0.03f, 0.35f, 0.001f, 1.3f, 0.03f, true,
      0.6, 0.6, 1.4f, 900.0f, 6.0f, false },
    // Magnetic Drum
    { 40.0f, 600.0f, { 0.25f, 0.5f, 0.75f, 1.0f }, 0.8f, 1.25f, 0.006f, 0.45f, 0.00012f, 0.6f, 0.012f, false,
      1.1, 0.9, 2.5f, 2500.0f, 3.2f, true },
};

// Diffuser lengths (ms), left and right.
constexpr float kDiffuserMs[2][3] = { { 1.7f, 4.3f, 9.1f }, { 2.3f, 5.3f, 8.3f } };

/** One smoothing step; a value at rest on its target stays there without the arithmetic. */
float follow (dsp::ParamSmoother& p, float coef) noexcept
{
    return p.value == p.target ? p.value : p.step (coef);
}

/** One smoothing step that also lands on 0 below `zeroBelow` when heading for 0. */
float stepToZero (dsp::ParamSmoother& p, float coef, float zeroBelow) noexcept
{
    follow (p, coef);
    if (p.target == 0.0f && std::abs (p.value) < zeroBelow)
        p.value = 0.0f;
    return p.value;
}

/** Largest gain of a second-order high- or low-pass of quality q (1 without a resonance). */
double resonancePeak (double q) noexcept
{
    return q > 0.7071067811865476 ? q / std::sqrt (1.0 - 1.0 / (4.0 * q * q)) : 1.0;
}
} // namespace

int MechanicalEngine::headMask (int combination) noexcept
{
    return kHeadMasks[std::clamp (combination, 0, numHeadCombinations - 1)];
}

const MechanicalEngine::TypeConstants& MechanicalEngine::constantsOf (int t) noexcept
{
    return kTypes[std::clamp (t, 0, 1)];
}

void MechanicalEngine::Channel::clearFilters() noexcept
{
    highpass.reset();
    lowpass.reset();
    onePole.reset();
}

void MechanicalEngine::prepare (double sampleRate, const Settings& s)
{
    sr = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? static_cast<float> (sampleRate) : 44100.0f;

    const int mainLength = static_cast<int> (std::floor (0.64f * sr)) + 40;
    const int diffuserLength = static_cast<int> (std::floor (0.012f * sr)) + 24;
    maxRead = 0.63f * sr;

    Channel* channels[2] = { &chL, &chR };
    for (int c = 0; c < 2; ++c)
    {
        Channel& ch = *channels[c];
        ch.line.allocate (mainLength);
        for (std::size_t d = 0; d < 3; ++d)
        {
            ch.diffusers[d].line.allocate (diffuserLength);
            ch.diffuserLength[d] = std::max (2, static_cast<int> (std::lround (kDiffuserMs[c][d] * 0.001f * sr)));
        }
    }

    paramCoef = dsp::SmoothingCoefficient (0.02f, sr);
    smearMixCoef = dsp::SmoothingCoefficient (0.03f, sr);
    delayCoef = dsp::SmoothingCoefficient (0.03f, sr);
    delaySlew = 1.0 / (0.12 * static_cast<double> (sr));
    filterCoef16 = 1.0f - std::exp (-16.0f / (0.025f * sr));
    fadeStep = 1.0f / (0.015f * sr);
    gritAttack = dsp::SmoothingCoefficient (0.001f, sr);
    gritRelease = dsp::SmoothingCoefficient (0.06f, sr);

    applied = s;
    reset();
}

void MechanicalEngine::seedWander() noexcept
{
    // One generator per channel and read position (left 1 ... 4, then right 1 ... 4), each started
    // from the next output of one sequence.
    dsp::Lcg seeds;
    seeds.seed (0x9e3779b9u);
    for (Channel* ch : { &chL, &chR })
        for (auto& w : ch->wander)
        {
            const std::uint32_t v = seeds.next();
            w.start (v == 0 ? 1u : v);
        }
}

void MechanicalEngine::loadTypeConstants() noexcept
{
    k = constantsOf (type);
    for (std::size_t i = 0; i < 4; ++i)
    {
        const double phi = 6.283185307179586 * k.phaseSpread * k.rho[i];
        cosPhi[i] = static_cast<float> (std::cos (phi));
        sinPhi[i] = static_cast<float> (std::sin (phi));
        cos2Phi[i] = static_cast<float> (std::cos (2.0 * phi));
        sin2Phi[i] = static_cast<float> (std::sin (2.0 * phi));
    }
    wanderDepthSamples = sr * k.wanderSeconds;
}

void MechanicalEngine::configure (const Settings& s) noexcept
{
    applied = s;
    requestedType = std::clamp (s.mode, 0, 1);

    // Targets use the constants of the type that sounds now; a type change re-runs this at the
    // bottom of its fade.
    feedback.setTarget (clampSetting (s.feedback, 0.0f, 1.1f));
    swirl.setTarget (clampSetting (s.swirl, 0.0f, 1.0f));
    wander.setTarget (clampSetting (s.wander, 0.0f, 1.0f));
    grit.setTarget (clampSetting (s.grit, 0.0f, 1.0f));
    smearOn = s.smear > 0.0f;
    smearCoef.setTarget (0.7f * clampSetting (s.smear, 0.0f, 1.0f));
    drive.setTarget (2.5f * clampSetting (s.drive, 0.0f, 1.0f));
    tone.setTarget (k.toneBaseHz * std::pow (k.toneRatio, clampSetting (s.tone, 0.0f, 1.0f)));
    loCut.setTarget (clampSetting (s.loCutHz, 30.0f, 600.0f));
    widthGlide.setTarget (clampSetting (s.width, 0.0f, 2.0f));

    const float timeMs = clampSetting (s.timeMs, k.minMs, k.maxMs);
    delayTarget = static_cast<double> (timeMs * 0.001f * sr);

    if (type == magneticDrum)
    {
        const int mask = headMask (s.heads);
        for (std::size_t i = 0; i < 4; ++i)
            gains[i].setTarget ((mask >> i) & 1 ? 1.0f : 0.0f);
    }
    else
    {
        const int wipers = std::clamp (s.wipers, 1, 4);
        for (std::size_t i = 0; i < 4; ++i)
            gains[i].setTarget (kWiperGains[wipers - 1][i]);
    }
    gainsSettled = false;
}

void MechanicalEngine::recomputeFilters() noexcept
{
    const auto hp = dsp::BiquadCoefficients<float>::highpass (loCut.value, sr, k.highpassQ);
    const auto lp = dsp::BiquadCoefficients<float>::lowpass (tone.value, sr, k.lowpassQ);
    for (Channel* ch : { &chL, &chR })
    {
        ch->highpass.setCoefficients (hp);
        ch->lowpass.setCoefficients (lp);
    }
    onePoleCoef = std::exp (-twoPi * std::min (0.45f * sr, tone.value * k.onePoleFactor) / sr);
    lastTone = tone.value;
    lastLoCut = loCut.value;
}

void MechanicalEngine::reset() noexcept
{
    for (Channel* ch : { &chL, &chR })
    {
        ch->line.clear();
        for (auto& d : ch->diffusers)
            d.clear();
        ch->clearFilters();
        ch->gritEnvelope = 0.0f;
    }

    type = std::clamp (applied.mode, 0, 1);
    loadTypeConstants();
    configure (applied);

    for (auto& g : gains)
        g.snap();
    for (auto* p : { &feedback, &swirl, &wander, &smearCoef, &drive, &grit, &tone, &loCut, &widthGlide })
        p->snap();
    smearMixValue = smearOn ? 1.0f : 0.0f;
    smearEntering = false;
    delaySlewed = delaySmoothed = delayTarget;
    phase = 0.0f;
    rotationPeriod = 0.0f;
    fade = 1.0f;
    asymmetry = k.asymmetricDrive ? 1.0f : 0.0f;
    recomputeFilters();
    gritRng.seed (22222u);
    // The wander generators restart their sequences too, so that a reset engine replays exactly.
    seedWander();
    filterTick.reset();
    gainsSettled = false;
}

void MechanicalEngine::switchType() noexcept
{
    type = requestedType;
    loadTypeConstants();
    configure (applied);
    for (auto& g : gains)
        g.snap();
    tone.snap();
    loCut.snap();
    recomputeFilters();
    chL.clearFilters();
    chR.clearFilters();
}

double MechanicalEngine::tailSeconds (const Settings& s) noexcept
{
    // Longest path: the base delay (the farthest read position is at 1.0 of it), plus the swirl
    // excursion (depth1 x |cos (theta - phi) - cos theta| <= 2, with its harmonic) and the wander
    // depth. Loop gain: the read sum is normalised by the sum of the gains, the allpass smear has
    // unit magnitude (and its blend with the dry path cannot exceed it), drive and the clipper only
    // lower small signals; the filters can lift it by their resonance peaks (the drum's high-pass
    // Q 1.1 and low-pass Q 0.9). Grit adds noise and crackles in proportion to the record envelope,
    // at most (noise factor + 0.3 for a crackle) x grit of it. What rings on after the last repeat:
    // the three diffusers at gain 0.7 (20 passes of the longest chain, 15.9 ms, to fall 60 dB).
    const auto& c = constantsOf (s.mode);
    const double t = clampSetting (s.timeMs, c.minMs, c.maxMs);
    const double swirlMs = t * c.periodFactor * c.swirlFactor / 6.283185307179586 * 2.0 * (1.0 + c.harmonicFactor);
    const double longest = t + swirlMs + c.wanderSeconds * 1000.0;

    const double gritGain = 1.0 + clampSetting (s.grit, 0.0f, 1.0f) * (c.gritNoise + (c.crackles ? 0.3 : 0.0));
    const double peakGain = clampSetting (s.feedback, 0.0f, 1.1f) * resonancePeak (c.highpassQ) * resonancePeak (c.lowpassQ) * gritGain;
    return loopTailSeconds (longest, peakGain, 20.0 * 15.9);
}

// Lambdas called more than once per sample must still be inlined: an out-of-line call would put
// the loop's state in memory.

namespace
{
using dsp::Float4;
using dsp::Int4;

// The grit generator's k-th successor of a state s in one step: s_k = a_k s + c_k (mod 2^32), so
// that the draws of one sample do not wait on each other.
struct LcgJump
{
    std::uint32_t a, c;
};

constexpr std::array<LcgJump, 7> lcgJumps()
{
    std::array<LcgJump, 7> j {};
    j[0] = { 1u, 0u };
    for (std::size_t k = 1; k < j.size(); ++k)
        j[k] = { j[k - 1].a * 1664525u, j[k - 1].c * 1664525u + 1013904223u };
    return j;
}
constexpr auto kJump = lcgJumps();

inline std::uint32_t lcgAhead (std::uint32_t s, std::size_t k) noexcept
{
    return kJump[k].a * s + kJump[k].c;
}

/** Lcg::unipolar of a state already advanced. */
inline float unipolarOf (std::uint32_t state) noexcept
{
    return static_cast<float> (state >> 8) * 5.9604645e-8f;
}

/** DelayLine::readCubic's kernel, lane by lane: the samples at delays whole + 2, + 1, whole and
    whole - 1, and the fraction. */
inline Float4 catmullRom (Float4 y2, Float4 y1, Float4 y0, Float4 ym1, Float4 f) noexcept
{
    const Float4 c1 = Float4::all (0.5f) * (y1 - ym1);
    const Float4 c2 = ym1 - Float4::all (2.5f) * y0 + Float4::all (2.0f) * y1 - Float4::all (0.5f) * y2;
    const Float4 c3 = Float4::all (1.5f) * (y0 - y1) + Float4::all (0.5f) * (y2 - ym1);
    return ((c3 * f + c2) * f + c1) * f + y0;
}

/** Lcg::unipolar of two states already advanced, as a stereo pair. */
inline Float4 unipolarPair (std::uint32_t left, std::uint32_t right) noexcept
{
    return Int4::pair (left, right).shiftedRight<8>().toFloat() * Float4::all (5.9604645e-8f);
}

/** Lcg::bipolar of two states already advanced, as a stereo pair. */
inline Float4 bipolarPair (std::uint32_t left, std::uint32_t right) noexcept
{
    return Float4::all (2.0f) * unipolarPair (left, right) - Float4::pair (1.0f, 1.0f);
}

/** tanh (scale x) / scale on every lane by the rational form of dsp::TanhRatio, the division by
    the scale folded into its one division. */
inline Float4 drivenLanes (Float4 x, Float4 scale) noexcept
{
    const Float4 c = min (max (scale * x, Float4::all (-7.5f)), Float4::all (7.5f));
    Float4 num, den;
    dsp::TanhRatio::evaluate<Float4, float> (c, num, den);
    return num / (den * scale);
}

/** sin^2 (pi/2 x) for x in [0, 1]: a raised-cosine step, 0 at 0 (and below), 1 at 1. */
inline float fadeShape (float x) noexcept
{
    const float s = dsp::sinHalfPi (1.5707964f * std::max (x, 0.0f));
    return std::min (s * s, 1.0f);
}

/** dsp::SoftKnee on every lane: one compare while all are within the threshold. */
inline Float4 softKneeLanes (Float4 x, float threshold, float range) noexcept
{
    if ((abs (x) > Float4::all (threshold)).signBits() == 0) [[likely]]
        return x;
    float v[4];
    x.store (v);
    return Float4::of (dsp::SoftKnee (v[0], threshold, range), dsp::SoftKnee (v[1], threshold, range), dsp::SoftKnee (v[2], threshold, range),
                       dsp::SoftKnee (v[3], threshold, range));
}

/** dsp::DenormalFlush::value on every lane. */
inline Float4 flushed (Float4 x) noexcept
{
    return select (abs (x) < Float4::all (dsp::DenormalFlush::threshold), Float4::zero(), x);
}

/** What the grit stage holds fixed. */
struct GritConstants
{
    float attack, release, noise, rate;
    bool crackles;
};

/** d. Grit, for a grit amount above 0: noise and (on the can) crackles added to the record,
    scaled by its envelope. The draws of the left channel come before those of the right, a
    crackle taking one more. */
HVN_FORCE_INLINE Float4 withGrit (Float4 rec, Float4& envelope, std::uint32_t& gritState, float gritAmount, const GritConstants& k) noexcept
{
    const Float4 a = abs (rec);
    envelope = envelope + (a - envelope) * select (a > envelope, Float4::all (k.attack), Float4::all (k.release));
    const Float4 amt = Float4::all (gritAmount) * min (envelope, Float4::all (2.0f));
    const Float4 amtNoise = amt * Float4::all (k.noise);
    if (k.crackles)
    {
        const Float4 chance = amt * Float4::all (40.0f) / Float4::all (k.rate);
        const std::uint32_t s1 = lcgAhead (gritState, 1), s2 = lcgAhead (gritState, 2);
        const std::uint32_t s3 = lcgAhead (gritState, 3), s4 = lcgAhead (gritState, 4);
        // Bit 0: a left crackle (second draw); bit 1: a right one after no left one
        // (fourth draw). Both are rare, so one test covers them.
        const int crackle = (unipolarPair (s2, s4) < chance).signBits() & 3;
        if ((crackle & 1) == 0) [[likely]]
        {
            rec = rec + amtNoise * bipolarPair (s1, s3);
            gritState = s4;
            if (crackle != 0) [[unlikely]]
            {
                // -0 leaves the left lane untouched, even one holding -0.
                gritState = lcgAhead (s4, 1);
                rec = rec + Float4::pair (-0.0f, (unipolarOf (gritState) >= 0.5f ? 0.3f : -0.3f) * amt.lane1());
            }
        }
        else
        {
            // The left crackle's sign takes the third draw; the right channel's follow.
            const bool crackleR = unipolarOf (lcgAhead (gritState, 5)) < chance.lane1();
            rec = rec + amtNoise * bipolarPair (s1, s4);
            const float addL = (unipolarOf (s3) >= 0.5f ? 0.3f : -0.3f) * amt.lane0();
            const float addR = crackleR ? (unipolarOf (lcgAhead (gritState, 6)) >= 0.5f ? 0.3f : -0.3f) * amt.lane1() : -0.0f;
            rec = rec + Float4::pair (addL, addR);
            gritState = lcgAhead (gritState, crackleR ? 6 : 5);
        }
    }
    else
    {
        const std::uint32_t noiseL = lcgAhead (gritState, 1), noiseR = lcgAhead (gritState, 2);
        rec = rec + amtNoise * bipolarPair (noiseL, noiseR);
        gritState = noiseR;
    }
    return rec;
}

/** c, d for a chunk with the feedback and grit fixed: the record of each sample. Out of line, so
    that the envelope and the generator stay in registers through the loop. */
#if defined(__GNUC__) || defined(__clang__)
__attribute__ ((noinline))
#elif defined(_MSC_VER)
__declspec (noinline)
#endif
void recordSteady (const Float4* y, const float* inL, const float* inR, int count, float fb, float gritAmount, const GritConstants& k,
                   Float4& envelope, std::uint32_t& gritState, float* recL, float* recR) noexcept
{
    Float4 env = envelope;
    std::uint32_t state = gritState;
    const GritConstants c = k;
    for (int j = 0; j < count; ++j)
    {
        Float4 rec = y[j] * Float4::all (fb) + Float4::pair (inL[j], inR[j]);
        if (gritAmount > 0.0f)
            rec = withGrit (rec, env, state, gritAmount, c);
        recL[j] = rec.lane0();
        recR[j] = rec.lane1();
    }
    envelope = env;
    gritState = state;
}

/** Second-order section (as dsp::BiquadSection<float>) on both lanes of a pair. */
struct PairBiquad
{
    Float4 b0, b1, b2, a1, a2, s1, s2;

    void load (const dsp::BiquadSection<float>& l, const dsp::BiquadSection<float>& r) noexcept
    {
        setCoefficients (l.c);
        s1 = Float4::pair (l.s1, r.s1);
        s2 = Float4::pair (l.s2, r.s2);
    }
    void setCoefficients (const dsp::BiquadCoefficients<float>& c) noexcept
    {
        b0 = Float4::all (c.b0);
        b1 = Float4::all (c.b1);
        b2 = Float4::all (c.b2);
        a1 = Float4::all (c.a1);
        a2 = Float4::all (c.a2);
    }
    void storeStates (dsp::BiquadSection<float>& l, dsp::BiquadSection<float>& r) const noexcept
    {
        l.s1 = s1.lane0();
        r.s1 = s1.lane1();
        l.s2 = s2.lane0();
        r.s2 = s2.lane1();
    }
    HVN_ALWAYS_INLINE Float4 process (Float4 x) noexcept
    {
        const Float4 y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

/** The loop's filters on both channels: high-pass, low-pass, one-pole low-pass. */
struct LoopFilters
{
    PairBiquad hp, lp;
    Float4 onePoleState, onePoleK;
};

/** b. Normalise, fade, filter, fade again (a gain of 1 changes nothing: outside a type switch the
    products are left out); the result y and the output y x outNorm. */
HVN_FORCE_INLINE void filterSample (Float4 acc, float fbN, float outN, bool fading, float fade, LoopFilters& f, Float4& yOut, float& outL,
                                    float& outR) noexcept
{
    const Float4 fadeV = Float4::all (fade);
    Float4 y = acc * Float4::all (fbN);
    if (fading)
        y = y * fadeV;
    y = f.hp.process (y);
    y = f.lp.process (y);
    f.onePoleState = y + (f.onePoleState - y) * f.onePoleK;
    y = fading ? f.onePoleState * fadeV : f.onePoleState;
    yOut = y;
    const Float4 out = y * Float4::all (outN);
    outL = out.lane0();
    outR = out.lane1();
}

/** b for a chunk with the norms fixed. Out of line, so that the filter states stay in registers
    through the loop. */
#if defined(__GNUC__) || defined(__clang__)
__attribute__ ((noinline))
#elif defined(_MSC_VER)
__declspec (noinline)
#endif
void filterSteady (const Float4* acc, int count, float fbN, float outN, bool fading, const float* fade, LoopFilters& filters, Float4* y,
                   float* outL, float* outR) noexcept
{
    LoopFilters f = filters;
    for (int j = 0; j < count; ++j)
        filterSample (acc[j], fbN, outN, fading, fading ? fade[j] : 1.0f, f, y[j], outL[j], outR[j]);
    filters = f;
}


/** The four wander generators of a channel, lane by lane (position 1 ... 4). */
struct WanderLanes
{
    Float4 phase, increment, from, to, span; // span = to - from

    void load (const std::array<dsp::SmoothRandom, 4>& g) noexcept
    {
        phase = Float4::of (g[0].phase, g[1].phase, g[2].phase, g[3].phase);
        increment = Float4::of (g[0].increment, g[1].increment, g[2].increment, g[3].increment);
        from = Float4::of (g[0].from, g[1].from, g[2].from, g[3].from);
        to = Float4::of (g[0].to, g[1].to, g[2].to, g[3].to);
        span = to - from;
    }
    void store (std::array<dsp::SmoothRandom, 4>& g) const noexcept
    {
        float p[4], inc[4], f[4], t[4];
        phase.store (p);
        increment.store (inc);
        from.store (f);
        to.store (t);
        for (std::size_t i = 0; i < 4; ++i)
        {
            g[i].phase = p[i];
            g[i].increment = inc[i];
            g[i].from = f[i];
            g[i].to = t[i];
        }
    }

    /** SmoothRandom::advance on every lane; a lane starting a new segment (about once a second)
        takes the generator's own code, which draws from its sequence. */
    HVN_ALWAYS_INLINE void advance (std::array<dsp::SmoothRandom, 4>& g, float rateHz, float sr) noexcept
    {
        const Float4 next = phase + increment;
        if ((next >= Float4::all (1.0f)).signBits() == 0) [[likely]]
        {
            phase = next;
            return;
        }
        store (g);
        for (auto& w : g)
            w.advance (rateHz, sr);
        load (g);
    }

    /** SmoothRandom::value on every lane. */
    HVN_ALWAYS_INLINE Float4 value() const noexcept
    {
        const Float4 s = dsp::sinHalfPiSeries (Float4::all (1.5707964f) * phase);
        return from + span * min (s * s, Float4::all (1.0f));
    }
};
} // namespace

bool MechanicalEngine::steady() const noexcept
{
    // Smoothers on their targets stay there, and a base delay whose next slew and smoothing
    // steps change nothing stays where it is: a block that starts so can skip those steps and
    // keep the rotation step and modulation depths fixed, with the same result.
    for (const auto* p : { &feedback, &swirl, &wander, &smearCoef, &drive, &grit })
        if (p->value != p->target)
            return false;
    const bool mixAtRest = smearOn ? smearMixValue == 1.0f : smearMixValue == 0.0f;
    const bool filtersAtRest = tone.value == tone.target && loCut.value == loCut.target
                               && ! (std::abs (tone.value - lastTone) > 1.0e-4f * lastTone || std::abs (loCut.value - lastLoCut) > 1.0e-4f * lastLoCut);
    const bool asymmetryAtRest = asymmetry == (k.asymmetricDrive ? 1.0f : 0.0f);
    return gainsSettled && mixAtRest && filtersAtRest && asymmetryAtRest && delaySlewed == delayTarget && delaySmoothed + (delaySlewed - delaySmoothed) * delayCoef == delaySmoothed
           && static_cast<float> (delaySmoothed) * k.periodFactor == rotationPeriod;
}

template <bool Steady>
int MechanicalEngine::run (float* left, float* right, int n, bool switched) noexcept
{
    // Everything the loops touch is copied into locals first and written back at the end, so it
    // can stay in registers: the stores through left/right (and into the lines) could otherwise
    // alias any member and force it to be reloaded. Both channels run as the lanes of one
    // register from the read sum on; the four read positions of a channel run as the lanes of
    // another.
    //
    // The block runs in chunks of a few dozen samples, each in passes: the control steps of every
    // sample (fade, glides, smoothers), then the read positions (rotation and wander), then the
    // reads from the lines, then the audio chain. The passes before the audio chain depend on no
    // earlier sample's audio, so they run without waiting on it, and the chain itself is short
    // enough for consecutive samples to overlap. The order of the operations on every value is
    // the order of one sample at a time, so the output does not depend on the chunking.
    const float rate = sr;
    const int wantedType = requestedType;
    const int currentType = type;
    const float fadeIncrement = fadeStep;
    const bool crackles = k.crackles;
    const float asymmetryTarget = k.asymmetricDrive ? 1.0f : 0.0f;
    float asym = asymmetry;
    const float gritNoise = k.gritNoise, wanderRate = k.wanderRateHz, periodFactor = k.periodFactor;
    const float swirlFactor = k.swirlFactor, harmonicFactor = k.harmonicFactor;
    const float pCoef = paramCoef, mixCoef = smearMixCoef, fCoef16 = filterCoef16, attack = gritAttack, release = gritRelease;
    const double dCoef = delayCoef, dSlew = delaySlew;
    const float wanderDepthFull = wanderDepthSamples;
    const Float4 rho = Float4::load (k.rho.data());
    const Float4 cp = Float4::load (cosPhi.data()), sp = Float4::load (sinPhi.data());
    const Float4 c2p = Float4::load (cos2Phi.data()), s2p = Float4::load (sin2Phi.data());
    const Float4 nearest = Float4::all (2.0f), farthest = Float4::all (maxRead);

    float fadeValue = fade;
    dsp::SubRateCounter<16> tick = filterTick;
    dsp::ParamSmoother toneS = tone, loCutS = loCut;
    float lastToneHz = lastTone, lastLoCutHz = lastLoCut;
    double dTarget = delayTarget, dSlewed = delaySlewed, dSmoothed = delaySmoothed;
    float rotPhase = phase, rotPeriod = rotationPeriod, rotStep = rotationStep;
    dsp::ParamSmoother fbS = feedback, swirlS = swirl, wanderS = wander, smearS = smearCoef, driveS = drive, gritS = grit;
    dsp::ParamSmoother widthS = widthGlide;
    std::array<dsp::ParamSmoother, 4> g = gains;
    bool settled = gainsSettled;
    float fbN = fbNorm, outN = outNorm;
    const bool smearing = smearOn;
    float mix = smearMixValue;
    std::uint32_t gritState = gritRng.state;

    LoopFilters filters;
    filters.hp.load (chL.highpass, chR.highpass);
    filters.lp.load (chL.lowpass, chR.lowpass);
    filters.onePoleState = Float4::pair (chL.onePole.y1, chR.onePole.y1);
    filters.onePoleK = Float4::all (onePoleCoef);
    Float4 envelope = Float4::pair (chL.gritEnvelope, chR.gritEnvelope);

    WanderLanes wanderL, wanderR;
    wanderL.load (chL.wander);
    wanderR.load (chR.wander);

    Float4 gainV = Float4::of (g[0].value, g[1].value, g[2].value, g[3].value);
    Float4 playing = gainV != Float4::zero();
    Float4 lastL = Float4::load (lastRead[0].data()), lastR = Float4::load (lastRead[1].data());
    Float4 finalL = lastL, finalR = lastR; // the last read delays, for a steady block

    // What a steady block holds fixed (step 7 below, formed the same way).
    const float steadyDelay = static_cast<float> (dSmoothed);
    const float steadyDepth1 = swirlS.value * swirlFactor * (steadyDelay * periodFactor) / twoPi;
    const float steadyDepth2 = steadyDepth1 * harmonicFactor;
    const float steadyWanderDepth = wanderS.value * wanderDepthFull;
    const float steadyNegativeDrive = asym >= 1.0f ? 1.6f : 1.0f;

    // The two main lines are written and cleared together, as are the six diffusers: one write
    // position and fill count serves each group.
    float* const mainL = chL.line.samples.data();
    float* const mainR = chR.line.samples.data();
    const int mainMask = chL.line.mask;
    int mainWrite = chL.line.writeIndex;
    int mainFilled = chL.line.filled;
    float* const diffL[3] = { chL.diffusers[0].line.samples.data(), chL.diffusers[1].line.samples.data(), chL.diffusers[2].line.samples.data() };
    float* const diffR[3] = { chR.diffusers[0].line.samples.data(), chR.diffusers[1].line.samples.data(), chR.diffusers[2].line.samples.data() };
    const int lengthL[3] = { chL.diffuserLength[0], chL.diffuserLength[1], chL.diffuserLength[2] };
    const int lengthR[3] = { chR.diffuserLength[0], chR.diffuserLength[1], chR.diffuserLength[2] };
    const int diffMask = chL.diffusers[0].line.mask;
    int diffWrite = chL.diffusers[0].line.writeIndex;
    int diffFilled = chL.diffusers[0].line.filled;
    bool entering = smearEntering;
    const int enteringLength = std::min (lengthL[0], lengthR[0]);
    const float enteringStep = 1.0f / static_cast<float> (enteringLength);

    // 6. Smear mix (the diffusers start from silence).
    const auto stepMix = [&]() HVN_ALWAYS_INLINE {
        if (smearing)
        {
            if (mix == 0.0f)
            {
                diffFilled = 0;
                entering = true;
            }
            // In float the step towards 1 rounds to nothing about 4e-5 short of it at 48 kHz (more
            // at higher rates); a mix that has stopped moving has arrived.
            const float next = mix + (1.0f - mix) * mixCoef;
            mix = (next > 0.99999f || next == mix) ? 1.0f : next;
        }
        else if (mix > 0.0f)
        {
            mix -= mix * mixCoef;
            if (mix < 1.0e-5f)
                mix = 0.0f;
        }
    };

    const auto writeBack = [&] (int done) HVN_ALWAYS_INLINE {
        fade = fadeValue;
        asymmetry = asym;
        if constexpr (Steady)
            tick.count = (tick.count + done) % dsp::SubRateCounter<16>::period;
        filterTick = tick;
        tone = toneS;
        loCut = loCutS;
        lastTone = lastToneHz;
        lastLoCut = lastLoCutHz;
        delaySlewed = dSlewed;
        delaySmoothed = dSmoothed;
        phase = rotPhase;
        rotationPeriod = rotPeriod;
        rotationStep = rotStep;
        feedback = fbS;
        swirl = swirlS;
        wander = wanderS;
        smearCoef = smearS;
        drive = driveS;
        grit = gritS;
        widthGlide = widthS;
        gains = g;
        gainsSettled = settled;
        fbNorm = fbN;
        outNorm = outN;
        smearMixValue = mix;
        gritRng.state = gritState;
        filters.hp.storeStates (chL.highpass, chR.highpass);
        filters.lp.storeStates (chL.lowpass, chR.lowpass);
        chL.onePole.y1 = filters.onePoleState.lane0();
        chR.onePole.y1 = filters.onePoleState.lane1();
        chL.gritEnvelope = envelope.lane0();
        chR.gritEnvelope = envelope.lane1();
        wanderL.store (chL.wander);
        wanderR.store (chR.wander);
        if constexpr (Steady)
        {
            lastL = select (playing, finalL, lastL);
            lastR = select (playing, finalR, lastR);
        }
        lastL.store (lastRead[0].data());
        lastR.store (lastRead[1].data());
        for (Channel* ch : { &chL, &chR })
        {
            ch->line.writeIndex = mainWrite;
            ch->line.filled = mainFilled;
            for (auto& d : ch->diffusers)
            {
                d.line.writeIndex = diffWrite;
                d.line.filled = diffFilled;
            }
        }
        smearEntering = entering;
    };

    // Catmull-Rom reads of one channel's line at four delays, lane by lane the arithmetic of
    // DelayLine::readCubic, with the line's write position and fill count as they stand at the
    // sample read. While the four kernels lie within what was pushed since the last clear and
    // none wraps around the end of the buffer, each is one four-sample load.
    // A caller that has checked a whole chunk at once passes check = false.
    const auto readFour = [&] (const float* samples, dsp::DelayLine& line, Float4 d, int write, int filled, bool check) HVN_ALWAYS_INLINE {
        const Int4 whole = Int4::truncate (d);
        const Float4 f = d - whole.toFloat();
        const Int4 first = (Int4::all (write - 2) - whole) & Int4::all (mainMask); // the oldest of the four samples
        if (check && (((whole + Int4::all (2)) > Int4::all (filled)) | (first > Int4::all (mainMask - 3))).any()) [[unlikely]]
        {
            line.writeIndex = write;
            line.filled = filled;
            float at[4];
            d.store (at);
            return Float4::of (line.readCubic (at[0]), line.readCubic (at[1]), line.readCubic (at[2]), line.readCubic (at[3]));
        }
        Float4 y2 = Float4::load (samples + first.lane<0>());
        Float4 y1 = Float4::load (samples + first.lane<1>());
        Float4 y0 = Float4::load (samples + first.lane<2>());
        Float4 ym1 = Float4::load (samples + first.lane<3>());
        transpose (y2, y1, y0, ym1);
        return catmullRom (y2, y1, y0, ym1, f);
    };
    // 8a. The two channels' read sums at one sample: every position is read, a muted one adds
    // nothing.
    const auto readSum = [&] (Float4 dL, Float4 dR, Float4 gv, Float4 play, int write, int filled, bool check) HVN_ALWAYS_INLINE {
        const Float4 readL = readFour (mainL, chL.line, dL, write, filled, check);
        const Float4 readR = readFour (mainR, chR.line, dR, write, filled, check);
        return orderedSums (gv * readL & play, gv * readR & play);
    };

    const GritConstants gritConstants { attack, release, gritNoise, rate, crackles };
    const int longestDiffuser = std::max ({ lengthL[0], lengthL[1], lengthL[2], lengthR[0], lengthR[1], lengthR[2] });

    // The per-sample values of one chunk. A steady block holds all but the fade and the rotation
    // fixed, and fills only those.
    constexpr int chunk = 32;
    struct Control
    {
        float d, fb, depth1, depth2, wanderDepth, grit, fbN, outN;
    };
    Control ctl[Steady ? 1 : chunk];
    constexpr int varying = Steady ? 4 : chunk + 4; // the smear and drive values, read four at a time
    alignas (16) float smearKAt[varying] = {}, mixAt[varying] = {}, kdAt[varying] = {}, negativeDriveAt[varying] = {};
    alignas (16) float fadeAt[chunk], phaseAt[chunk], sinAt[chunk], cosAt[chunk], sin2At[chunk], cos2At[chunk];
    Float4 gainAt[Steady ? 1 : chunk], playingAt[Steady ? 1 : chunk];
    Float4 posL[chunk], posR[chunk], accAt[chunk], yAt[chunk], wanderAtL[chunk], wanderAtR[chunk];
    // The record and the output of each channel, sample after sample, for the stages that run
    // four samples at a time.
    alignas (16) float recL[chunk + 4] = {}, recR[chunk + 4] = {}, outL[chunk + 4] = {}, outR[chunk + 4] = {};
    alignas (16) float smearL[chunk + 4] = {}, smearR[chunk + 4] = {};

    int done = 0;
    while (done < n)
    {
        // Pass 1: the control steps of each sample. A chunk ends before a sample whose filter
        // update is due, so that new coefficients always apply from the start of a chunk, and at
        // the bottom of a type-switch fade.
        const int room = std::min (chunk, n - done);
        int len = 0;
        bool bottom = false;
        const bool fading = fadeValue != 1.0f || wantedType != currentType;
        for (; len < room; ++len)
        {
            // 1. Type switch: fade out, change at the bottom (in the caller, which then runs on
            // from this sample with the step taken), fade back in.
            if (fading && (done + len > 0 || ! switched))
            {
                if (wantedType == currentType)
                    fadeValue = std::min (1.0f, fadeValue + fadeIncrement);
                else if (fadeValue - fadeIncrement <= 0.0f)
                {
                    bottom = true;
                    break;
                }
                else
                    fadeValue -= fadeIncrement;
            }
            // The gain follows a raised cosine of the linear ramp, sin^2 (pi/2 x ramp): no corner
            // where the fade leaves or reaches full level or silence.
            if (fading)
                fadeAt[len] = fadeValue >= 1.0f ? 1.0f : fadeShape (fadeValue);

            if constexpr (! Steady)
            {
                // 2. Tone and lo-cut glide at a sixteenth of the rate; filters follow a change
                // above 0.01 %. (At rest in a steady block: only the counter moves, at the end.)
                if (tick.due())
                {
                    toneS.value += (toneS.target - toneS.value) * fCoef16;
                    loCutS.value += (loCutS.target - loCutS.value) * fCoef16;
                    if (std::abs (toneS.value - lastToneHz) > 1.0e-4f * lastToneHz || std::abs (loCutS.value - lastLoCutHz) > 1.0e-4f * lastLoCutHz)
                    {
                        tone = toneS;
                        loCut = loCutS;
                        recomputeFilters();
                        filters.hp.setCoefficients (chL.highpass.c);
                        filters.lp.setCoefficients (chL.lowpass.c);
                        filters.onePoleK = Float4::all (onePoleCoef);
                        lastToneHz = lastTone;
                        lastLoCutHz = lastLoCut;
                    }
                }

                // 3. Base delay: slew-limited to 0.18 samples per sample, then smoothed.
                dSlewed += std::clamp ((dTarget - dSlewed) * dSlew, -0.18, 0.18);
                dSmoothed += (dSlewed - dSmoothed) * dCoef;
                Control& c = ctl[len];
                c.d = static_cast<float> (dSmoothed);

                // 4. Rotation.
                const float period = c.d * periodFactor;
                if (period != rotPeriod)
                {
                    rotPeriod = period;
                    rotStep = twoPi / period;
                }
                rotPhase += rotStep;
                if (rotPhase >= twoPi)
                    rotPhase -= twoPi;

                // 5. Loop parameters and read gains.
                c.fb = follow (fbS, pCoef);
                const float sw = follow (swirlS, pCoef);
                const float wa = follow (wanderS, pCoef);
                if (! settled)
                {
                    bool still = true;
                    float sum = 0.0f, squares = 0.0f;
                    for (auto& gi : g)
                    {
                        const float before = gi.value;
                        const float v = gi.step (pCoef);
                        still = still && v == before;
                        sum += v;
                        squares += v * v;
                    }
                    fbN = 1.0f / std::max (sum, 1.0e-6f);
                    outN = sum / std::sqrt (std::max (squares, 1.0e-12f));
                    settled = still;
                    gainV = Float4::of (g[0].value, g[1].value, g[2].value, g[3].value);
                    playing = gainV != Float4::zero();
                }
                c.fbN = fbN;
                c.outN = outN;
                gainAt[len] = gainV;
                playingAt[len] = playing;

                // 6. Smear mix (the diffusers start from silence), smear coefficient, drive, grit.
                stepMix();
                mixAt[len] = mix;
                smearKAt[len] = stepToZero (smearS, pCoef, 1.0e-5f);
                kdAt[len] = stepToZero (driveS, pCoef, 1.0e-5f);
                // The drum's harder negative half, 1.6 x, arrives with the fade-in after a switch
                // (and leaves likewise), along the fade's raised cosine.
                if (asym != asymmetryTarget)
                    asym = asymmetryTarget > asym ? std::min (1.0f, asym + fadeIncrement) : std::max (0.0f, asym - fadeIncrement);
                negativeDriveAt[len] = asym >= 1.0f ? 1.6f : 1.0f + 0.6f * fadeShape (asym);
                c.grit = stepToZero (gritS, pCoef, 1.0e-6f);

                // 7. Modulation depths (samples).
                c.depth1 = sw * swirlFactor * period / twoPi;
                c.depth2 = c.depth1 * harmonicFactor;
                c.wanderDepth = wa * wanderDepthFull;
            }
            if constexpr (! Steady)
            {
                phaseAt[len] = rotPhase;
                if (tick.samplesUntilDue() == 0)
                {
                    ++len;
                    break;
                }
            }
            else if (! fading)
            {
                len = room;
                break;
            }
        }
        if constexpr (Steady)
        {
            // 4. Rotation at a fixed step: the phases of the chunk one after another, wrapped at
            // 2 pi. The wrap comes about once a rotation, so the chunk first runs without it and
            // goes back to the sample that reached 2 pi only when one did.
            float p = rotPhase;
            for (int j = 0; j < len; ++j)
            {
                p += rotStep;
                phaseAt[j] = p;
            }
            if (p >= twoPi)
            {
                int j = 0;
                while (phaseAt[j] < twoPi)
                    ++j;
                p = phaseAt[j] - twoPi;
                phaseAt[j] = p;
                for (++j; j < len; ++j)
                {
                    p += rotStep;
                    if (p >= twoPi)
                        p -= twoPi;
                    phaseAt[j] = p;
                }
            }
            rotPhase = p;
        }

        // Pass 2: the read positions. The right channel is a quarter turn ahead: cos (theta +
        // pi/2) = -sin theta, sin (theta + pi/2) = cos theta. Each position wobbles by
        // cos (theta - phi_i) - cos theta and its second harmonic, and wanders at random; every
        // generator advances, a muted position adds nothing.
        for (int j = len; j < ((len + 3) & ~3); ++j)
            phaseAt[j] = 0.0f;
        for (int j = 0; j < len; j += 4)
        {
            Float4 s, c;
            dsp::sinCosTwoPi4 (Float4::load (phaseAt + j), s, c);
            s.store (sinAt + j);
            c.store (cosAt + j);
            (c * c - s * s).store (cos2At + j);
            (Float4::all (2.0f) * c * s).store (sin2At + j);
        }
        const Float4 unread = Float4::all (1.0e30f);
        Float4 lowest = unread, highest = Float4::zero(); // the shortest and longest at any
        // The wander of each position first (the generators carry from sample to sample), then
        // the positions themselves.
        for (int j = 0; j < len; ++j)
        {
            wanderL.advance (chL.wander, wanderRate, rate);
            wanderR.advance (chR.wander, wanderRate, rate);
            const float wanderDepth = Steady ? steadyWanderDepth : ctl[j].wanderDepth;
            if (wanderDepth != 0.0f)
            {
                wanderAtL[j] = wanderL.value() * Float4::all (wanderDepth);
                wanderAtR[j] = wanderR.value() * Float4::all (wanderDepth);
            }
        }
        for (int j = 0; j < len; ++j)
        {
            const float d = Steady ? steadyDelay : ctl[j].d;
            const float depth1 = Steady ? steadyDepth1 : ctl[j].depth1;
            const float depth2 = Steady ? steadyDepth2 : ctl[j].depth2;
            const float wanderDepth = Steady ? steadyWanderDepth : ctl[j].wanderDepth;
            const auto positions = [&] (Float4 C, Float4 S, Float4 C2, Float4 S2, const Float4& wandered) HVN_ALWAYS_INLINE {
                Float4 di = rho * Float4::all (d) + Float4::all (depth1) * (S * sp + C * cp - C) + Float4::all (depth2) * (S2 * s2p + C2 * c2p - C2);
                if (wanderDepth != 0.0f)
                    di = di + wandered;
                return min (max (di, nearest), farthest);
            };
            // For the right channel c2 = s^2 - c^2 and s2 = -2cs: the left's negated, exactly.
            const Float4 C = Float4::all (cosAt[j]), S = Float4::all (sinAt[j]);
            const Float4 C2 = Float4::all (cos2At[j]), S2 = Float4::all (sin2At[j]);
            const Float4 dL = positions (C, S, C2, S2, wanderAtL[j]);
            const Float4 dR = positions (-S, C, -C2, -S2, wanderAtR[j]);
            posL[j] = dL;
            posR[j] = dR;
            const Float4 play = Steady ? playing : playingAt[j];
            lowest = min (lowest, min (dL, dR));
            highest = max (highest, max (dL, dR));
            if constexpr (Steady)
            {
                finalL = dL;
                finalR = dR;
            }
            else
            {
                lastL = select (play, dL, lastL);
                lastR = select (play, dR, lastR);
            }
        }

        // Pass 3: the reads, ahead of the audio, when every sample they take was pushed before
        // the chunk (at the shortest delay d, a read in the chunk's last sample reaches back to
        // whole (d) - 1 samples before it). Otherwise (delays shorter than a chunk, at very low
        // rates) the audio pass reads as it goes.
        // (The shortest delay at a playing position: with the gains moving, a position that plays
        // at any sample of the chunk counts.)
        Float4 anyPlaying = Steady ? playing : Float4::zero();
        if constexpr (! Steady)
            for (int j = 0; j < len; ++j)
                anyPlaying = anyPlaying | playingAt[j];
        float closestLanes[4];
        select (anyPlaying, lowest, unread).store (closestLanes);
        const bool readAhead = std::min ({ closestLanes[0], closestLanes[1], closestLanes[2], closestLanes[3] }) >= static_cast<float> (len + 1);
        // Every kernel of the chunk lies within what was pushed since the last clear when the
        // farthest delay does, and none wraps around the end of the buffer when, position by
        // position, the span of their first samples (from the farthest delay at the chunk's start
        // to the nearest at its end) does not reach the buffer's last three slots.
        float highestLanes[4];
        highest.store (highestLanes);
        const float high = std::max ({ highestLanes[0], highestLanes[1], highestLanes[2], highestLanes[3] });
        const Int4 firstFrom = Int4::all (mainWrite - 2) - Int4::truncate (highest);
        const Int4 firstTo = Int4::all (mainWrite + len - 3) - Int4::truncate (lowest);
        const bool wraps = (((firstFrom & Int4::all (mainMask)) + (firstTo - firstFrom)) > Int4::all (mainMask - 3)).any();
        const bool checkEach = ! (high + 2.0f <= static_cast<float> (mainFilled)) || wraps;
        if (readAhead)
        {
            // With the gains fixed: four samples at a time for each playing position, the lanes
            // being the samples. Where the whole part of a position's delay stays the same over
            // the four, their kernels are four consecutive windows of the line: four loads.
            // Muted positions are not read (a sum that leaves them out is the same: it is never
            // -0).
            const auto readGrouped = [&]() HVN_ALWAYS_INLINE {
                const auto fourSamples = [&] (const float* line, Float4 d, int j0, int count) HVN_ALWAYS_INLINE {
                    const Int4 whole = Int4::truncate (d);
                    const Float4 wholeF = whole.toFloat();
                    const Float4 f = d - wholeF;
                    const float w0 = wholeF.lane0();
                    const int first = (mainWrite + j0 - 2 - static_cast<int> (w0)) & mainMask;
                    if ((wholeF != Float4::all (w0)).signBits() == 0 && first <= mainMask - 6) [[likely]]
                        return catmullRom (Float4::load (line + first), Float4::load (line + first + 1), Float4::load (line + first + 2),
                                           Float4::load (line + first + 3), f);
                    alignas (16) int starts[4];
                    const int base = mainWrite + j0 - 2; // lanes past the chunk's end repeat its last sample
                    const Int4 writes = Int4::of (base, base + std::min (1, count - 1), base + std::min (2, count - 1), base + std::min (3, count - 1));
                    ((writes - whole) & Int4::all (mainMask)).store (starts);
                    Float4 y2 = Float4::load (line + starts[0]), y1 = Float4::load (line + starts[1]);
                    Float4 y0 = Float4::load (line + starts[2]), ym1 = Float4::load (line + starts[3]);
                    transpose (y2, y1, y0, ym1);
                    return catmullRom (y2, y1, y0, ym1, f);
                };
                const float g0 = g[0].value, g1 = g[1].value, g2 = g[2].value, g3 = g[3].value;
                for (int j0 = 0; j0 < len; j0 += 4)
                {
                    const int count = std::min (4, len - j0), last = len - 1;
                    Float4 l0 = posL[j0], l1 = posL[std::min (j0 + 1, last)], l2 = posL[std::min (j0 + 2, last)], l3 = posL[std::min (j0 + 3, last)];
                    Float4 r0 = posR[j0], r1 = posR[std::min (j0 + 1, last)], r2 = posR[std::min (j0 + 2, last)], r3 = posR[std::min (j0 + 3, last)];
                    transpose (l0, l1, l2, l3);
                    transpose (r0, r1, r2, r3);
                    Float4 sumL = Float4::zero(), sumR = Float4::zero();
                    const auto add = [&] (float gi, Float4 dl, Float4 dr) HVN_ALWAYS_INLINE {
                        if (gi != 0.0f)
                        {
                            sumL = sumL + Float4::all (gi) * fourSamples (mainL, dl, j0, count);
                            sumR = sumR + Float4::all (gi) * fourSamples (mainR, dr, j0, count);
                        }
                    };
                    add (g0, l0, r0);
                    add (g1, l1, r1);
                    add (g2, l2, r2);
                    add (g3, l3, r3);
                    float sl[4], sr[4];
                    sumL.store (sl);
                    sumR.store (sr);
                    for (int k = 0; k < count; ++k)
                        accAt[j0 + k] = Float4::pair (sl[k], sr[k]);
                }
            };
            const auto readAll = [&] (bool check) HVN_ALWAYS_INLINE {
                for (int j = 0; j < len; ++j)
                    accAt[j] = readSum (posL[j], posR[j], Steady ? gainV : gainAt[j], Steady ? playing : playingAt[j], (mainWrite + j) & mainMask,
                                        std::min (mainFilled + j, mainMask + 1), check);
            };
            if (checkEach)
                readAll (true);
            else if constexpr (Steady)
                readGrouped();
            else
                readAll (false);
        }

        // Pass 4: the audio, in stages: the filters (whose states carry from sample to sample),
        // the record path (grit, whose envelope and draws carry), the smear (each diffuser over
        // a run of samples shorter than itself, so that it reads only what was pushed before the
        // run), then the drive, the writes into the lines and the output, which carry nothing.
        // While the reads ran ahead no stage waits on a later one, so each runs over the whole
        // chunk before the next; otherwise every sample takes the stages in turn. The last
        // stages take four samples of a channel at a time.
        for (int j = len; j < ((len + 3) & ~3); ++j)
            recL[j] = recR[j] = outL[j] = outR[j] = 0.0f;
        if constexpr (! Steady)
            for (int j = len; j < ((len + 3) & ~3); ++j)
                kdAt[j] = mixAt[j] = smearKAt[j] = negativeDriveAt[j] = 0.0f;

        // b. Normalise, fade, filter, fade again.
        const auto filterStage = [&] (int j, Float4 acc) HVN_ALWAYS_INLINE {
            filterSample (acc, Steady ? fbN : ctl[j].fbN, Steady ? outN : ctl[j].outN, fading, fading ? fadeAt[j] : 1.0f, filters, yAt[j], outL[j], outR[j]);
        };

        const auto recordStage = [&] (int j) HVN_ALWAYS_INLINE {
            const int i = done + j;
            const float fb = Steady ? fbS.value : ctl[j].fb;
            const float gritAmount = Steady ? gritS.value : ctl[j].grit;

            // c. Record; d. grit.
            Float4 rec = yAt[j] * Float4::all (fb) + Float4::pair (left[i], right[i]);

            if (gritAmount > 0.0f)
                rec = withGrit (rec, envelope, gritState, gritAmount, gritConstants);

            recL[j] = rec.lane0();
            recR[j] = rec.lane1();
        };

        // e. Smear: three allpass diffusers in series (as dsp::AllpassSection), blended in by the
        // smear mix, over samples [from, from + count) of the chunk, all with a mix above 0 and
        // count no longer than the shortest diffuser. A diffuser whose reads and writes do not
        // wrap around its buffer, once every read lies within what was pushed since the smear
        // began, takes four samples at a time.
        const auto smearStage = [&] (int from, int count) HVN_ALWAYS_INLINE {
            const bool allHeld = diffFilled >= longestDiffuser; // after the first few ms
            // Smear switched on while running: the first diffuser takes its input in over its own
            // length, so that its first reads, and so every later diffuser's, rise from silence
            // instead of stepping to the signal's value at the switch (a step the record path
            // would write into the line).
            const auto diffuse = [&] (float* line, int length, const float* in, float* out, bool first) HVN_ALWAYS_INLINE {
                const int readStart = (diffWrite - length) & diffMask;
                int j = 0;
                if (allHeld && readStart + count <= diffMask + 1 && diffWrite + count <= diffMask + 1)
                    for (; j + 4 <= count; j += 4)
                    {
                        const Float4 kk = Steady ? Float4::all (smearS.value) : Float4::load (smearKAt + from + j);
                        const Float4 w4 = Float4::load (line + readStart + j);
                        const Float4 v = Float4::load (in + from + j) + kk * w4;
                        flushed (v).store (line + diffWrite + j);
                        (w4 - kk * v).store (out + from + j);
                    }
                for (; j < count; ++j)
                {
                    const float kk = Steady ? smearS.value : smearKAt[from + j];
                    const float x = line[static_cast<unsigned> ((readStart + j) & diffMask)];
                    const int filled = std::min (diffFilled + j, diffMask + 1);
                    const float w1 = allHeld || static_cast<unsigned> (length - 1) < static_cast<unsigned> (filled) ? x : 0.0f;
                    const float x0 = first && entering ? in[from + j] * std::min (1.0f, static_cast<float> (filled) * enteringStep) : in[from + j];
                    const float v = x0 + kk * w1;
                    line[static_cast<unsigned> ((diffWrite + j) & diffMask)] = dsp::DenormalFlush::value (v);
                    out[from + j] = w1 - kk * v;
                }
            };
            diffuse (diffL[0], lengthL[0], recL, smearL, true);
            diffuse (diffR[0], lengthR[0], recR, smearR, true);
            for (std::size_t d = 1; d < 3; ++d)
            {
                diffuse (diffL[d], lengthL[d], smearL, smearL, false);
                diffuse (diffR[d], lengthR[d], smearR, smearR, false);
            }
            diffWrite = (diffWrite + count) & diffMask;
            diffFilled = std::min (diffFilled + count, diffMask + 1);
            if (entering && diffFilled >= enteringLength)
                entering = false;
            for (int j = from; j < from + count; j += 4)
            {
                const Float4 m = Steady ? Float4::all (mix) : Float4::load (mixAt + j);
                const Float4 rl = Float4::load (recL + j), rr = Float4::load (recR + j);
                (rl + (Float4::load (smearL + j) - rl) * m).store (recL + j);
                (rr + (Float4::load (smearR + j) - rr) * m).store (recR + j);
            }
        };

        // f, g, 9: samples [from, from + count) of the chunk, count up to 4, from a multiple of 4.
        const auto writeStage = [&] (int from, int count) HVN_ALWAYS_INLINE {
            Float4 rl = Float4::load (recL + from), rr = Float4::load (recR + from);

            // f. Drive; the drum's negative half is driven 1.6 times harder.
            if constexpr (Steady)
            {
                const float kd = driveS.value;
                if (kd > 0.0f)
                {
                    const Float4 k4 = Float4::all (kd);
                    if (steadyNegativeDrive != 1.0f)
                    {
                        const Float4 hard = Float4::all (steadyNegativeDrive * kd);
                        rl = drivenLanes (rl, select (rl < Float4::zero(), hard, k4));
                        rr = drivenLanes (rr, select (rr < Float4::zero(), hard, k4));
                    }
                    else
                    {
                        rl = drivenLanes (rl, k4);
                        rr = drivenLanes (rr, k4);
                    }
                }
            }
            else
            {
                const Float4 k4 = Float4::load (kdAt + from);
                const Float4 on = k4 > Float4::zero();
                if (on.signBits() != 0)
                {
                    const Float4 hard = Float4::load (negativeDriveAt + from) * k4;
                    rl = select (on, drivenLanes (rl, select (rl < Float4::zero(), hard, k4)), rl);
                    rr = select (on, drivenLanes (rr, select (rr < Float4::zero(), hard, k4)), rr);
                }
            }

            // g. Into the lines through the unit clipper.
            rl = flushed (softKneeLanes (rl, 1.0f, 1.0f));
            rr = flushed (softKneeLanes (rr, 1.0f, 1.0f));
            if (count == 4 && mainWrite + 4 <= mainMask + 1)
            {
                rl.store (mainL + mainWrite);
                rr.store (mainR + mainWrite);
            }
            else
            {
                float l4[4], r4[4];
                rl.store (l4);
                rr.store (r4);
                for (int q = 0; q < count; ++q)
                {
                    mainL[(mainWrite + q) & mainMask] = l4[q];
                    mainR[(mainWrite + q) & mainMask] = r4[q];
                }
            }
            mainWrite = (mainWrite + count) & mainMask;
            mainFilled = std::min (mainFilled + count, mainMask + 1);

            // 9. Width and the output soft knee: mid = (l + r) / 2, side = (l - r) / 2 x w.
            const Float4 ol = Float4::load (outL + from), orr = Float4::load (outR + from);
            const Float4 mid = (ol + orr) * Float4::all (0.5f);
            Float4 wv = Float4::all (widthS.value);
            if (! widthS.settled()) // gliding: one step per sample, in order
            {
                alignas (16) float w4[4];
                for (int q = 0; q < 4; ++q)
                    w4[q] = q < count ? widthS.settle (pCoef) : widthS.value;
                wv = Float4::load (w4);
            }
            const Float4 side = (ol - orr) * Float4::all (0.5f) * wv;
            const Float4 resultL = softKneeLanes (mid + side, 2.0f, 1.0f);
            const Float4 resultR = softKneeLanes (mid - side, 2.0f, 1.0f);
            float* const l = left + done + from;
            float* const r = right + done + from;
            if (count == 4)
            {
                resultL.store (l);
                resultR.store (r);
            }
            else
            {
                float l4[4], r4[4];
                resultL.store (l4);
                resultR.store (r4);
                for (int q = 0; q < count; ++q)
                {
                    l[q] = l4[q];
                    r[q] = r4[q];
                }
            }
        };

        int shortestDiffuser = lengthL[0];
        for (int d = 0; d < 3; ++d)
            shortestDiffuser = std::min ({ shortestDiffuser, lengthL[d], lengthR[d] });
        bool smearAll = Steady ? mix > 0.0f : true, smearNone = Steady ? ! smearAll : true;
        if constexpr (! Steady)
            for (int j = 0; j < len; ++j)
            {
                smearAll = smearAll && mixAt[j] > 0.0f;
                smearNone = smearNone && ! (mixAt[j] > 0.0f);
            }

        if (readAhead && len <= shortestDiffuser && (smearAll || smearNone))
        {
            if constexpr (Steady)
                filterSteady (accAt, len, fbN, outN, fading, fadeAt, filters, yAt, outL, outR);
            else
                for (int j = 0; j < len; ++j)
                    filterStage (j, accAt[j]);
            if constexpr (Steady)
                recordSteady (yAt, left + done, right + done, len, fbS.value, gritS.value, gritConstants, envelope, gritState, recL, recR);
            else
                for (int j = 0; j < len; ++j)
                    recordStage (j);
            if (smearAll)
                smearStage (0, len);
            for (int j = 0; j < len; j += 4)
                writeStage (j, std::min (4, len - j));
        }
        else
            for (int j = 0; j < len; ++j)
            {
                filterStage (j, readAhead ? accAt[j] : readSum (posL[j], posR[j], Steady ? gainV : gainAt[j], Steady ? playing : playingAt[j], mainWrite, mainFilled, true));
                recordStage (j);
                if (Steady ? mix > 0.0f : mixAt[j] > 0.0f)
                    smearStage (j, 1);
                writeStage (j, 1);
            }

        done += len;
        if (bottom)
            break;
    }

    writeBack (done);
    return done;
}

void MechanicalEngine::process (float* left, float* right, int n) noexcept
{
    const dsp::ScopedFlushDenormals noDenormals;

    const auto runBlock = [this] (float* l, float* r, int count, bool switched) {
        return steady() ? run<true> (l, r, count, switched) : run<false> (l, r, count, switched);
    };
    const int done = runBlock (left, right, n, false);
    if (done < n)
    {
        // The fade has reached its bottom: the other type sounds from this sample on.
        fade = 0.0f;
        switchType();
        runBlock (left + done, right + done, n - done, true);
    }

    for (Channel* ch : { &chL, &chR })
    {
        dsp::DenormalFlush::state (ch->highpass.s1);
        dsp::DenormalFlush::state (ch->highpass.s2);
        dsp::DenormalFlush::state (ch->lowpass.s1);
        dsp::DenormalFlush::state (ch->lowpass.s2);
        dsp::DenormalFlush::state (ch->onePole.y1);
        dsp::DenormalFlush::state (ch->gritEnvelope, dsp::DenormalFlush::envelopeThreshold);
    }
}

} // namespace hvn
