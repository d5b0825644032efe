/*
 * Builds a prepared processor and its editor for each test, and lets the test operate the controls
 * and look at the result without waiting for the editor's timer. Parameter changes go through the
 * processor and a tick then brings the editor up to date, while button clicks travel through the
 * message queue, which must be pumped before their effect can be read. The probe hands out
 * references to the live editor's members, so they are valid only until TearDown.
 */
#pragma once

// A real processor with its real editor (made by the processor's createEditor), and read-only
// access to the editor's parts for the assertions.

#include "PluginProcessor.h"
#include "support/ProcessorHarness.h"
#include "ui/BrimvaleEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

// Indices count from 0 and are not range checked. overlay and panel return the same object, once
// as a plain component and once as its own type; cornerLayer and badgeLayer do likewise.
struct BrimvaleEditorProbe
{
    using Group = BrimvaleEditor::KnobGroup;

    static const std::vector<Group>& groups (const BrimvaleEditor& e) { return e.groups; }
    static juce::ComboBox& engineBox (BrimvaleEditor& e) { return e.engineBox; }
    static juce::ComboBox& presetBox (BrimvaleEditor& e) { return e.presetBox; }
    static juce::TextButton& enginePrev (BrimvaleEditor& e) { return e.enginePrev; }
    static juce::TextButton& engineNext (BrimvaleEditor& e) { return e.engineNext; }
    static juce::TextButton& presetPrev (BrimvaleEditor& e) { return e.presetPrev; }
    static juce::TextButton& presetNext (BrimvaleEditor& e) { return e.presetNext; }
    static juce::TextButton& syncButton (BrimvaleEditor& e) { return e.syncButton; }
    static juce::TextButton& freezeButton (BrimvaleEditor& e) { return e.freezeButton; }
    static juce::TextButton& tapButton (BrimvaleEditor& e, int k) { return e.tapButtons[(size_t) k]; }
    static juce::TextButton& bandOnButton (BrimvaleEditor& e, int band) { return e.bandStrips[(size_t) band].onButton; }
    static juce::TextButton& bandTypeButton (BrimvaleEditor& e, int band) { return e.bandStrips[(size_t) band].typeButton; }
    static KnobCell& bandKnob (BrimvaleEditor& e, int band, int j) { return *e.bandStrips[(size_t) band].knobs[(size_t) j]; }
    static juce::Component& overlay (BrimvaleEditor& e) { return e.overlay; }
    static WetEQDisplay& display (BrimvaleEditor& e) { return e.display; }
    static juce::Component& cornerLayer (BrimvaleEditor& e) { return e.cornerLayer; }
    static SettingsOverlay& panel (BrimvaleEditor& e) { return e.overlay; }
    static CornerLayer& badgeLayer (BrimvaleEditor& e) { return e.cornerLayer; }
    static int selectedTap (const BrimvaleEditor& e) { return e.selectedTap; }
    static int selectedBand (const BrimvaleEditor& e) { return e.selectedBand; }
    // Runs the timer's work directly, so the moment of an update is decided by the test and not by
    // the clock.
    static void tick (BrimvaleEditor& e) { e.timerCallback(); }
};

/** Lets queued messages (asynchronous clicks, attachment updates) run. */
inline void pumpMessages (int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

class EditorTest : public ::testing::Test
{
protected:
    using Probe = BrimvaleEditorProbe;

    void SetUp() override
    {
        processor = std::make_unique<BrimvaleProcessor>();
        processor->prepareToPlay (48000.0, 512);
        // A failed cast leaves the pointer null, and the assertion below then ends the test before
        // its body runs.
        editor.reset (dynamic_cast<BrimvaleEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr) << "createEditor must make the Brimvale editor";
    }

    void TearDown() override
    {
        // The editor goes first because it refers to the processor and reports its own deletion to
        // it.
        editor.reset();
        processor.reset();
    }

    // No tick follows, so several changes can be made before the editor sees them together.
    void set (const char* id, float plain) { testing_support::setParam (*processor, id, plain); }

    /** Sets a parameter the way a host does, then lets one editor tick run. */
    void hostSets (const char* id, float plain)
    {
        set (id, plain);
        Probe::tick (*editor);
    }

    void click (juce::Button& b)
    {
        // triggerClick only posts the click; without pumping, the button's action would not have
        // run yet.
        b.triggerClick();
        pumpMessages();
    }

    std::unique_ptr<BrimvaleProcessor> processor;
    std::unique_ptr<BrimvaleEditor> editor;
};
