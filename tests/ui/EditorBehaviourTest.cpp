// What the header, the SYNC switch, the band strips and the logo do when used.

#include "EditorFixture.h"

#include "FactoryPresets.h"

#include <set>
#include <vector>

namespace
{

// Returns positions in factoryPresets(), in ascending order. A position doubles as the program
// number, and the preset menu uses it plus one as item id, so the tests below can pass these
// values straight to setCurrentProgram.
std::vector<int> presetsOf (int engine)
{
    std::vector<int> list;
    const auto& presets = hvn::factoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].engine == engine)
            list.push_back ((int) i);
    return list;
}

// Cuts the category at its first " / ", so "A / B" gives "A"; a category without the separator
// comes back whole. The size is passed along because a string_view need not end in a null.
juce::String topOf (std::string_view category)
{
    const auto c = juce::String::fromUTF8 (category.data(), (int) category.size());
    return c.upToFirstOccurrenceOf (" / ", false, false);
}

} // namespace

TEST_F (EditorTest, EngineArrowsWrapAroundBothEnds)
{
    auto& prev = Probe::enginePrev (*editor);
    auto& next = Probe::engineNext (*editor);

    // Starting at engine 0 makes the first press wrap down to 9 and the second wrap back up to 0;
    // the third is an ordinary step.
    hostSets ("engine", 0);
    click (prev);
    EXPECT_EQ (processor->engineIndex(), 9);
    click (next);
    EXPECT_EQ (processor->engineIndex(), 0);
    click (next);
    EXPECT_EQ (processor->engineIndex(), 1);

    // The page follows on the next tick, and the selector shows the engine's name.
    Probe::tick (*editor);
    EXPECT_EQ (Probe::engineBox (*editor).getText(), "Tape");
    // These positions follow the order of the editor's group vector, so reordering the groups
    // breaks the two checks even when the page itself is right.
    EXPECT_TRUE (Probe::groups (*editor)[4].shown);
    EXPECT_FALSE (Probe::groups (*editor)[2].shown);
}

TEST_F (EditorTest, PresetArrowsStepWithinTheEngine)
{
    const auto tape = presetsOf (1);
    // With three or more presets tape[1] and tape.back() differ, so a plain step forward can't be
    // mistaken for the wrap to the end.
    ASSERT_GE (tape.size(), 3u);
    auto& prev = Probe::presetPrev (*editor);
    auto& next = Probe::presetNext (*editor);

    processor->setCurrentProgram (tape[0]);
    click (next);
    EXPECT_EQ (processor->getCurrentProgram(), tape[1]);
    // From tape[1] the first press lands on tape[0] and the second wraps to the last preset.
    click (prev);
    click (prev);
    EXPECT_EQ (processor->getCurrentProgram(), tape.back()) << "stepping back from the first wraps to the last";
    click (next);
    EXPECT_EQ (processor->getCurrentProgram(), tape[0]);

    // The current program belongs to another engine: ">" starts at the engine's first preset,
    // "<" at its last.
    processor->setCurrentProgram (presetsOf (0)[2]);
    // Moves only the engine parameter. The current program stays a preset of engine 0, which is
    // the mismatch the arrows must resolve.
    hostSets ("engine", 1);
    click (next);
    EXPECT_EQ (processor->getCurrentProgram(), tape.front());
    EXPECT_EQ (processor->engineIndex(), 1);
    // The press above moved the program into engine 1, so the mismatch has to be set up again
    // before trying the other arrow.
    processor->setCurrentProgram (presetsOf (0)[2]);
    hostSets ("engine", 1);
    click (prev);
    EXPECT_EQ (processor->getCurrentProgram(), tape.back());
}

