#include "Cloud.h"

#include "engines/dsp/Clamp.h"
#include "engines/dsp/DenormalFlush.h"
#include "engines/dsp/Random.h"
#include "engines/dsp/ScopedFlushDenormals.h"
#include "engines/dsp/SoftKnee.h"
#include "engines/dsp/Stereo.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
    #include <xmmintrin.h>
    #define HVN_CLOUD_SSE 1
#else
    #define HVN_CLOUD_SSE 0
#endif

namespace hvn
{

using dsp::clampSetting;

namespace
{
// Milliseconds.
constexpr float kInputMs[2][3] = { { 1.9f, 3.7f, 6.1f }, { 2.3f, 3.3f, 5.3f } };
constexpr float kNetworkMs[2][4] = { { 0.31f, 0.53f, 0.79f, 1.13f }, { 0.37f, 0.61f, 0.83f, 1.07f } };
constexpr float kSpreadFactor[4] = { 0.0f, 1.0f, 0.43f, 0.77f };

constexpr float kPi = 3.1415927f;

/** round() as half away from zero, to int. */
int roundHalfAway (float x) noexcept
{
    return static_cast<int> (std::lround (x));
}

/** Two dot products of one kernel with the left and the right history. Summation order is free:
    four lanes of four partial sums each, then the lanes. */
void dot2 (const float* k, const float* a, const float* b, int n, float& outA, float& outB) noexcept
{
    int j = 0;
#if HVN_CLOUD_SSE
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), b0 = _mm_setzero_ps(), b1 = _mm_setzero_ps();
    for (; j + 8 <= n; j += 8)
    {
        const __m128 k0 = _mm_loadu_ps (k + j);
        const __m128 k1 = _mm_loadu_ps (k + j + 4);
        a0 = _mm_add_ps (a0, _mm_mul_ps (k0, _mm_loadu_ps (a + j)));
        a1 = _mm_add_ps (a1, _mm_mul_ps (k1, _mm_loadu_ps (a + j + 4)));
        b0 = _mm_add_ps (b0, _mm_mul_ps (k0, _mm_loadu_ps (b + j)));
        b1 = _mm_add_ps (b1, _mm_mul_ps (k1, _mm_loadu_ps (b + j + 4)));
    }
    alignas (16) float la[4], lb[4];
    _mm_store_ps (la, _mm_add_ps (a0, a1));
    _mm_store_ps (lb, _mm_add_ps (b0, b1));
    float sa = (la[0] + la[1]) + (la[2] + la[3]);
    float sb = (lb[0] + lb[1]) + (lb[2] + lb[3]);
#else
    float pa[4] = {}, pb[4] = {};
    for (; j + 4 <= n; j += 4)
        for (int q = 0; q < 4; ++q)
        {
            pa[q] += k[j + q] * a[j + q];
            pb[q] += k[j + q] * b[j + q];
        }
    float sa = (pa[0] + pa[1]) + (pa[2] + pa[3]);
    float sb = (pb[0] + pb[1]) + (pb[2] + pb[3]);
#endif
    for (; j < n; ++j)
    {
        sa += k[j] * a[j];
        sb += k[j] * b[j];
    }
    outA = sa;
    outB = sb;
}
} // namespace

float CloudEngine::InputDiffuser::process (float x, float g) noexcept
{
    for (std::size_t k = 0; k < 3; ++k)
        x = sections[k].process (x, g, delay[k]);
    return x;
}

void CloudEngine::InputDiffuser::clear() noexcept
{
    for (auto& s : sections)
        s.clear();
}

int CloudEngine::buildKernel (float g, float sampleRate, float* into, int maxLength) noexcept
{
    g = clampSetting (g, 0.0f, 1.0f);
    if (g <= 0.0f || maxLength < 2)
        return 0;

    // 0.5 ms at the smallest grain, 12 ms at full grain.
    int n = static_cast<int> ((g * 11.5f + 0.5f) * sampleRate * 0.001f);
    n = std::min (std::max (n, 2), maxLength);

    // A noise burst with 15 % linear fades at both ends; the same length always gives the same burst.
    dsp::Lcg rng;
    rng.seed (0x9e3779b9u);
    float energy = 0.0f;
    for (int j = 0; j < n; ++j)
    {
        const float u = rng.unipolar();
        const float p = static_cast<float> (j) / static_cast<float> (n);
        const float window = std::min (std::min (p, 1.0f - p) / 0.15f, 1.0f);
        const float h = window * (2.0f * u - 1.0f);
        into[n - 1 - j] = h; // reversed: a forward dot product with the history, oldest first
        energy += h * h;
    }
    const float norm = 1.0f / std::sqrt (std::max (1.0e-9f, energy));
    for (int j = 0; j < n; ++j)
        into[j] *= norm;
    return n;
}

