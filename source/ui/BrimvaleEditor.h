#pragma once

// The plug-in window: a header with the logo, word mark, engine selector and preset browser; the
// three wet-EQ band strips beside the EQ display; two rows of titled knob groups that follow the
// current engine. The window has one fixed size and every position is in window pixels.

#include "PluginProcessor.h"
#include "ui/HalvornLookAndFeel.h"
#include "ui/KnobCell.h"
#include "ui/WetEQDisplay.h"
#include "ui/SettingsOverlay.h"
#include "update/CornerLayer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class BrimvaleEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int windowWidth = 1120;
    static constexpr int windowHeight = 700;
    static constexpr int row1Y = 356;
    static constexpr int row2Y = 526;
    static constexpr int tickMs = 66;

    /** A titled box of knobs. Engine -1 is shown for every engine; tap and mode -1 mean "any". */
    struct KnobGroup
    {
        juce::String title;
        std::vector<std::unique_ptr<KnobCell>> knobs;
        juce::Rectangle<int> bounds;
        int engine = -1;
        int tap = -1;  // 0..7: shown only while that tap is selected
        int mode = -1; // 0: Multi-Tap taps mode only, 1: dual mode only
        bool shown = false;
    };

    /** Group indices of the two knob rows. */
    struct RowPlan
    {
        std::vector<int> row1, row2;
    };

    explicit BrimvaleEditor (BrimvaleProcessor&);
    ~BrimvaleEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** The band the EQ display reports as picked: highlighted in the band column. */
    void bandSelected (int band);

    /** The two rows for the current engine (Multi-Tap derived from its mode and the shown tap). */
    RowPlan currentRowPlan() const;

private:
    friend struct BrimvaleEditorProbe; // read-only inspection for the editor tests

    struct EqBandStrip
    {
        juce::TextButton onButton;
        juce::TextButton typeButton; // bands 1 and 3 only
        std::array<std::unique_ptr<KnobCell>, 3> knobs;
        std::unique_ptr<juce::ButtonParameterAttachment> onAttachment;
        juce::Rectangle<int> area;
        juce::Colour colour;
        bool hasType = false;
    };

    void timerCallback() override;

    int addGroup (const juce::String& title, int engine, int tap, int mode,
                  std::initializer_list<std::pair<const char*, const char*>> knobs);
    int addGroup (const juce::String& title, int engine, int tap, int mode,
                  const std::vector<std::pair<juce::String, juce::String>>& knobs);
    void layoutRow (const std::vector<int>& plan, int rowY);
    void relayout();
    void applySyncDimming();
    void stepEngine (int delta);
    void stepPreset (int delta);
    void buildPresetMenu (int engine);
    void showProgram (int program, int engine);
    void updateBandTypeTexts();
    bool isDualMode() const;
    juce::Colour bandColour (int band) const;

    BrimvaleProcessor& processor;
    HalvornLookAndFeel mainLook, presetLook, engineLook;
    std::unique_ptr<juce::Drawable> logo;

    juce::ComboBox engineBox, presetBox;
    juce::TextButton presetPrev { "<" }, presetNext { ">" }, enginePrev { "<" }, engineNext { ">" };
    std::unique_ptr<juce::ComboBoxParameterAttachment> engineAttachment;
    int lastProgram = -2;
    int presetListEngine = -1;

    WetEQDisplay display { processor };

    juce::TextButton syncButton { "SYNC" }, freezeButton { "FREEZE" };
    std::unique_ptr<juce::ButtonParameterAttachment> syncAttachment, freezeAttachment;
    bool lastSync = false;
    std::vector<KnobCell*> timeKnobs, noteKnobs;

    std::array<RowPlan, 10> rowPlans;
    std::array<juce::TextButton, 8> tapButtons;
    int selectedTap = 0;
    bool lastDualMode = false;
    int multiTapGroup = -1, firstTapGroup = -1, dualGroup = -1, lineAGroup = -1, lineBGroup = -1;
    std::vector<KnobGroup> groups;

    std::array<EqBandStrip, 3> bandStrips;
    int selectedBand = 1;
    int lastEngine = -1;
    juce::Colour accentColour;

    // The update-notice layer and the information panel cover the whole window. The notice layer
    // takes clicks only on its badge; the panel (hidden until the logo is pressed) takes them all.
    CornerLayer cornerLayer;
    SettingsOverlay overlay;

    const juce::Rectangle<int> logoArea { 10, 4, 100, 44 };
    bool logoHover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrimvaleEditor)
};
