#pragma once

// The editor's unit control: a small caption above a rotary knob with its value read-out below,
// bound to one parameter of the tree state. It draws nothing itself; the look-and-feel draws its
// two children.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KnobCell : public juce::Component
{
public:
    /** Largest knob diameter in pixels. */
    static constexpr int maxKnob = 74;

    KnobCell (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const juce::String& captionText);
    ~KnobCell() override;

    void resized() override;
    void parentHierarchyChanged() override;

    juce::Slider& getSlider() noexcept { return slider; }
    const juce::Slider& getSlider() const noexcept { return slider; }
    const juce::Label& getCaption() const noexcept { return caption; }
    const juce::String& getParamID() const noexcept { return paramID; }
    bool isBound() const noexcept { return attachment != nullptr; }

    /** The read-out text for a parameter value: the parameter's own text form, followed by a space
        and its unit when the text holds a digit ("350 ms"; a note "1/4 " keeps just the space,
        since choices carry no unit; a bare "Off" stays bare). */
    static juce::String valueText (const juce::RangedAudioParameter&, double value);

private:
    juce::String paramID;
    juce::Slider slider;
    juce::Label caption;
    std::unique_ptr<juce::SliderParameterAttachment> attachment; // declared last: goes first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobCell)
};