void CloudEngine::prepare (double sampleRate, const Settings& s)
{
    sr = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? static_cast<float> (sampleRate) : 44100.0f;
    samplesPerMs = sr * 0.001f;
    dampCache = -1.0f;

    // The longest line: right time 4000 ms plus 0.77 x 20 ms of spread.
    for (std::size_t i = 0; i < 4; ++i)
    {
        auto& ln = lines[i];
        ln.line.allocate (72 + static_cast<int> (4021.0f * samplesPerMs));
        const std::size_t pair = i < 2 ? 0 : 1;
        const float scale = (i == 1 || i == 3) ? 1.13f : 1.0f;
        for (std::size_t k = 0; k < 4; ++k)
        {
            const float base = kNetworkMs[pair][k];
            ln.allpass[k].line.allocate (32 + static_cast<int> (1.2f * base * samplesPerMs));
            ln.allpassDelay[k] = std::max (2, roundHalfAway (scale * base * samplesPerMs));
        }
    }
    InputDiffuser* inputs[2] = { &inputL, &inputR };
    for (int c = 0; c < 2; ++c)
        for (std::size_t k = 0; k < 3; ++k)
        {
            inputs[c]->sections[k].line.allocate (32 + static_cast<int> (kInputMs[c][k] * samplesPerMs));
            inputs[c]->delay[k] = kInputMs[c][k] * samplesPerMs;
        }

    historyLength = std::max (2, 2 + static_cast<int> (12.0f * samplesPerMs));
    historyL.assign (2 * static_cast<std::size_t> (historyLength), 0.0f);
    historyR.assign (2 * static_cast<std::size_t> (historyLength), 0.0f);
    kernelActive.assign (static_cast<std::size_t> (historyLength), 0.0f);
    kernelPending.assign (static_cast<std::size_t> (historyLength), 0.0f);

    fadeLength = std::max (1, static_cast<int> (0.03f * sr));
    for (auto& ln : lines)
        ln.tap.setFadeLength (fadeLength);

    glideCoef = dsp::SmoothingCoefficient (0.02f, sr);

    reset();
    configure (s);
    for (auto& ln : lines)
        ln.tap.jumpTo (ln.tap.target);
    controls.forEach ([] (dsp::ParamSmoother& p) { p.snap(); });

    activeCount = buildKernel (s.grain, sr, kernelActive.data(), historyLength);
    pendingCount = 0;
    grainCache = s.grain;
    kernelFade = -1;
}

void CloudEngine::configure (const Settings& s) noexcept
{
    applied = s;
    if (! (sr > 0.0f))
        return;

    const float d = clampSetting (s.dampHz, 500.0f, 20000.0f);
    if (d != dampCache)
    {
        dampCache = d;
        const float c = dsp::onePoleCoefficient (d, sr);
        for (auto& ln : lines)
            ln.dampCoef = c;
    }

    controls.damp.set (s.dampHz < 19500.0f, lines[0].dampCoef);

    // The sample loop's gains. Without build, cross, spread and in side the general path with these
    // targets computes exactly what the plain path does.
    const float dif = clampSetting (s.diffuse, 0.0f, 1.0f);
    const float b = clampSetting (s.build, 0.0f, 1.0f);
    const float x = clampSetting (s.cross, 0.0f, 1.0f);
    const float side = clampSetting (s.inSide, -1.0f, 1.0f);
    const bool stereoNet = s.build > 0.0f || s.cross > 0.0f || s.spreadMs > 0.0f || s.inSide != 0.0f;
    controls.feedback.setTarget (clampSetting (s.feedback, 0.0f, 1.1f));
    controls.allpassGain.setTarget (0.7f * dif);
    controls.width.setTarget (clampSetting (s.width, 0.0f, 2.0f));
    // inSide -1 sends only the left input (at sqrt 2), +1 only the right, 0 both at unity.
    controls.inL.setTarget (stereoNet ? 1.4142137f * std::cos ((side + 1.0f) * kPi * 0.25f) : 1.0f);
    controls.inR.setTarget (stereoNet ? 1.4142137f * std::sin ((side + 1.0f) * kPi * 0.25f) : 1.0f);
    controls.cB.setTarget (std::cos (b * kPi * 0.5f));
    controls.sB.setTarget (std::sin (b * kPi * 0.5f));
    controls.cR.setTarget (std::cos (b * kPi * 0.125f));
    controls.sR.setTarget (std::sin (b * kPi * 0.125f));
    controls.cX.setTarget (std::cos (x * kPi * 0.5f));
    controls.sX.setTarget (std::sin (x * kPi * 0.5f));

    const int left = roundHalfAway (samplesPerMs * clampSetting (s.timeMs, 10.0f, 2000.0f));
    // The right time is the product of the unclamped time and the ratio, up to 4000 ms.
    const int right = roundHalfAway (samplesPerMs * clampSetting (s.timeMs * clampSetting (s.ratio, 0.25f, 4.0f), 10.0f, 4000.0f));
    const float spread = clampSetting (s.spreadMs, 0.0f, 20.0f);

    const int base[4] = { left, left, right, right };
    for (std::size_t i = 0; i < 4; ++i)
    {
        const int offset = i == 0 ? 0 : roundHalfAway (spread * kSpreadFactor[i] * samplesPerMs);
        lines[i].tap.setTarget (std::max (1, offset + base[i]));
    }
}

