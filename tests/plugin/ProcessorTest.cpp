/*
 * Drives a complete processor the way a host does and checks what comes out: samples, reported
 * tempo, duck gain, tail length and the settings the engine received. The usual path is to set
 * parameters in plain units, prepare at 48 kHz, render a stereo signal in blocks, then read the
 * output at a computed sample position. Parameter and play head changes are picked up when a block
 * runs, so a test renders at least one block before it looks at applied values. Consecutive
 * renders on one processor continue from the state the previous one left, and several tests depend
 * on that.
 */
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

using namespace testing_support;

namespace
{
constexpr double kRate = 48000.0;

// Googletest builds a new fixture for each test, so no delay line, envelope or tempo carries over
// from one test to the next.
struct ProcessorTest : ::testing::Test
{
    BrimvaleProcessor proc;
    TestPlayHead playHead;

    void SetUp() override { proc.setPlayHead (&playHead); }

    // Not called from SetUp, so a test can set its parameters first, choose its own block size, or
    // process without preparing at all.
    void prepare (int block = 512)
    {
        proc.setPlayConfigDetails (2, 2, kRate, block);
        proc.prepareToPlay (kRate, block);
    }
    // Converts a time to a sample index at kRate, rounded to the nearest sample: 10 ms gives 480
    // and 100 ms gives 4800.
    size_t ms (double t) const { return (size_t) std::lround (t * kRate * 0.001); }
};
} // namespace

