// The spectrum analyser of the wet signal: levels at bin centres, the channel mean, the fall of
// the smoothing, the first frame, oversize blocks, and the processor feeding it.

#include "support/ProcessorHarness.h"
#include "ui/AnalysisFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace
{

constexpr double kRate = 48000.0;
constexpr int kN = AnalysisFeed::frameSize;

std::unique_ptr<AnalysisFeed> preparedFeed()
{
    auto feed = std::make_unique<AnalysisFeed>();
    feed->prepare (kRate, 512);
    return feed;
}

/** A sine of amplitude `amplitude` at the centre of bin k, per channel (0 leaves a channel silent). */
juce::AudioBuffer<float> binSine (int channels, int samples, int k, float left, float right, int offset = 0)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        const float s = (float) std::sin (juce::MathConstants<double>::twoPi * k * (i + offset) / kN);
        b.setSample (0, i, left * s);
        if (channels > 1)
            b.setSample (1, i, right * s);
    }
    return b;
}

/** Pushes `buffer` in blocks of `block` samples. */
void pushInBlocks (AnalysisFeed& feed, const juce::AudioBuffer<float>& buffer, int block)
{
    for (int start = 0; start < buffer.getNumSamples(); start += block)
    {
        const int n = std::min (block, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view (const_cast<float* const*> (buffer.getArrayOfReadPointers()), buffer.getNumChannels(), start, n);
        feed.push (view, n);
    }
}

std::vector<float> spectrumOf (const AnalysisFeed& feed)
{
    std::vector<float> s;
    feed.copySpectrum (s);
    return s;
}

} // namespace

TEST (AnalysisFeed, SineAtABinCentreReadsItsBinAndLevel)
{
    struct Case
    {
        int bin;
        float left, right;
        double expectedDb;
    };
    const Case cases[] {
        { 93, 1.0f, 1.0f, 0.0 },                        // full scale in both channels
        { 512, 0.1f, 0.1f, -20.0 },
        { 1500, 1.0f, 0.0f, 10.0 * std::log10 (0.5) }, // power mean: one channel alone is 3 dB down
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bin);
        auto feed = preparedFeed();
        // One frame, and one more block: the frame's second half is analysed in the next push.
        pushInBlocks (*feed, binSine (2, kN + 64, c.bin, c.left, c.right), 64);
        ASSERT_EQ (feed->framesAnalysed(), 1);

        const auto s = spectrumOf (*feed);
        ASSERT_EQ (s.size(), (size_t) AnalysisFeed::numBins);
        const auto peak = std::max_element (s.begin(), s.end()) - s.begin();
        EXPECT_EQ (peak, c.bin);
        EXPECT_NEAR (s[(size_t) c.bin], c.expectedDb, 0.02);
        // The window's leakage stays within a few bins, far below the peak.
        EXPECT_LT (s[(size_t) c.bin + 8], c.expectedDb - 90.0);
        EXPECT_LT (s[(size_t) c.bin - 8], c.expectedDb - 90.0);
    }
}

TEST (AnalysisFeed, MonoBufferFeedsBothChannels)
{
    auto mono = preparedFeed();
    auto stereo = preparedFeed();
    pushInBlocks (*mono, binSine (1, 2 * kN + 64, 200, 0.5f, 0.0f), 256);
    pushInBlocks (*stereo, binSine (2, 2 * kN + 64, 200, 0.5f, 0.5f), 256);
    ASSERT_EQ (mono->framesAnalysed(), 2);
    EXPECT_EQ (spectrumOf (*mono), spectrumOf (*stereo));
    EXPECT_NEAR (spectrumOf (*mono)[200], 20.0 * std::log10 (0.5), 0.02) << "a = |L| / 2048";
}

TEST (AnalysisFeed, NothingIsPublishedBeforeAFullFrameAndSilenceFallsByTheDecayRule)
{
    auto feed = preparedFeed();
    juce::AudioBuffer<float> noise (2, kN - 1);
    std::minstd_rand rng (9);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, u (rng));

    // 4095 samples in uneven blocks: still the floor everywhere.
    for (int start = 0, k = 0; start < noise.getNumSamples(); ++k)
    {
        const int n = std::min (1 + (k * 37) % 500, noise.getNumSamples() - start);
        juce::AudioBuffer<float> view (noise.getArrayOfWritePointers(), 2, start, n);
        feed->push (view, n);
        start += n;
    }
    for (float v : spectrumOf (*feed))
        ASSERT_EQ (v, AnalysisFeed::floorDb);

    // A full-scale sine frame, then silent frames: each bin falls as s' = 0.85 s + 0.15 (-120).
    auto sineFeed = preparedFeed();
    pushInBlocks (*sineFeed, binSine (2, kN, 64, 1.0f, 1.0f), 512);
    auto previous = spectrumOf (*sineFeed);
    const juce::AudioBuffer<float> silence = [] { juce::AudioBuffer<float> b (2, kN); b.clear(); return b; }();
    pushInBlocks (*sineFeed, silence, 512); // publishes the sine frame, starts a silent one
    previous = spectrumOf (*sineFeed);
    ASSERT_NEAR (previous[64], 0.0, 0.02);
    for (int frame = 0; frame < 3; ++frame)
    {
        pushInBlocks (*sineFeed, silence, 512);
        const auto now = spectrumOf (*sineFeed);
        for (size_t k = 0; k < now.size(); ++k)
            ASSERT_NEAR (now[k], std::max (-120.0f, 0.85f * previous[k] + 0.15f * -120.0f), 1e-3f) << "bin " << k;
        if (frame == 0)
        {
            EXPECT_NEAR (now[64], -18.0, 0.02) << "0 dB reads -18 dB after one silent frame";
        }
        previous = now;
    }

    // A new prepare starts over: floor everywhere, and a full frame is needed again.
    sineFeed->prepare (kRate, 512);
    pushInBlocks (*sineFeed, binSine (2, kN - 1, 64, 1.0f, 1.0f), 512);
    for (float v : spectrumOf (*sineFeed))
        ASSERT_EQ (v, AnalysisFeed::floorDb);
}

