// Block-size invariance: with the parameters held still, how a host slices the audio into blocks
// must not change what comes out. Every engine renders the same input in blocks of 1, 64 and 512
// samples and in random slices, at its defaults and at a busy random setting of all its own and the
// shared parameters (sync on, EQ, ducker, trim, width, mix and output included); the outputs must
// be bit-identical to the 512-sample rendering.
//
// One dependence is deliberate: at the end of every block, engines set filter states below 1e-20 to
// zero, so when a tail decays through that level the exact sample at which a state is cleared
// depends on where the blocks end. While signal keeps every state far above it, the rendering is
// bit-exact; on a decaying tail the difference stays at the 1e-20 scale, which is what the tail
// case bounds.

#include "ParamTable.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>

using namespace testing_support;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 512;

using Configure = std::function<void (BrimvaleProcessor&)>;

/** Renders `input` in slices of the sizes `next()` returns (the last one cut to fit); with a
    `change`, a slice also ends at sample `changeAt`, where the change is made. */
Stereo renderSliced (const Configure& setup, const Stereo& input, const std::function<int()>& next, size_t changeAt = SIZE_MAX,
                     const Configure& change = {})
{
    BrimvaleProcessor proc;
    TestPlayHead playHead;
    playHead.bpm = 133.0;
    proc.setPlayHead (&playHead);
    setup (proc);
    proc.setPlayConfigDetails (2, 2, kRate, kMaxBlock);
    proc.prepareToPlay (kRate, kMaxBlock);

    Stereo out = input;
    juce::MidiBuffer midi;
    for (size_t start = 0; start < input.size();)
    {
        if (start == changeAt && change)
            change (proc);
        const size_t end = start < changeAt ? std::min (changeAt, input.size()) : input.size();
        const int n = (int) std::min ((size_t) next(), end - start);
        float* channels[] = { out.left.data() + start, out.right.data() + start };
        juce::AudioBuffer<float> buffer (channels, 2, n);
        proc.processBlock (buffer, midi);
        start += (size_t) n;
    }
    return out;
}

struct Difference
{
    size_t firstIndex = 0;
    int channel = -1; // -1: identical
    float a = 0.0f, b = 0.0f;
    double largest = 0.0;
};

Difference compare (const Stereo& a, const Stereo& b)
{
    Difference d;
    for (int c = 0; c < 2; ++c)
    {
        const auto& x = c == 0 ? a.left : a.right;
        const auto& y = c == 0 ? b.left : b.right;
        for (size_t i = 0; i < x.size(); ++i)
        {
            if (std::memcmp (&x[i], &y[i], sizeof (float)) == 0)
                continue;
            if (d.channel < 0 || i < d.firstIndex)
            {
                d.firstIndex = i;
                d.channel = c;
                d.a = x[i];
                d.b = y[i];
            }
            d.largest = std::max (d.largest, (double) std::abs (x[i] - y[i]));
        }
    }
    return d;
}

/** Continuous signal: noise at -6 dBFS, a sine and an impulse, so no state ever nears 1e-20. */
Stereo signalInput (size_t n)
{
    Stereo s (n);
    std::minstd_rand rng (99u);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (size_t i = 0; i < n; ++i)
    {
        const float sine = 0.4f * (float) std::sin (6.283185307179586 * 331.0 * (double) i / kRate);
        s.left[i] = noise (rng) + sine;
        s.right[i] = noise (rng) - sine;
    }
    s.left[1000] = s.right[1000] = 1.0f;
    return s;
}

std::string engineName (int e)
{
    return hvn::kEngineTable[(size_t) e].name;
}

Configure defaultsFor (int engine)
{
    return [engine] (BrimvaleProcessor& p) {
        setParam (p, "engine", (float) engine);
        setParam (p, "mix", 100.0f);
    };
}

/** Every parameter of the engine and every shared one at a random value (freeze off: it would shut
    the input), sync on. */
Configure busyFor (int engine)
{
    return [engine] (BrimvaleProcessor& p) {
        std::minstd_rand rng (1000u + (unsigned) engine);
        std::uniform_real_distribution<float> u (0.0f, 1.0f);
        for (const auto& spec : hvn::params::table())
            if (const int owner = hvn::params::engineOf (spec.id); owner == engine || (owner < 0 && spec.id != "engine"))
                p.tree().getParameter (spec.id)->setValueNotifyingHost (u (rng));
        setParam (p, "engine", (float) engine);
        setParam (p, "freeze", 0.0f);
        setParam (p, "sync", 1.0f);
        setParam (p, "mix", 100.0f);
    };
}

struct Partition
{
    const char* name;
    std::function<std::function<int()>()> make; // a fresh slicer per rendering
};

