// The built VST3 bundle, loaded through the framework's VST3 hosting: what a DAW sees of the
// plug-in's identity, buses, parameters, state, audio and programs.

#include "HostedPlugin.h"

#include "FactoryPresets.h"
#include "engines/Engines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>

namespace
{

using hvn::host::render;
using hvn::host::setPlain;
namespace params = hvn::params;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

class Vst3Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto bundle = hvn::host::bundleAbove (BRIMVALE_VST3_BINARY, ".vst3");
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        if (found.size() == 1)
            description = *found[0];
        foundCount = found.size();
    }

    static void TearDownTestSuite() { description.reset(); }

    void SetUp() override
    {
        ASSERT_EQ (foundCount, 1) << "plug-in classes in " << BRIMVALE_VST3_BINARY;
        plugin = create();
        ASSERT_NE (plugin, nullptr);
    }

    static std::unique_ptr<juce::AudioPluginInstance> create()
    {
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = hvn::host::instantiate (format, *description, kRate, kBlock, error);
        EXPECT_TRUE (instance != nullptr) << error;
        return instance;
    }

    /** A fresh instance with the given input layout and a stereo output. */
    static std::unique_ptr<juce::AudioPluginInstance> createWithInput (const juce::AudioChannelSet& in)
    {
        auto instance = create();
        if (instance == nullptr)
            return instance;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (instance->setBusesLayout (layout)) << in.getDescription();
        return instance;
    }

    /** What the plug-in itself holds. This host's parameter cache does not follow changes the
        plug-in makes on its own (a program change rewrites parameters inside the plug-in), so the
        plug-in's view is read back through its saved state, restored into a fresh instance. */
    struct View
    {
        std::vector<float> values;
        int program = -1;
        bool operator== (const View&) const = default;
    };

    static View viewOf (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        auto fresh = create();
        if (fresh == nullptr)
            return {};
        fresh->setStateInformation (state.getData(), (int) state.getSize());
        return { hvn::host::ownValues (*fresh), fresh->getCurrentProgram() };
    }

    /** The parameters (and program) in which two views differ, for failure messages. */
    static std::string differences (const View& a, const View& b)
    {
        std::string out;
        if (a.values.size() != b.values.size())
            out += std::to_string (a.values.size()) + " vs " + std::to_string (b.values.size()) + " values; ";
        if (a.program != b.program)
            out += "program " + std::to_string (a.program) + " vs " + std::to_string (b.program) + "; ";
        for (size_t i = 0; i < std::min (a.values.size(), b.values.size()); ++i)
            if (a.values[i] != b.values[i])
                out += params::table()[i].id + " " + std::to_string (a.values[i]) + " vs " + std::to_string (b.values[i]) + "; ";
        return out;
    }

    static float plainIn (const View& view, std::string_view id)
    {
        const int i = params::require (id);
        return params::fromNormalised (params::table()[(size_t) i], view.values[(size_t) i]);
    }

    /** Lets both message threads catch up: the plug-in's own, from which it tells the host of
        changes it made, and this host's, which hands parameter changes to the plug-in's
        controller; blocks in between, as a playing host would process. */
    static void settle (juce::AudioPluginInstance& instance, int rounds = 4)
    {
        for (int i = 0; i < rounds; ++i)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
            render (instance, hvn::host::noise (2, kBlock), kBlock);
        }
    }

    juce::AudioProcessorParameter& param (std::string_view id) { return *plugin->getParameters()[params::require (id)]; }
    juce::String text (std::string_view id) { return param (id).getCurrentValueAsText(); }

    static juce::AudioBuffer<float> impulse (int channels, int samples)
    {
        juce::AudioBuffer<float> b (channels, samples);
        b.clear();
        for (int c = 0; c < channels; ++c)
            b.setSample (c, 0, 1.0f);
        return b;
    }

    static inline std::optional<juce::PluginDescription> description;
    static inline int foundCount = 0;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F (Vst3Host, IdentityIsADelayEffectWithoutMidi)
{
    EXPECT_EQ (description->name, "Halvorn Brimvale");
    EXPECT_EQ (description->manufacturerName, "Halvorn Studio");
    EXPECT_EQ (description->version, BRIMVALE_VERSION);
    EXPECT_EQ (description->category, "Fx|Delay");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);

    EXPECT_EQ (plugin->getName(), "Halvorn Brimvale");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_FALSE (plugin->isMidiEffect());
    EXPECT_EQ (plugin->getLatencySamples(), 0);
}

