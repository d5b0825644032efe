/*
 * Builds the plug-in's editor window and keeps it in step with the processor. The constructor
 * creates the knob groups of all engines once; later engine changes only show, hide, recolour and
 * move them. A timer tick compares the processor's engine, mode and program, and the SYNC button,
 * with the last values shown, and calls relayout, applySyncDimming, buildPresetMenu or showProgram
 * where they differ. relayout settles visibility and then has resized place the rows, using plans
 * that hold indices into groups, so the order in which groups are added matters. User actions
 * reach the processor through parameter attachments or direct calls, and most of their visible
 * effect follows at the next tick.
 */
#include "ui/BrimvaleEditor.h"

#include "BinaryData.h"
#include "EngineTable.h"
#include "FactoryPresets.h"
#include "ui/EditorPalette.h"

#include <algorithm>
#include <set>

namespace pal = hvn::EditorPalette;

namespace
{

constexpr int kMultiTapEngine = hvn::MultiTapEngine::kIndex;
// JUCE treats any non-zero id as a radio group among the children of one parent; the eight tap
// buttons share this one, so turning one on turns the others off.
constexpr int kTapRadioGroup = 4711;

juce::Colour col (juce::uint32 argb)
{
    return juce::Colour (argb);
}

juce::String str (std::string_view s)
{
    // A string_view need not end in a zero byte, so the length is passed along with the pointer.
    return juce::String::fromUTF8 (s.data(), (int) s.size());
}

/** Category text before the first " / " (all of it when there is none), and after it. */
juce::String topPart (std::string_view category)
{
    const auto c = str (category);
    return c.contains (" / ") ? c.upToFirstOccurrenceOf (" / ", false, false) : c;
}

juce::String subPart (std::string_view category)
{
    const auto c = str (category);
    // Only the first separator counts: "A / B / C" gives "B / C". The result is empty when there
    // is no separator, and buildPresetMenu tests for that.
    return c.contains (" / ") ? c.fromFirstOccurrenceOf (" / ", false, false) : juce::String();
}

// The word mark: the product name in two parts, the second in the accent colour.
const char* const kWordMarkFirst = "BRIM";
const char* const kWordMarkSecond = "VALE";

} // namespace

