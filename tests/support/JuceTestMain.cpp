// GoogleTest entry point for the tests that use the framework: they need its message manager
// (timers, the parameter tree's flushes), created once for the whole run, and a private home.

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
