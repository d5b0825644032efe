// brimvale-render: runs an audio file, or a built-in demo phrase, through the Brimvale processor
// from the command line. See --help.

#include "CliOptions.h"
#include "ParamSettings.h"
#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char** argv)
{
    using namespace hvn::render;
    try
    {
        const auto options = parseArguments (argc, argv);
        if (options.help)
        {
            std::fputs (helpText().c_str(), stdout);
            return 0;
        }
        if (options.listEngines || options.listParams || options.listPresets)
        {
            if (options.listEngines)
                listEngines (stdout);
            if (options.listParams)
                listParameters (stdout);
            if (options.listPresets)
                listPresets (stdout);
            return 0;
        }
        if (options.output.empty())
            throw CliError ("no output file: give -o output.wav (see --help)");

        const auto plan = resolveSettings (options);

        // The parameter tree runs timers, which need the framework's message manager.
        juce::ScopedJuceInitialiser_GUI framework;
        render (options, plan);
        return 0;
    }
    catch (const CliError& e)
    {
        std::fprintf (stderr, "brimvale-render: error: %s\n", e.what());
        return e.exitCode;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "brimvale-render: error: %s\n", e.what());
        return 1;
    }
}