// The steps below depend on each other. The groups must exist before the time and NOTE knobs are
// collected from them and before setSize, and children added later lie in front of earlier ones.
// The processor's update notice flag is dereferenced here, so it must not be null.
BrimvaleEditor::BrimvaleEditor (BrimvaleProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p),
      cornerLayer (hvn::rel::UpdateChecker::shared(), *p.updateNoticeFlag())
{
    auto& state = processor.tree();
    setTitle ("Halvorn Brimvale");

    // Look and logo.
    setLookAndFeel (&mainLook);
    // If the SVG does not parse, logo stays null and paint leaves it out.
    if (auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (BrimvaleData::logo_svg, BrimvaleData::logo_svgSize)))
        logo = juce::Drawable::createFromSVG (*xml);

    // The engine selector.
    {
        // Item ids start at 1 because a JUCE combo box uses 0 for "nothing selected".
        int id = 1;
        for (const auto& info : hvn::kEngineTable)
            engineBox.addItem (info.name, id++);
    }
    engineBox.setTooltip ("Delay engine");
    engineBox.setTitle ("Delay engine");
    addAndMakeVisible (engineBox);
    // The attachment turns the parameter's value into an item position using the number of items,
    // so it is made only after the box has been filled.
    if (auto* engineParam = state.getParameter ("engine"))
        engineAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (*engineParam, engineBox, state.undoManager);

    enginePrev.setTooltip ("Previous engine");
    engineNext.setTooltip ("Next engine");
    enginePrev.onClick = [this] { stepEngine (-1); };
    engineNext.onClick = [this] { stepEngine (+1); };
    addAndMakeVisible (enginePrev);
    addAndMakeVisible (engineNext);

    const auto accent = col (pal::accent);
    engineBox.setLookAndFeel (&engineLook);
    engineBox.setColour (juce::ComboBox::textColourId, accent);
    engineLook.setColour (juce::PopupMenu::textColourId, accent);
    engineLook.setColour (juce::PopupMenu::highlightedTextColourId, accent.brighter (0.3f));
    engineLook.setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha ((juce::uint8) 0x1f));

    // The preset browser.
    presetBox.setColour (juce::ComboBox::textColourId, col (pal::textLight));
    presetLook.setColour (juce::PopupMenu::textColourId, col (pal::textLight));
    presetLook.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffffffff));
    presetLook.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0x1affffff));

    presetBox.setTextWhenNothingSelected ("PRESETS");
    presetBox.setTitle ("Preset");
    presetBox.setTooltip ("Factory presets for this engine");
    presetBox.onChange = [this] {
        // Item ids are positions in the whole factory preset list plus 1, so id 1 is program 0. An
        // id of 0 means that no item is selected and nothing is loaded.
        const int id = presetBox.getSelectedId();
        if (id >= 1)
        {
            processor.setCurrentProgram (id - 1);
            lastProgram = -2; // the next tick shows the preset's full text, even for the same program
        }
    };
    presetBox.setLookAndFeel (&presetLook);
    addAndMakeVisible (presetBox);

    presetPrev.onClick = [this] { stepPreset (-1); };
    presetNext.onClick = [this] { stepPreset (+1); };
    presetPrev.setTooltip ("Previous preset for this engine");
    presetNext.setTooltip ("Next preset for this engine");
    addAndMakeVisible (presetPrev);
    addAndMakeVisible (presetNext);

    // The information panel (hidden until the logo is pressed); its site link opens pages through
    // the update checker, which opens only pages of the maker's site.
    {
        // The lambda captures the shared checker object itself, not this block's local name for
        // it, so the callback can still be used after the block ends.
        auto& checker = hvn::rel::UpdateChecker::shared();
        overlay.init (state, {}, BRIMVALE_VERSION,
                      { checker.getSettings().website, [&checker] (const juce::String& page) { checker.openPage (page); } });
    }

    // The preset menu, then the EQ display, whose handles pick the highlighted band strip.
    buildPresetMenu (processor.engineIndex());
    addAndMakeVisible (display);
    display.setSelectedBand (selectedBand);
    display.onBandSelected = [this] (int band) { bandSelected (band); };

    // The knob groups, in a fixed order (their indices are used below), with the tap
    // selector placed between the Multi-Tap and the Reverse groups.
    const int output = addGroup ("OUTPUT", -1, -1, -1, { { "width", "WIDTH" }, { "mix", "MIX" }, { "output", "OUTPUT" } });
    // OUTPUT and DUCK have -1 for engine, tap and mode, which relayout reads as "matches
    // everything", so both show with every engine. They must stay groups 0 and 1: currentRowPlan
    // writes those numbers out, and resized places FREEZE by groups[0].
    const int duck = addGroup ("DUCK", -1, -1, -1, { { "duckAmount", "AMOUNT" }, { "duckThresh", "THRESHOLD" }, { "duckRelease", "RELEASE" } });

    {
        const int a = addGroup ("DELAY", hvn::DigitalEngine::kIndex, -1, -1, { { "dTime", "TIME" }, { "syncNote", "NOTE" }, { "dRatio", "L/R" }, { "dFeedback", "FEEDBACK" }, { "dPingPong", "PING-PONG" } });
        const int b = addGroup ("TONE", hvn::DigitalEngine::kIndex, -1, -1, { { "dLoCut", "LOW CUT" }, { "dHiCut", "HIGH CUT" } });
        // A plan lists group indices from left to right for the upper and the lower row. Here a is
        // 2 and b is 3, so the rows are { 2, 0 } and { 3, 1 }: the engine's own groups first, then
        // OUTPUT above and DUCK below.
        rowPlans[hvn::DigitalEngine::kIndex] = { { a, output }, { b, duck } };
    }
    {
        const int a = addGroup ("TAPE", hvn::TapeEngine::kIndex, -1, -1, { { "tTime", "TIME" }, { "syncNote", "NOTE" }, { "tHeads", "HEADS" }, { "tFeedback", "FEEDBACK" }, { "tBass", "BASS" }, { "tTreble", "TREBLE" } });
        const int b = addGroup ("CHARACTER", hvn::TapeEngine::kIndex, -1, -1, { { "tDrive", "DRIVE" }, { "tPreamp", "PREAMP" }, { "tWow", "WOW" }, { "tFlutter", "FLUTTER" }, { "tHiss", "HISS" }, { "tSplice", "SPLICE" }, { "tAge", "AGE" } });
        rowPlans[hvn::TapeEngine::kIndex] = { { a, output }, { b, duck } };
    }
    {
        const int a = addGroup ("ANALOG", hvn::AnalogEngine::kIndex, -1, -1, { { "aTime", "TIME" }, { "syncNote", "NOTE" }, { "aRatio", "L/R" }, { "aFeedback", "FEEDBACK" }, { "aPingPong", "PING-PONG" }, { "aVoicing", "VOICING" } });
        const int b = addGroup ("CHARACTER", hvn::AnalogEngine::kIndex, -1, -1, { { "aBandwidth", "BANDWIDTH" }, { "aTone", "TONE" }, { "aLoCut", "LOW CUT" }, { "aCompander", "COMPANDER" }, { "aDrive", "DRIVE" }, { "aNoise", "NOISE" } });
        const int c = addGroup ("MOD", hvn::AnalogEngine::kIndex, -1, -1, { { "aModDepth", "DEPTH" }, { "aModRate", "RATE" }, { "aGlide", "GLIDE" } });
        rowPlans[hvn::AnalogEngine::kIndex] = { { a, output }, { b, c, duck } };
    }
    {
        const int a = addGroup ("DELAY", hvn::EarlyDigitalEngine::kIndex, -1, -1, { { "eTime", "TIME" }, { "syncNote", "NOTE" }, { "eRatio", "L/R" }, { "eFeedback", "FEEDBACK" }, { "ePingPong", "PING-PONG" }, { "eTimeMode", "TIME CHANGE" }, { "eLoCut", "LOW CUT" } });
        const int b = addGroup ("CONVERTER", hvn::EarlyDigitalEngine::kIndex, -1, -1, { { "eRate", "RATE" }, { "eBits", "BITS" }, { "eCompand", "COMPANDING" }, { "eFilters", "FILTERS" }, { "eTimeVsBw", "MEMORY" }, { "eNoise", "NOISE" } });
        const int c = addGroup ("TONE / MOD", hvn::EarlyDigitalEngine::kIndex, -1, -1, { { "eHiCut", "HIGH CUT" }, { "eModDepth", "MOD DEPTH" }, { "eModRate", "MOD RATE" } });
        rowPlans[hvn::EarlyDigitalEngine::kIndex] = { { a, output }, { b, c, duck } };
    }
    {
        const int a = addGroup ("DRUM", hvn::MechanicalEngine::kIndex, -1, -1, { { "mcMode", "TYPE" }, { "mcTime", "TIME" }, { "syncNote", "NOTE" }, { "mcFeedback", "FEEDBACK" }, { "mcWipers", "WIPERS" }, { "mcHeads", "HEADS" } });
        const int b = addGroup ("CHARACTER", hvn::MechanicalEngine::kIndex, -1, -1, { { "mcSwirl", "SWIRL" }, { "mcWander", "WANDER" }, { "mcSmear", "SMEAR" }, { "mcTone", "TONE" }, { "mcLoCut", "LOW CUT" }, { "mcDrive", "DRIVE" }, { "mcGrit", "GRIT" } });
        rowPlans[hvn::MechanicalEngine::kIndex] = { { a, output }, { b, duck } };
    }
    {
        const int a = addGroup ("CLOUD", hvn::CloudEngine::kIndex, -1, -1, { { "cTime", "TIME" }, { "syncNote", "NOTE" }, { "cRatio", "L/R" }, { "cFeedback", "FEEDBACK" }, { "cDiffuse", "DIFFUSE" }, { "cDamp", "DAMP" } });
        const int b = addGroup ("NETWORK", hvn::CloudEngine::kIndex, -1, -1, { { "cGrain", "GRAIN" }, { "cBuild", "BUILD" }, { "cSpread", "SPREAD" }, { "cCross", "CROSS" }, { "cInSide", "IN SIDE" } });
        rowPlans[hvn::CloudEngine::kIndex] = { { a, output }, { b, duck } };
    }
    {
        const int a = addGroup ("PITCH", hvn::PitchEngine::kIndex, -1, -1, { { "pTime", "TIME" }, { "syncNote", "NOTE" }, { "pFeedback", "FEEDBACK" }, { "pSemis", "INTERVAL" }, { "pCents", "DETUNE" }, { "pFirstOnly", "SHIFT" } });
        const int b = addGroup ("VOICES", hvn::PitchEngine::kIndex, -1, -1, { { "pDual", "VOICES" }, { "pSemisB", "INTERVAL B" }, { "pCentsB", "DETUNE B" }, { "pWindow", "WINDOW" } });
        const int c = addGroup ("TONE", hvn::PitchEngine::kIndex, -1, -1, { { "pLoCut", "LOW CUT" }, { "pHiCut", "HIGH CUT" } });
        rowPlans[hvn::PitchEngine::kIndex] = { { a, output }, { b, c, duck } };
    }

    // Multi-Tap: its rows are derived from the mode and the shown tap at every layout.
    multiTapGroup = addGroup ("MULTI-TAP", kMultiTapEngine, -1, 0,
                              { { "xMode", "MODE" }, { "syncNote", "NOTE" }, { "xFeedback", "FEEDBACK" }, { "xFbTap", "FB TAP" }, { "xPattern", "PATTERN" },
                                { "xPatFirst", "FIRST" }, { "xPatLast", "LAST" }, { "xPatCurve", "CURVE" }, { "xSwing", "SWING" } });
    // Tap numbers count from 0 in the code but from 1 in the parameter ids, so tap 0 owns "xOn1",
    // "xTime1" and so on. The eight groups must be added one after the other, because a tap's
    // group is found as firstTapGroup + selectedTap.
    for (int tap = 0; tap < 8; ++tap)
    {
        const juce::String k (tap + 1);
        const int g = addGroup ("TAP", kMultiTapEngine, tap, 0,
                                { { "xOn" + k, "ON" }, { "xTime" + k, "TIME" }, { "xLevel" + k, "LEVEL" },
                                  { "xPan" + k, "PAN" }, { "xLoCut" + k, "LOW CUT" }, { "xHiCut" + k, "HIGH CUT" } });
        if (tap == 0)
            firstTapGroup = g;
    }
    // Mode 1 groups replace the mode 0 groups when xMode is switched over. MODE has a cell in both
    // sets, so the way back is reachable from either layout.
    dualGroup = addGroup ("DUAL", kMultiTapEngine, -1, 1, { { "xMode", "MODE" }, { "syncNote", "NOTE" }, { "xRouting", "ROUTING" } });
    for (const char* letter : { "A", "B" })
    {
        // The letter completes the prefix of the ids: "xA" + "Time" gives "xATime".
        const juce::String x = juce::String ("x") + letter;
        const int g = addGroup (juce::String ("LINE ") + letter, kMultiTapEngine, -1, 1,
                                { { x + "Time", "TIME" }, { x + "Feedback", "FEEDBACK" }, { x + "Level", "LEVEL" },
                                  { x + "Pan", "PAN" }, { x + "LoCut", "LOW CUT" }, { x + "HiCut", "HIGH CUT" } });
        (letter[0] == 'A' ? lineAGroup : lineBGroup) = g;
    }

    for (int k = 0; k < 8; ++k)
    {
        // The buttons start hidden and relayout shows them. Which tap is shown is kept in
        // selectedTap, not in a parameter, so a click has to call relayout itself. The lambda
        // takes k by value because the loop variable is gone by the time of a click.
        auto& b = tapButtons[(size_t) k];
        b.setButtonText (juce::String (k + 1));
        b.setTooltip ("Show tap " + juce::String (k + 1));
        b.setClickingTogglesState (true);
        b.setRadioGroupId (kTapRadioGroup);
        b.onClick = [this, k] {
            selectedTap = k;
            relayout();
        };
        addChildComponent (b);
    }
    // Sent without a notification: otherwise the click handler would run relayout while groups are
    // still being added.
    tapButtons[0].setToggleState (true, juce::dontSendNotification);

    {
        const int a = addGroup ("REVERSE", hvn::ReverseEngine::kIndex, -1, -1, { { "rTime", "TIME" }, { "syncNote", "NOTE" }, { "rDirection", "DIRECTION" }, { "rFeedback", "FEEDBACK" }, { "rFbMode", "REPEATS" }, { "rSmooth", "SMOOTH" } });
        const int b = addGroup ("SWELL / TONE", hvn::ReverseEngine::kIndex, -1, -1, { { "rSwell", "SWELL" }, { "rLoCut", "LOW CUT" }, { "rHiCut", "HIGH CUT" } });
        rowPlans[hvn::ReverseEngine::kIndex] = { { a, output }, { b, duck } };
    }
    {
        const int a = addGroup ("DELAY", hvn::FilterEngine::kIndex, -1, -1, { { "fTime", "TIME" }, { "syncNote", "NOTE" }, { "fRatio", "L/R" }, { "fFeedback", "FEEDBACK" }, { "fPingPong", "PING-PONG" } });
        const int b = addGroup ("ENVELOPE", hvn::FilterEngine::kIndex, -1, -1, { { "fEnvAmount", "AMOUNT" }, { "fEnvAttack", "ATTACK" }, { "fEnvRelease", "RELEASE" } });
        const int c = addGroup ("FILTER", hvn::FilterEngine::kIndex, -1, -1, { { "fMode", "MODE" }, { "fCutoff", "CUTOFF" }, { "fResonance", "RESONANCE" }, { "fDrive", "DRIVE" } });
        const int d = addGroup ("LFO", hvn::FilterEngine::kIndex, -1, -1, { { "fLfoRate", "RATE" }, { "fLfoDepth", "DEPTH" }, { "fLfoShape", "SHAPE" }, { "fLfoStereo", "STEREO" } });
        rowPlans[hvn::FilterEngine::kIndex] = { { a, b, output }, { c, d, duck } };
    }
    // Two shared groups and 17 for the first seven engines make Multi-Tap number 19; the eight
    // taps take 20 to 27, the dual mode 28 to 30, and Reverse and Filter 31 to 36. Adding,
    // removing or moving a group changes these numbers. The check runs in debug builds only.
    jassert (groups.size() == 37 && multiTapGroup == 19 && firstTapGroup == 20 && dualGroup == 28
             && lineAGroup == 29 && lineBGroup == 30);

    // Knobs that SYNC dims (the times it overrides) and the ones it brings forward (NOTE).
    static const std::set<juce::String> timeIds { "dTime", "tTime", "aTime", "eTime", "mcTime", "cTime", "pTime", "rTime",
                                                  "fTime", "xPatFirst", "xPatLast", "xATime", "xBTime", "xTime1", "xTime2",
                                                  "xTime3", "xTime4", "xTime5", "xTime6", "xTime7", "xTime8" };
    // The lists keep plain pointers to cells that the groups own. Each cell is allocated on its
    // own, so its address survives a move of its group, but no group may be removed while the
    // lists are in use. Every layout with a NOTE knob has its own cell for the one syncNote
    // parameter, so noteKnobs holds several.
    for (auto& group : groups)
        for (auto& knob : group.knobs)
        {
            if (timeIds.count (knob->getParamID()) != 0)
                timeKnobs.push_back (knob.get());
            else if (knob->getParamID() == "syncNote")
                noteKnobs.push_back (knob.get());
        }

    // The SYNC and FREEZE buttons.
    syncButton.setClickingTogglesState (true);
    syncButton.setTooltip ("Lock the delay time to the host tempo (NOTE sets the length)");
    if (auto* sync = state.getParameter ("sync"))
        syncAttachment = std::make_unique<juce::ButtonParameterAttachment> (*sync, syncButton, state.undoManager);
    syncButton.onClick = [this] { applySyncDimming(); };
    addAndMakeVisible (syncButton);
    // Sets the starting opacity and lastSync from the button, which by now carries the parameter's
    // value from its attachment.
    applySyncDimming();

    freezeButton.setClickingTogglesState (true);
    freezeButton.setTooltip ("Hold the repeats forever (new sound is kept out while frozen)");
    if (auto* freeze = state.getParameter ("freeze"))
        freezeAttachment = std::make_unique<juce::ButtonParameterAttachment> (*freeze, freezeButton, state.undoManager);
    addAndMakeVisible (freezeButton);

    // The three wet-EQ band strips; band 1 is the bottom strip.
    static const char* const bandNames[3] { "LOW", "MID", "HIGH" };
    for (int i = 0; i < 3; ++i)
    {
        auto& strip = bandStrips[(size_t) i];
        const juce::String n (i + 1);
        const auto c = bandColour (i);
        strip.colour = c;
        // Bands 0, 1 and 2 get their tops at 252, 152 and 52, so the strips fill the column from
        // 52 to 352 with the lowest band at the bottom. A width of 299 leaves the last pixel
        // column free for the line that paint draws at x = 299.
        strip.area = { 0, 252 - 100 * i, 299, 100 };
        // The middle band has no bell or shelf choice. Its type button is never added as a child,
        // and resized and updateBandTypeTexts skip it by this flag.
        strip.hasType = i != 1;

        static const char* const stems[3] { "_freq", "_gain", "_q" };
        static const char* const captions[3] { "FREQ", "GAIN", "Q" };
        for (int j = 0; j < 3; ++j)
        {
            // The ids count bands from 1: the first strip's knobs are eq1_freq, eq1_gain and
            // eq1_q.
            auto cell = std::make_unique<KnobCell> (state, "eq" + n + stems[j], captions[j]);
            cell->getSlider().setColour (juce::Slider::thumbColourId, c);
            addAndMakeVisible (*cell);
            strip.knobs[(size_t) j] = std::move (cell);
        }

        auto& on = strip.onButton;
        on.setClickingTogglesState (true);
        on.setColour (juce::TextButton::buttonOnColourId, c);
        on.setColour (juce::TextButton::textColourOnId, c);
        on.setTitle (juce::String (bandNames[i]) + " band on");
        on.setTooltip ("Switch the " + juce::String (bandNames[i]) + " band of the wet EQ on or off");
        if (auto* onParam = state.getParameter ("eq" + n + "_on"))
            strip.onAttachment = std::make_unique<juce::ButtonParameterAttachment> (*onParam, on, state.undoManager);
        // A state change is reported for a click as well as for a value arriving from the
        // attachment, so the caption follows the host too.
        on.onStateChange = [&on] { on.setButtonText (on.getToggleState() ? "ON" : "OFF"); };
        // The attachment has already applied the parameter's value before the handler above was
        // set, so the first caption is written by hand.
        on.setButtonText (on.getToggleState() ? "ON" : "OFF");
        addAndMakeVisible (on);

        if (strip.hasType)
        {
            auto& type = strip.typeButton;
            type.setColour (juce::TextButton::textColourOffId, col (pal::textLight));
            type.setTitle (juce::String (bandNames[i]) + " band type");
            type.setTooltip ("Switch the " + juce::String (bandNames[i]) + " band between bell and shelf");
            // This button has no attachment: it flips the parameter itself, from above 0.5 to 0
            // and otherwise to 1. The begin and end calls mark the change as one complete gesture
            // for the host. The caption is refreshed at once instead of at the next tick.
            type.onClick = [this, n] {
                if (auto* typeParam = processor.tree().getParameter ("eq" + n + "_type"))
                {
                    typeParam->beginChangeGesture();
                    typeParam->setValueNotifyingHost (typeParam->getValue() > 0.5f ? 0.0f : 1.0f);
                    typeParam->endChangeGesture();
                    updateBandTypeTexts();
                }
            };
            addAndMakeVisible (type);
        }
    }
    updateBandTypeTexts();

    // The full-window layers: the panel (hidden), then the notice layer on top of everything.
    addChildComponent (overlay);
    addAndMakeVisible (cornerLayer);

    // A fixed size, then the first tick at once so nothing shows stale values.
    setResizable (false, false);
    // Setting the size runs resized, which reads groups[0] without a check, so at least the OUTPUT
    // group must exist by now.
    setSize (windowWidth, windowHeight);
    timerCallback();
    startTimer (tickMs);
}

