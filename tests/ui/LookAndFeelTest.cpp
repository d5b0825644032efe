// The look-and-feel's drawing rules that are easy to get subtly wrong: which step dot is enlarged,
// how a disabled toggled button fades, and when a popup item is highlighted.

#include "ui/EditorPalette.h"
#include "ui/HalvornLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>

namespace pal = hvn::EditorPalette;

namespace
{

bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

} // namespace

TEST (HalvornLookAndFeel, EnlargedStepRoundsHalfToEven)
{
    EXPECT_EQ (HalvornLookAndFeel::selectedStep (5, 0.5f), 2);
    EXPECT_EQ (HalvornLookAndFeel::selectedStep (5, 0.375f), 2); // 1.5 -> 2
    EXPECT_EQ (HalvornLookAndFeel::selectedStep (5, 0.625f), 2); // 2.5 -> 2
    EXPECT_EQ (HalvornLookAndFeel::selectedStep (5, 0.125f), 0); // 0.5 -> 0
    EXPECT_EQ (HalvornLookAndFeel::selectedStep (5, 1.0f), 4);
    EXPECT_EQ (HalvornLookAndFeel::selectedStep (1, 0.5f), -1) << "a single choice draws no dots";
}

TEST (HalvornLookAndFeel, StepDotsAreDrawnOnTheTrack)
{
    HalvornLookAndFeel look;
    juce::Slider slider;
    slider.setLookAndFeel (&look);
    slider.getProperties().set ("steps", 5);
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (pal::bandMid));

    // Background chosen unlike either dot colour.
    juce::Image image (juce::Image::RGB, 100, 100, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        const float start = 1.2f * juce::MathConstants<float>::pi;
        const float end = 2.8f * juce::MathConstants<float>::pi;
        look.drawRotarySlider (g, 0, 0, 100, 100, 0.375f, start, end, slider);
    }
    slider.setLookAndFeel (nullptr);

    // r = 46 around (50, 50). At 0.375 the pointer stands between the second and the third dot and
    // the third (half to even) is enlarged: it sits straight up, at 2 pi.
    EXPECT_TRUE (near (image.getPixelAt (50, 4), juce::Colour (pal::bandMid))) << image.getPixelAt (50, 4).toString();
    // The last dot, at 2.8 pi: plain dimText.
    const float a = 2.8f * juce::MathConstants<float>::pi;
    const int x = (int) (50.0f + 46.0f * std::sin (a));
    const int y = (int) (50.0f - 46.0f * std::cos (a));
    EXPECT_TRUE (near (image.getPixelAt (x, y), juce::Colour (pal::dimText), 12)) << image.getPixelAt (x, y).toString();
}

TEST (HalvornLookAndFeel, DisabledButtonsFadeFillAndBorder)
{
    juce::Component parent;
    juce::TextButton button ("X");
    parent.addAndMakeVisible (button);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (pal::accent));

    auto c = HalvornLookAndFeel::buttonColours (button, false, false);
    EXPECT_EQ (c.fill, juce::Colour (pal::controlFill));
    EXPECT_EQ (c.border, juce::Colour (pal::outline));
    EXPECT_FLOAT_EQ (c.borderThickness, 0.5f);

    button.setToggleState (true, juce::dontSendNotification);
    parent.setEnabled (false); // disabled through its parent
    c = HalvornLookAndFeel::buttonColours (button, true, true);
    EXPECT_EQ (c.fill, juce::Colour (pal::accent).withAlpha ((juce::uint8) 22)); // round (0.25 * 0.35 * 255)
    EXPECT_EQ (c.border.getAlpha(), 40);                                         // round (0x73 * 0.35)
    EXPECT_EQ (c.border.withAlpha (1.0f), juce::Colour (pal::accent));
    EXPECT_FLOAT_EQ (c.borderThickness, 1.8f);

    button.setToggleState (false, juce::dontSendNotification);
    parent.setEnabled (true);
    EXPECT_EQ (HalvornLookAndFeel::buttonColours (button, false, true).fill, juce::Colour (pal::trackDark));
    EXPECT_EQ (HalvornLookAndFeel::buttonColours (button, true, false).fill, juce::Colour (pal::controlFill).brighter (0.06f));
    button.getProperties().set ("coloredEdge", true);
    EXPECT_FLOAT_EQ (HalvornLookAndFeel::buttonColours (button, false, false).borderThickness, 1.8f);
}

TEST (HalvornLookAndFeel, PopupItemHighlightNeedsAnActiveItem)
{
    HalvornLookAndFeel look;
    auto render = [&] (bool active, bool highlighted) {
        juce::Image image (juce::Image::ARGB, 200, 24, true);
        juce::Graphics g (image);
        look.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, active, highlighted, false, false, "Item", {}, nullptr, nullptr);
        return image;
    };
    // A spot right of the text: only the highlight fill can reach it.
    EXPECT_GT (render (true, true).getPixelAt (180, 12).getAlpha(), 0);
    EXPECT_EQ (render (false, true).getPixelAt (180, 12).getAlpha(), 0);
    EXPECT_EQ (render (true, false).getPixelAt (180, 12).getAlpha(), 0);
}
