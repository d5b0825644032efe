#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ParamLayout
{

/** All 198 parameters, flat and in host order; `engineNames` become the choices of "engine". */
juce::AudioProcessorValueTreeState::ParameterLayout create (const juce::StringArray& engineNames);

/** v = min * (max / min)^p, and its inverse; snapping clamps into [min, max]. */
juce::NormalisableRange<float> logRange (float min, float max);

} // namespace ParamLayout
