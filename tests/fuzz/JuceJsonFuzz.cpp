// libFuzzer target for the framework's JSON parser (juce::JSON::parse), kept to measure what it
// does with hostile text; the plug-in itself reads release documents with its own strict reader
// (update/ReleaseDocument.h). Input goes in as the framework would get it from a download: bytes
// turned into a String. Not part of scripts/sanitize.sh: within seconds it reports signed integer
// overflow while parsing long numbers (undefined behaviour), and nesting has no bound (200000
// "[" overflow the stack). Run by hand from a fuzzing tree:
//   build-fuzz/tests/fuzz/brimvale_juce_json_fuzz -max_total_time=120 -max_len=16384 corpus tests/fuzz/corpus/release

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
