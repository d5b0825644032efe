#include "Ducker.h"

#include "engines/dsp/FastMath.h"
#include "engines/dsp/Float4.h"

#include <algorithm>
#include <cmath>

namespace hvn
{

using dsp::EnvelopeFollower;

namespace
{
// min and max as single instructions where there are such: std::max's a < b ? b : a may compile
// to a branch, and on a noisy key that branch goes the other way every few samples.
inline float maxOf (float a, float b) noexcept
{
#if HVN_FLOAT4_SSE2
    return _mm_cvtss_f32 (_mm_max_ss (_mm_set_ss (a), _mm_set_ss (b)));
#else
    return a > b ? a : b;
#endif
}

inline float minOf (float a, float b) noexcept
{
#if HVN_FLOAT4_SSE2
    return _mm_cvtss_f32 (_mm_min_ss (_mm_set_ss (a), _mm_set_ss (b)));
#else
    return a < b ? a : b;
#endif
}
} // namespace

void Ducker::prepare (double sampleRate) noexcept
{
    sr = static_cast<float> (sampleRate);
    // The envelope rises at once (coefficient 0) and falls with 50 ms.
    envelopeFollower.setCoefficients (0.0f, EnvelopeFollower::poleCoefficient (0.05f * sr));
    gainAttack = EnvelopeFollower::poleCoefficient (0.01f * sr);
    releaseMs = -1.0f;
    thresholdDbNow = -1000.0f;
    reset();
}

void Ducker::reset() noexcept
{
    envelopeFollower.reset (0.0f);
    gainFollower.reset (1.0f);
    pairOpen = false;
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
    // The recovery is never faster than the 10 ms duck (the parameter's range starts at 20 ms);
    // process() relies on it.
    newReleaseMs = std::max (newReleaseMs, 10.0f);
    if (newReleaseMs != releaseMs) // an exp only when the release moves
    {
        releaseMs = newReleaseMs;
        // The gain recovers (rises towards its target) with the release time and ducks (falls)
        // with 10 ms.
        gainFollower.setCoefficients (EnvelopeFollower::poleCoefficient (newReleaseMs * 0.001f * sr), gainAttack);
    }
}

float Ducker::reductionFor (float envelope, float thresholdGain) noexcept
{
    return reductionOver (envelope, thresholdGain, thresholdGain > 0.0f ? 1.0f / thresholdGain : 0.0f);
}

void Ducker::process (const float* dryL, const float* dryR, float* wetL, float* wetR, int n) noexcept
{
    if (amount <= 0.0f)
        return;

    // In chunks, in three passes: the envelope and the gain are recursions and run sample by
    // sample, the gain curve between them has no state and runs over the whole chunk at once
    // (vectorised, branch-free).
    //
    // Both recursions are written as a min or max of steps that are affine in the state, which
    // keeps the chain from one sample to the next short:
    //   envelope  e' = max (x, c e + (1 - c) x): with an instant attack, the release step
    //             x + c (e - x) is above x exactly when x is at or below e.
    //   gain      g' = min (a g + (1 - a) t, r g + (1 - r) t) with a the attack (ducking down)
    //             and r the release coefficient: both steps lie between g and t, and with a <= r
    //             the lower one is the attack step when t < g and the release step otherwise.
    // Affine steps with positive slopes commute with min and max, so two samples compose into
    // one step from the state two samples back (for the gain, the two middle terms of equal slope
    // a r merge into one):
    //   e'' = max (x2, c x1 + k x2, c^2 e + c k x1 + k x2)                      (k = 1 - c)
    //   g'' = min (a^2 g + ka (a t1 + t2), a r g + min (a kr t1 + ka t2, r ka t1 + kr t2),
    //              r^2 g + kr (r t1 + t2))                               (ka = 1 - a, kr = 1 - r)
    // and the chain through the state is one multiply, one add and the min or max per two
    // samples. The value at the sample in between comes from the one-sample step, off the chain.
    // These round differently from the pole form x + c (e - x), within a few ulps.
    // Pairs are counted from the last reset, not from the start of each call, so that the output
    // does not depend on how the host slices its blocks: a call that ends on the first sample of
    // a pair sends it out with the one-sample step and keeps what the next call needs to complete
    // the pair from the state before it.
    constexpr int chunk = 64; // even, so that pairs never straddle two chunks
    float envelopes[chunk], targets[chunk];
    const float c = envelopeFollower.release, k = 1.0f - c, cc = c * c, ck = c * k;
    const float da = gainFollower.release, ka = 1.0f - da; // ducking down
    const float ur = gainFollower.attack, kr = 1.0f - ur;   // recovering
    const float aa = da * da, ar = da * ur, rr = ur * ur;
    const float akr = da * kr, rka = ur * ka;
    const float a = amount, thr = threshold;
    const float overScale = thr > 0.0f ? 1.0f / thr : 0.0f;

    const auto level = [] (const float* l, const float* r, int i) noexcept { return maxOf (std::abs (l[i]), std::abs (r[i])); };
    const auto envelopeStep = [=] (float e, float x) noexcept { return maxOf (x, c * e + k * x); };
    const auto envelopePair = [=] (float e, float x1, float x2) noexcept {
        const float kx2 = k * x2;
        return maxOf (maxOf (x2, c * x1 + kx2), cc * e + (ck * x1 + kx2));
    };
    const auto gainStep = [=] (float g, float t) noexcept { return minOf (da * g + ka * t, ur * g + kr * t); };
    const auto gainPair = [=] (float g, float t1, float t2) noexcept {
        const float viaDown = aa * g + ka * (da * t1 + t2);
        const float mixed = ar * g + minOf (akr * t1 + ka * t2, rka * t1 + kr * t2);
        const float viaUp = rr * g + kr * (ur * t1 + t2);
        return minOf (minOf (viaDown, viaUp), mixed);
    };

    float e = envelopeFollower.value, g = gainFollower.value; // locals, so they stay in registers
    int start = 0;
    if (pairOpen)
    {
        e = envelopePair (open.envelope, open.level, level (dryL, dryR, 0));
        g = gainPair (open.gain, open.target, 1.0f - a * reductionOver (e, thr, overScale));
        wetL[0] *= g;
        wetR[0] *= g;
        pairOpen = false;
        start = 1;
    }

    for (; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        const float* inL = dryL + start;
        const float* inR = dryR + start;
        float* outL = wetL + start;
        float* outR = wetR + start;

        int i = 0;
        for (; i + 1 < m; i += 2)
        {
            const float x1 = level (inL, inR, i), x2 = level (inL, inR, i + 1);
            envelopes[i] = envelopeStep (e, x1);
            e = envelopePair (e, x1, x2);
            envelopes[i + 1] = e;
        }
        if (i < m) // the call's last sample opens a pair
        {
            open.envelope = e;
            open.level = level (inL, inR, i);
            e = envelopeStep (e, open.level);
            envelopes[i] = e;
        }

        for (int j = 0; j < m; ++j)
            targets[j] = 1.0f - a * reductionOver (envelopes[j], thr, overScale);

        i = 0;
        for (; i + 1 < m; i += 2)
        {
            const float g1 = gainStep (g, targets[i]);
            g = gainPair (g, targets[i], targets[i + 1]);
            outL[i] *= g1;
            outR[i] *= g1;
            outL[i + 1] *= g;
            outR[i + 1] *= g;
        }
        if (i < m)
        {
            open.gain = g;
            open.target = targets[i];
            g = gainStep (g, targets[i]);
            outL[i] *= g;
            outR[i] *= g;
            pairOpen = true;
        }
    }
    envelopeFollower.value = e;
    gainFollower.value = g;
}

} // namespace hvn
