// One thread processes audio, as a host's audio thread does, while the test's own thread (the
// framework's message thread) changes parameters, saves and restores the state, selects programs,
// asks for the tail and the program names and lets the message loop run the parameter tree's
// timer. Meant for the ThreadSanitizer build, which must report nothing; in a normal build it
// checks that the audio stays finite throughout. BRIMVALE_THREADING_SECONDS sets how long the two
// threads overlap (default 2).

#include "ParamTable.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace testing_support;

namespace
{
double overlapSeconds()
{
    if (const char* v = std::getenv ("BRIMVALE_THREADING_SECONDS"))
        if (const double d = std::atof (v); d > 0.0)
            return d;
    return 2.0;
}
} // namespace

TEST (Threading, AudioThreadRunsWhileTheMessageThreadAutomatesSavesRestoresAndSelectsPrograms)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());

    // On the heap: ThreadSanitizer does not see races on objects in the main thread's stack here.
    constexpr int maxBlock = 512;
    auto owner = std::make_unique<BrimvaleProcessor>();
    auto& proc = *owner;
    TestPlayHead playHead;
    playHead.bpm = 128.0;
    proc.setPlayHead (&playHead);
    setParam (proc, "mix", 60.0f);
    proc.setPlayConfigDetails (2, 2, 48000.0, maxBlock);
    proc.prepareToPlay (48000.0, maxBlock);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::atomic<bool> nonFinite { false };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, maxBlock);
        juce::MidiBuffer midi;
        std::minstd_rand rng (3u);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        while (! stop.load())
        {
            const int n = 1 + (int) (rng() % (unsigned) maxBlock);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, noise (rng));
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
            proc.processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    if (! std::isfinite (block.getSample (c, i)))
                        nonFinite.store (true);
            blocks.fetch_add (1);
        }
    });

    auto& params = proc.getParameters();
    std::minstd_rand rng (11u);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    std::vector<juce::MemoryBlock> saved;
    long restores = 0, programs = 0, changes = 0;

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (overlapSeconds());
    for (int step = 0; std::chrono::steady_clock::now() < end; ++step)
    {
        for (int k = 0; k < 8; ++k, ++changes)
            params[(int) (rng() % (unsigned) params.size())]->setValueNotifyingHost (u (rng));
        if (step % 7 == 0)
            setParam (proc, "freeze", u (rng) < 0.5f ? 1.0f : 0.0f);
        if (step % 5 == 0)
            setParam (proc, "engine", (float) (rng() % (unsigned) hvn::kNumEngines));

        if (step % 4 == 0)
        {
            juce::MemoryBlock blob;
            proc.getStateInformation (blob);
            saved.push_back (std::move (blob));
        }
        if (step % 6 == 3 && ! saved.empty())
        {
            const auto& blob = saved[rng() % saved.size()];
            proc.setStateInformation (blob.getData(), (int) blob.getSize());
            ++restores;
        }
        if (step % 9 == 1)
        {
            // Programs come singly and, as when a user steps through presets, in quick bursts.
            const int burst = step % 27 == 1 ? 4 : 1;
            for (int k = 0; k < burst; ++k, ++programs)
                proc.setCurrentProgram ((int) (rng() % (unsigned) proc.getNumPrograms()));
        }
        (void) proc.getTailLengthSeconds();
        (void) proc.getProgramName (proc.getCurrentProgram());

        // The tree state copies parameter values into its value tree on a timer.
        if (step % 3 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    stop.store (true);
    audio.join();

    EXPECT_FALSE (nonFinite.load());
    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (restores, 0);
    EXPECT_GT (programs, 0);
    RecordProperty ("blocks", std::to_string (blocks.load()));
    RecordProperty ("parameterChanges", std::to_string (changes));
}
