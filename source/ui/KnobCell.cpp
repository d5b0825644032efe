/*
 * Builds one captioned knob, ties it to a parameter and converts between the parameter's values
 * and the read-out text. The constructor makes the attachment first, then installs its own text
 * functions over those the attachment set, and refreshes the text after that. Both functions hold
 * the raw parameter pointer, so the tree state must outlive the cell.
 */
#include "ui/KnobCell.h"

#include "ui/EditorPalette.h"

namespace pal = hvn::EditorPalette;

juce::String KnobCell::valueText (const juce::RangedAudioParameter& param, double value)
{
    const auto& range = param.getNormalisableRange();
    // Snapping comes before normalising, so the text shows a value the parameter can really take.
    const float normalised = range.convertTo0to1 (range.snapToLegalValue ((float) value));
    auto text = param.getText (normalised, 8);
    if (text.containsAnyOf ("0123456789"))
        text << " " << param.getLabel();
    return text;
}

KnobCell::KnobCell (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const juce::String& captionText)
    : paramID (parameterID)
{
    auto* param = state.getParameter (paramID);
    if (param != nullptr)
        attachment = std::make_unique<juce::SliderParameterAttachment> (*param, slider, state.undoManager);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 16);
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (pal::textLight));

    if (param != nullptr)
    {
        slider.textFromValueFunction = [param] (double v) { return valueText (*param, v); };
        // The read-out carries a unit or a trailing space; what is typed back may too.
        slider.valueFromTextFunction = [param] (const juce::String& text) {
            // With the unit "ms", typing "350 ms" leaves "350"; the parameter parses that to a
            // 0..1 value, which is mapped back to 350 because the slider works in plain units.
            auto t = text.trim();
            const auto label = param->getLabel();
            if (label.isNotEmpty() && t.endsWithIgnoreCase (label))
                t = t.dropLastCharacters (label.length()).trimEnd();
            return (double) param->convertFrom0to1 (param->getValueForText (t));
        };
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param); choice != nullptr && choice->choices.size() > 1)
            slider.getProperties().set ("steps", choice->choices.size());
        slider.setTitle (param->getName (64));
    }
    else
    {
        slider.setTitle (captionText);
    }
    // The attachment has already written a read-out with its own text function; this redoes it
    // through valueText.
    slider.updateText();
    addAndMakeVisible (slider);

    caption.setText (captionText, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setFont (juce::Font (11.0f));
    caption.setColour (juce::Label::textColourId, juce::Colour (pal::dimText));
    caption.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (caption);

    setTitle (captionText);
}

KnobCell::~KnobCell() = default;

void KnobCell::parentHierarchyChanged()
{
    // The slider's read-out label is made by the look-and-feel when the slider is set up, which
    // happens before the cell has a parent; rebuild it with the look of the window it now sits in.
    sendLookAndFeelChange();
}

void KnobCell::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int ch = juce::jmin (h, 14);
    caption.setBounds (0, 0, w, ch);
    // The 18 pixels hold the 16-pixel read-out and a small gap. A 70 by 110 cell gives d = min
    // (74, 78, 70) = 70, while sw stays at 80 to fit the 70-pixel text box, so x is -5 and the
    // slider overhangs both sides equally.
    const int d = juce::jmin (maxKnob, h - ch - 18, w);
    const int sw = juce::jmax (d, 80);
    slider.setBounds ((w - sw) / 2, ch + (h - ch - d - 18) / 2, sw, d + 18);
}
