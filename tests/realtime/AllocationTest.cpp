// After prepareToPlay, processBlock must not touch the heap. This binary replaces the global
// allocation functions with counting ones; a test arms the counter around processBlock only.

#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

namespace
{
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };

void* allocate (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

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

            allocations = 0;
            counting = true;
            proc.processBlock (view, midi);
            counting = false;
            seen += allocations.load();
        }
        EXPECT_EQ (seen, 0) << "engine " << hvn::kEngineTable[(size_t) engine].name;
    }
}

TEST (RealtimeSafety, CounterSeesAllocations)
{
    counting = true;
    allocations = 0;
    auto* p = new std::vector<int> (100);
    counting = false;
    delete p;
    EXPECT_GE (allocations.load(), 1);
}
