// The built LV2 bundle, loaded through the framework's LV2 hosting. This host reads the bundle's
// metadata instead of calling the plug-in's text functions, so only identity, the parameter set and
// audio are checked here; value texts and programs are the VST3 tests' business.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>

namespace
{

using hvn::host::render;
namespace params = hvn::params;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

/** Points HOME somewhere else for its lifetime. */
struct ScopedHome
{
    explicit ScopedHome (const juce::File& dir)
    {
        if (const char* h = std::getenv ("HOME"))
            saved = h;
        ::setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome()
    {
        if (saved)
            ::setenv ("HOME", saved->c_str(), 1);
        else
            ::unsetenv ("HOME");
    }
    std::optional<std::string> saved;
};

class Lv2Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        bundle = hvn::host::bundleAbove (BRIMVALE_LV2_BINARY, ".lv2");
        {
            // The host always loads ~/.lv2 first, and an installed copy there would shadow the
            // bundle under test (lilv ignores a second plug-in with the same URI).
            const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brimvale-lv2-host-home");
            home.createDirectory();
            const ScopedHome scoped (home);
            format = std::make_unique<juce::LV2PluginFormat>();
        }
        // The framework's LV2 host finds plug-ins by URI after scanning folders of bundles; the
        // scan also lists whatever the system folders hold.
        uris = format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false);
        if (uris.contains (BRIMVALE_LV2_URI))
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, BRIMVALE_LV2_URI);
            if (found.size() == 1)
                description = *found[0];
        }
    }

    static void TearDownTestSuite()
    {
        description.reset();
        format.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE (description.has_value()) << BRIMVALE_LV2_URI << " not among the plug-ins found: "
                                              << uris.joinIntoString (", ");
        juce::String error;
        plugin = hvn::host::instantiate (*format, *description, kRate, kBlock, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    /** Hosted parameters by name: this host may add or reorder ports. */
    juce::AudioProcessorParameter* byName (const std::string& name)
    {
        for (auto* p : plugin->getParameters())
            if (p->getName (1024) == juce::String (name))
                return p;
        return nullptr;
    }

    static inline juce::File bundle;
    static inline std::unique_ptr<juce::LV2PluginFormat> format;
    static inline juce::StringArray uris;
    static inline std::optional<juce::PluginDescription> description;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F (Lv2Host, IdentityAndParameterSet)
{
    EXPECT_EQ (description->name, "Halvorn Brimvale");
    EXPECT_EQ (description->manufacturerName, "Halvorn Studio");
    // The framework's LV2 wrapper declares every effect as a plain lv2:Plugin, so the class says
    // no more than "not an instrument" here.
    EXPECT_FALSE (description->category.containsIgnoreCase ("Instrument")) << description->category;
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    // Every one of ours is there under its own name; note what the host shows besides.
    juce::StringArray extras;
    std::set<juce::String> ownNames;
    for (const auto& spec : params::table())
        ownNames.insert (spec.name);
    int own = 0;
    for (auto* p : plugin->getParameters())
    {
        if (ownNames.count (p->getName (1024)) != 0)
            ++own;
        else
            extras.add (p->getName (1024));
    }
    EXPECT_EQ (own, params::kCount);
    EXPECT_LE (extras.size(), 2) << extras.joinIntoString (", ");

    std::printf ("[host summary] LV2: %d parameters = %d own + host extras [%s]; %d programs; category \"%s\"\n",
                 plugin->getParameters().size(), own, extras.joinIntoString (", ").toRawUTF8(), plugin->getNumPrograms(),
                 description->category.toRawUTF8());
}

TEST_F (Lv2Host, MixZeroPassesTheInputTimesTheOutputGain)
{
    // Both are linear ranges, so this host's linear normalisation agrees with ours.
    auto* mix = byName ("Mix");
    auto* output = byName ("Output");
    ASSERT_NE (mix, nullptr);
    ASSERT_NE (output, nullptr);
    mix->setValue (0.0f);
    output->setValue ((-6.0f + 24.0f) / 36.0f);

    plugin->prepareToPlay (kRate, kBlock);
    const auto input = hvn::host::noise (2, 16 * kBlock);
    const auto out = render (*plugin, input, kBlock);

    // The port values reach the plug-in with the first block; skip the mix and output ramps.
    const float gain = std::pow (10.0f, -6.0f / 20.0f);
    const int settled = (int) (0.1 * kRate);
    for (int c = 0; c < 2; ++c)
    {
        float worst = 0.0f;
        for (int i = settled; i < out.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (out.getSample (c, i) - gain * input.getSample (c, i)));
        EXPECT_LT (worst, 1e-5f) << "channel " << c;
    }
}

} // namespace