TEST_F (EditorTest, PresetMenuIsTopThenSubThenPresetsOfTheEngine)
{
    for (int engine : { 0, 1, 7 })
    {
        SCOPED_TRACE (engine);
        // The tick inside hostSets lets the editor refill the menu for this engine before it is
        // walked.
        hostSets ("engine", (float) engine);
        const auto& presets = hvn::factoryPresets();
        const auto mine = presetsOf (engine);

        std::vector<int> seen;
        juce::StringArray tops;
        // A menu iterator starts before its first item, so next() runs in the loop condition ahead
        // of any getItem().
        for (juce::PopupMenu::MenuItemIterator top (*Probe::presetBox (*editor).getRootMenu()); top.next();)
        {
            const auto& topItem = top.getItem();
            // This must stop the test rather than merely record a failure, because the inner loop
            // dereferences the submenu.
            ASSERT_NE (topItem.subMenu, nullptr) << "the first level holds only submenus";
            tops.add (topItem.text);
            for (juce::PopupMenu::MenuItemIterator sub (*topItem.subMenu); sub.next();)
            {
                const auto& subItem = sub.getItem();
                ASSERT_NE (subItem.subMenu, nullptr) << "the second level holds only submenus";
                for (juce::PopupMenu::MenuItemIterator leaf (*subItem.subMenu); leaf.next();)
                {
                    const auto& item = leaf.getItem();
                    ASSERT_EQ (item.subMenu, nullptr);
                    // Ids are the preset index plus one, since a combo box keeps id 0 for "nothing
                    // selected". An entry with id 0 would give -1 here and stop at the next
                    // assertion.
                    const int index = item.itemID - 1;
                    ASSERT_GE (index, 0);
                    const auto& preset = presets[(size_t) index];
                    EXPECT_EQ (preset.engine, engine);
                    EXPECT_EQ (item.text, juce::String::fromUTF8 (preset.name.data(), (int) preset.name.size()));
                    const auto category = juce::String::fromUTF8 (preset.category.data(), (int) preset.category.size());
                    // Joining the two menu levels must give back the full category, so a preset
                    // filed under the right top but the wrong sub is caught.
                    EXPECT_EQ (category, topItem.text + " / " + subItem.text);
                    seen.push_back (index);
                }
            }
        }
        // Every preset of the engine exactly once; the top parts in their order of first appearance.
        auto sorted = seen;
        // The menu is ordered by category and the preset table need not be, so the indices are
        // sorted before comparing. A duplicate or an omission still makes the lists differ.
        std::sort (sorted.begin(), sorted.end());
        EXPECT_EQ (sorted, mine);
        // Built from the ascending indices and compared unsorted, so the order of the top entries
        // counts as well as their names.
        juce::StringArray expectedTops;
        for (int i : mine)
            expectedTops.addIfNotAlreadyThere (topOf (presets[(size_t) i].category));
        EXPECT_EQ (tops, expectedTops);
    }
}

TEST_F (EditorTest, PresetBoxShowsTheProgramOfThisEngineOnly)
{
    auto& box = Probe::presetBox (*editor);
    EXPECT_EQ (box.getTextWhenNothingSelected(), "PRESETS");

    const auto tape = presetsOf (1);
    // Needs at least five presets in engine 1.
    const int program = tape[4];
    const auto& preset = *hvn::factoryPreset (program);
    processor->setCurrentProgram (program);
    Probe::tick (*editor);
    EXPECT_EQ (processor->engineIndex(), 1);
    // The box shows the top part of the category, two spaces and the preset name: category "A / B"
    // with name "C" reads "A  C". The menu entry itself holds only the name.
    EXPECT_EQ (box.getText(), topOf (preset.category) + "  " + juce::String::fromUTF8 (preset.name.data(), (int) preset.name.size()));

    // The engine is changed after the program: the box no longer names a preset.
    hostSets ("engine", 3);
    EXPECT_EQ (box.getText(), "PRESETS");
    // Id 0 means no selection, so the text just read is the placeholder and not an entry that
    // happens to be called PRESETS.
    EXPECT_EQ (box.getSelectedId(), 0);

    // Choosing an entry of the menu runs that program.
    const int target = presetsOf (3)[1];
    // The synchronous notification runs the box's listeners before the call returns, so the
    // program can be checked without pumping messages.
    box.setSelectedId (target + 1, juce::sendNotificationSync);
    EXPECT_EQ (processor->getCurrentProgram(), target);
    Probe::tick (*editor);
    const auto& chosen = *hvn::factoryPreset (target);
    EXPECT_EQ (box.getText(), topOf (chosen.category) + "  " + juce::String::fromUTF8 (chosen.name.data(), (int) chosen.name.size()));

    // Choosing the same entry again still ends with the full text.
    box.setSelectedId (target + 1, juce::sendNotificationSync);
    Probe::tick (*editor);
    EXPECT_EQ (box.getText(), topOf (chosen.category) + "  " + juce::String::fromUTF8 (chosen.name.data(), (int) chosen.name.size()));
}

