#include "Ducker.h"

#include "engines/dsp/EnvelopeFollower.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hvn
{

using dsp::EnvelopeFollower;
using dsp::Float4;

// The two recursions, envelope then gain, are each a chain from one sample to the next; run
// sample by sample, their latency is the ducker's cost. Eight samples at a time they become
// prefix scans over the lanes of two vectors, and only one step per group of eight stays on the
// chain.
//
// Envelope: e' = max (x, c e + k x) with k = 1 - c (the instant attack, or the release step
// x + c (e - x), whichever is higher). Every composition of such steps has the form
// f (e) = max (A, c^n e + B) over n samples, with A >= B, and composes as
//     (g after f) (e) = max (max (A_g, c^n_g A_f + B_g), c^(n_f + n_g) e + c^n_g B_f + B_g),
// so two scan steps (lanes shifted by one, then by two) give every lane's composition from the
// group's first sample, and each envelope is one max of an affine function of the envelope
// before the group. Zeros shifted in stand for the identity (max (A, B) = A, B + 0 = B).
//
// Gain: g' = t + c (g - t) with c the ducking coefficient when t < g, the recovering one
// otherwise: affine in g once the direction is known. Each lane guesses its direction from the
// gain before the previous group, the affine steps compose by a scan as the envelope's do, and
// the guess is checked against the gain the scan gives for the sample before; from the first
// lane that guessed wrong on, the group runs sample by sample. The guess fails only where the
// gain crosses its target, a few times per duck.
//
// Both differ from the sample-by-sample forms by rounding only, within a few ulps.

void Ducker::prepare (double sampleRate) noexcept
{
    sr = static_cast<float> (sampleRate);
    // The envelope rises at once and falls with 50 ms; the gain ducks with 10 ms.
    envRelease = EnvelopeFollower::poleCoefficient (0.05f * sr);
    gainDown = EnvelopeFollower::poleCoefficient (0.01f * sr);
    releaseMs = -1.0f;
    thresholdDbNow = -1000.0f;
    reset();
}

void Ducker::reset() noexcept
{
    envelopeBefore = lastEnvelope = 0.0f;
    gainBefore = gainGuess = lastGain = 1.0f;
    groupFill = 0;
}

void Ducker::setParameters (float newAmount, float thresholdDb, float newReleaseMs) noexcept
{
    amount = newAmount;
    if (amount <= 0.0f)
    {
        reset(); // at rest: nothing to compute
        return;
    }
    if (thresholdDb != thresholdDbNow) // a power only when the threshold moves
    {
        thresholdDbNow = thresholdDb;
        threshold = thresholdDb > -100.0f ? std::pow (10.0f, thresholdDb * 0.05f) : 0.0f;
    }
    if (newReleaseMs != releaseMs) // an exp only when the release moves
    {
        releaseMs = newReleaseMs;
        gainUp = EnvelopeFollower::poleCoefficient (newReleaseMs * 0.001f * sr);
    }
    setCoefficients();
}

void Ducker::setCoefficients() noexcept
{
    const float c = envRelease;
    q.c = Float4::all (c);
    q.k = Float4::all (1.0f - c);
    q.c2 = Float4::all (c * c);
    q.cPowers = Float4::of (c, c * c, c * c * c, (c * c) * (c * c));
    const float c4 = (c * c) * (c * c);
    q.cPowersHi = Float4::of (c4 * c, c4 * (c * c), c4 * (c * c * c), c4 * c4);
    q.down = Float4::all (gainDown);
    q.up = Float4::all (gainUp);
    q.amount = Float4::all (amount);
    q.threshold = Float4::all (threshold);
    q.inverse = Float4::all (threshold > 0.0f ? 1.0f / threshold : std::numeric_limits<float>::infinity());
    // The smallest envelope whose ratio to the threshold clamps to 12 dB, and the target there:
    // what the curve below gives for it, bit for bit.
    // (With no threshold, every envelope above 0 is at full reduction.)
    q.fullAt = Float4::all (threshold > 0.0f ? twelveDb * threshold : std::numeric_limits<float>::min());
    while (threshold > 0.0f && (q.fullAt.lane0() * (1.0f / threshold)) < twelveDb)
        q.fullAt = Float4::all (std::nextafter (q.fullAt.lane0(), 1.0e30f));
    q.fullTarget = Float4::all (1.0f - amount); // the curve's 12 dB: 6.02 / 12 x log2 (3.981) is 1.00001, clamped to 1
}

Float4 Ducker::reductionOver (Float4 e, Float4 threshold, Float4 inverse) noexcept
{
    // reduction = min (1, over / 12) with over = 20 log10 (e / threshold) dB, 0 at or below the
    // threshold. The ratio is clamped to [1, 12 dB], so log2 of it has exponent 0, 1 or 2 and a
    // mantissa of the ratio halved that often (halving is exact): fastLog2's steps, four lanes at
    // once, without taking the float apart.
    const Float4 one = Float4::all (1.0f), half = Float4::all (0.5f);
    // With no threshold the inverse is infinite: every envelope above 0 clamps to 12 dB, and 0
    // (0 x inf, not a number) takes the clamp's second operand as well before the mask below
    // sends it to no reduction.
    const Float4 ratio = max (min (e * inverse, Float4::all (twelveDb)), one);
    const Float4 overOne = ratio >= Float4::all (2.0f);
    Float4 m = select (overOne, ratio * half, ratio);
    Float4 exponent = one & overOne;
    const Float4 high = m > Float4::all (1.41421356f);
    m = select (high, m * half, m);
    exponent = exponent + (one & high);
    const Float4 s = (m - one) / (m + one);
    const Float4 s2 = s * s;
    const Float4 series = one + s2 * (Float4::all (1.0f / 3.0f) + s2 * (Float4::all (0.2f) + s2 * Float4::all (1.0f / 7.0f)));
    const Float4 log2 = exponent + Float4::all (2.88539008f) * s * series;
    return min (one, Float4::all (dbPerOctaveOver12) * log2) & (e > threshold);
}

float Ducker::reductionFor (float envelope, float thresholdGain) noexcept
{
    const float inverse = thresholdGain > 0.0f ? 1.0f / thresholdGain : std::numeric_limits<float>::infinity();
    return reductionOver (Float4::all (envelope), Float4::all (thresholdGain), Float4::all (inverse)).lane0();
}

Float4 Ducker::targetsFor (Float4 e) const noexcept
{
    // Most groups lie wholly at full reduction (12 dB over the threshold and more) or wholly at
    // or below the threshold: the curve is flat there.
    if ((e >= q.fullAt).signBits() == 15)
        return q.fullTarget;
    if ((e > q.threshold).signBits() == 0)
        return Float4::all (1.0f);
    return Float4::all (1.0f) - q.amount * reductionOver (e, q.threshold, q.inverse);
}

inline void Ducker::envelopeGroup (Float4 xLo, Float4 xHi, Float4 e0, Float4& lo, Float4& hi) const noexcept
{
    // Each lane's composition from its half's first sample ...
    const auto scan = [this] (Float4 x, Float4& a, Float4& b) noexcept {
        a = x;
        b = q.k * x;
        a = max (a, q.c * a.shiftedUp<1>() + b);
        b = q.c * b.shiftedUp<1>() + b;
        a = max (a, q.c2 * a.shiftedUp<2>() + b);
        b = q.c2 * b.shiftedUp<2>() + b;
    };
    Float4 aLo, bLo, aHi, bHi;
    scan (xLo, aLo, bLo);
    scan (xHi, aHi, bHi);
    // ... the upper half's from the group's first sample (after the lower half's four) ...
    const Float4 aFour = aLo.broadcast<3>(), bFour = bLo.broadcast<3>();
    aHi = max (aHi, q.cPowers * aFour + bHi);
    bHi = q.cPowers * bFour + bHi;
    // ... and one step each from the envelope before the group.
    lo = max (aLo, q.cPowers * e0 + bLo);
    hi = max (aHi, q.cPowersHi * e0 + bHi);
}

inline void Ducker::gainGroup (Float4 tLo, Float4 tHi, Float4 g0, Float4 gGuess, Float4& lo, Float4& hi) const noexcept
{
    // The guessed directions' affine steps g' = s g + u, composed over the lanes. The guess
    // compares with the gain a group earlier, so that it is ready before the gain it continues
    // from: only the last multiply and add stay on the chain.
    // Settled: a lane whose target, and every target before it in the group, equals the gain
    // before the group keeps that gain exactly, as the step gives it (t + c (g - t) is t for
    // g = t). Held ducking and silence spend most of their time there.
    const int equal = ~((tLo != g0).signBits() | ((tHi != g0).signBits() << 4));
    if ((equal & 0xff) == 0xff)
    {
        lo = hi = g0;
        return;
    }
    int settled = 0;
    while ((equal >> settled) & 1)
        ++settled;

    const Float4 one0 = Float4::of (1.0f, 0.0f, 0.0f, 0.0f), one01 = Float4::of (1.0f, 1.0f, 0.0f, 0.0f);
    const auto scan = [&] (Float4 t, Float4& down, Float4& s, Float4& u) noexcept {
        down = t < gGuess;
        s = select (down, q.down, q.up);
        u = t - s * t;
        u = s * u.shiftedUp<1>() + u;
        s = s * (s.shiftedUp<1>() | one0);
        u = s * u.shiftedUp<2>() + u;
        s = s * (s.shiftedUp<2>() | one01);
    };
    Float4 downLo, sLo, uLo, downHi, sHi, uHi;
    scan (tLo, downLo, sLo, uLo);
    scan (tHi, downHi, sHi, uHi);
    uHi = sHi * uLo.broadcast<3>() + uHi;
    sHi = sHi * sLo.broadcast<3>();
    lo = sLo * g0 + uLo;
    hi = sHi * g0 + uHi;
    if (settled > 0)
    {
        const Float4 lane = Float4::of (0.0f, 1.0f, 2.0f, 3.0f), count = Float4::all (static_cast<float> (settled));
        lo = select (lane < count, g0, lo);
        hi = select (lane + Float4::all (4.0f) < count, g0, hi);
    }
    // A scan settles a few ulps off its target where the sample-by-sample step lands on it: the
    // group's last gain within 2^-16 of its target (below 0.0002 dB) is the target, so that the
    // next groups find it settled.
    {
        const Float4 last = hi.broadcast<3>(), target = tHi.broadcast<3>();
        const Float4 onTarget = target * Float4::all (1.5258789e-5f) >= abs (last - target);
        hi = select (onTarget & (Float4::of (0.0f, 0.0f, 0.0f, 1.0f) != Float4::zero()), target, hi);
    }

    // Each lane's guess against the gain before it. Within 1e-6 of its target the gain takes
    // either step: the two differ by less than 1e-6 x (up - down), 2e-9 and below, which is what
    // rounding leaves where the gain has settled on its target (a scan and a sample-by-sample
    // recursion settle a few ulps apart, on either side of it).
    // A lane guessed right where its gain before lies above its target when it guessed down, and
    // not above it otherwise: with the difference's sign turned for the lanes that guessed up,
    // the wrong ones are those below -1e-6.
    const Float4 first = one0 != Float4::zero();
    const Float4 beforeLo = lo.shiftedUp<1>() | (g0 & first);
    const Float4 beforeHi = hi.shiftedUp<1>() | (lo.broadcast<3>() & first);
    const Float4 upSign = Float4::all (-0.0f), lowest = Float4::all (-1.0e-6f);
    const Float4 wrongLo = ((beforeLo - tLo) ^ (upSign ^ (downLo & upSign))) < lowest;
    const Float4 wrongHi = ((beforeHi - tHi) ^ (upSign ^ (downHi & upSign))) < lowest;
    const int wrong = (wrongLo | wrongHi).signBits() == 0 ? 0 : wrongLo.signBits() | (wrongHi.signBits() << 4);
    if (wrong != 0) [[unlikely]]
    {
        alignas (16) float gs[kGroup], ts[kGroup];
        lo.store (gs);
        hi.store (gs + 4);
        tLo.store (ts);
        tHi.store (ts + 4);
        int i = 0;
        while (((wrong >> i) & 1) == 0)
            ++i;
        float g = i == 0 ? g0.lane0() : gs[i - 1];
        for (; i < kGroup; ++i)
        {
            g = ts[i] + (ts[i] < g ? gainDown : gainUp) * (g - ts[i]);
            gs[i] = g;
        }
        lo = Float4::load (gs);
        hi = Float4::load (gs + 4);
    }
}

void Ducker::process (const float* dryL, const float* dryR, float* wetL, float* wetR, int n) noexcept
{
    if (amount <= 0.0f || n <= 0)
        return;

    Float4 e = Float4::all (envelopeBefore), g = Float4::all (gainBefore), guess = Float4::all (gainGuess);
    // The scans may round a gain recovering to 1 an ulp past it: what is applied stays at 1.
    const Float4 one = Float4::all (1.0f);

    // A group left open by the last call runs again with its new samples; so does a group the
    // call's last samples open. Lanes past the samples so far are silent (later lanes do not
    // reach the earlier ones).
    const auto partialGroup = [&] (int from, int count) noexcept {
        for (int j = 0; j < count; ++j)
            groupLevels[from + j] = std::max (std::abs (dryL[j]), std::abs (dryR[j]));
        for (int j = from + count; j < kGroup; ++j)
            groupLevels[j] = 0.0f;
        Float4 envLo, envHi, gainLo, gainHi;
        envelopeGroup (Float4::load (groupLevels), Float4::load (groupLevels + 4), e, envLo, envHi);
        gainGroup (targetsFor (envLo), targetsFor (envHi), g, guess, gainLo, gainHi);
        alignas (16) float gs[kGroup], es[kGroup];
        min (gainLo, one).store (gs);
        min (gainHi, one).store (gs + 4);
        envLo.store (es);
        envHi.store (es + 4);
        for (int j = 0; j < count; ++j)
        {
            wetL[j] *= gs[from + j];
            wetR[j] *= gs[from + j];
        }
        lastEnvelope = es[from + count - 1];
        lastGain = gs[from + count - 1];
        if (from + count == kGroup)
        {
            e = envHi.broadcast<3>();
            guess = g;
            g = gainHi.broadcast<3>();
        }
    };

    if (groupFill > 0)
    {
        const int count = std::min (kGroup - groupFill, n);
        partialGroup (groupFill, count);
        groupFill = (groupFill + count) % kGroup;
        if (groupFill != 0)
            return; // still open: the state before it stays
        dryL += count;
        dryR += count;
        wetL += count;
        wetR += count;
        n -= count;
    }

    // Whole groups in chunks, in three passes: the envelope's chain, the gain curve (no state:
    // its groups overlap freely), the gain's chain and the wet.
    constexpr int chunk = 64;
    alignas (16) float levels[chunk];
    const int whole = n - n % kGroup;
    for (int start = 0; start < whole; start += chunk)
    {
        const int m = std::min (chunk, whole - start);
        const float* inL = dryL + start;
        const float* inR = dryR + start;
        float* outL = wetL + start;
        float* outR = wetR + start;
        for (int i = 0; i < m; i += kGroup)
        {
            const auto level = [&] (int at) noexcept { return max (abs (Float4::load (inL + at)), abs (Float4::load (inR + at))); };
            Float4 lo, hi;
            envelopeGroup (level (i), level (i + 4), e, lo, hi);
            lo.store (levels + i);
            hi.store (levels + i + 4);
            e = hi.broadcast<3>();
        }
        for (int i = 0; i < m; i += 4)
            targetsFor (Float4::load (levels + i)).store (levels + i);
        for (int i = 0; i < m; i += kGroup)
        {
            Float4 lo, hi;
            gainGroup (Float4::load (levels + i), Float4::load (levels + i + 4), g, guess, lo, hi);
            lo = min (lo, one);
            (Float4::load (outL + i) * lo).store (outL + i);
            (Float4::load (outR + i) * lo).store (outR + i);
            (Float4::load (outL + i + 4) * min (hi, one)).store (outL + i + 4);
            (Float4::load (outR + i + 4) * min (hi, one)).store (outR + i + 4);
            guess = g;
            g = hi.broadcast<3>();
        }
        lastEnvelope = e.lane0();
        lastGain = std::min (g.lane0(), 1.0f);
    }
    envelopeBefore = e.lane0();
    gainBefore = g.lane0();
    gainGuess = guess.lane0();

    if (whole < n) // the call's last samples open a group
    {
        groupFill = n - whole;
        dryL += whole;
        dryR += whole;
        wetL += whole;
        wetR += whole;
        partialGroup (0, groupFill);
    }
}

} // namespace hvn
