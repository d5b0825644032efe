/*
 * Drives a processor from a test: one helper sets parameters by ID, others build stereo signals,
 * and `render` passes them through in blocks. Processor state carries over between calls, so
 * parameters have to be set before the render they should affect.
 */
#pragma once

// Small helpers for driving a BrimvaleProcessor directly in tests.

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace testing_support
{

inline void setParam (BrimvaleProcessor& p, const char* id, float plain)
{
    auto* param = p.tree().getParameter (id);
    if (param == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    // The host interface takes 0 to 1, so the plain value is first clamped and snapped to the
    // parameter's range, then normalised.
    param->setValueNotifyingHost (param->convertTo0to1 (param->getNormalisableRange().snapToLegalValue (plain)));
}

struct TestPlayHead : juce::AudioPlayHead
{
    std::optional<double> bpm;
    bool hasPosition = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        // Two distinct cases: no position at all, or a position whose tempo is absent because
        // `bpm` is empty.
        if (! hasPosition)
            return {};
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
};

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }
};

/** Runs `input` through the processor in blocks of `blockSize` (the last one shorter). */
inline Stereo render (BrimvaleProcessor& p, const Stereo& input, int blockSize)
{
    Stereo out = input;
    juce::MidiBuffer midi;
    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, input.size() - start);
        // The buffer refers to these pointers without copying, so processing overwrites `out` in
        // place. 1000 samples at block size 512 run as 512 and 488; `blockSize` must be positive.
        float* channels[] = { out.left.data() + start, out.right.data() + start };
        juce::AudioBuffer<float> buffer (channels, 2, n);
        p.processBlock (buffer, midi);
    }
    return out;
}

inline Stereo impulse (size_t n, float level = 1.0f, size_t at = 0)
{
    Stereo s (n);
    s.left[at] = s.right[at] = level;
    return s;
}

inline Stereo constant (size_t n, float left, float right)
{
    Stereo s (n);
    std::fill (s.left.begin(), s.left.end(), left);
    std::fill (s.right.begin(), s.right.end(), right);
    return s;
}

} // namespace testing_support
