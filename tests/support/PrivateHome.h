#pragma once

// Test processes run with a home folder of their own, so the update check's cache (in the per-user
// application-data folder, ~/.config on Linux) is a temporary one, and with every network request
// that is not for the loopback address sent to a proxy on a closed loopback port, so that no test
// can reach another machine even through a check it did not mean to start. The home folder
// starts with a fresh attempt record, so the plug-in's own check stays quiet unless a test wants
// it; tests that exercise the check use cache folders of their own.

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace testing_support
{

class PrivateHome
{
public:
    PrivateHome()
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("brimvale-test-home-" + juce::Uuid().toString());
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        for (const char* name : { "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            ::setenv (name, "http://127.0.0.1:9", 1);
        for (const char* name : { "no_proxy", "NO_PROXY" })
            ::setenv (name, "127.0.0.1", 1);

        const auto folder = appDataFolder();
        folder.createDirectory();
        folder.getChildFile ("rs.dat").replaceWithText (juce::String (juce::Time::currentTimeMillis()));
    }

    ~PrivateHome() { home.deleteRecursively(); }

    /** The "Halvorn Studio" folder the plug-in's own check uses in this process. */
    static juce::File appDataFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Halvorn Studio");
    }

    juce::File folder() const { return home; }

private:
    juce::File home;
};

} // namespace testing_support