double CloudEngine::tailSeconds (const Settings& s) noexcept
{
    // Longest pass: the longer line (the right time reaches 4000 ms, plus up to the whole spread)
    // and its four allpasses (at most 1.13 x 2.88 ms). The loop gain never exceeds the feedback:
    // both rotations are orthogonal, the allpasses have unit magnitude, the damping lowpass and the
    // clipper only lower it. After the last pass rings what the diffusion smears: an allpass of
    // gain g has fallen 60 dB after ln 0.001 / ln g passes of its delay, so a chain after that many
    // passes of its summed delays (input chains at most 11.7 ms, network chains 3.3 ms), and the
    // grain kernel adds up to 12 ms.
    const double t = clampSetting (s.timeMs, 10.0f, 2000.0f);
    const double right = clampSetting (s.timeMs * clampSetting (s.ratio, 0.25f, 4.0f), 10.0f, 4000.0f);
    const double longest = std::max (t, right) + clampSetting (s.spreadMs, 0.0f, 20.0f) + 3.3;

    const double dif = clampSetting (s.diffuse, 0.0f, 1.0f);
    const auto passes = [] (double g) { return g > 0.001 ? std::ceil (std::log (0.001) / std::log (g)) : 1.0; };
    const double ringMs = passes (0.525 * dif + 0.1) * 11.7 + passes (0.7 * dif) * 3.3
                          + (clampSetting (s.grain, 0.0f, 1.0f) > 0.0f ? 12.0 : 0.0);
    return loopTailSeconds (longest, clampSetting (s.feedback, 0.0f, 1.1f), ringMs);
}

void CloudEngine::reset() noexcept
{
    for (auto& ln : lines)
    {
        ln.line.clear();
        for (auto& a : ln.allpass)
            a.clear();
        ln.damp.reset();
        ln.tap.jumpTo (ln.tap.target);
    }
    inputL.clear();
    inputR.clear();
    writePos = 0;
    historyFilled = 0;
    // The kernels (and a running kernel crossfade) survive: the first block after a switch to this
    // engine already convolves with the current grain.
}

void CloudEngine::convolve (const float* kernel, int count, float& l, float& r) const noexcept
{
    // The newest `count` samples, oldest first, end at writePos + historyLength; only those written
    // since the last reset count, the rest read as silence.
    const int taps = std::min (count, historyFilled);
    const std::size_t start = static_cast<std::size_t> (writePos + historyLength - taps + 1);
    dot2 (kernel + (count - taps), historyL.data() + start, historyR.data() + start, taps, l, r);
}

void CloudEngine::process (float* left, float* right, int n) noexcept
{
    const dsp::ScopedFlushDenormals noDenormals;

    // A grain change starts a kernel crossfade; one that arrives during a crossfade waits for it.
    if (kernelFade < 0 && clampSetting (applied.grain, 0.0f, 1.0f) != clampSetting (grainCache, 0.0f, 1.0f))
    {
        grainCache = applied.grain;
        pendingCount = buildKernel (applied.grain, sr, kernelPending.data(), historyLength);
        kernelFade = 0;
    }

    bool gliding = false;
    controls.forEach ([&gliding] (dsp::ParamSmoother& p) { gliding = gliding || ! p.settled(); });
    const bool stereoNet = applied.build > 0.0f || applied.cross > 0.0f || applied.spreadMs > 0.0f || applied.inSide != 0.0f;
    const bool dampOn = controls.damp.active();
    if (gliding)
        run<true, true, true> (left, right, n);
    else if (stereoNet)
        dampOn ? run<true, true, false> (left, right, n) : run<true, false, false> (left, right, n);
    else
        dampOn ? run<false, true, false> (left, right, n) : run<false, false, false> (left, right, n);

    for (auto& ln : lines)
        dsp::DenormalFlush::state (ln.damp.y1);
}