TEST_F (EditorTest, SyncDimsEveryTimeKnobAndBringsNoteForward)
{
    // The time parameters that a synced note length takes over. Adding a time knob means extending
    // this set and the count of 21 below.
    static const std::set<juce::String> times { "dTime", "tTime", "aTime", "eTime", "mcTime", "cTime", "pTime", "rTime", "fTime",
                                                "xPatFirst", "xPatLast", "xATime", "xBTime", "xTime1", "xTime2", "xTime3",
                                                "xTime4", "xTime5", "xTime6", "xTime7", "xTime8" };
    // Walks the groups of every page, hidden ones included, so pages that are not on show must
    // follow the switch too.
    auto check = [&] (bool sync) {
        int timeCount = 0, noteCount = 0;
        for (const auto& g : Probe::groups (*editor))
            for (const auto& knob : g.knobs)
            {
                const auto& id = knob->getParamID();
                if (times.count (id) != 0)
                {
                    ++timeCount;
                    // A component stores its opacity in eight bits: 0.35 becomes 89/255, about
                    // 0.349. Hence the tolerance of one step; full opacity is exact, so the other
                    // knobs are compared more tightly.
                    EXPECT_NEAR (knob->getAlpha(), sync ? 0.35f : 1.0f, 1.0f / 255) << id;
                }
                else if (id == "syncNote")
                {
                    ++noteCount;
                    EXPECT_NEAR (knob->getAlpha(), sync ? 1.0f : 0.35f, 1.0f / 255) << id;
                }
                else
                {
                    EXPECT_FLOAT_EQ (knob->getAlpha(), 1.0f) << id;
                }
            }
        // The counts keep the check from passing when ids were renamed or groups came up empty. 21
        // is the size of the set above; syncNote is one parameter shown by eleven knobs.
        EXPECT_EQ (timeCount, 21);
        EXPECT_EQ (noteCount, 11);
    };

    check (false);
    auto& sync = Probe::syncButton (*editor);
    click (sync);
    EXPECT_GT (processor->paramValue ("sync"), 0.5f);
    check (true);

    // From the host: the tick applies it.
    hostSets ("sync", 0);
    // The button has to follow the parameter as well, not just drive it.
    EXPECT_FALSE (sync.getToggleState());
    check (false);
    hostSets ("sync", 1);
    check (true);
}

TEST_F (EditorTest, BandStripsFollowTheirParameters)
{
    // Bands count from 0 here and from 1 in parameter ids, so band 0 is eq1 and band 2 is eq3.
    auto& low = Probe::bandTypeButton (*editor, 0);
    auto& high = Probe::bandTypeButton (*editor, 2);
    EXPECT_EQ (low.getButtonText(), "SHELF");
    EXPECT_EQ (high.getButtonText(), "SHELF");

    click (low);
    // The type parameter reads as a shelf above 0.5 and as a bell below it. The click writes the
    // parameter; the caption is read only after a tick.
    EXPECT_LT (processor->paramValue ("eq1_type"), 0.5f);
    Probe::tick (*editor);
    EXPECT_EQ (low.getButtonText(), "BELL");
    click (low);
    EXPECT_GT (processor->paramValue ("eq1_type"), 0.5f);

    hostSets ("eq3_type", 0);
    EXPECT_EQ (high.getButtonText(), "BELL");

    auto& mid = Probe::bandOnButton (*editor, 1);
    EXPECT_EQ (mid.getButtonText(), "ON");
    hostSets ("eq2_on", 0);
    EXPECT_EQ (mid.getButtonText(), "OFF");
    // The band was switched off from the host just before, so this click must turn it on. A button
    // that kept its own stale state would write the wrong value.
    click (mid);
    EXPECT_GT (processor->paramValue ("eq2_on"), 0.5f);
    EXPECT_EQ (mid.getButtonText(), "ON");

    // The strip knobs are bound to their band and drawn in its colour.
    EXPECT_EQ (Probe::bandKnob (*editor, 2, 0).getParamID(), "eq3_freq");
    EXPECT_EQ (Probe::bandKnob (*editor, 0, 1).getSlider().findColour (juce::Slider::thumbColourId), juce::Colour (0xff6f9fcc));
}

TEST_F (EditorTest, LogoTogglesThePanelOnlyForPressesOnTheEditorItself)
{
    // Builds a left press by hand and gives it straight to the editor's mouseDown, bypassing
    // normal hit testing. The component passed in is both the event's component and its
    // originator, so a press that began on a child can be imitated.
    auto press = [this] (juce::Component& on, juce::Point<float> where) {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (source, where, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f,
                                  0.0f, 0.0f, &on, &on, now, where, now, 1, false);
        editor->mouseDown (e);
    };
    auto& panel = Probe::overlay (*editor);

    press (*editor, { 40.0f, 20.0f });
    EXPECT_TRUE (panel.isVisible());
    press (*editor, { 40.0f, 20.0f });
    EXPECT_FALSE (panel.isVisible());
    press (*editor, { 200.0f, 20.0f });
    EXPECT_FALSE (panel.isVisible()) << "outside the logo";
    // The same coordinates that toggled the panel above, so only the originating component can
    // make the editor ignore this press.
    press (Probe::enginePrev (*editor), { 40.0f, 20.0f });
    EXPECT_FALSE (panel.isVisible()) << "a press that started on a child";
}

