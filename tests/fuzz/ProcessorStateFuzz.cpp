// libFuzzer target for the processor's state restore: arbitrary bytes go to
// BrimvaleProcessor::setStateInformation, once as they are and once as XML text inside a
// well-formed blob header (so that mutations reach the document without rediscovering the header).
// After each restore every parameter must be a finite value inside its range, and two blocks of
// audio through whatever engine and settings the state selected must come out finite.
//
// The framework and the processor are created once and never destroyed: tearing the framework's
// singletons down at the fuzzer's exit frees them twice. Each restore starts with every parameter
// at its default, so a finding replays from its own bytes (audio history in the engines' lines
// does carry over between inputs; it cannot make a finite engine produce a non-finite sample).

#include "ParamTable.h"
#include "PluginProcessor.h"
#include "StateXml.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace
{
constexpr int kBlock = 256;

// Reachable from these globals until exit, so the leak checker does not count them.
juce::ScopedJuceInitialiser_GUI* framework = nullptr;
BrimvaleProcessor* processor = nullptr;
juce::AudioBuffer<float>* buffer = nullptr;

[[noreturn]] void fail (const char* what, const std::string& detail)
{
    std::fprintf (stderr, "ProcessorStateFuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

void checkParameters()
{
    for (const auto& spec : hvn::params::table())
    {
        const float plain = processor->paramValue (spec.id);
        if (! std::isfinite (plain) || plain < spec.min || plain > spec.max)
            fail ("parameter outside its range", spec.id + " = " + std::to_string (plain));

        const float normalised = processor->tree().getParameter (spec.id)->getValue();
        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            fail ("normalised value outside 0..1", spec.id + " = " + std::to_string (normalised));
    }
}

void processAndCheck()
{
    juce::MidiBuffer midi;
    for (const int n : { kBlock, 97 })
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer->setSample (c, i, (i % 50 == 0 ? 1.0f : 0.0f) - 0.3f * (float) c); // impulses and DC
        juce::AudioBuffer<float> block (buffer->getArrayOfWritePointers(), 2, n);
        processor->processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (block.getSample (c, i)))
                    fail ("non-finite output", "engine " + std::to_string (processor->engineIndex()));
    }
}

void restore (const void* data, std::size_t size)
{
    for (auto* p : processor->getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
    processor->setStateInformation (data, (int) std::min<std::size_t> (size, INT_MAX));
    checkParameters();
    (void) processor->getProgramName (processor->getCurrentProgram());
    (void) processor->getTailLengthSeconds();
    processAndCheck();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    framework = new juce::ScopedJuceInitialiser_GUI(); // deliberately never destroyed, see above
    processor = new BrimvaleProcessor();
    processor->setPlayConfigDetails (2, 2, 44100.0, kBlock);
    processor->prepareToPlay (44100.0, kBlock);
    buffer = new juce::AudioBuffer<float> (2, kBlock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    restore (data, size);

    const auto blob = hvn::makeStateBlob (std::string_view (reinterpret_cast<const char*> (data), size));
    restore (blob.data(), blob.size());
    return 0;
}
