// After prepareToPlay, processBlock must not touch the heap nor take a lock, also with the editor
// open (its parameter attachments listen to every parameter) and with host blocks longer than
// the prepared size. This binary replaces the global allocation functions and the mutex lock with
// counting ones (AllocationCounter.h); a test arms the counter around processBlock only.

#include "AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>

using namespace testing_support;

namespace
{

constexpr int kMaxBlock = 512;

struct Case
{
    const char* name;
    bool withEditor;
};

class RealtimeBlocks : public ::testing::TestWithParam<Case>
{
protected:
    /** The editor, when the case has one, attached the way a host opens it. */
    std::unique_ptr<juce::AudioProcessorEditor> openEditor (BrimvaleProcessor& proc)
    {
        if (! GetParam().withEditor)
            return {};
        std::unique_ptr<juce::AudioProcessorEditor> editor (proc.createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        return editor;
    }

    /** What f did, run on a thread of its own as a host's audio thread (the editor's parameter
        attachments then post messages for anything announced from there). */
    template <class F>
    static rt_alloc::Usage onAudioThread (F&& f)
    {
        rt_alloc::Usage usage;
        std::thread audio ([&] { usage = rt_alloc::measureOnThisThread (f); });
        audio.join();
        return usage;
    }

    static void expectClean (const rt_alloc::Usage& usage, const std::string& what)
    {
        EXPECT_EQ (usage.allocations, 0) << what;
        if (rt_alloc::countsLocks())
        {
            EXPECT_EQ (usage.locks, 0) << what;
        }
    }
};

TEST_P (RealtimeBlocks, ProcessBlockAllocatesAndLocksNothingForAnyEngine)
{
    // Host blocks of the prepared size, shorter ones, empty ones, and two and ten times longer.
    const int blockSizes[] = { 512, 1, 37, 256, 0, 511, 2 * kMaxBlock, 10 * kMaxBlock };

    for (int engine = 0; engine < hvn::kNumEngines; ++engine)
    {
        BrimvaleProcessor proc;
        TestPlayHead playHead;
        playHead.bpm = 133.0;
        proc.setPlayHead (&playHead);
        setParam (proc, "engine", (float) engine);
        setParam (proc, "mix", 50.0f);
        setParam (proc, "duckAmount", 60.0f);
        proc.setPlayConfigDetails (2, 2, 48000.0, kMaxBlock);
        proc.prepareToPlay (48000.0, kMaxBlock);
        const auto editor = openEditor (proc);

        juce::AudioBuffer<float> buffer (2, 10 * kMaxBlock);
        juce::MidiBuffer midi;
        std::minstd_rand rng (7u + (unsigned) engine);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        rt_alloc::Usage seen;
        for (int round = 0; round < 48; ++round)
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

            const auto usage = onAudioThread ([&] { proc.processBlock (view, midi); });
            seen.allocations += usage.allocations;
            seen.locks += usage.locks;
        }
        expectClean (seen, std::string ("engine ") + hvn::kEngineTable[(size_t) engine].name);
        EXPECT_GE (proc.analysisFeed().framesAnalysed(), 1) << "the spectrum analysis ran inside the counted blocks";
    }
}

// A program change re-announces, from the message thread, what the host moved since; the block
// after it only takes note.
TEST_P (RealtimeBlocks, TheBlockAfterAProgramChangeAllocatesAndLocksNothing)
{
    BrimvaleProcessor proc;
    proc.prepareToPlay (48000.0, 256);
    const auto editor = openEditor (proc);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int program = 0; program < proc.getNumPrograms(); program += 7)
    {
        proc.setCurrentProgram (program);
        setParam (proc, "duckAmount", (float) (10 + program % 80)); // every program writes it
        buffer.clear();
        expectClean (onAudioThread ([&] { proc.processBlock (buffer, midi); }), proc.getProgramName (program).toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P (Editor, RealtimeBlocks, ::testing::Values (Case { "closed", false }, Case { "open", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace

TEST (RealtimeCounter, SeesAllocationsAndLocks)
{
    // A direct call of the allocation function: the optimiser may drop a new-expression whose
    // result is only deleted, but not this.
    void* p = nullptr;
    EXPECT_EQ (rt_alloc::count ([&] { p = ::operator new (64); }), 1);
    ::operator delete (p);

    juce::CriticalSection lock;
    const auto usage = rt_alloc::measureOnThisThread ([&] {
        const juce::ScopedLock sl (lock);
        p = ::operator new (64);
    });
    ::operator delete (p);
    EXPECT_EQ (usage.allocations, 1);
    if (rt_alloc::countsLocks())
    {
        EXPECT_EQ (usage.locks, 1);
    }
}