TEST_F (EditorTest, EveryChoiceNameFitsItsReadOut)
{
    // The read-out labels are made by the editor's look once the knobs sit in the window; the
    // longest choice names must fit their box with the allowed squeeze rather than end in dots.
    int checked = 0;
    for (const auto& g : Probe::groups (*editor))
        for (const auto& knob : g.knobs)
        {
            // The cast gives null for parameters that are not choices, and those knobs are
            // skipped.
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor->tree().getParameter (knob->getParamID()));
            if (choice == nullptr)
                continue;
            juce::Label* box = nullptr;
            // The slider's read-out is a Label among its children; the slider offers no direct
            // accessor for it.
            for (auto* child : knob->getSlider().getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    box = label;
            ASSERT_NE (box, nullptr);
            // The room for text is the box width less the label's left and right borders.
            const float width = (float) (knob->getSlider().getTextBoxWidth() - box->getBorderSize().getLeftAndRight());
            // A label scale of 0 stands for the framework's default squeeze. With a squeeze of
            // 0.7, for example, a name 60 pixels wide needs 42.
            const float squeeze = box->getMinimumHorizontalScale() > 0.0f ? box->getMinimumHorizontalScale()
                                                                         : juce::Font::getDefaultMinimumHorizontalScaleFactor();
            for (int i = 0; i < choice->choices.size(); ++i)
            {
                const auto text = KnobCell::valueText (*choice, i).trim();
                EXPECT_LT (box->getFont().getStringWidthFloat (text) * squeeze, width) << knob->getParamID() << ": " << text;
                ++checked;
            }
        }
    // Guards against passing with hardly any choice knobs found.
    EXPECT_GT (checked, 100);
}

TEST_F (EditorTest, MultiTapTapSelectorAndDualPageDriveTheEngine)
{
    // Turns the knob of a parameter on a group the editor shows, as a user would; false when no
    // shown group holds it.
    auto turn = [this] (const char* id, double plain) {
        for (const auto& g : Probe::groups (*editor))
            if (g.shown)
                for (const auto& k : g.knobs)
                    if (k->getParamID() == id)
                    {
                        // Notifying synchronously lets the parameter take the value before the
                        // next block is rendered.
                        k->getSlider().setValue (plain, juce::sendNotificationSync);
                        return true;
                    }
        return false;
    };
    // The applied settings are read only after a block has run, so each set of turns is followed
    // by one render of 512 samples.
    auto renderBlock = [this] { testing_support::render (*processor, testing_support::Stereo (512), 512); };
    // Taken once and read again after each render, so it has to refer to the engine's live
    // settings, not a snapshot.
    const auto& applied = processor->appliedSettings<hvn::MultiTapEngine>();

    hostSets ("engine", 7);
    EXPECT_FALSE (turn ("xTime5", 777.0)) << "tap 5 is not on show before it is selected";
    // Buttons and engine arrays count from 0 while parameter ids count from 1: button 4 selects
    // tap 5, whose time xTime5 arrives in tapTimeMs[4].
    click (Probe::tapButton (*editor, 4));
    ASSERT_EQ (Probe::selectedTap (*editor), 4);
    ASSERT_TRUE (turn ("xOn5", 1.0));
    ASSERT_TRUE (turn ("xTime5", 777.0));
    ASSERT_TRUE (turn ("xPan5", 40.0));
    ASSERT_TRUE (turn ("xSwing", 50.0));
    renderBlock();
    EXPECT_EQ (applied.tapOn[4], 1.0f);
    EXPECT_NEAR (applied.tapTimeMs[4], 777.0f, 0.5f);
    // The knob works in percent and the engine in fractions: 40 becomes 0.4, and the swing of 50
    // becomes 0.5.
    EXPECT_NEAR (applied.tapPan[4], 0.4f, 1e-3f);
    EXPECT_NEAR (applied.swing, 0.5f, 1e-3f);
    EXPECT_EQ (applied.mode, 0.0f);

    // The knob changes the parameter, but the groups on show change only with the tick that
    // follows. Without it turn() would still find the taps and miss the dual knobs.
    ASSERT_TRUE (turn ("xMode", 1.0));
    Probe::tick (*editor); // the editor's tick shows the dual page
    EXPECT_FALSE (turn ("xTime5", 500.0)) << "the taps are hidden in dual mode";
    ASSERT_TRUE (turn ("xBTime", 640.0));
    ASSERT_TRUE (turn ("xRouting", 2.0));
    ASSERT_TRUE (turn ("xAFeedback", 20.0));
    renderBlock();
    EXPECT_EQ (applied.mode, 1.0f);
    EXPECT_NEAR (applied.timeBMs, 640.0f, 0.5f);
    // A choice reaches the engine as its index held in a float, so it can be compared exactly.
    EXPECT_EQ (applied.routing, 2.0f);
    EXPECT_NEAR (applied.feedbackA, 0.2f, 1e-3f);
}
