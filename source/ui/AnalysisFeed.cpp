#include "ui/AnalysisFeed.h"

#include "engines/dsp/FastMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

AnalysisFeed::AnalysisFeed()
    : ringL ((size_t) ringSize, 0.0f),
      ringR ((size_t) ringSize, 0.0f),
      window ((size_t) frameSize),
      frameIn ((size_t) frameSize),
      frameOut ((size_t) frameSize),
      smoothed ((size_t) numBins, floorDb)
{
    const double n1 = frameSize - 1;
    double sum = 0.0;
    for (int i = 0; i < frameSize; ++i)
    {
        const double x = juce::MathConstants<double>::twoPi * i / n1;
        const double w = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x) - 0.01168 * std::cos (3.0 * x);
        window[(size_t) i] = (float) w;
        sum += w;
    }
    const float scale = (float) (frameSize / sum);
    for (auto& w : window)
        w *= scale;

    for (auto& buffer : published)
        for (auto& v : buffer)
            v.store (floorDb, std::memory_order_relaxed);
}

void AnalysisFeed::prepare (double sr, int)
{
    rate.store (sr, std::memory_order_relaxed);
    idleAfterSamples = (int) std::lround (2.0 * sr);
    std::fill (ringL.begin(), ringL.end(), 0.0f);
    std::fill (ringR.begin(), ringR.end(), 0.0f);
    // The positions start over too: otherwise samples left pending from before would complete
    // a frame early, made half of the zeros above.
    readPos = 0;
    writePos.store (0, std::memory_order_relaxed);
    frames = 0;
    levelsPending = false;
    unreadSamples = 0;
    copiesSeen = copies.load (std::memory_order_relaxed);
    std::fill (smoothed.begin(), smoothed.end(), floorDb);
    for (auto& buffer : published)
        for (auto& v : buffer)
            v.store (floorDb, std::memory_order_relaxed);
    publishedIndex.store (0, std::memory_order_release);
}

void AnalysisFeed::pushAwake (const juce::AudioBuffer<float>& wet, int numSamples) noexcept
{
    const int n = std::min (numSamples, wet.getNumSamples());
    if (n <= 0 || wet.getNumChannels() < 1)
        return;
    // Nobody has looked at the spectrum for a while (no editor open): the feed rests and costs
    // nothing. When a reader comes back, analysis starts over from the newest samples.
    const unsigned copiesNow = copies.load (std::memory_order_relaxed);
    if (copiesNow != copiesSeen)
    {
        copiesSeen = copiesNow;
        if (unreadSamples > idleAfterSamples)
        {
            readPos = writePos.load (std::memory_order_relaxed);
            levelsPending = false;
        }
        unreadSamples = 0;
    }
    else if (unreadSamples > idleAfterSamples)
        return;
    unreadSamples += n;

    const float* left = wet.getReadPointer (0);
    const float* right = wet.getNumChannels() > 1 ? wet.getReadPointer (1) : left;

    // One slot always stays empty, so a full ring is never mistaken for an empty one.
    const int w = writePos.load (std::memory_order_relaxed);
    const int free = readPos - w + (w >= readPos ? ringSize : 0);
    const int count = std::min (free - 1, n);

    const int first = std::min (count, ringSize - w);
    std::copy (left, left + first, ringL.data() + w);
    std::copy (right, right + first, ringR.data() + w);
    std::copy (left + first, left + count, ringL.data());
    std::copy (right + first, right + count, ringR.data());
    const int newWrite = (w + count) % ringSize;
    writePos.store (newWrite, std::memory_order_release);

    if (levelsPending)
        finishFrame();
    const int pending = newWrite - readPos + (newWrite < readPos ? ringSize : 0);
    if (pending >= frameSize)
        startFrame();
}

void AnalysisFeed::startFrame() noexcept
{
    const int first = std::min (frameSize, ringSize - readPos);
    for (int i = 0; i < frameSize; ++i)
    {
        const int at = i < first ? readPos + i : i - first;
        const float w = window[(size_t) i];
        frameIn[(size_t) i] = { ringL[(size_t) at] * w, ringR[(size_t) at] * w };
    }
    readPos = (readPos + frameSize) % ringSize;

    fft.perform (frameIn.data(), frameOut.data(), false);
    levelsPending = true;
}

float AnalysisFeed::levelDb (float power) noexcept
{
    if (! (power > 1e-12f))
        return floorDb;
    // 10 log10 x = 10 log10 (2) log2 x
    return std::max (floorDb, 3.0102999566f * hvn::dsp::fastLog2 (power));
}

void AnalysisFeed::finishFrame() noexcept
{
    levelsPending = false;

    // A bin's level is the power mean of the two channels, each magnitude divided by half the
    // frame: 10 log10 ((l^2 + r^2) / 2), with l = |L| / 2048 and r = |R| / 2048, and
    // |L|^2 + |R|^2 = (|Z_k|^2 + |Z_(N-k)|^2) / 2 from the joint transform.
    constexpr float powerScale = 0.25f / (float (frameSize / 2) * float (frameSize / 2));
    const int target = 1 - publishedIndex.load (std::memory_order_relaxed);
    auto& out = published[(size_t) target];

    for (size_t k = 0; k < (size_t) numBins; ++k)
    {
        const auto z = frameOut[k];
        const auto mirror = frameOut[(frameSize - k) % frameSize];
        const float power = (z.real() * z.real() + z.imag() * z.imag() + mirror.real() * mirror.real() + mirror.imag() * mirror.imag()) * powerScale;
        const float t = levelDb (power);
        const float s = std::max (t, decay * smoothed[k] + (1.0f - decay) * t);
        smoothed[k] = s;
        out[k].store (s, std::memory_order_relaxed);
    }
    publishedIndex.store (target, std::memory_order_release);
    ++frames;
}

void AnalysisFeed::copySpectrum (std::vector<float>& destination) const
{
    copies.fetch_add (1, std::memory_order_relaxed);
    const auto& in = published[(size_t) publishedIndex.load (std::memory_order_acquire)];
    destination.resize ((size_t) numBins);
    for (size_t k = 0; k < (size_t) numBins; ++k)
        destination[k] = in[k].load (std::memory_order_relaxed);
}
