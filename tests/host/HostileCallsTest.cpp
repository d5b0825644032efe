// Calls a careless or hostile host may make, sent through the built VST3 binary: processing
// before prepare, odd sample rates with one-sample blocks, state blobs from the fuzzer's corpus,
// parameter values outside 0..1. Nothing may crash or hang, and the output stays finite.

#include "EngineTable.h"
#include "StateXml.h"
#include "host/HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{

// May return null after recording a failure, so callers assert on the result before they use it.
std::unique_ptr<juce::AudioPluginInstance> createVst3 (double rate, int block)
{
    // The bundle is scanned on the first call only and the result serves all the tests. The
    // description is copied out because found deletes its elements when the lambda returns.
    static const auto description = [] {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, hvn::host::bundleAbove (BRIMVALE_VST3_BINARY, ".vst3").getFullPathName());
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    }();
    juce::VST3PluginFormat format;
    juce::String error;
    auto plugin = hvn::host::instantiate (format, description, rate, block, error);
    // A fatal ASSERT would not compile here, since it returns without a value; EXPECT records the
    // failure and lets the pointer be returned.
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

/** The framework's VST3 host keeps a plug-in's state in a document of its own; the plug-in's
    bytes travel base64-encoded in its "IComponent" element, and reach the plug-in unchanged
    through IComponent::setState. */
juce::MemoryBlock asHostState (const juce::MemoryBlock& pluginBlob)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (pluginBlob.toBase64Encoding());
    juce::MemoryBlock out;
    // Adds the framework's binary header around the XML, which getXmlFromBinary looks for when the
    // state is read.
    juce::AudioProcessor::copyXmlToBinary (state, out);
    return out;
}

/** The plug-in's own values, read back the way a host would store them: its saved state. */
void expectOwnValuesInRange (juce::AudioPluginInstance& plugin)
{
    // Undoes the wrapping of asHostState step by step: host document, "IComponent" element,
    // base64, then the plug-in's own blob. A failed ASSERT leaves only this function, so a calling
    // loop carries on with its next case.
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (xml, nullptr);
    const auto* component = xml->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock blob;
    ASSERT_TRUE (blob.fromBase64Encoding (component->getAllSubText()));

    const auto doc = hvn::parseStateBlob (blob.getData(), blob.getSize());
    ASSERT_TRUE (doc.has_value());
    int seen = 0;
    for (const auto& child : doc->root.children)
    {
        const auto* id = hvn::findAttribute (child, "id");
        const auto* value = hvn::findAttribute (child, "value");
        if (child.tag != "PARAM" || id == nullptr || value == nullptr)
            continue;
        const int index = hvn::params::indexOf (*id);
        // An unknown id gives a negative index, which the cast below would turn into a huge
        // subscript.
        ASSERT_GE (index, 0) << *id;
        const auto& spec = hvn::params::table()[(size_t) index];
        // Narrowing returns to the float that was saved. Read as a double, "0.1" lies slightly
        // below 0.1f and would fail against a float minimum of that value.
        const float v = (float) std::strtod (value->c_str(), nullptr); // written from floats
        // Written as two conditions that must hold, so NaN fails; asking whether v lies outside
        // the range would let it through.
        EXPECT_TRUE (v >= spec.min && v <= spec.max) << *id << " = " << *value;
        ++seen;
    }
    // Without the count, a state holding no PARAM elements would pass with nothing checked.
    EXPECT_EQ (seen, hvn::params::kCount);
}

} // namespace

TEST (Vst3HostileHost, ProcessingBeforePrepare)
{
    // The rate and block size are given at creation, but prepareToPlay is deliberately left out.
    auto plugin = createVst3 (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    auto buffer = hvn::host::noise (2, 256);
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    EXPECT_TRUE (allFinite (buffer));
}

TEST (Vst3HostileHost, OddSampleRatesWithOneSampleBlocks)
{
    for (double rate : { 8000.0, 22050.0, 352800.0, 384000.0 })
    {
        auto plugin = createVst3 (rate, 1);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, 1);
        // The engines take turns in one prepared instance, so each switch happens with the
        // previous engine's audio still behind it.
        for (int engine = 0; engine < hvn::kNumEngines; ++engine)
        {
            hvn::host::setPlain (*plugin, "engine", (float) engine);
            // At 100 the output is wet only, so the check sees what the engine itself produces.
            hvn::host::setPlain (*plugin, "mix", 100.0f);
            // 2048 samples mean 2048 calls of processBlock, covering 256 ms at 8000 Hz but only
            // about 5.3 ms at 384000 Hz.
            const auto out = hvn::host::render (*plugin, hvn::host::noise (2, 2048), 1);
            EXPECT_TRUE (allFinite (out)) << rate << " Hz, engine " << engine;
        }
        plugin->releaseResources();
    }
}

TEST (Vst3HostileHost, StateBlobsFromTheFuzzCorpus)
{
    auto plugin = createVst3 (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    const auto files = juce::File (BRIMVALE_STATE_CORPUS).findChildFiles (juce::File::findFiles, false);
    // An empty or misplaced folder would otherwise skip the loop and pass.
    ASSERT_FALSE (files.isEmpty());
    for (const auto& f : files)
    {
        juce::MemoryBlock blob;
        ASSERT_TRUE (f.loadFileAsData (blob));
        const auto wrapped = asHostState (blob);
        // Each blob is loaded over whatever the earlier files left in the same instance. Whether
        // it was accepted is not checked, only that audio and values are sound afterwards.
        plugin->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        const auto out = hvn::host::render (*plugin, hvn::host::noise (2, 512), 256);
        EXPECT_TRUE (allFinite (out)) << f.getFileName();
        expectOwnValuesInRange (*plugin);
    }
}

TEST (Vst3HostileHost, ParameterValuesOutsideTheirRange)
{
    auto plugin = createVst3 (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    // NaN compares false with everything, so a clamp built from < and > can let it pass where it
    // would stop the other values.
    const float hostile[] = { -1.0f, 2.0f, 1e9f, -1e9f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity() };
    const auto& params = plugin->getParameters();
    for (float v : hostile)
    {
        // Only the plug-in's own parameters are set; those the wrapper adds, such as "Program",
        // come after kCount and are left alone.
        for (int i = 0; i < hvn::params::kCount; ++i)
            params[i]->setValue (v);
        // VST3 delivers parameter changes with the processing call, so audio has to run before the
        // saved values are read.
        const auto out = hvn::host::render (*plugin, hvn::host::noise (2, 1024), 256);
        EXPECT_TRUE (allFinite (out)) << v;
        expectOwnValuesInRange (*plugin);
    }
    plugin->setCurrentProgram (-1);
    plugin->setCurrentProgram (100000);
    // Rendering gives the two program changes a block in which to take effect; after them only the
    // audio is checked, not the parameter ranges.
    EXPECT_TRUE (allFinite (hvn::host::render (*plugin, hvn::host::noise (2, 1024), 256)));
}