TEST (AnalysisFeed, BlockLargerThanTheRingKeepsWhatFitsAndCarriesOn)
{
    auto feed = preparedFeed();
    constexpr int bin = 300;
    const int huge = 3 * AnalysisFeed::ringSize;
    const auto first = binSine (2, huge, bin, 0.5f, 0.5f);
    feed->push (first, huge); // keeps ringSize - 1 samples, starts one frame
    EXPECT_EQ (feed->framesAnalysed(), 0);

    // The stream continues with ordinary blocks; the frames stay clean at the sine's bin.
    pushInBlocks (*feed, binSine (2, 3 * kN, bin, 0.5f, 0.5f, huge), 480);
    EXPECT_GE (feed->framesAnalysed(), 3);
    const auto s = spectrumOf (*feed);
    EXPECT_EQ (std::max_element (s.begin(), s.end()) - s.begin(), bin);
    EXPECT_NEAR (s[bin], 20.0 * std::log10 (0.5), 0.02);

    // A push longer than the buffer it names is limited to the buffer.
    juce::AudioBuffer<float> small (2, 16);
    small.clear();
    feed->push (small, 1 << 20);
}

TEST (AnalysisFeed, LevelsFollowTheLogarithm)
{
    EXPECT_EQ (AnalysisFeed::levelDb (0.0f), AnalysisFeed::floorDb);
    EXPECT_EQ (AnalysisFeed::levelDb (1e-13f), AnalysisFeed::floorDb);
    EXPECT_EQ (AnalysisFeed::levelDb (std::nanf ("")), AnalysisFeed::floorDb);
    double worst = 0.0;
    for (double p = 1.1e-12; p < 1e4; p *= 1.0137)
        worst = std::max (worst, std::abs (AnalysisFeed::levelDb ((float) p) - 10.0 * std::log10 ((double) (float) p)));
    EXPECT_LT (worst, 1e-4);
}

TEST (AnalysisFeed, ProcessorHandsItTheWetSignalEvenWithTheDryOnlyAudible)
{
    using namespace testing_support;
    BrimvaleProcessor proc;
    setParam (proc, "mix", 0.0f);     // the output is the dry input alone
    setParam (proc, "dFeedback", 0.0f);
    setParam (proc, "dTime", 10.0f);
    proc.setPlayConfigDetails (2, 2, kRate, 256);
    proc.prepareToPlay (kRate, 256);
    EXPECT_EQ (proc.analysisFeed().sampleRate(), kRate);

    const auto in = binSine (2, 6 * kN, 700, 0.25f, 0.25f);
    Stereo signal ((size_t) in.getNumSamples());
    std::copy_n (in.getReadPointer (0), in.getNumSamples(), signal.left.begin());
    std::copy_n (in.getReadPointer (1), in.getNumSamples(), signal.right.begin());
    const auto out = render (proc, signal, 256);
    EXPECT_EQ (out.left, signal.left) << "mix 0 leaves the input untouched";

    std::vector<float> s;
    proc.analysisFeed().copySpectrum (s);
    EXPECT_EQ (std::max_element (s.begin(), s.end()) - s.begin(), 700);
    EXPECT_NEAR (s[700], 20.0 * std::log10 (0.25), 0.5) << "the repeats of the wet path";
}

TEST (AnalysisFeed, RestsWhileNobodyReadsAndResumesWithTheNextReader)
{
    auto feed = preparedFeed();
    const auto tone = binSine (2, 3 * (int) kRate, 100, 0.5f, 0.5f);
    pushInBlocks (*feed, tone, 512); // three seconds without a copy taken
    const int afterIdle = feed->framesAnalysed();
    EXPECT_GE (afterIdle, 20); // the first two seconds are analysed
    EXPECT_LE (afterIdle, 24);
    pushInBlocks (*feed, tone, 512);
    EXPECT_EQ (feed->framesAnalysed(), afterIdle) << "no reader: no analysis";

    (void) spectrumOf (*feed); // a display looks again
    pushInBlocks (*feed, binSine (2, 3 * kN, 100, 0.5f, 0.5f), 512);
    EXPECT_GE (feed->framesAnalysed(), afterIdle + 2);
    EXPECT_NEAR (spectrumOf (*feed)[100], -6.02f, 0.1f);
}
