// libFuzzer target for the framework's JSON parser (juce::JSON::parse), kept to measure what it
// does with hostile text; the plug-in itself reads release documents with its own strict reader.
// Input goes in as the framework would get it from a download: bytes turned into a String.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    juce::var result;
    if (juce::JSON::parse (text, result).wasOk())
        (void) juce::JSON::toString (result, true);
    return 0;
}
