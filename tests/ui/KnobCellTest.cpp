// The knob cell against the real parameter tree: its read-out, what typing does, its dots and its
// layout arithmetic.

#include "PluginProcessor.h"
#include "support/ProcessorHarness.h"
#include "ui/HalvornLookAndFeel.h"
#include "ui/KnobCell.h"

#include <gtest/gtest.h>

namespace
{

// Searches only the slider's direct children and returns the first label, or null when there is
// none. The slider owns the label, so the pointer must not outlive it.
juce::Label* textBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

struct TextCase
{
    const char* id;
    // In the parameter's own units, or the choice index, not the normalised 0 to 1 value.
    float plain;
    const char* text;
};

} // namespace

// Each row is checked along two paths: the label after the parameter moves, and the slider's own
// value-to-text conversion.
TEST (KnobCell, ReadOutCarriesTheUnitWhenTheTextHasADigit)
{
    BrimvaleProcessor processor;
    static const TextCase cases[] {
        { "dTime", 350.0f, "350 ms" },
        { "dTime", 50.0f, "50.0 ms" },
        { "dFeedback", 35.0f, "35 %" },
        { "eq2_freq", 1200.0f, "1.20k Hz" },
        { "syncNote", 11.0f, "1/4 " },     // a note name: a digit, but choices have no unit
        { "syncNote", 19.0f, "2/1 " },
        { "tHeads", 4.0f, "1+2 " },
        { "aVoicing", 1.0f, "Rack" },      // no digit: bare
        { "dLoCut", 20.0f, "Off" },
        { "xPan1", 0.0f, "C" },
        { "xPan1", -50.0f, "L50 " },      // no unit: the space alone
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Built before the parameter is set, so the label has to follow a change rather than just
        // show its starting value.
        KnobCell cell (processor.tree(), c.id, "CAPTION");
        ASSERT_TRUE (cell.isBound());
        testing_support::setParam (processor, c.id, c.plain);
        auto* box = textBoxOf (cell.getSlider());
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getText(), c.text) << "the text box follows the parameter";
        EXPECT_EQ (cell.getSlider().getTextFromValue (c.plain), c.text);
    }
}

TEST (KnobCell, TypedTextMayKeepTheUnitOrTheTrailingSpace)
{
    BrimvaleProcessor processor;
    KnobCell time (processor.tree(), "dTime", "TIME");
    KnobCell note (processor.tree(), "syncNote", "NOTE");

    EXPECT_NEAR (time.getSlider().getValueFromText ("500 ms"), 500.0, 1e-3);
    EXPECT_NEAR (time.getSlider().getValueFromText ("120"), 120.0, 1e-3);
    // Choices read back as their index, a small whole number, so an exact comparison is fine here.
    EXPECT_EQ (note.getSlider().getValueFromText ("1/8 "), 8.0) << "the read-out of 1/8 typed back";
    EXPECT_EQ (note.getSlider().getValueFromText ("1/16D"), 6.0);

    // Double-click returns the knob to the parameter's default.
    EXPECT_TRUE (time.getSlider().isDoubleClickReturnEnabled());
    EXPECT_NEAR (time.getSlider().getDoubleClickReturnValue(), 375.0, 1e-3);
}

TEST (KnobCell, ChoiceKnobsGetOneDotPerChoice)
{
    BrimvaleProcessor processor;
    KnobCell heads (processor.tree(), "tHeads", "HEADS");
    KnobCell time (processor.tree(), "tTime", "TIME");
    KnobCell unbound (processor.tree(), "noSuchParameter", "NONE");

    // A missing property would cast to 0, so this also proves that "steps" was set.
    EXPECT_EQ ((int) heads.getSlider().getProperties()["steps"], 15);
    EXPECT_FALSE (time.getSlider().getProperties().contains ("steps"));

    EXPECT_FALSE (unbound.isBound());
    EXPECT_FALSE (unbound.getSlider().getProperties().contains ("steps"));
    // 0 to 10 is the range a JUCE slider starts with, so a cell without a parameter leaves it
    // alone.
    EXPECT_EQ (unbound.getSlider().getMinimum(), 0.0);
    EXPECT_EQ (unbound.getSlider().getMaximum(), 10.0);
}

TEST (KnobCell, LayoutFitsKnobAndReadOut)
{
    BrimvaleProcessor processor;
    struct Case
    {
        int w, h;
        juce::Rectangle<int> slider;
    };
    // The slider is centred below the 14-pixel caption. For 124 x 136, x is (124 - 80) / 2 = 22
    // and y is 14 + (122 - 92) / 2 = 29. At height 74 only 60 pixels remain, so the slider takes
    // them all. For width 87 the odd pixel is dropped: 7 / 2 gives 3.
    static const Case cases[] {
        { 124, 136, { 22, 29, 80, 92 } }, // a knob-group column
        { 88, 74, { 4, 14, 80, 60 } },    // an EQ strip cell: the knob shrinks to 42
        { 87, 136, { 3, 29, 80, 92 } },   // the narrowest column (Multi-Tap): never below 80 wide
    };
    for (const auto& c : cases)
    {
        KnobCell cell (processor.tree(), "dTime", "TIME");
        // Resizing lays out the children synchronously, so the bounds can be read without running
        // the message loop.
        cell.setBounds (0, 0, c.w, c.h);
        EXPECT_EQ (cell.getSlider().getBounds(), c.slider) << c.w << " x " << c.h;
        EXPECT_EQ (cell.getCaption().getBounds(), juce::Rectangle<int> (0, 0, c.w, 14));
    }
}