BrimvaleEditor::~BrimvaleEditor()
{
    // No tick may run on a half-destroyed editor. The look-and-feel objects are then detached from
    // the two boxes and the editor, because JUCE requires that no component still uses one when it
    // is destroyed.
    stopTimer();
    engineBox.setLookAndFeel (nullptr);
    presetBox.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

// Takes the lists written as plain literals and converts them for the overload below, which does
// the work. Lists with ids put together at run time, such as "xOn" + k, go to that overload
// directly.
int BrimvaleEditor::addGroup (const juce::String& title, int engine, int tap, int mode,
                              std::initializer_list<std::pair<const char*, const char*>> knobs)
{
    std::vector<std::pair<juce::String, juce::String>> list;
    for (const auto& [id, caption] : knobs)
        list.emplace_back (id, caption);
    return addGroup (title, engine, tap, mode, list);
}

// Creates one cell per id and caption pair, hidden until relayout decides on the group, and
// returns the group's index. That index stays valid because groups are only ever appended. In
// engine, tap and mode, -1 means no restriction.
int BrimvaleEditor::addGroup (const juce::String& title, int engine, int tap, int mode,
                              const std::vector<std::pair<juce::String, juce::String>>& knobs)
{
    KnobGroup group;
    group.title = title;
    group.engine = engine;
    group.tap = tap;
    group.mode = mode;
    for (const auto& [id, caption] : knobs)
    {
        auto cell = std::make_unique<KnobCell> (processor.tree(), id, caption);
        addChildComponent (*cell);
        group.knobs.push_back (std::move (cell));
    }
    groups.push_back (std::move (group));
    return (int) groups.size() - 1;
}

juce::Colour BrimvaleEditor::bandColour (int band) const
{
    static const juce::uint32 colours[3] { pal::bandLow, pal::bandMid, pal::bandHigh };
    // An index outside 0 to 2 takes the nearest band's colour instead of reading past the array.
    return col (colours[juce::jlimit (0, 2, band)]);
}

bool BrimvaleEditor::isDualMode() const
{
    return processor.paramValue ("xMode") > 0.5f;
}

// Chooses the rows from lastEngine and lastDualMode, not from the processor, so that the placement
// agrees with the visibility relayout has just set. An engine outside the table gives empty rows,
// which layoutRow ignores. With selectedTap 4, the Multi-Tap rows are { 19, 0 } and { 24, 1 }.
BrimvaleEditor::RowPlan BrimvaleEditor::currentRowPlan() const
{
    if (lastEngine < 0 || lastEngine >= (int) rowPlans.size())
        return {};
    if (lastEngine == kMultiTapEngine)
    {
        if (lastDualMode)
            return { { dualGroup, lineAGroup, 0 }, { lineBGroup, 1 } };
        return { { multiTapGroup, 0 }, { firstTapGroup + selectedTap, 1 } };
    }
    return rowPlans[(size_t) lastEngine];
}

// Runs when JUCE sets the size and again from each relayout. The coordinates are fixed pixels
// because the window cannot be resized. The rows must be laid out before SYNC, FREEZE and the tap
// buttons, which are placed from the group bounds that layoutRow writes.
void BrimvaleEditor::resized()
{
    enginePrev.setBounds (262, 13, 26, 26);
    engineBox.setBounds (292, 13, 170, 26);
    engineNext.setBounds (466, 13, 26, 26);
    presetPrev.setBounds (512, 13, 26, 26);
    presetBox.setBounds (542, 13, 532, 26);
    presetNext.setBounds (1078, 13, 26, 26);
    overlay.setBounds (getLocalBounds());
    display.setBounds (300, 52, 820, 300);
    cornerLayer.setBounds (getLocalBounds());

    for (int i = 0; i < 3; ++i)
    {
        auto& strip = bandStrips[(size_t) i];
        const int top = strip.area.getY();
        // The ON button starts at x = 247; the type button spans 187 to 243, so 4 pixels remain
        // between them. The three knobs below end at 10 + 188 + 88 = 286, inside the 299-pixel
        // strip.
        strip.onButton.setBounds (247, top + 5, 44, 20);
        if (strip.hasType)
            strip.typeButton.setBounds (strip.area.getRight() - 112, top + 5, 56, 20);
        for (int j = 0; j < 3; ++j)
            strip.knobs[(size_t) j]->setBounds (10 + 94 * j, top + 24, 88, 74);
    }

    const auto plan = currentRowPlan();
    layoutRow (plan.row1, row1Y);
    layoutRow (plan.row2, row2Y);

    if (! plan.row1.empty())
    {
        // SYNC sits at the right end of the title line of the upper row's first group, so it moves
        // along when another engine brings a group of another width.
        const auto g = groups[(size_t) plan.row1.front()].bounds;
        syncButton.setBounds (g.getRight() - 72, g.getY() + 8, 58, 18);
    }
    // Each non-empty plan has OUTPUT in its upper row, so these bounds are fresh whenever a row
    // was laid out.
    const auto o = groups[0].bounds;
    freezeButton.setBounds (o.getRight() - 84, o.getY() + 8, 70, 18);

    if (lastEngine == kMultiTapEngine && ! lastDualMode)
    {
        const auto t = groups[(size_t) (firstTapGroup + selectedTap)].bounds;
        // Eight buttons in steps of 26 reach from 60 to 266 pixels into the group, to the right of
        // its title.
        for (int m = 0; m < 8; ++m)
            tapButtons[(size_t) m].setBounds (t.getX() + 60 + 26 * m, t.getY() + 8, 24, 18);
    }
}

void BrimvaleEditor::layoutRow (const std::vector<int>& plan, int rowY)
{
    // n is the number of groups in the row and b the number of knobs in all of them. Every knob
    // gets the same column width, so a group is as wide as its knob count demands.
    const int n = (int) plan.size();
    int b = 0;
    for (int index : plan)
        b += (int) groups[(size_t) index].knobs.size();
    // Nothing to place, and b is a divisor below.
    if (n == 0 || b == 0)
        return;

    // The widest column that fits the row, with 6-pixel gaps between the groups; the row is centred.
    const int c = std::min (124, (1114 - 34 * n) / b);
    // A group takes c pixels per knob plus 28 for its padding, and 6 more for the gap. Five DELAY
    // and three OUTPUT knobs give (1114 - 68) / 8 = 130, capped to 124, and x = (1126 - 68 - 992)
    // / 2 = 33. DELAY is then 648 wide, OUTPUT starts at 687 and ends at 1087, 33 short of the
    // display's right edge at 1120.
    int x = (1126 - 34 * n - b * c) / 2;
    for (int index : plan)
    {
        auto& group = groups[(size_t) index];
        const int k = (int) group.knobs.size();
        group.bounds = { x, rowY, c * k + 28, 170 };
        for (int m = 0; m < k; ++m)
            group.knobs[(size_t) m]->setBounds (x + 14 + m * c, rowY + 26, c, 136);
        x += c * k + 34;
    }
}

// Applies the current engine, mode and tap to the whole window. lastEngine must be up to date
// before the call, and lastDualMode is stored first because resized reads it through
// currentRowPlan.
void BrimvaleEditor::relayout()
{
    const bool dual = isDualMode();
    lastDualMode = dual;
    const int e = lastEngine;

    for (auto& group : groups)
    {
        // A group shows when all three of its conditions match or are -1. The fifth tap's group
        // (tap 4), for example, needs the Multi-Tap engine, mode 0 and selectedTap 4.
        group.shown = (group.engine == -1 || group.engine == e)
                      && (group.mode == -1 || group.mode == (dual ? 1 : 0))
                      && (group.tap == -1 || group.tap == selectedTap);
        for (auto& knob : group.knobs)
            knob->setVisible (group.shown);
    }
    for (auto& b : tapButtons)
        b.setVisible (e == kMultiTapEngine && ! dual);

    // Called directly, since the window's size has not changed and JUCE would not call it.
    resized();

    // The clamp keeps the table access in range even when lastEngine holds no valid engine.
    accentColour = col (hvn::kEngineTable[(size_t) juce::jlimit (0, hvn::kNumEngines - 1, e)].colour);
    for (auto& group : groups)
        for (auto& knob : group.knobs)
        {
            // Hidden groups are recoloured as well, and so are the shared OUTPUT and DUCK knobs.
            // The EQ knobs are not in groups and keep their band colours.
            knob->getSlider().setColour (juce::Slider::thumbColourId, accentColour);
            knob->repaint();
        }
    auto tint = [this] (juce::TextButton& b) {
        b.setColour (juce::TextButton::buttonOnColourId, accentColour);
        b.setColour (juce::TextButton::textColourOnId, accentColour);
    };
    tint (syncButton);
    tint (freezeButton);
    for (auto& b : tapButtons)
        tint (b);
    // The editor itself paints the group boxes, their titles and the accent marks, so recolouring
    // the children is not enough.
    repaint();
}

void BrimvaleEditor::applySyncDimming()
{
    // Remembering the state shown lets the tick skip this work until the button changes. Only the
    // opacity changes: a dimmed knob can still be turned.
    lastSync = syncButton.getToggleState();
    for (auto* knob : timeKnobs)
        knob->setAlpha (lastSync ? 0.35f : 1.0f);
    for (auto* knob : noteKnobs)
        knob->setAlpha (lastSync ? 1.0f : 0.35f);
}

void BrimvaleEditor::timerCallback()
{
    const int e = processor.engineIndex();
    // Multi-Tap has two layouts, so a change of its mode needs a relayout although the engine
    // stays the same.
    if (e != lastEngine || (e == kMultiTapEngine && isDualMode() != lastDualMode))
    {
        lastEngine = e;
        relayout();
    }

    if (lastSync != syncButton.getToggleState())
        applySyncDimming();

    // Rebuilding the menu clears the box's text. Setting lastProgram to -2, which is no preset
    // position, makes the comparison below fail, so the program is shown again even if its number
    // is unchanged.
    if (e != presetListEngine)
    {
        buildPresetMenu (e);
        lastProgram = -2;
    }

    const int program = processor.currentProgramIndex();
    if (program != lastProgram)
    {
        lastProgram = program;
        showProgram (program, e);
    }

    // The type buttons have no attachment, so polling here is how a type changed by the host
    // reaches their captions.
    updateBandTypeTexts();
}

void BrimvaleEditor::showProgram (int program, int engine)
{
    // A preset counts only while its own engine is active: after a switch to another engine the
    // program number may still point to a preset that is not in the menu.
    const auto* preset = hvn::factoryPreset (program);
    if (preset != nullptr && preset->engine == engine)
    {
        // Selecting the item puts its bare name in the box, so the longer text with the category
        // has to be set afterwards. Both calls are silent; a notification would run onChange and
        // load the preset again.
        presetBox.setSelectedId (program + 1, juce::dontSendNotification);
        presetBox.setText (topPart (preset->category) + "  " + str (preset->name), juce::dontSendNotification);
    }
    else
    {
        // Shown as "PRESETS". Set as the text rather than left empty, so that a screen reader,
        // which reads a combo box by its text, names the box too.
        presetBox.setText ("PRESETS", juce::dontSendNotification);
    }
}

void BrimvaleEditor::updateBandTypeTexts()
{
    for (int i = 0; i < 3; ++i)
    {
        auto& strip = bandStrips[(size_t) i];
        if (! strip.hasType)
            continue;
        const auto text = processor.paramValue ("eq" + juce::String (i + 1) + "_type") > 0.5f ? "SHELF" : "BELL";
        // This runs at every tick, so the button is touched only when its caption really differs.
        if (strip.typeButton.getButtonText() != text)
            strip.typeButton.setButtonText (text);
    }
}

void BrimvaleEditor::stepEngine (int delta)
{
    const int n = engineBox.getNumItems();
    if (n == 0)
        return;
    const int i = engineBox.getSelectedItemIndex();
    // Adding n keeps the left side of % from going negative, so the step wraps both ways: with 10
    // items, index 0 and -1 give (10 + 0 - 1) % 10 = 9. With nothing selected the step starts from
    // the first item.
    const int next = ((i < 0 ? n : n + i) + delta) % n;
    // The notification makes the attachment write the engine parameter; the window follows when
    // the next tick sees the new engine.
    engineBox.setSelectedId (engineBox.getItemId (next), juce::sendNotificationSync);
}

// Steps through the current engine's presets only, in list order and with wrap-around. The box is
// not updated here: the tick notices the new program number.
void BrimvaleEditor::stepPreset (int delta)
{
    const int e = processor.engineIndex();
    std::vector<int> list;
    const auto& presets = hvn::factoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].engine == e)
            list.push_back ((int) i);
    if (list.empty())
        return;

    const int size = (int) list.size();
    const auto where = std::find (list.begin(), list.end(), processor.currentProgramIndex());
    int target;
    if (where != list.end())
    {
        const int q = (int) (where - list.begin());
        // In C++ the remainder of a negative number is negative or zero, hence the second step:
        // with 5 presets, q = 0 and delta = -1, (5 + -1) % 5 = 4, the last one.
        target = list[(size_t) ((size + (q + delta) % size) % size)];
    }
    else
    {
        // The current program is not one of this engine's presets, so going forward enters the
        // list at its start and going back at its end.
        target = delta > 0 ? list.front() : list.back();
    }
    processor.setCurrentProgram (target);
}

