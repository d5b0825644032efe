#pragma once

// The editor's one look: dark, flat controls with a yellow accent. Everything not drawn here
// keeps the framework's V4 look.

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

class HalvornLookAndFeel : public juce::LookAndFeel_V4
{
public:
    HalvornLookAndFeel();

    /** The colours the constructor installs, as (framework colour ID, ARGB) in installation order. */
    static const std::vector<std::pair<int, juce::uint32>>& colourTable();

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;

    /** The framework's read-out label with a narrower side border and a deeper squeeze, so that
        long choice names ("Magnetic Drum") fit the 70-pixel box instead of ending in dots. */
    juce::Label* createSliderTextBox (juce::Slider&) override;

    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    /** The fill and border of a text button, exposed so the enabled/disabled and toggle rules can
        be checked without rendering. */
    struct ButtonColours
    {
        juce::Colour fill, border;
        float borderThickness = 0.5f;
    };
    static ButtonColours buttonColours (const juce::Button&, bool highlighted, bool down);

    /** Index of the enlarged step dot for `steps` positions at slider position `pos` (-1 when no dots). */
    static int selectedStep (int steps, float pos) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvornLookAndFeel)
};
