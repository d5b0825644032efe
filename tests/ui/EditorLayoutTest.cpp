// The knob rows of every engine page: which groups show, in which order, where, and that nothing
// of another page is left visible.

#include "EditorFixture.h"
#include "XDisplay.h"

#include <string>
#include <vector>

namespace
{

struct GroupExpect
{
    const char* title;
    int knobs;
};

// All values are pixels, and left follows from centring the row. Digital row 1: the boxes are 5 *
// 124 + 28 = 648 and 3 * 124 + 28 = 400 wide with a gap of 6, together 1054; (1120 - 1054) / 2 =
// 33.
struct RowExpect
{
    std::vector<GroupExpect> groups;
    int column; // knob column width
    int left;   // left edge of the first group
};

struct PageCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    int engine;
    // Chooses between the two pages of engine 7; the other engines have one page each.
    bool dual;
    RowExpect row1, row2;
};

// Found by googletest through the argument's namespace, so it must stay beside PageCase. Failures
// then show the page name instead of raw bytes.
void PrintTo (const PageCase& page, std::ostream* os)
{
    *os << page.name;
}

const std::vector<PageCase>& pages()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid and no initialisation order between globals matters.
    static const std::vector<PageCase> cases {
        { "Digital", 0, false, { { { "DELAY", 5 }, { "OUTPUT", 3 } }, 124, 33 }, { { { "TONE", 2 }, { "DUCK", 3 } }, 124, 219 } },
        { "Tape", 1, false, { { { "TAPE", 6 }, { "OUTPUT", 3 } }, 116, 7 }, { { { "CHARACTER", 7 }, { "DUCK", 3 } }, 104, 9 } },
        { "Analog", 2, false, { { { "ANALOG", 6 }, { "OUTPUT", 3 } }, 116, 7 }, { { { "CHARACTER", 6 }, { "MOD", 3 }, { "DUCK", 3 } }, 84, 8 } },
        { "EarlyDigital", 3, false, { { { "DELAY", 7 }, { "OUTPUT", 3 } }, 104, 9 }, { { { "CONVERTER", 6 }, { "TONE / MOD", 3 }, { "DUCK", 3 } }, 84, 8 } },
        { "Mechanical", 4, false, { { { "DRUM", 6 }, { "OUTPUT", 3 } }, 116, 7 }, { { { "CHARACTER", 7 }, { "DUCK", 3 } }, 104, 9 } },
        { "Cloud", 5, false, { { { "CLOUD", 6 }, { "OUTPUT", 3 } }, 116, 7 }, { { { "NETWORK", 5 }, { "DUCK", 3 } }, 124, 33 } },
        { "Pitch", 6, false, { { { "PITCH", 6 }, { "OUTPUT", 3 } }, 116, 7 }, { { { "VOICES", 4 }, { "TONE", 2 }, { "DUCK", 3 } }, 112, 8 } },
        { "MultiTapTaps", 7, false, { { { "MULTI-TAP", 9 }, { "OUTPUT", 3 } }, 87, 7 }, { { { "TAP", 6 }, { "DUCK", 3 } }, 116, 7 } },
        { "MultiTapDual", 7, true, { { { "DUAL", 3 }, { "LINE A", 6 }, { "OUTPUT", 3 } }, 84, 8 }, { { { "LINE B", 6 }, { "DUCK", 3 } }, 116, 7 } },
        { "Reverse", 8, false, { { { "REVERSE", 6 }, { "OUTPUT", 3 } }, 116, 7 }, { { { "SWELL / TONE", 3 }, { "DUCK", 3 } }, 124, 157 } },
        { "Filter", 9, false, { { { "DELAY", 5 }, { "ENVELOPE", 3 }, { "OUTPUT", 3 } }, 92, 6 }, { { { "FILTER", 4 }, { "LFO", 4 }, { "DUCK", 3 } }, 92, 6 } },
    };
    return cases;
}

/** The shown groups whose box starts at rowY, left to right. */
std::vector<const BrimvaleEditorProbe::Group*> shownInRow (const BrimvaleEditor& editor, int rowY)
{
    // Holds pointers into the editor's own groups. The match on y is exact, so a group even one
    // pixel off drops out and shows up as a wrong count in checkRow.
    std::vector<const BrimvaleEditorProbe::Group*> row;
    for (const auto& g : BrimvaleEditorProbe::groups (editor))
        if (g.shown && g.bounds.getY() == rowY)
            row.push_back (&g);
    // Screen order is what the expectations describe, so the order of the editor's vector does not
    // matter here.
    std::sort (row.begin(), row.end(), [] (auto* a, auto* b) { return a->bounds.getX() < b->bounds.getX(); });
    return row;
}