TEST_F (Vst3Host, BusesAreOneStereoInputAndOutputAcceptingMonoIn)
{
    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::create5point1(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::mono(), false },
        { Set::create5point1(), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (Vst3Host, ParametersAreTheTableInOrderPlusTheWrappersExtras)
{
    const auto& hosted = plugin->getParameters();
    const auto& table = params::table();
    ASSERT_GE (hosted.size(), params::kCount);

    std::set<juce::String> hostIds;
    for (int i = 0; i < params::kCount; ++i)
    {
        EXPECT_EQ (hosted[i]->getName (1024), juce::String (table[(size_t) i].name)) << "parameter " << i;
        EXPECT_TRUE (hosted[i]->isAutomatable()) << table[(size_t) i].id;
        // The host keeps automation by these numeric IDs (hashes of ours): two equal ones would
        // make two parameters share their automation.
        hostIds.insert (dynamic_cast<juce::HostedAudioProcessorParameter*> (hosted[i])->getParameterID());
    }
    EXPECT_EQ ((int) hostIds.size(), params::kCount);

    // What the wrapper adds after ours. A "Program" parameter is how the host switches
    // programs; "Bypass" stands in for the bypass the processor does not provide itself.
    juce::StringArray extras;
    for (int i = params::kCount; i < hosted.size(); ++i)
        extras.add (hosted[i]->getName (1024));
    for (const auto& name : extras)
        EXPECT_TRUE (name == "Bypass" || name == "Program") << name;
    EXPECT_TRUE (extras.contains ("Program"));

    std::printf ("[host summary] VST3: %d parameters = %d own + wrapper extras [%s]; %d programs\n",
                 hosted.size(), params::kCount, extras.joinIntoString (", ").toRawUTF8(), plugin->getNumPrograms());
}

TEST_F (Vst3Host, ValueTextsAreThePluginsOwn)
{
    const struct
    {
        const char* id;
        float plain;
        const char* expected;
    } cases[] = {
        { "dTime", 375.0f, "375" },     { "dTime", 12.34f, "12.3" },  { "dRatio", 1.5f, "1.50" },
        { "dLoCut", 20.0f, "Off" },     { "dHiCut", 20000.0f, "Open" }, { "tBass", 3.0f, "+3.0" },
        { "aLoCut", 250.0f, "250" },    { "eRate", 32000.0f, "32.0" }, { "eq1_freq", 1500.0f, "1.50k" },
        { "xPan1", -50.0f, "L50" },     { "cInSide", 30.0f, "R 30" },  { "rSwell", 0.0f, "Off" },
        { "fMode", 1.0f, "BP" },        { "pSemis", 12.0f, "+12" },    { "engine", 1.0f, "Tape" },
        { "mcHeads", 12.0f, "1+2+3+4" }, { "freeze", 1.0f, "On" },      { "output", -6.0f, "-6.0" },
    };
    for (const auto& c : cases)
    {
        const auto& spec = params::table()[(size_t) params::require (c.id)];
        setPlain (*plugin, c.id, c.plain);
        EXPECT_EQ (text (c.id), juce::String (c.expected)) << c.id << " = " << c.plain;
        EXPECT_EQ (params::toText (spec, params::fromNormalised (spec, param (c.id).getValue())), c.expected) << c.id;
    }
}

TEST_F (Vst3Host, StateRoundTripsIntoAFreshInstance)
{
    setPlain (*plugin, "engine", 2.0f);
    setPlain (*plugin, "dTime", 640.0f);
    setPlain (*plugin, "tHeads", 7.0f);
    setPlain (*plugin, "aLoCut", 123.0f);
    setPlain (*plugin, "xPan3", 40.0f);
    setPlain (*plugin, "freeze", 1.0f);
    setPlain (*plugin, "mix", 72.0f);
    setPlain (*plugin, "eq3_q", 3.3f);
    const auto saved = hvn::host::ownValues (*plugin);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);

    auto restored = create();
    ASSERT_NE (restored, nullptr);
    EXPECT_NE (hvn::host::ownValues (*restored), saved); // a fresh instance starts elsewhere
    restored->setStateInformation (state.getData(), (int) state.getSize());

    const auto values = hvn::host::ownValues (*restored);
    ASSERT_EQ (values.size(), saved.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (values[i], saved[i], 1e-6f) << params::table()[i].id;
}

TEST_F (Vst3Host, MixZeroPassesTheInputTimesTheOutputGain)
{
    using Set = juce::AudioChannelSet;
    for (const auto& in : { Set::stereo(), Set::mono() })
    {
        plugin = createWithInput (in);
        ASSERT_NE (plugin, nullptr);

        setPlain (*plugin, "mix", 0.0f);
        setPlain (*plugin, "output", -6.0f);
        setPlain (*plugin, "dFeedback", 90.0f); // loud repeats that must not leak into a dry mix
        plugin->prepareToPlay (kRate, kBlock);

        const auto input = hvn::host::noise (in.size(), 16 * kBlock);
        const auto out = render (*plugin, input, kBlock);
        const float gain = std::pow (10.0f, -6.0f / 20.0f);
        for (int c = 0; c < 2; ++c)
        {
            // A mono input is heard in both output channels.
            const int source = std::min (c, in.size() - 1);
            float worst = 0.0f;
            for (int i = 0; i < out.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (out.getSample (c, i) - gain * input.getSample (source, i)));
            EXPECT_LT (worst, 1e-5f) << in.getDescription() << " channel " << c;
        }
        plugin->releaseResources();
    }
}

// One row per engine: the parameters that give one clean repeat at 250 ms (feedback, noise and
// modulation off), and where its peak arrives.
struct EchoCase
{
    int engine;
    std::vector<std::pair<const char*, float>> set;
    double arrivalMs;
    int toleranceSamples;
};

const EchoCase kEchoCases[] = {
    { 0, { { "dTime", 250 }, { "dFeedback", 0 } }, 250.0, 0 },
    { 1, { { "tTime", 250 }, { "tFeedback", 0 }, { "tWow", 0 }, { "tFlutter", 0 } }, 250.0, 12 },
    { 2, { { "aTime", 250 }, { "aFeedback", 0 }, { "aNoise", 0 }, { "aModDepth", 0 } }, 250.0, 12 },
    { 3, { { "eTime", 250 }, { "eFeedback", 0 }, { "eNoise", 0 }, { "eModDepth", 0 } }, 250.0, 12 },
    // One wiper (choice index 0) reads at the set time; swirl, wander and smear would move or
    // spread the impulse.
    { 4, { { "mcTime", 250 }, { "mcFeedback", 0 }, { "mcWipers", 0 }, { "mcSwirl", 0 }, { "mcWander", 0 }, { "mcSmear", 0 }, { "mcGrit", 0 } }, 250.0, 24 },
    // The input diffuser and the line's allpasses add 14.46 ms on the left and 13.78 ms on the
    // right (pure delays at diffuse 0); the earlier, smaller diffuser paths (0.1 of the peak) arrive
    // from 8.4 ms after the set time on.
    { 5, { { "cTime", 250 }, { "cFeedback", 0 }, { "cDiffuse", 0 } }, 264.12, 48 },
    // At 0 semitones and 0 cents the Pitch engine is a plain delay: a shifted impulse returns
    // wherever the grain reading it sits (PitchTest measures the shifted arrival on bursts).
    { 6, { { "pTime", 250 }, { "pSemis", 0 }, { "pCents", 0 }, { "pFeedback", 0 } }, 250.0, 0 },
    // Tap 1 alone, centred.
    { 7, { { "xTime1", 250 }, { "xPan1", 0 }, { "xOn2", 0 }, { "xOn3", 0 }, { "xOn4", 0 }, { "xFeedback", 0 } }, 250.0, 0 },
    // Reversed: the voice that starts one segment after the impulse reaches the recorder (behind
    // the 5 ms look-ahead) plays it as far after its start as it was recorded before it, one
    // sample late: 2 x 250 ms - 5 ms - 1 sample, to the sample.
    { 8, { { "rTime", 250 }, { "rFeedback", 0 } }, 2 * 250.0 - 5.0 - 1000.0 / kRate, 1 },
    // The default resonant lowpass (Q 3.2 at 1200 Hz) peaks about 9 samples after the set time.
    { 9, { { "fTime", 250 }, { "fFeedback", 0 } }, 250.0, 24 },
};

TEST_F (Vst3Host, FirstEchoOfEveryEngineArrivesOnBothChannelsFromStereoAndMono)
{
    using Set = juce::AudioChannelSet;
    for (const auto& c : kEchoCases)
    {
        for (const auto& in : { Set::stereo(), Set::mono() })
        {
            plugin = createWithInput (in);
            ASSERT_NE (plugin, nullptr);

            setPlain (*plugin, "engine", (float) c.engine);
            setPlain (*plugin, "mix", 100.0f);
            for (const auto& [id, v] : c.set)
                setPlain (*plugin, id, v);
            plugin->prepareToPlay (kRate, kBlock);
            const auto out = render (*plugin, impulse (in.size(), 24000), kBlock);

            const int expected = (int) std::lround (c.arrivalMs * 0.001 * kRate);
            const std::string what = std::string (hvn::kEngineTable[(size_t) c.engine].name) + ", "
                                     + in.getDescription().toStdString();
            for (int ch = 0; ch < 2; ++ch)
            {
                int peakAt = -1;
                float peak = 0.0f, before = 0.0f;
                for (int i = 0; i < out.getNumSamples(); ++i)
                {
                    const float a = std::abs (out.getSample (ch, i));
                    if (a > peak)
                        peak = a, peakAt = i;
                    if (i < expected - c.toleranceSamples - 240)
                        before = std::max (before, a);
                }
                EXPECT_NEAR (peakAt, expected, c.toleranceSamples) << what << " channel " << ch;
                EXPECT_GT (peak, 0.01f) << what;
                EXPECT_LT (before, 0.05f * peak) << what << ": wet-only output before the first repeat";
            }
        }
    }
}

TEST_F (Vst3Host, ProgramsAreTheFactoryPresets)
{
    ASSERT_EQ (plugin->getNumPrograms(), hvn::kNumFactoryPresets);
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        EXPECT_TRUE (plugin->getProgramName (i).isNotEmpty()) << "program " << i;
    EXPECT_EQ (plugin->getProgramName (20), "Tape / 70s Tape Echo / Multi-Head / Heads 1+3");
    EXPECT_EQ (plugin->getCurrentProgram(), 0);

    const auto* preset = hvn::factoryPreset (20);
    ASSERT_NE (preset, nullptr);
    ASSERT_EQ (preset->engine, 1);
    setPlain (*plugin, "tAge", 80.0f); // not in the preset: must return to its default
    setPlain (*plugin, "mcTime", 400.0f); // another engine's: must stay
    plugin->setCurrentProgram (20);
    EXPECT_EQ (plugin->getCurrentProgram(), 20);

    const auto view = viewOf (*plugin);
    ASSERT_EQ (view.values.size(), (size_t) params::kCount);
    EXPECT_EQ (view.program, 20);
    EXPECT_NEAR (plainIn (view, "engine"), 1.0f, 1e-4f);
    for (const auto& s : preset->settings)
        EXPECT_NEAR (plainIn (view, s.id), s.value, 1e-3f * std::max (1.0f, std::abs (s.value))) << s.id;
    EXPECT_NEAR (plainIn (view, "presetTrim"), preset->trimDb, 1e-3f);
    EXPECT_NEAR (plainIn (view, "tAge"), params::table()[(size_t) params::require ("tAge")].def, 1e-3f);
    EXPECT_NEAR (plainIn (view, "mcTime"), 400.0f, 0.05f);
}

TEST_F (Vst3Host, OutOfRangeProgramsChangeNothing)
{
    plugin->prepareToPlay (kRate, kBlock);
    plugin->setCurrentProgram (20);
    render (*plugin, hvn::host::noise (2, kBlock), kBlock);
    setPlain (*plugin, "tAge", 40.0f);
    render (*plugin, hvn::host::noise (2, kBlock), kBlock);
    const auto before = viewOf (*plugin);
    ASSERT_EQ (before.program, 20);

    // -1 reaches the processor unchanged through the wrapper's program parameter.
    plugin->setCurrentProgram (-1);
    render (*plugin, hvn::host::noise (2, kBlock), kBlock);
    const auto afterMinusOne = viewOf (*plugin);
    EXPECT_TRUE (afterMinusOne == before) << differences (afterMinusOne, before);

    // VST3 carries the program as a normalised value, and the wrapper clamps anything beyond the
    // end to the last program: the processor never sees 141. Whatever arrives must be harmless.
    plugin->setCurrentProgram (hvn::kNumFactoryPresets);
    render (*plugin, hvn::host::noise (2, kBlock), kBlock);
    settle (*plugin);
    const auto after = viewOf (*plugin);
    EXPECT_TRUE (after == before || after.program == hvn::kNumFactoryPresets - 1) << "program " << after.program << ": " << differences (after, before);

    EXPECT_TRUE (plugin->getProgramName (-1).isEmpty());
    EXPECT_TRUE (plugin->getProgramName (hvn::kNumFactoryPresets).isEmpty());
}

// A host that changes parameters right after a program change, before the next block, expects
// its changes to stick. The wrapper queues the parameter changes a program makes and reports them
// to the host after the next block, and the host hands them back to the edit controller: unless
// the program is applied with that in mind, the preset's old values replace the host's newer ones.
TEST_F (Vst3Host, AutomationAfterAProgramChangeWins)
{
    plugin->prepareToPlay (kRate, kBlock);
    render (*plugin, hvn::host::noise (2, kBlock), kBlock);
    plugin->setCurrentProgram (20);
    setPlain (*plugin, "tFeedback", 77.0f);
    setPlain (*plugin, "mix", 12.0f);
    render (*plugin, hvn::host::noise (2, 4 * kBlock), kBlock);
    settle (*plugin);

    const auto view = viewOf (*plugin);
    ASSERT_EQ (view.values.size(), (size_t) params::kCount);
    EXPECT_EQ (view.program, 20);
    EXPECT_NEAR (plainIn (view, "engine"), 1.0f, 1e-4f);
    EXPECT_NEAR (plainIn (view, "tFeedback"), 77.0f, 1e-3f);
    EXPECT_NEAR (plainIn (view, "mix"), 12.0f, 1e-3f);
}

// A host selects programs through the wrapper's "Program" parameter, which reaches the plug-in
// inside its processing call. The host must then read every parameter at the program's value, as
// the plug-in itself holds it.
TEST_F (Vst3Host, AProgramChosenThroughTheProgramParameterReachesTheHostsValues)
{
    plugin->prepareToPlay (kRate, kBlock);
    render (*plugin, hvn::host::noise (2, kBlock), kBlock);

    juce::AudioProcessorParameter* program = nullptr;
    for (auto* p : plugin->getParameters())
        if (p->getName (1024) == "Program")
            program = p;
    ASSERT_NE (program, nullptr);

    for (const int index : { 20, 95, 3 })
    {
        const auto before = hvn::host::ownValues (*plugin);
        program->setValue ((float) index / (float) (hvn::kNumFactoryPresets - 1));
        settle (*plugin);

        const auto view = viewOf (*plugin);
        ASSERT_EQ (view.program, index);
        const auto* preset = hvn::factoryPreset (index);
        ASSERT_NE (preset, nullptr);
        EXPECT_NEAR (plainIn (view, "engine"), (float) preset->engine, 1e-4f);

        const auto host = hvn::host::ownValues (*plugin);
        ASSERT_EQ (host.size(), view.values.size());
        int moved = 0;
        for (size_t i = 0; i < host.size(); ++i)
        {
            EXPECT_EQ (host[i], view.values[i]) << "program " << index << ": " << params::table()[i].id;
            moved += host[i] != before[i] ? 1 : 0;
        }
        EXPECT_GT (moved, 0) << "program " << index << " moved nothing";
    }
}

// A host that left an on/off or choice parameter between its steps (0.42 reads as off) and then
// restores a state must read every such parameter exactly at its stored step afterwards.
TEST_F (Vst3Host, ARestoreLeavesEveryToggleAndChoiceExactlyAtItsStoredStep)
{
    std::vector<int> discrete;
    for (int i = 0; i < params::kCount; ++i)
        if (params::table()[(size_t) i].kind != params::Kind::Float)
            discrete.push_back (i);
    ASSERT_FALSE (discrete.empty());

    // Each discrete parameter stored at its lowest, then at its highest step.
    for (const bool highest : { false, true })
    {
        auto instance = create();
        ASSERT_NE (instance, nullptr);
        auto& hosted = instance->getParameters();
        for (const int i : discrete)
            hosted[i]->setValue (highest ? 1.0f : 0.0f);
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        const auto stored = hvn::host::ownValues (*instance);

        // Off-step values that still mean the stored step.
        for (const int i : discrete)
        {
            const auto& spec = params::table()[(size_t) i];
            const float step = 1.0f / (spec.kind == params::Kind::Bool ? 1.0f : (float) (spec.choices.size() - 1));
            hosted[i]->setValue (highest ? 1.0f - 0.42f * step : 0.42f * step);
        }
        instance->setStateInformation (state.getData(), (int) state.getSize());

        const auto restored = hvn::host::ownValues (*instance);
        for (const int i : discrete)
            EXPECT_EQ (restored[(size_t) i], stored[(size_t) i]) << params::table()[(size_t) i].id << (highest ? " at its highest step" : " at its lowest step");
    }
}

// What a validator does to a plug-in: random values for every parameter, odd block sizes and
// sample rates. VST3 makes the announced block size a hard limit, so blocks stay within it.
TEST_F (Vst3Host, RandomParametersAndBlockSizesStayFinite)
{
    constexpr int maxBlock = 1024;
    juce::Random random (42);
    for (const double rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        plugin = create();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, maxBlock);
        for (int round = 0; round < 8; ++round)
        {
            for (int i = 0; i < params::kCount; ++i)
                plugin->getParameters()[i]->setValue (random.nextFloat());
            const int block = round == 0 ? maxBlock : 1 + random.nextInt (maxBlock);
            const auto out = render (*plugin, hvn::host::noise (2, 3 * block), block);
            for (int c = 0; c < out.getNumChannels(); ++c)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (c, i)))
                        << "rate " << rate << " round " << round << " block " << block << " engine "
                        << plugin->getParameters()[0]->getCurrentValueAsText();
        }
    }
}

} // namespace
