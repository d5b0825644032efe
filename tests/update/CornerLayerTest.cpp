// The update badge: when it shows, where it takes clicks (and where it lets them through), what
// a click opens and for whom it dismisses the notice, and what the pulse looks like.

#include "update/CornerLayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

using hvn::rel::Settings;
using hvn::rel::UpdateChecker;

namespace
{

juce::File outputFolder()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("BRIMVALE_TEST_OUTPUT", {});
    auto dir = env.isNotEmpty() ? juce::File (env) : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brimvale-test-output");
    dir.createDirectory();
    return dir;
}

class Badge : public ::testing::Test
{
protected:
    Badge()
    {
        auto s = Settings::product();
        s.website = "https://www.halvorn.invalid";
        // A fresh attempt record: these layers run their check, but it must not download.
        s.cacheFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brimvale-badge-" + juce::Uuid().toString());
        s.cacheFolder.createDirectory();
        s.cacheFolder.getChildFile ("rs.dat").replaceWithText (juce::String (juce::Time::currentTimeMillis()));
        s.openPage = [this] (const juce::String& page) { opened.add (page); };
        checker = std::make_unique<UpdateChecker> (s);
    }

    ~Badge() override { checker->getSettings().cacheFolder.deleteRecursively(); }

    std::unique_ptr<CornerLayer> layer (bool& dismissed)
    {
        auto l = std::make_unique<CornerLayer> (*checker, dismissed);
        l->setBounds (0, 0, 1120, 700);
        return l;
    }

    static void release (CornerLayer& l, juce::Point<float> where)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (source, where, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &l, &l, now, where, now, 1, false);
        l.mouseUp (e);
    }

    void offer (const char* version, const char* url)
    {
        ASSERT_TRUE (checker->applyReleaseDocument (std::string ("{\"brimvale\":{\"version\":\"") + version + "\",\"url\":\"" + url + "\"}}"));
    }

    std::unique_ptr<UpdateChecker> checker;
    juce::StringArray opened;
};

} // namespace

TEST_F (Badge, ShowsOnlyForANewerReleaseAndTakesClicksOnlyOnItself)
{
    bool dismissed = false;
    auto l = layer (dismissed);
    EXPECT_FALSE (checker->isFetching());
    EXPECT_FALSE (l->isBadgeShown());
    EXPECT_TRUE (l->getBadgeBounds().isEmpty());
    bool clicks = true, childClicks = true;
    l->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (l->hitTest (1050, 680));

    offer ("1.3.0", "https://www.halvorn.invalid/releases/1.3.0");
    l->refresh();
    ASSERT_TRUE (l->isBadgeShown());
    EXPECT_EQ (l->getBadgeBounds(), juce::Rectangle<int> (1008, 672, 104, 20));
    for (const auto& p : { juce::Point<int> (1008, 672), juce::Point<int> (1111, 691), juce::Point<int> (1060, 682) })
        EXPECT_TRUE (l->hitTest (p.x, p.y)) << p.toString();
    for (const auto& p : { juce::Point<int> (1007, 680), juce::Point<int> (1060, 671), juce::Point<int> (1112, 680),
                           juce::Point<int> (1060, 692), juce::Point<int> (500, 300), juce::Point<int> (0, 0) })
        EXPECT_FALSE (l->hitTest (p.x, p.y)) << p.toString();

    // Over a parent, clicks outside the badge reach the component underneath.
    juce::Component parent, beneath;
    parent.setBounds (0, 0, 1120, 700);
    parent.setVisible (true);
    beneath.setBounds (0, 0, 1120, 700);
    parent.addAndMakeVisible (beneath);
    beneath.setInterceptsMouseClicks (true, false);
    parent.addAndMakeVisible (*l);
    EXPECT_EQ (parent.getComponentAt (500, 300), &beneath);
    EXPECT_EQ (parent.getComponentAt (1060, 682), l.get());
    parent.removeAllChildren();

    // The same version clears it again.
    offer ("1.2.0", "https://www.halvorn.invalid/");
    l->refresh();
    EXPECT_FALSE (l->isBadgeShown());
    EXPECT_FALSE (l->hitTest (1060, 682));
}

TEST_F (Badge, AClickOpensTheReleasePageAndDismissesThisInstanceOnly)
{
    offer ("1.3.0", "https://www.halvorn.invalid/releases/1.3.0");
    bool dismissedA = false, dismissedB = false;
    auto a = layer (dismissedA);
    auto b = layer (dismissedB);
    ASSERT_TRUE (a->isBadgeShown());
    ASSERT_TRUE (b->isBadgeShown());

    release (*a, { 500.0f, 300.0f });
    EXPECT_TRUE (opened.isEmpty()) << "a release outside the badge does nothing";

    release (*a, { 1060.0f, 682.0f });
    EXPECT_EQ (opened, juce::StringArray ("https://www.halvorn.invalid/releases/1.3.0"));
    EXPECT_TRUE (dismissedA);
    EXPECT_FALSE (a->isBadgeShown());
    EXPECT_FALSE (a->hitTest (1060, 682));

    a->refresh();
    b->refresh();
    EXPECT_FALSE (a->isBadgeShown()) << "dismissed for this instance";
    EXPECT_TRUE (b->isBadgeShown()) << "another instance keeps its notice";
    EXPECT_FALSE (dismissedB);

    // A new editor of the dismissed instance does not bring it back.
    auto again = layer (dismissedA);
    EXPECT_FALSE (again->isBadgeShown());
}

TEST_F (Badge, AForeignReleasePageOpensTheHomePage)
{
    offer ("1.3.0", "https://www.halvorn.invalid.evil.test/releases/1.3.0");
    bool dismissed = false;
    auto l = layer (dismissed);
    release (*l, { 1060.0f, 682.0f });
    EXPECT_EQ (opened, juce::StringArray ("https://www.halvorn.invalid/"));
}

TEST_F (Badge, PulsesOncePerSecond)
{
    EXPECT_FLOAT_EQ (CornerLayer::pulseAt (0), 0.5f);
    EXPECT_NEAR (CornerLayer::pulseAt (250), 1.0f, 1e-6f);
    EXPECT_NEAR (CornerLayer::pulseAt (750), 0.0f, 1e-6f);
    EXPECT_NEAR (CornerLayer::pulseAt (1250), 1.0f, 1e-6f);

    offer ("1.3.0", "https://www.halvorn.invalid/");
    bool dismissed = false;
    auto l = layer (dismissed);
    ASSERT_TRUE (l->isBadgeShown());

    // Drawn over the window background at the pulse's bright and dark phases.
    for (const auto& [ms, name, body] : { std::tuple { 250u, "update-badge-bright.png", juce::Colour (0xffffe573) },
                                          std::tuple { 750u, "update-badge-dark.png", juce::Colour (0xffffd000) } })
    {
        l->clock = [ms = ms] { return ms; };
        juce::Image image (juce::Image::ARGB, 1120, 700, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff0b0d14));
            l->paintEntireComponent (g, true);
        }
        const auto at = image.getPixelAt (1011, 682);
        EXPECT_NEAR (at.getRed(), body.getRed(), 2) << name;
        EXPECT_NEAR (at.getGreen(), body.getGreen(), 2) << name;
        EXPECT_NEAR (at.getBlue(), body.getBlue(), 2) << name;
        EXPECT_EQ (image.getPixelAt (500, 300), juce::Colour (0xff0b0d14)) << "nothing outside the badge";

        const auto crop = image.getClippedImage ({ 960, 640, 160, 60 }).rescaled (640, 240, juce::Graphics::lowResamplingQuality);
        const auto file = outputFolder().getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (crop, out));
    }
}