void checkRow (const BrimvaleEditor& editor, const RowExpect& expect, int rowY)
{
    const auto row = shownInRow (editor, rowY);
    // Leaves only this helper on failure, but that is enough to keep the indexing below within
    // both lists.
    ASSERT_EQ (row.size(), expect.groups.size());
    int x = expect.left;
    const int c = expect.column;
    for (size_t i = 0; i < row.size(); ++i)
    {
        const auto& g = *row[i];
        const auto& e = expect.groups[i];
        SCOPED_TRACE (e.title);
        EXPECT_EQ (g.title, e.title);
        ASSERT_EQ ((int) g.knobs.size(), e.knobs);
        // A box is its knob columns plus 14 pixels of padding on either side.
        EXPECT_EQ (g.bounds, juce::Rectangle<int> (x, rowY, c * e.knobs + 28, 170));
        for (int m = 0; m < e.knobs; ++m)
        {
            const auto& cell = *g.knobs[(size_t) m];
            EXPECT_TRUE (cell.isVisible()) << cell.getParamID();
            // Knob m starts m columns after the left padding. In a box at x 33 with columns of
            // 124, knob 2 starts at 33 + 14 + 248 = 295.
            EXPECT_EQ (cell.getBounds(), juce::Rectangle<int> (x + 14 + m * c, rowY + 26, c, 136)) << cell.getParamID();
            // Knobs are direct children of the editor, so their bounds are window coordinates and
            // hiding a group means hiding each of its knobs.
            EXPECT_EQ (cell.getParentComponent(), &editor);
        }
        // The 28 pixels of padding plus a gap of 6. Digital row 1 goes from 33 to 33 + 620 + 34 =
        // 687 for its second box.
        x += c * e.knobs + 34;
    }
    // Centred: the margins left and right of the row differ by at most a pixel.
    const int right = BrimvaleEditor::windowWidth - row.back()->bounds.getRight();
    // The one pixel allows for a row whose leftover width is odd and can't be split evenly.
    EXPECT_LE (std::abs (right - row.front()->bounds.getX()), 1) << "row at " << rowY;
}

// Each page runs as its own test with a fresh processor and editor.
class EditorPages : public EditorTest, public ::testing::WithParamInterface<PageCase>
{
};

} // namespace

TEST_P (EditorPages, ShowExactlyTheirRowPlan)
{
    const auto& page = GetParam();
    // Set without a tick, so the mode is already in place when the engine changes below.
    set ("xMode", page.dual ? 1.0f : 0.0f);
    // Arrive from another page, so the previous page's groups must be hidden again.
    hostSets ("engine", (float) ((page.engine + 5) % 10));
    // Adding 5 modulo 10 never gives the same engine: 7 is reached from 2, and 3 from 8.
    hostSets ("engine", (float) page.engine);

    checkRow (*editor, page.row1, BrimvaleEditor::row1Y);
    checkRow (*editor, page.row2, BrimvaleEditor::row2Y);

    const auto row1 = shownInRow (*editor, BrimvaleEditor::row1Y);
    const auto row2 = shownInRow (*editor, BrimvaleEditor::row2Y);
    EXPECT_EQ (row1.back()->title, "OUTPUT");
    EXPECT_EQ (row2.back()->title, "DUCK");

    // Every knob outside the two rows is hidden, and no visible knob overlaps another.
    std::vector<juce::Rectangle<int>> visible;
    // Goes over the groups of all pages, since a forgotten knob would belong to a group that
    // neither row lists.
    for (const auto& g : Probe::groups (*editor))
        for (const auto& knob : g.knobs)
        {
            if (! g.shown)
                EXPECT_FALSE (knob->isVisible()) << g.title << " " << knob->getParamID();
            else
                visible.push_back (knob->getBounds());
        }
    // Each pair is compared once. Knobs that merely share an edge do not intersect, so
    // neighbouring columns pass.
    for (size_t i = 0; i < visible.size(); ++i)
    {
        EXPECT_TRUE (editor->getLocalBounds().contains (visible[i]));
        for (size_t j = i + 1; j < visible.size(); ++j)
            EXPECT_FALSE (visible[i].intersects (visible[j]));
    }

    // SYNC sits in the first group of row 1, FREEZE in OUTPUT.
    const auto first = row1.front()->bounds;
    // Both buttons end at the box's inner padding: 72 - 58 and 84 - 70 each leave 14 pixels on the
    // right.
    EXPECT_EQ (Probe::syncButton (*editor).getBounds(), juce::Rectangle<int> (first.getRight() - 72, first.getY() + 8, 58, 18));
    const auto out = row1.back()->bounds;
    EXPECT_EQ (Probe::freezeButton (*editor).getBounds(), juce::Rectangle<int> (out.getRight() - 84, out.getY() + 8, 70, 18));

    const bool taps = page.engine == 7 && ! page.dual;
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (Probe::tapButton (*editor, k).isVisible(), taps) << "tap button " << k + 1;
}

