// Entry point of the editor tests: an X server first (the editor is also shown as a real window),
// then the framework's GUI runtime for the whole run, in a private home.

#include "XDisplay.h"
#include "support/PrivateHome.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    testing_support::PrivateHome home;
    const bool listing = GTEST_FLAG_GET (list_tests);
    if (! listing && ! uitest::startDisplay())
        std::fprintf (stderr, "no X server: the window tests are skipped\n");

    int rc = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        rc = RUN_ALL_TESTS();
    }
    uitest::stopDisplay();
    return rc;
}
