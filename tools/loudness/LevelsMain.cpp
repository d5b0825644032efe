// brimvale-levels: the loudness of every factory preset on the demo phrase, beside Init, so that
// preset trims can be set by measurement; or the loudness of audio files.
//
//   brimvale-levels                   every preset, at its own mix
//   brimvale-levels --engine Tape     the presets of one engine
//   brimvale-levels --wet             every preset at mix 100 %
//   brimvale-levels --file a.wav ...  integrated loudness and true peak of files

#include "PluginProcessor.h"
#include "loudness/Loudness.h"
#include "render/DemoPhrase.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Each call builds a fresh processor, so no delay tail or parameter change carries over from one
// preset to the next.
hvn::loudness::Measurement renderProgram (int program, bool wet, const juce::AudioBuffer<float>& phrase)
{
    BrimvaleProcessor p;
    p.setCurrentProgram (program);
    // The override comes after setCurrentProgram, because loading the program afterwards could put
    // the preset's own mix back.
    if (wet)
        if (auto* mix = p.tree().getParameter ("mix"))
            mix->setValueNotifyingHost (1.0f);
    p.prepareToPlay (kRate, kBlock);

    // Four seconds of silence follow the phrase, 192000 samples at 48 kHz, so that the repeats
    // ringing on after the input are part of the measurement.
    const int tail = (int) (4.0 * kRate);
    const int total = phrase.getNumSamples() + tail;
    std::vector<float> left ((size_t) total, 0.0f), right ((size_t) total, 0.0f);
    std::copy (phrase.getReadPointer (0), phrase.getReadPointer (0) + phrase.getNumSamples(), left.begin());
    std::copy (phrase.getReadPointer (1), phrase.getReadPointer (1) + phrase.getNumSamples(), right.begin());

    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += kBlock)
    {
        // The last block may be shorter than kBlock. The buffer refers to the two vectors without
        // copying them, so processBlock overwrites the input with the output, and that output is
        // what gets measured below.
        const int n = std::min (kBlock, total - start);
        float* channels[] = { left.data() + start, right.data() + start };
        juce::AudioBuffer<float> block (channels, 2, n);
        p.processBlock (block, midi);
    }
    return hvn::loudness::measure (left, right, kRate);
}

// Returns the exit status: 1 if one or more files failed, although the remaining files are still
// measured.
int measureFiles (const std::vector<std::string>& files)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    int failures = 0;
    for (const auto& name : files)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (name)));
        // The upper limit of 268435456 samples, about 93 minutes at 48 kHz, also keeps the cast of
        // the length to int exact.
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1 << 28))
        {
            std::fprintf (stderr, "%s: not a readable audio file\n", name.c_str());
            ++failures;
            continue;
        }
        const int n = (int) reader->lengthInSamples;
        juce::AudioBuffer<float> b ((int) std::max (1u, reader->numChannels), n);
        reader->read (&b, 0, n, 0, true, true);
        // A mono file is measured as the same signal on both sides, which reads about 3 dB higher
        // than one channel alone. Channels after the second are ignored.
        const int right = b.getNumChannels() > 1 ? 1 : 0;
        const std::vector<float> l (b.getReadPointer (0), b.getReadPointer (0) + n);
        const std::vector<float> r (b.getReadPointer (right), b.getReadPointer (right) + n);
        const auto m = hvn::loudness::measure (l, r, reader->sampleRate);
        std::printf ("%-40s %7.2f LUFS  %6.2f dBTP\n", name.c_str(), m.integratedLufs, m.truePeakDbtp);
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main (int argc, char** argv)
{
    // Declared first so that it outlives every processor created below.
    juce::ScopedJuceInitialiser_GUI framework;
    std::string engine;
    bool wet = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // When --engine is the last argument, this test fails and control falls through to the
        // usage message. --file takes everything after it, even words that start with dashes.
        if (a == "--engine" && i + 1 < argc)
            engine = argv[++i];
        else if (a == "--wet")
            wet = true;
        else if (a == "--file")
            while (i + 1 < argc)
                files.emplace_back (argv[++i]);
        else
        {
            std::fprintf (stderr, "usage: brimvale-levels [--engine NAME] [--wet] | --file FILE...\n");
            return 2;
        }
    }
    if (! files.empty())
        return measureFiles (files);

    const auto phrase = hvn::render::makeDemoPhrase (kRate, 120.0);
    BrimvaleProcessor names;
    // The reference is rendered with the same wet flag as the presets, so the difference column
    // compares like with like.
    const auto init = renderProgram (0, wet, phrase);
    std::printf ("%-56s %9s %8s %8s\n", "preset", "LUFS", "vs Init", "dBTP");
    for (int i = 0; i < names.getNumPrograms(); ++i)
    {
        const auto name = names.getProgramName (i);
        // The " /" makes the filter match a whole engine name: "Tape" accepts "Tape / X" but not
        // "Tape Two / X". The comparison is case-sensitive.
        if (engine.size() && ! name.startsWith (juce::String (engine) + " /"))
            continue;
        const auto m = renderProgram (i, wet, phrase);
        std::printf ("%-56s %9.2f %+8.2f %8.2f\n", name.toRawUTF8(), m.integratedLufs, m.integratedLufs - init.integratedLufs,
                     m.truePeakDbtp);
    }
    return 0;
}
