// The editor as a real window on an X server, driven only by its own timer: engine, program and
// band-type changes made the way a host makes them show up without any call into the editor.

#include "EditorFixture.h"
#include "XDisplay.h"

#include "FactoryPresets.h"

namespace
{

/** Runs the message loop until `done` holds or `timeoutMs` passes; returns whether it held. */
template <class Condition>
bool runUntil (Condition done, int timeoutMs = 1000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pumpMessages (5);
    }
    return true;
}

} // namespace

TEST_F (EditorTest, WindowFollowsHostChangesOnItsTick)
{
    if (! uitest::haveDisplay())
        GTEST_SKIP() << "no X server";

    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);
    ASSERT_TRUE (runUntil ([&] { return editor->isShowing() && editor->getPeer() != nullptr; }));
    EXPECT_EQ (editor->getPeer()->getBounds().getWidth(), 1120);
    EXPECT_EQ (editor->getPeer()->getBounds().getHeight(), 700);

    const auto& groups = Probe::groups (*editor);
    set ("engine", 9);
    EXPECT_TRUE (runUntil ([&] { return groups[35].shown && groups[35].knobs[0]->isShowing(); }))
        << "the Filter page after an automated engine change";
    EXPECT_FALSE (groups[2].knobs[0]->isVisible());

    int tape = 0;
    while (hvn::factoryPreset (tape)->engine != 1)
        ++tape;
    processor->setCurrentProgram (tape + 1);
    auto& box = Probe::presetBox (*editor);
    EXPECT_TRUE (runUntil ([&] { return box.getText().endsWith (juce::String::fromUTF8 (hvn::factoryPreset (tape + 1)->name.data())); }))
        << box.getText();
    EXPECT_TRUE (groups[4].shown) << "the program moved the page to Tape";

    set ("eq1_type", 0);
    EXPECT_TRUE (runUntil ([&] { return Probe::bandTypeButton (*editor, 0).getButtonText() == "BELL"; }));

    // A snapshot of the shown window matches the off-screen rendering of the same state.
    const auto shown = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_EQ (shown.getPixelAt (250, 46), juce::Colour (0xff13161f));

    editor->removeFromDesktop();
}
