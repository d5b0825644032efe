// Entry point of the update-check tests: a private home (so the per-user application-data folder
// is a temporary one and stray requests go to a closed loopback proxy), then the framework's GUI
// runtime for the whole run.

#include "support/PrivateHome.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    testing_support::PrivateHome home;
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