TEST_F (ProcessorTest, IdentityBusesAndLayouts)
{
    EXPECT_EQ (proc.getName(), "Halvorn Brimvale");
    EXPECT_FALSE (proc.acceptsMidi());
    EXPECT_FALSE (proc.producesMidi());
    EXPECT_EQ (proc.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (proc.getBus (false, 0)->getName(), "Output");
    // A fixed count, so adding or removing a parameter means changing this number too.
    EXPECT_EQ (proc.getParameters().size(), 198);

    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool ok;
    };
    // Mono or stereo may go in, but the output must be stereo; a disabled input is refused even
    // with a stereo output.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },        { Set::mono(), Set::stereo(), true },
        { Set::mono(), Set::mono(), false },           { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::stereo(), false }, { Set::stereo(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (proc.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (ProcessorTest, HostTempoClampsAndIgnoredValues)
{
    setParam (proc, "sync", 1.0f);
    setParam (proc, "syncNote", 9.0f); // "1/8D"
    prepare();
    juce::AudioBuffer<float> buffer (2, 64);

    struct Step
    {
        std::optional<double> bpm;
        bool hasPosition;
        double expected;
    };
    // The order matters, because an ignored value must leave the tempo of the step before it.
    // After 120, the values 0 and 1 are ignored; 1500 is clamped to 999 and 10 to 20. The step
    // without a bpm and the one without a position (offering 90) both keep that 20, until 60 is
    // accepted.
    const Step steps[] = {
        { 120.0, true, 120.0 }, { 0.0, true, 120.0 }, { 1.0, true, 120.0 }, { 1500.0, true, 999.0 },
        { 10.0, true, 20.0 },   { std::nullopt, true, 20.0 }, { 90.0, false, 20.0 }, { 60.0, true, 60.0 },
    };
    juce::MidiBuffer midi;
    for (const auto& s : steps)
    {
        playHead.bpm = s.bpm;
        playHead.hasPosition = s.hasPosition;
        buffer.clear();
        proc.processBlock (buffer, midi);
        EXPECT_DOUBLE_EQ (proc.getHostBpm(), s.expected);
    }

    // A block without a play head at all keeps the tempo too.
    proc.setPlayHead (nullptr);
    proc.processBlock (buffer, midi);
    EXPECT_DOUBLE_EQ (proc.getHostBpm(), 60.0);
}

TEST_F (ProcessorTest, SyncedTimeFollowsTempoAndEngineClampsIt)
{
    setParam (proc, "sync", 1.0f);
    setParam (proc, "syncNote", 9.0f);
    playHead.bpm = 120.0;
    prepare();
    auto out = render (proc, Stereo (64), 64);
    // A quarter note at 120 BPM lasts 500 ms, an eighth 250 ms, and the dot makes it 375 ms.
    EXPECT_FLOAT_EQ (proc.syncedTimeMs ("dTime"), 375.0f);

    setParam (proc, "syncNote", 19.0f); // "2/1" at 60 BPM is 8 s, beyond the Digital engine's 2 s
    playHead.bpm = 60.0;
    out = render (proc, Stereo (64), 64);
    EXPECT_FLOAT_EQ (proc.syncedTimeMs ("dTime"), 8000.0f);
    // The settings handed to the engine still carry the full 8000 ms. The limit is applied inside
    // the engine, which is why the audio check below is needed to see it.
    EXPECT_FLOAT_EQ (proc.appliedSettings<hvn::DigitalEngine>().timeMs, 8000.0f);

    // Through the audio: mix 100 %, no feedback, the repeat arrives at the engine's 2000 ms maximum.
    setParam (proc, "mix", 100.0f);
    setParam (proc, "dFeedback", 0.0f);
    prepare();
    out = render (proc, impulse (ms (2100)), 512);
    EXPECT_NEAR (out.left[ms (2000)], 1.0f, 1e-6f);
    EXPECT_NEAR (out.right[ms (2000)], 1.0f, 1e-6f);
}

TEST_F (ProcessorTest, MixZeroIsDryTimesOutputGainAndMonoReachesBothSides)
{
    setParam (proc, "mix", 0.0f);
    setParam (proc, "output", -6.0f);
    // High feedback gives the delay plenty of signal, so any wet sound leaking through at mix 0
    // would break the sample-by-sample comparison.
    setParam (proc, "dFeedback", 90.0f);
    prepare();

    Stereo in (4096);
    for (size_t i = 0; i < in.size(); ++i)
    {
        in.left[i] = std::sin ((float) i * 0.05f) * 0.5f;
        in.right[i] = std::cos ((float) i * 0.031f) * 0.4f;
    }
    const auto out = render (proc, in, 256);
    // The expected gain for -6 dB is about 0.501.
    const float g = std::pow (10.0f, -6.0f / 20.0f);
    for (size_t i = 0; i < in.size(); ++i)
    {
        ASSERT_NEAR (out.left[i], in.left[i] * g, 1e-6f) << i;
        ASSERT_NEAR (out.right[i], in.right[i] * g, 1e-6f) << i;
    }

    // Mono in, stereo out: channel 1 of the host buffer carries garbage on entry; both outputs
    // get the mono input, dry and wet.
    BrimvaleProcessor mono;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (mono.setBusesLayout (layout));
    setParam (mono, "mix", 50.0f);
    setParam (mono, "dTime", 10.0f);
    mono.prepareToPlay (kRate, 512);
    juce::AudioBuffer<float> buffer (2, 1024);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    for (int i = 0; i < 1024; ++i)
        buffer.setSample (1, i, 0.77f);
    juce::MidiBuffer midi;
    mono.processBlock (buffer, midi);
    // At mix 50 the impulse of 1 appears as 0.5 dry at sample 0 and as 0.5 wet at sample 480,
    // which is 10 ms. Sample 700 lies away from both, so anything left of the 0.77 in channel 1
    // would show there.
    EXPECT_NEAR (buffer.getSample (0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR (buffer.getSample (1, 0), 0.5f, 1e-6f);
    EXPECT_NEAR (buffer.getSample (0, (int) ms (10)), 0.5f, 1e-6f);
    EXPECT_NEAR (buffer.getSample (1, (int) ms (10)), 0.5f, 1e-6f);
    EXPECT_NEAR (buffer.getSample (1, 700), 0.0f, 1e-6f);
}

TEST_F (ProcessorTest, MixHundredIsWetOnly)
{
    setParam (proc, "mix", 100.0f);
    setParam (proc, "dTime", 100.0f);
    setParam (proc, "dFeedback", 0.0f);
    prepare();
    const auto out = render (proc, impulse (ms (200)), 512);
    // An exact comparison: the dry impulse at sample 0 must be gone completely, not just very
    // quiet.
    EXPECT_EQ (out.left[0], 0.0f);
    EXPECT_NEAR (out.left[ms (100)], 1.0f, 1e-6f);
    EXPECT_NEAR (out.right[ms (100)], 1.0f, 1e-6f);
}

// The renders form one sequence without a new prepare, so each starts from the envelope and gain
// the previous one left. With the threshold at -30 dB, the two levels used are 6 dB and 12 dB
// above it.
TEST_F (ProcessorTest, DuckerFigures)
{
    setParam (proc, "duckAmount", 100.0f);
    setParam (proc, "duckThresh", -30.0f);
    setParam (proc, "duckRelease", 250.0f);
    prepare();

    const float minus18 = std::pow (10.0f, -18.0f / 20.0f);
    const float minus24 = std::pow (10.0f, -24.0f / 20.0f);

    // 6 dB over the threshold: half the reduction, once settled.
    render (proc, constant (ms (2000), minus24, minus24), 480);
    EXPECT_NEAR (proc.getDuckGain(), 0.5f, 1e-3f);

    // 12 dB over: full reduction within a few tens of ms (10 ms time constant).
    render (proc, constant (ms (50), minus18, -minus18), 480);
    EXPECT_LT (proc.getDuckGain(), 0.01f);

    // Silence: the envelope falls (50 ms) and the gain recovers with the release time.
    render (proc, Stereo (ms (2000)), 480);
    EXPECT_NEAR (proc.getDuckGain(), 1.0f, 1e-3f);

    // Amount 0 leaves the wet untouched and resets the ducker.
    render (proc, constant (ms (50), minus18, minus18), 480);
    EXPECT_LT (proc.getDuckGain(), 0.01f);
    setParam (proc, "duckAmount", 0.0f);
    render (proc, Stereo (64), 64);
    // One block of 64 samples is far too short for a 250 ms release to recover from below 0.01, so
    // an exact 1 here can only come from a reset.
    EXPECT_EQ (proc.getDuckGain(), 1.0f);
}

TEST_F (ProcessorTest, FreezePinsFeedbackAndShutsTheInputOver20ms)
{
    setParam (proc, "mix", 100.0f);
    setParam (proc, "dTime", 1000.0f);
    setParam (proc, "dFeedback", 0.0f);
    prepare();
    // Switched on after prepare, so the 20 ms input ramp starts with the first rendered sample
    // instead of being finished already.
    setParam (proc, "freeze", 1.0f);

    // A constant input: one second later the engine returns what the gate let through.
    const auto out = render (proc, constant (ms (1100), 0.5f, 0.5f), 512);
    EXPECT_FLOAT_EQ (proc.appliedSettings<hvn::DigitalEngine>().feedback, 1.0f);
    // The delay is 1000 ms, so the output at 1000 + t ms shows the gate at t ms. At 1010 ms the
    // gate is half closed and 0.5 becomes 0.25; the ramp ends after 960 samples, at index 48960,
    // and past it the output must be exactly zero.
    const size_t rampEnd = ms (1000) + (size_t) std::floor (kRate * 0.02);
    EXPECT_NEAR (out.left[ms (1000)], 0.5f, 1e-3f);
    EXPECT_NEAR (out.left[ms (1010)], 0.25f, 0.01f);
    EXPECT_EQ (out.left[rampEnd + 1], 0.0f);
    EXPECT_EQ (out.right[ms (1090)], 0.0f);

    // Off again: the feedback returns to its parameter on the same block.
    setParam (proc, "freeze", 0.0f);
    render (proc, Stereo (64), 64);
    EXPECT_FLOAT_EQ (proc.appliedSettings<hvn::DigitalEngine>().feedback, 0.0f);
}

TEST_F (ProcessorTest, EmptyAndOversizedBlocks)
{
    setParam (proc, "mix", 100.0f);
    setParam (proc, "dTime", 50.0f);
    playHead.bpm = 120.0;
    prepare (64);

    // A 0-sample block changes nothing: no tempo update, no engine reset.
    playHead.bpm = 90.0;
    // Engine 1 is selected only while the empty block runs and is set back before the next real
    // block, so the processor must not act on it.
    setParam (proc, "engine", 1.0f);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    proc.processBlock (empty, midi);
    EXPECT_DOUBLE_EQ (proc.getHostBpm(), 120.0);
    setParam (proc, "engine", 0.0f);

    // A block far beyond the announced maximum is processed normally.
    const auto out = render (proc, impulse (8192), 8192);
    EXPECT_NEAR (out.left[ms (50)], 1.0f, 1e-6f);
    EXPECT_DOUBLE_EQ (proc.getHostBpm(), 90.0);
}

TEST_F (ProcessorTest, EngineSwitchStartsTheNewEngineFromSilence)
{
    setParam (proc, "mix", 100.0f);
    setParam (proc, "dTime", 300.0f);
    setParam (proc, "dFeedback", 80.0f);
    prepare();
    render (proc, impulse (ms (100)), 512); // the repeat is still in the Digital line

    setParam (proc, "engine", 1.0f);
    setParam (proc, "engine", 0.0f);
    // Switching away and back within the same block boundary is no switch at all...
    auto out = render (proc, Stereo (ms (400)), 512);
    float peak = 0.0f;
    for (float v : out.left)
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 0.5f);

    // ...but a block on another engine resets Digital when it comes back.
    setParam (proc, "engine", 1.0f);
    render (proc, Stereo (512), 512);
    setParam (proc, "engine", 0.0f);
    // At 80 % feedback the old repeats would still be well audible within this second, so exact
    // zeros prove that the line was emptied.
    out = render (proc, Stereo (ms (1000)), 512);
    for (float v : out.left)
        ASSERT_EQ (v, 0.0f);
}

TEST_F (ProcessorTest, TailLength)
{
    struct Case
    {
        std::vector<std::pair<const char*, float>> set;
        double seconds;
    };
    // With 50 % feedback the logarithms give about 9.97, rounded up to 10 whole repeats.
    const double repeats = std::ceil (std::log (0.001) / std::log (0.5)); // whole repeats to -60 dB
    // The longer side sets the tail: 500 ms with a ratio of 2 makes 1 s, so 10 repeats plus one
    // give 11 s. Without feedback the result is twice the longer time, 2 s here and 1 s when the
    // ratio of 0.5 leaves 500 ms as the longer side. Full feedback and freeze never decay and
    // report a fixed 60 s.
    const Case cases[] = {
        { { { "dTime", 500 }, { "dRatio", 2 }, { "dFeedback", 50 } }, 1.0 * (repeats + 1.0) },
        { { { "dTime", 500 }, { "dRatio", 2 }, { "dFeedback", 100 } }, 60.0 },
        { { { "dTime", 500 }, { "dRatio", 2 }, { "dFeedback", 50 }, { "freeze", 1 } }, 60.0 },
        { { { "dTime", 500 }, { "dRatio", 2 }, { "dFeedback", 0 } }, 2.0 },
        { { { "dTime", 500 }, { "dRatio", 0.5f }, { "dFeedback", 0 } }, 1.0 },
    };
    for (const auto& c : cases)
    {
        // A new processor for each case keeps freeze and feedback from leaking into the next. It
        // is not prepared, so the tail has to follow from the parameters alone.
        BrimvaleProcessor p;
        for (const auto& [id, v] : c.set)
            setParam (p, id, v);
        EXPECT_NEAR (p.getTailLengthSeconds(), c.seconds, 1e-3) << c.set.size();
    }
}

TEST_F (ProcessorTest, ProcessBeforePrepareLeavesTheInput)
{
    juce::AudioBuffer<float> buffer (2, 256);
    // The channels get opposite signs, so swapping or mixing them would be noticed as well as
    // clearing them.
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 0.25f), buffer.setSample (1, i, -0.25f);
    juce::MidiBuffer midi;
    proc.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 100), 0.25f);
    EXPECT_EQ (buffer.getSample (1, 100), -0.25f);
}

TEST_F (ProcessorTest, NonFiniteParameterValuesFallBackToTheDefault)
{
    prepare();
    for (const char* id : { "dTime", "mix", "engine", "sync", "pSemis", "cSpread" })
    {
        auto* p = proc.tree().getParameter (id);
        // Starts from 0.8 of the range, so a NaN that is merely ignored is not mistaken for a
        // return to the default. setParam takes plain units, hence the conversion.
        setParam (proc, id, p->convertFrom0to1 (0.8f));
        p->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << id;
        p->setValueNotifyingHost (std::numeric_limits<float>::infinity());
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << id;
    }
    const auto out = render (proc, impulse (4096), 512);
    for (float v : out.left)
        ASSERT_TRUE (std::isfinite (v));
}

// Blocks at rest reuse what they read; a change made by any route after a long quiet stretch
// must still reach the very next block, whichever thread made it.
TEST_F (ProcessorTest, AChangeAfterQuietBlocksReachesTheNextBlock)
{
    // One way of changing the processor: change applies it, and seen tells from the applied
    // settings whether a block has picked it up.
    struct Route
    {
        const char* what;
        std::function<void (BrimvaleProcessor&, TestPlayHead&)> change;
        std::function<bool (const BrimvaleProcessor&)> seen;
    };
    const auto digitalTime = [] (const BrimvaleProcessor& p) { return p.appliedSettings<hvn::DigitalEngine>().timeMs; };
    // Each target differs from the value in force before the change, so seen turns from false to
    // true. Under sync, "1/8D" goes from 375 ms at 120 BPM to 750 ms at 60 BPM. The thread route
    // joins before returning, so its write is complete when the next block starts.
    const Route routes[] = {
        { "automation of the engine's time", [] (auto& p, auto&) { setParam (p, "dTime", 900.0f); },
          [&] (const auto& p) { return std::abs (digitalTime (p) - 900.0f) < 0.01f; } },
        { "a wet-EQ band", [] (auto& p, auto&) { setParam (p, "eq2_on", 1.0f); setParam (p, "eq2_gain", 6.0f); },
          [] (const auto& p) { return p.wetEqBand (1).gainDb() > 0.0f; } },
        { "a state restore",
          [] (auto& p, auto&) {
              BrimvaleProcessor other;
              setParam (other, "dTime", 640.0f);
              juce::MemoryBlock blob;
              other.getStateInformation (blob);
              p.setStateInformation (blob.getData(), (int) blob.getSize());
          },
          [&] (const auto& p) { return std::abs (digitalTime (p) - 640.0f) < 0.01f; } },
        { "a program",
          [] (auto& p, auto&) {
              // The program is looked up by the end of its name, so its number may change without
              // breaking the test.
              for (int i = 0; i < p.getNumPrograms(); ++i)
                  if (p.getProgramName (i).endsWith ("/ Half Cross")) // 320 ms
                      p.setCurrentProgram (i);
          },
          [&] (const auto& p) { return std::abs (digitalTime (p) - 320.0f) < 0.01f; } },
        { "the host tempo under sync", [] (auto&, auto& head) { head.bpm = 60.0; },
          [&] (const auto& p) { return std::abs (digitalTime (p) - 750.0f) < 0.01f; } }, // "1/8D" at 60 BPM
        { "a change from another thread",
          [] (auto& p, auto&) { std::thread ([&] { setParam (p, "dTime", 1200.0f); }).join(); },
          [&] (const auto& p) { return std::abs (digitalTime (p) - 1200.0f) < 0.01f; } },
    };
    for (const auto& route : routes)
    {
        BrimvaleProcessor p;
        TestPlayHead head;
        head.bpm = 120.0;
        p.setPlayHead (&head);
        // Sync is chosen by the word "tempo" in the route's description, so rewording that text
        // would leave sync off and the route without effect.
        if (juce::String (route.what).contains ("tempo"))
        {
            setParam (p, "sync", 1.0f);
            setParam (p, "syncNote", 9.0f); // "1/8D"
        }
        p.setPlayConfigDetails (2, 2, kRate, 64);
        p.prepareToPlay (kRate, 64);
        render (p, Stereo (64 * 50), 64);
        // If the target were already reached here, the check after the change would prove nothing.
        ASSERT_FALSE (route.seen (p)) << route.what;
        route.change (p, head);
        // Exactly one block of 64 samples: a change that needs a second block to arrive fails.
        render (p, Stereo (64), 64);
        EXPECT_TRUE (route.seen (p)) << route.what << ": " << digitalTime (p);
    }
}