void BrimvaleEditor::buildPresetMenu (int engine)
{
    // Recorded here so that the tick rebuilds the menu only when the engine differs. Clearing
    // without a notification keeps onChange quiet.
    presetListEngine = engine;
    presetBox.clear (juce::dontSendNotification);
    auto* root = presetBox.getRootMenu();

    const auto& presets = hvn::factoryPresets();
    // Categories keep the order of their first appearance. Presets in "Clean / Short", "Clean /
    // Long" and "Dub" give a Clean menu with Short and Long inside, and a Dub menu.
    juce::StringArray tops;
    for (const auto& p : presets)
        if (p.engine == engine)
            tops.addIfNotAlreadyThere (topPart (p.category));

    for (const auto& top : tops)
    {
        juce::StringArray subs;
        for (const auto& p : presets)
            if (p.engine == engine && topPart (p.category) == top)
                subs.addIfNotAlreadyThere (subPart (p.category));

        juce::PopupMenu topMenu;
        for (const auto& sub : subs)
        {
            juce::PopupMenu subMenu;
            for (size_t i = 0; i < presets.size(); ++i)
            {
                const auto& p = presets[i];
                // The id comes from the position in the full list, not in this submenu, because
                // onChange turns it straight back into a program number.
                if (p.engine == engine && topPart (p.category) == top && subPart (p.category) == sub)
                    subMenu.addItem ((int) i + 1, str (p.name), true, false);
            }
            // Presets whose category has no second part still get a submenu, named after the
            // category itself.
            topMenu.addSubMenu (sub.isEmpty() ? top : sub, subMenu);
        }
        root->addSubMenu (top, topMenu);
    }
}

