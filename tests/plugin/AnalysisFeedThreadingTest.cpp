// The spectrum crosses threads: the audio thread publishes frames while the editor's thread copies
// them, with no lock on either side. Meant for the ThreadSanitizer build, which must report
// nothing; in every build each copy must hold sane levels. BRIMVALE_THREADING_SECONDS sets how
// long the two threads overlap (default 2).

#include "support/ProcessorHarness.h"
#include "ui/AnalysisFeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

using namespace testing_support;

TEST (Threading, AudioThreadPublishesSpectraWhileTheEditorCopiesThem)
{
    double seconds = 2.0;
    if (const char* v = std::getenv ("BRIMVALE_THREADING_SECONDS"))
        if (const double d = std::atof (v); d > 0.0)
            seconds = d;

    // On the heap: ThreadSanitizer does not see races on objects in the main thread's stack here.
    auto owner = std::make_unique<BrimvaleProcessor>();
    auto& proc = *owner;
    setParam (proc, "dFeedback", 20.0f);
    proc.setPlayConfigDetails (2, 2, 48000.0, 64);
    proc.prepareToPlay (48000.0, 64);

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        std::minstd_rand rng (11u);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    buffer.setSample (c, i, noise (rng));
            proc.processBlock (buffer, midi);
        }
    });

    long copies = 0, lively = 0;
    bool sane = true;
    std::vector<float> spectrum;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (std::chrono::steady_clock::now() < end && sane)
    {
        proc.analysisFeed().copySpectrum (spectrum);
        ++copies;
        for (float v : spectrum)
            sane = sane && std::isfinite (v) && v >= AnalysisFeed::floorDb && v < 40.0f;
        lively += spectrum[100] > AnalysisFeed::floorDb ? 1 : 0;
    }
    stop = true;
    audio.join();

    EXPECT_TRUE (sane) << "a copied spectrum held a level outside the floor .. +40 dB";
    EXPECT_GT (copies, 0);
    EXPECT_GT (lively, 0) << "the copies never saw a published frame";
}