const Partition kPartitions[] = {
    { "1", [] { return std::function<int()> ([] { return 1; }); } },
    { "64", [] { return std::function<int()> ([] { return 64; }); } },
    { "random", [] {
         auto rng = std::make_shared<std::minstd_rand> (5u);
         return std::function<int()> ([rng] { return std::uniform_int_distribution<int> (1, kMaxBlock) (*rng); });
     } },
};

std::function<int()> fullBlocks()
{
    return [] { return kMaxBlock; };
}

} // namespace

TEST (BlockInvariance, HeldParametersGiveBitIdenticalOutputForAnyBlockSlicing)
{
    const auto input = signalInput ((size_t) kRate); // one second
    for (int e = 0; e < hvn::kNumEngines; ++e)
    {
        const std::pair<const char*, Configure> setups[] = { { "defaults", defaultsFor (e) }, { "busy", busyFor (e) } };
        for (const auto& [setupName, setup] : setups)
        {
            const auto reference = renderSliced (setup, input, fullBlocks());
            for (const auto& partition : kPartitions)
            {
                const auto d = compare (reference, renderSliced (setup, input, partition.make()));
                EXPECT_LT (d.channel, 0) << engineName (e) << ", " << setupName << ", blocks of " << partition.name
                                         << ": first difference at sample " << d.firstIndex << " of channel " << d.channel
                                         << " (" << d.b << " instead of " << d.a << "), largest " << d.largest;
            }
        }
    }
}

// Stages at rest are skipped block after block without being looked at; a change after a long
// rest must find each stage exactly where running it all along would have left it, whatever the
// slicing before.
TEST (BlockInvariance, AChangeAfterRestingBlocksGivesTheSameOutputForAnyPriorSlicing)
{
    const auto input = signalInput ((size_t) (0.5 * kRate));
    const size_t changeAt = 20 * kMaxBlock;
    const std::pair<const char*, Configure> changes[] = {
        { "an EQ band", [] (auto& p) { setParam (p, "eq2_on", 1.0f); setParam (p, "eq2_gain", 6.0f); } },
        { "the ducker", [] (auto& p) { setParam (p, "duckAmount", 80.0f); } },
        { "mix and output", [] (auto& p) { setParam (p, "mix", 40.0f); setParam (p, "output", -6.0f); } },
        { "the trim", [] (auto& p) { setParam (p, "presetTrim", -6.0f); } },
        { "freeze", [] (auto& p) { setParam (p, "freeze", 1.0f); } },
        { "the delay time", [] (auto& p) { setParam (p, "dTime", 200.0f); } },
    };
    const auto setup = defaultsFor (0);
    for (const auto& [what, change] : changes)
    {
        const auto reference = renderSliced (setup, input, fullBlocks(), changeAt, change);
        for (const auto& partition : kPartitions)
        {
            const auto d = compare (reference, renderSliced (setup, input, partition.make(), changeAt, change));
            EXPECT_LT (d.channel, 0) << what << ", blocks of " << partition.name << " before: first difference at sample "
                                     << d.firstIndex << " of channel " << d.channel << " (" << d.b << " instead of " << d.a << ")";
        }
    }
}

// A host block longer than the prepared size is processed in chunks of that size: the output is
// that of the same audio in blocks of the prepared size.
TEST (BlockInvariance, HostBlocksLongerThanPreparedGiveTheSameOutput)
{
    const auto input = signalInput ((size_t) kRate);
    for (int e = 0; e < hvn::kNumEngines; ++e)
    {
        const auto setup = busyFor (e);
        const auto reference = renderSliced (setup, input, fullBlocks());
        for (const int factor : { 2, 10 })
        {
            const auto d = compare (reference, renderSliced (setup, input, [factor] { return factor * kMaxBlock; }));
            EXPECT_LT (d.channel, 0) << engineName (e) << ", blocks of " << factor << " x " << kMaxBlock << ": first difference at sample "
                                     << d.firstIndex << " of channel " << d.channel << " (" << d.b << " instead of " << d.a << ")";
        }
    }
}

TEST (BlockInvariance, DecayingTailDiffersOnlyAtTheFlushThreshold)
{
    // An impulse into each engine at its defaults, then three seconds of silence: the repeats decay
    // through the 1e-20 flush level. Where a block ends decides which tiny filter states are
    // flushed; the loop's filters and saturator carry that perturbation on, far below anything
    // audible (-180 dBFS), while a real dependence on block boundaries shows up near signal level.
    const auto input = impulse ((size_t) (3.0 * kRate));
    for (int e = 0; e < hvn::kNumEngines; ++e)
    {
        const auto setup = defaultsFor (e);
        const auto reference = renderSliced (setup, input, fullBlocks());
        for (const auto& partition : kPartitions)
        {
            const auto d = compare (reference, renderSliced (setup, input, partition.make()));
            EXPECT_LE (d.largest, 1e-9) << engineName (e) << ", blocks of " << partition.name << ": first difference at sample "
                                         << d.firstIndex << " (" << d.b << " instead of " << d.a << ")";
        }
    }
}