void BrimvaleEditor::bandSelected (int band)
{
    // The highlight is drawn by the editor's own paint, so a new selection needs a repaint.
    selectedBand = juce::jlimit (0, 2, band);
    repaint();
}

void BrimvaleEditor::mouseMove (const juce::MouseEvent& e)
{
    // A mouse position is relative to the component the event came from, so it can be compared
    // with logoArea only when that is the editor itself. The cursor and the logo are updated only
    // when the hover state changes, not at every move.
    const bool hover = e.eventComponent == this && logoArea.contains (e.getPosition());
    if (hover != logoHover)
    {
        logoHover = hover;
        setMouseCursor (hover ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        repaint (logoArea);
    }
}

// Once the mouse leaves the editor or moves onto a child, no mouseMove arrives here to end the
// hover, so it is ended at this point.
void BrimvaleEditor::mouseExit (const juce::MouseEvent&)
{
    if (logoHover)
    {
        logoHover = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        repaint (logoArea);
    }
}

void BrimvaleEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && e.mods.isLeftButtonDown() && logoArea.contains (e.getPosition()))
        overlay.setVisible (! overlay.isVisible());
}

// Draws the background, header, band column and group boxes; child components are painted on top
// afterwards. It relies on the bounds and shown flags from the last layout.
void BrimvaleEditor::paint (juce::Graphics& g)
{
    using juce::Justification;
    g.fillAll (col (pal::windowBackground));

    // Header.
    g.setColour (col (pal::panel));
    g.fillRect (0, 0, windowWidth, 52);
    g.setColour (accentColour.withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (4.0f, 6.0f, 3.0f, 40.0f, 1.5f);
    g.setColour (col (pal::outline));
    g.fillRect (juce::Rectangle<float> (0.0f, 51.0f, (float) windowWidth, 1.0f));

    if (logo != nullptr)
        logo->drawWithin (g, { 14.0f, 6.0f, 92.0f, 40.0f }, juce::RectanglePlacement::centred, logoHover ? 1.0f : 0.85f);

    const juce::Font markFont (20.0f, juce::Font::bold);
    g.setFont (markFont);
    // Rounding the width up starts the second part on a whole pixel, right after the first. The
    // first part's box gets 2 spare pixels so that its last letter is not cut.
    const float w1 = std::ceil (markFont.getStringWidthFloat (kWordMarkFirst));
    g.setColour (col (pal::textLight));
    g.drawText (kWordMarkFirst, juce::Rectangle<float> (116.0f, 0.0f, w1 + 2.0f, 52.0f), Justification::centredLeft, false);
    g.setColour (accentColour);
    g.drawText (kWordMarkSecond, juce::Rectangle<float> (116.0f + w1, 0.0f, 80.0f, 52.0f), Justification::centredLeft, false);

    // The band column.
    g.setColour (col (pal::panel));
    g.fillRect (0, 52, 300, 300);
    g.setColour (col (pal::outline));
    g.fillRect (299, 52, 1, 300);
    static const char* const bandNames[3] { "LOW", "MID", "HIGH" };
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    for (int i = 0; i < 3; ++i)
    {
        const auto& strip = bandStrips[(size_t) i];
        const auto r = strip.area;
        const bool selected = i == selectedBand;
        // The tint goes down first, so that the colour bar and the name stay readable above it.
        if (selected)
        {
            g.setColour (strip.colour.withAlpha ((juce::uint8) 18));
            g.fillRect (r);
        }
        g.setColour (strip.colour.withAlpha ((juce::uint8) (selected ? 230 : 128)));
        g.fillRect (r.getX(), r.getY() + 6, 3, r.getHeight() - 12);
        g.setColour (strip.colour);
        g.drawText (bandNames[i], r.getX() + 12, r.getY() + 6, 60, 18, Justification::centredLeft, false);
        // The line lies on the top pixel row of the strip below, at y = 252 for band 1 and 152 for
        // band 2. That strip has already been painted, as the loop runs from the bottom up, so its
        // tint cannot cover the line.
        if (i > 0)
        {
            g.setColour (col (pal::outline));
            g.fillRect (r.getX(), r.getBottom(), r.getWidth(), 1);
        }
    }

    g.setColour (col (pal::outline));
    g.fillRect (juce::Rectangle<float> (0.0f, 352.0f, (float) windowWidth, 1.0f));

    // Knob group boxes.
    for (const auto& group : groups)
    {
        // Hidden groups keep the bounds of their last layout, so drawing them would put old boxes
        // over the current ones.
        if (! group.shown)
            continue;
        const auto b = group.bounds;
        // The box is drawn 4 pixels inside the group's bounds on each side, and the limit of 0
        // keeps very small bounds from giving a negative size.
        const juce::Rectangle<float> f ((float) b.getX() + 4.0f, (float) b.getY() + 4.0f,
                                        (float) std::max (b.getWidth() - 8, 0), (float) std::max (b.getHeight() - 8, 0));
        g.setColour (col (pal::panel));
        g.fillRoundedRectangle (f, 6.0f);
        g.setColour (col (pal::outline));
        g.drawRoundedRectangle (f, 6.0f, 0.6f);
        g.setColour (accentColour.withAlpha ((juce::uint8) 0xb2));
        g.fillRoundedRectangle (f.getX() + 10.0f, f.getY() + 9.0f, 3.0f, 12.0f, 1.0f);
        g.setColour (accentColour);
        // The title uses the bold font set for the band names above, so a font change in between
        // would alter it too.
        g.drawText (group.title, juce::Rectangle<int> ((int) f.getX() + 18, (int) f.getY() + 6, 200, 18), Justification::centredLeft, false);
    }
}
