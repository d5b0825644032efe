// After prepareToPlay, processBlock must not touch the heap. This binary replaces the global
// allocation functions with counting ones (AllocationCounter.h); a test arms the counter around
// processBlock only.

#include "AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <random>

using namespace testing_support;

TEST (RealtimeSafety, ProcessBlockAllocatesNothingForAnyEngine)
{
    constexpr int maxBlock = 512;
    const int blockSizes[] = { 512, 1, 37, 256, 0, 511 };

    for (int engine = 0; engine < hvn::kNumEngines; ++engine)
    {
        BrimvaleProcessor proc;
        TestPlayHead playHead;
        playHead.bpm = 133.0;
        proc.setPlayHead (&playHead);
        setParam (proc, "engine", (float) engine);
        setParam (proc, "mix", 50.0f);
        setParam (proc, "duckAmount", 60.0f);
        proc.setPlayConfigDetails (2, 2, 48000.0, maxBlock);
        proc.prepareToPlay (48000.0, maxBlock);

        juce::AudioBuffer<float> buffer (2, maxBlock);
        juce::MidiBuffer midi;
        std::minstd_rand rng (7u + (unsigned) engine);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        long seen = 0;
        for (int round = 0; round < 40; ++round)
        {
            // Parameter changes arrive between blocks, as from a host's automation.
            if (round == 10)
                setParam (proc, "freeze", 1.0f);
            if (round == 20)
            {
                setParam (proc, "freeze", 0.0f);
                setParam (proc, "sync", 1.0f);
            }
            if (round == 30)
                setParam (proc, "engine", (float) ((engine + 1) % hvn::kNumEngines));
            const int n = blockSizes[(size_t) round % std::size (blockSizes)];
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, noise (rng));
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);

            seen += rt_alloc::count ([&] { proc.processBlock (view, midi); });
        }
        EXPECT_EQ (seen, 0) << "engine " << hvn::kEngineTable[(size_t) engine].name;
        EXPECT_GE (proc.analysisFeed().framesAnalysed(), 1) << "the spectrum analysis ran inside the counted blocks";
    }
}

TEST (RealtimeSafety, CounterSeesAllocations)
{
    // A direct call of the allocation function: the optimiser may drop a new-expression whose
    // result is only deleted, but not this.
    void* p = nullptr;
    EXPECT_EQ (rt_alloc::count ([&] { p = ::operator new (64); }), 1);
    ::operator delete (p);
}