// The generator appends the page name, so a failure names the page instead of a position in the
// list.
INSTANTIATE_TEST_SUITE_P (AllEngines, EditorPages, ::testing::ValuesIn (pages()),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (EditorTest, TapSelectorShowsOneTapAndSurvivesTheDualMode)
{
    hostSets ("engine", 7);
    // Looks the row up afresh on each call, because a change of mode replaces its first group. The
    // returned pointer leads into the editor and outlives the local list.
    auto tapGroupShown = [this] {
        const auto row = shownInRow (*editor, BrimvaleEditor::row2Y);
        return row.front();
    };

    click (Probe::tapButton (*editor, 2));
    EXPECT_EQ (Probe::selectedTap (*editor), 2);
    const auto* tap = tapGroupShown();
    ASSERT_EQ (tap->title, "TAP");
    // Button 2 is tap 3, and its time is the second knob of the group.
    EXPECT_EQ (tap->knobs[1]->getParamID(), "xTime3");
    EXPECT_TRUE (Probe::tapButton (*editor, 2).getToggleState());
    EXPECT_FALSE (Probe::tapButton (*editor, 0).getToggleState());
    for (int m = 0; m < 8; ++m)
        EXPECT_EQ (Probe::tapButton (*editor, m).getBounds(),
                   juce::Rectangle<int> (tap->bounds.getX() + 60 + 26 * m, tap->bounds.getY() + 8, 24, 18));
    // Several groups carry the title TAP, so they are told apart by address; only the selected one
    // may be shown.
    for (const auto& g : Probe::groups (*editor))
        if (g.title == "TAP" && &g != tap)
            EXPECT_FALSE (g.shown);

    // Dual mode swaps the page from automation alone; going back shows the tap chosen before.
    hostSets ("xMode", 1);
    EXPECT_EQ (shownInRow (*editor, BrimvaleEditor::row2Y).front()->title, "LINE B");
    EXPECT_FALSE (Probe::tapButton (*editor, 0).isVisible());
    hostSets ("xMode", 0);
    EXPECT_EQ (tapGroupShown()->knobs[1]->getParamID(), "xTime3");
    EXPECT_TRUE (Probe::tapButton (*editor, 0).isVisible());
}

TEST_F (EditorTest, FixedFrameAndLayerOrder)
{
    EXPECT_EQ (editor->getWidth(), 1120);
    EXPECT_EQ (editor->getHeight(), 700);
    EXPECT_FALSE (editor->isResizable());

    // The display's place, then the full-window panel (hidden) and the notice layer on top.
    EXPECT_EQ (Probe::display (*editor).getBounds(), juce::Rectangle<int> (300, 52, 820, 300));
    EXPECT_EQ (Probe::overlay (*editor).getBounds(), editor->getLocalBounds());
    EXPECT_EQ (Probe::cornerLayer (*editor).getBounds(), editor->getLocalBounds());
    EXPECT_FALSE (Probe::overlay (*editor).isVisible());
    // Later children are drawn over earlier ones, so the last index is the topmost layer.
    const int n = editor->getNumChildComponents();
    EXPECT_EQ (editor->getChildComponent (n - 1), &Probe::cornerLayer (*editor));
    EXPECT_EQ (editor->getChildComponent (n - 2), &Probe::overlay (*editor));

    // Band 1 is the bottom strip: its knobs sit in the strip at y 252.
    EXPECT_EQ (Probe::bandKnob (*editor, 0, 0).getBounds(), juce::Rectangle<int> (10, 276, 88, 74));
    // Knobs step by 94 pixels, so the third starts at 10 + 2 * 94 = 198. Strips step by 100
    // upwards from band 0, so band 2 has its knobs at 276 - 200 = 76.
    EXPECT_EQ (Probe::bandKnob (*editor, 2, 2).getBounds(), juce::Rectangle<int> (198, 76, 88, 74));
    EXPECT_EQ (Probe::bandOnButton (*editor, 1).getBounds(), juce::Rectangle<int> (247, 157, 44, 20));
    EXPECT_EQ (Probe::bandTypeButton (*editor, 0).getBounds(), juce::Rectangle<int> (187, 257, 56, 20));
    // The button object exists for this band too but has no parent, so it is never drawn or
    // clickable.
    EXPECT_EQ (Probe::bandTypeButton (*editor, 1).getParentComponent(), nullptr) << "the mid band is always a bell";
}

TEST_F (EditorTest, EveryControlCarriesANameForScreenReaders)
{
    // Each control is named to a screen reader (by its title, or a button by its text); nothing
    // switches the framework's accessibility off. Handlers exist only for components in a window.
    if (! uitest::haveDisplay())
        GTEST_SKIP() << "no X server";
    // Puts the editor in a real window, which the accessibility handlers requested below depend
    // on.
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    int checked = 0;
    // A std::function because the lambda has to call itself by name.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c) {
        const bool control = dynamic_cast<juce::Button*> (&c) != nullptr || dynamic_cast<juce::Slider*> (&c) != nullptr
                             || dynamic_cast<juce::ComboBox*> (&c) != nullptr;
        if (control)
        {
            ++checked;
            EXPECT_TRUE (c.isAccessible()) << c.getBounds().toString();
            auto* handler = c.getAccessibilityHandler();
            // Inside the lambda this ends only the current visit; the walk goes on with the
            // remaining components.
            ASSERT_NE (handler, nullptr);
            EXPECT_TRUE (handler->getTitle().isNotEmpty()) << "a control without a name at " << c.getBounds().toString();
        }
        // Descends into hidden components too, so controls of pages that are not on show need
        // names as well.
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (*editor);
    editor->removeFromDesktop();
    // Guards against a walk that found few controls and so proved little.
    EXPECT_GT (checked, 200);
}
