#pragma once

// Helpers for the tests that load the built plug-in binaries through the framework's own plug-in
// hosting, the same binary interface a DAW uses: finding the bundles, creating instances, setting
// parameters by their plain values and pushing audio through in host-sized blocks.

#include "ParamTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace hvn::host
{

/** The nearest folder at or above the binary whose name ends in `suffix` (".vst3", ".lv2"). */
inline juce::File bundleAbove (const char* binaryPath, const char* suffix)
{
    for (auto f = juce::File (juce::String::fromUTF8 (binaryPath)); f != f.getParentDirectory(); f = f.getParentDirectory())
        if (f.getFileName().endsWithIgnoreCase (suffix))
            return f;
    return {};
}

inline std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format,
                                                                const juce::PluginDescription& description,
                                                                double sampleRate,
                                                                int blockSize,
                                                                juce::String& error)
{
    return format.createInstanceFromDescription (description, sampleRate, blockSize, error);
}

/** Sets one of the plug-in's own parameters (table index = hosted index) from a plain value, the
    way a host's automation does: through the hosted parameter's normalised value. */
inline void setPlain (juce::AudioPluginInstance& plugin, std::string_view id, float plain)
{
    const int index = params::require (id);
    const auto& spec = params::table()[(size_t) index];
    plugin.getParameters()[index]->setValue (params::toNormalised (spec, plain));
}

/** Normalised values of the plug-in's own parameters, in table order. */
inline std::vector<float> ownValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    const auto& hosted = plugin.getParameters();
    for (int i = 0; i < params::kCount && i < hosted.size(); ++i)
        values.push_back (hosted[i]->getValue());
    return values;
}

/** Runs `input` (one channel per plug-in input channel) through the plug-in in blocks of at most
    `blockSize` samples and returns what the output channels carried. The plug-in must already be
    prepared. */
inline juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, int blockSize)
{
    const int numIn = plugin.getTotalNumInputChannels();
    const int numOut = plugin.getTotalNumOutputChannels();
    const int n = input.getNumSamples();

    juce::AudioBuffer<float> io (std::max (numIn, numOut), blockSize);
    juce::AudioBuffer<float> out (numOut, n);
    juce::MidiBuffer midi;

    for (int pos = 0; pos < n; pos += blockSize)
    {
        const int len = std::min (blockSize, n - pos);
        io.setSize (io.getNumChannels(), len, false, false, true);
        io.clear();
        for (int c = 0; c < std::min (numIn, input.getNumChannels()); ++c)
            io.copyFrom (c, 0, input, c, pos, len);
        plugin.processBlock (io, midi);
        for (int c = 0; c < numOut; ++c)
            out.copyFrom (c, pos, io, c, 0, len);
    }
    return out;
}

/** A deterministic noise signal at about -12 dBFS, different on each channel. */
inline juce::AudioBuffer<float> noise (int channels, int samples)
{
    juce::AudioBuffer<float> b (channels, samples);
    juce::Random random (0x5eed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);
    return b;
}

} // namespace hvn::host
