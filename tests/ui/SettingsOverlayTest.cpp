// The information panel: its geometry with and without rows, what closes it and what does not,
// the site link (opened through the opener it is given, so no browser starts), its place above
// the update layer, and screenshots of the panel and of the update badge over the editor.

#include "EditorFixture.h"

#include "ui/EditorPalette.h"

namespace
{

juce::File outputDir()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("BRIMVALE_TEST_OUTPUT", {});
    auto dir = env.isNotEmpty() ? juce::File (env) : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brimvale-test-output");
    dir.createDirectory();
    return dir;
}

void press (juce::Component& on, juce::Point<float> where)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e (source, where, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f,
                              0.0f, 0.0f, &on, &on, now, where, now, 1, false);
    on.mouseDown (e);
}

void save (const juce::Image& image, const char* name)
{
    const auto file = outputDir().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

} // namespace

TEST_F (EditorTest, InformationPanelLayoutAndClosing)
{
    auto& panel = Probe::panel (*editor);
    EXPECT_FALSE (panel.isVisible());
    panel.setVisible (true);
    EXPECT_EQ (panel.getPanelBounds(), juce::Rectangle<int> (380, 245, 360, 210));
    EXPECT_EQ (panel.getCloseButton().getBounds(), juce::Rectangle<int> (708, 253, 24, 24));
    EXPECT_EQ (panel.getLogoArea(), juce::Rectangle<int> (420, 261, 280, 92));
    EXPECT_EQ (panel.getLink().getBounds(), juce::Rectangle<int> (380, 357, 360, 20));
    EXPECT_EQ (panel.getLink().getButtonText(), BRIMVALE_WEBSITE);
    EXPECT_EQ (panel.getNumRows(), 0);

    // Shown, it is the topmost child, above the update layer, and it takes every click.
    editor->setVisible (true);
    EXPECT_EQ (editor->getChildComponent (editor->getNumChildComponents() - 1), &panel);
    EXPECT_EQ (editor->getComponentAt (40, 20), &panel) << "the logo is covered";
    EXPECT_EQ (editor->getComponentAt (1060, 682), &panel);

    press (panel, { 390.0f, 440.0f });
    EXPECT_TRUE (panel.isVisible()) << "a press on the panel";
    press (panel, { 379.0f, 300.0f });
    EXPECT_FALSE (panel.isVisible()) << "a press on the dimmed area";

    panel.setVisible (true);
    press (panel, { 40.0f, 20.0f });
    EXPECT_FALSE (panel.isVisible()) << "a press on the covered logo closes it";

    panel.setVisible (true);
    panel.getCloseButton().triggerClick();
    pumpMessages();
    EXPECT_FALSE (panel.isVisible()) << "X";
}

TEST_F (EditorTest, InformationPanelRowsAndLink)
{
    SettingsOverlay overlay;
    juce::StringArray opened;
    overlay.init (processor->tree(),
                  { { "Sync", "sync", { "Off", "On" }, "Tempo sync" }, { "Freeze", "freeze", { "Off", "On" }, "Freeze" } },
                  "9.8.7", { "http://127.0.0.1:4711", [&] (const juce::String& page) { opened.add (page); } });
    overlay.setBounds (0, 0, 1120, 700);
    overlay.setVisible (true);

    EXPECT_EQ (overlay.getPanelBounds(), juce::Rectangle<int> (380, 211, 360, 278));
    ASSERT_EQ (overlay.getNumRows(), 2);
    EXPECT_EQ (overlay.getRowBox (0).getBounds(), juce::Rectangle<int> (510, 365, 210, 26));
    EXPECT_EQ (overlay.getRowBox (1).getY() - overlay.getRowBox (0).getY(), 34);
    EXPECT_EQ (overlay.getRowBox (1).getNumItems(), 2);
    EXPECT_EQ (overlay.getRowBox (1).getTooltip(), "Freeze");

    // The row is bound to its parameter.
    testing_support::setParam (*processor, "freeze", 1.0f);
    pumpMessages (60);
    EXPECT_EQ (overlay.getRowBox (1).getSelectedId(), 2);

    overlay.getLink().triggerClick();
    pumpMessages();
    EXPECT_EQ (opened, juce::StringArray ("http://127.0.0.1:4711"));
    EXPECT_EQ (overlay.getLink().getTooltip(), "http://127.0.0.1:4711");
}

TEST_F (EditorTest, ScreenshotsOfThePanelAndTheBadge)
{
    namespace pal = hvn::EditorPalette;
    auto& panel = Probe::panel (*editor);
    panel.setVisible (true);
    const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    save (shot, "info-panel.png");
    panel.setVisible (false);

    const auto dimmed = juce::Colour (pal::windowBackground).overlaidWith (juce::Colour (0xcc000000));
    const auto c = shot.getPixelAt (200, 600);
    EXPECT_LE (std::abs (c.getRed() - dimmed.getRed()) + std::abs (c.getBlue() - dimmed.getBlue()), 40) << "dimmed";
    EXPECT_EQ (shot.getPixelAt (390, 440), juce::Colour (pal::panel)) << "the panel";

    // The badge over the editor, at the pulse's bright and dark phases. The plug-in's own checker
    // is told of a newer release directly, and back to the running version afterwards.
    auto& checker = hvn::rel::UpdateChecker::shared();
    ASSERT_TRUE (checker.applyReleaseDocument (R"({"brimvale":{"version":"1.3.0","url":"https://www.halvorn.invalid/r"}})"));
    auto& layer = Probe::badgeLayer (*editor);
    layer.refresh();
    ASSERT_TRUE (layer.isBadgeShown());
    for (const auto& [ms, name] : { std::pair { 250u, "editor-update-badge-bright.png" }, std::pair { 750u, "editor-update-badge-dark.png" } })
    {
        layer.clock = [ms = ms] { return ms; };
        save (editor->createComponentSnapshot ({ 760, 560, 360, 140 }, true, 2.0f), name);
    }
    ASSERT_TRUE (checker.applyReleaseDocument (R"({"brimvale":{"version":"1.2.0","url":"https://www.halvorn.invalid/"}})"));
    layer.refresh();
    EXPECT_FALSE (layer.isBadgeShown());
}