template <bool StereoNet, bool DampOn, bool Gliding>
void CloudEngine::run (float* left, float* right, int n) noexcept
{
    Controls& k = controls;
    float fb = k.feedback.value, gNet = k.allpassGain.value, w = k.width.value, dampCoef = k.damp.coef.value;
    float inGainL = k.inL.value, inGainR = k.inR.value;
    float cB = k.cB.value, sB = k.sB.value, cR = k.cR.value, sR = k.sR.value, cX = k.cX.value, sX = k.sX.value;

    const int hl = historyLength;

    for (int i = 0; i < n; ++i)
    {
        const float gIn = 0.75f * gNet + 0.1f;

        float l = left[i];
        float r = right[i];
        if constexpr (StereoNet)
        {
            l *= inGainL;
            r *= inGainR;
        }

        // Input diffusion.
        l = inputL.process (l, gIn);
        r = inputR.process (r, gIn);

        // Grain: every sample stored twice so that the newest ones lie contiguous.
        historyL[static_cast<std::size_t> (writePos)] = l;
        historyL[static_cast<std::size_t> (writePos + hl)] = l;
        historyR[static_cast<std::size_t> (writePos)] = r;
        historyR[static_cast<std::size_t> (writePos + hl)] = r;
        historyFilled = std::min (historyFilled + 1, hl);
        if (kernelFade >= 0)
        {
            const float theta = static_cast<float> (kernelFade) / static_cast<float> (fadeLength) * (kPi * 0.5f);
            float oldL = l, oldR = r, newL = l, newR = r;
            if (activeCount >= 1)
                convolve (kernelActive.data(), activeCount, oldL, oldR);
            if (pendingCount >= 1)
                convolve (kernelPending.data(), pendingCount, newL, newR);
            const float sn = std::sin (theta), cs = std::cos (theta);
            l = newL * sn + oldL * cs;
            r = newR * sn + oldR * cs;
            if (++kernelFade >= fadeLength)
            {
                std::swap (kernelActive, kernelPending); // swaps the storage, allocates nothing
                activeCount = pendingCount;
                kernelFade = -1;
            }
        }
        else if (activeCount >= 1)
            convolve (kernelActive.data(), activeCount, l, r);
        if (++writePos >= hl)
            writePos = 0;

        // Network read: tap, damping, four allpasses per line.
        float y[4];
        for (std::size_t k = 0; k < 4; ++k)
        {
            auto& ln = lines[k];
            float v = ln.tap.read (ln.line);
            if constexpr (DampOn)
                v = ln.damp.process (v, dampCoef);
            for (std::size_t j = 0; j < 4; ++j)
                v = ln.allpass[j].processInteger (v, gNet, ln.allpassDelay[j]);
            y[k] = v;
        }

        // Mixing and writes.
        auto write = [] (dsp::DelayLine& line, float v) noexcept {
            line.push (dsp::DenormalFlush::value (dsp::SoftKnee (v, 1.0f, 1.0f)));
        };
        if constexpr (StereoNet)
        {
            // Build rotates within each channel's pair, cross between the pairs.
            const float a0 = cR * y[0] + sR * y[1];
            const float a1 = cR * y[1] - sR * y[0];
            const float a2 = cR * y[2] + sR * y[3];
            const float a3 = cR * y[3] - sR * y[2];
            const float m0 = cX * a0 + sX * a2;
            const float m1 = cX * a1 + sX * a3;
            const float m2 = cX * a2 - sX * a0;
            const float m3 = cX * a3 - sX * a1;
            write (lines[0].line, l * cB + fb * m0);
            write (lines[1].line, l * sB + fb * m1);
            write (lines[2].line, r * cB + fb * m2);
            write (lines[3].line, r * sB + fb * m3);
        }
        else
        {
            write (lines[0].line, l + fb * y[0]);
            write (lines[1].line, fb * y[1]);
            write (lines[2].line, r + fb * y[2]);
            write (lines[3].line, fb * y[3]);
        }

        if (w == 1.0f)
        {
            left[i] = y[0];
            right[i] = y[2];
        }
        else
        {
            const auto out = dsp::MidSideWidth::apply (y[0], y[2], w);
            left[i] = out.left;
            right[i] = out.right;
        }

        if constexpr (Gliding)
        {
            // Each value is used, then steps: a control leaving its settled value starts from it.
            const float a = glideCoef;
            fb = k.feedback.settle (a);
            gNet = k.allpassGain.settle (a);
            w = k.width.settle (a);
            dampCoef = k.damp.coef.settle (a);
            inGainL = k.inL.settle (a);
            inGainR = k.inR.settle (a);
            cB = k.cB.settle (a);
            sB = k.sB.settle (a);
            cR = k.cR.settle (a);
            sR = k.sR.settle (a);
            cX = k.cX.settle (a);
            sX = k.sX.settle (a);
        }
    }
}

} // namespace hvn
