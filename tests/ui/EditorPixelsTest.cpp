// The editor as pictures: one screenshot per engine page written to the build tree, a few colours
// at known places (so a blank or black window fails), and the cost of one full repaint.

#include "EditorFixture.h"

#include "ui/EditorPalette.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

namespace pal = hvn::EditorPalette;

namespace
{

juce::File outputDir()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("BRIMVALE_TEST_OUTPUT", {});
    auto dir = env.isNotEmpty() ? juce::File (env) : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brimvale-test-output");
    dir.createDirectory();
    return dir;
}

testing::AssertionResult colourNear (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 3)
{
    const auto c = image.getPixelAt (x, y);
    const int d = std::max ({ std::abs (c.getRed() - expected.getRed()), std::abs (c.getGreen() - expected.getGreen()),
                              std::abs (c.getBlue() - expected.getBlue()) });
    if (d <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << c.toDisplayString (false)
                                       << ", expected " << expected.toDisplayString (false);
}

juce::Colour over (juce::uint32 base, juce::uint32 top, juce::uint8 alpha)
{
    return juce::Colour (base).overlaidWith (juce::Colour (top).withAlpha (alpha));
}

struct Page
{
    const char* file;
    int engine;
    bool dual;
};

const Page pagesToShoot[] {
    { "digital", 0, false }, { "tape", 1, false }, { "analog", 2, false }, { "early-digital", 3, false },
    { "mechanical", 4, false }, { "cloud", 5, false }, { "pitch", 6, false }, { "multi-tap", 7, false },
    { "multi-tap-dual", 7, true }, { "reverse", 8, false }, { "filter", 9, false },
};

} // namespace

TEST_F (EditorTest, EveryPageRendersItsFrameAndGroups)
{
    const auto dir = outputDir();
    for (const auto& page : pagesToShoot)
    {
        SCOPED_TRACE (page.file);
        set ("xMode", page.dual ? 1.0f : 0.0f);
        hostSets ("engine", (float) page.engine);

        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        ASSERT_EQ (image.getWidth(), 1120);
        ASSERT_EQ (image.getHeight(), 700);
        const auto file = dir.getChildFile (juce::String ("editor-") + page.file + ".png");
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }

        EXPECT_TRUE (colourNear (image, 2, 400, juce::Colour (pal::windowBackground))) << "window background left of the rows";
        EXPECT_TRUE (colourNear (image, 250, 46, juce::Colour (pal::panel))) << "header panel";
        EXPECT_TRUE (colourNear (image, 5, 26, over (pal::panel, pal::accent, 0x99))) << "accent bar";
        EXPECT_TRUE (colourNear (image, 25, 26, over (pal::panel, pal::accent, (juce::uint8) std::lround (0.85 * 255)), 6)) << "logo";
        EXPECT_TRUE (colourNear (image, 150, 160, over (pal::panel, pal::bandMid, 18))) << "selected MID strip";
        EXPECT_TRUE (colourNear (image, 150, 60, juce::Colour (pal::panel))) << "HIGH strip";

        for (const auto& g : Probe::groups (*editor))
        {
            if (! g.shown)
                continue;
            const auto b = g.bounds;
            EXPECT_TRUE (colourNear (image, b.getX() + 8, b.getY() + 100, juce::Colour (pal::panel))) << g.title << " box";
            EXPECT_TRUE (colourNear (image, b.getX() + 15, b.getY() + 19, over (pal::panel, pal::accent, 0xb2))) << g.title << " title bar";
            EXPECT_TRUE (colourNear (image, b.getX() + 2, b.getY() + 100, juce::Colour (pal::windowBackground))) << g.title << " gap";
        }
    }
}

TEST_F (EditorTest, FullRepaintCost)
{
    for (const auto& page : { pagesToShoot[0], pagesToShoot[7] })
    {
        set ("xMode", 0.0f);
        hostSets ("engine", (float) page.engine);
        (void) editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); // warm the glyph caches

        // The fastest of 30 repaints: on a busy machine (tests run in parallel) the slow ones say
        // more about the other processes than about the editor.
        constexpr int runs = 30;
        double ms = 1e9;
        for (int i = 0; i < runs; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            (void) editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            ms = std::min (ms, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        }

        std::cout << "full repaint of the " << page.file << " page: " << ms << " ms" << std::endl;
        RecordProperty (std::string ("paint_ms_") + page.file, std::to_string (ms));
        // The editor repaints on a 66 ms tick and the display at 30 frames a second: a full repaint
        // must fit in one 33 ms display frame (about 9 ms measured here).
        EXPECT_LT (ms, 33.0) << "a full repaint must fit in one display frame";
    }
}
