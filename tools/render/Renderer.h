#pragma once

// The render itself: open the input (or make the demo phrase), set up a BrimvaleProcessor with
// the checked settings, run it block by block with a tail after the input, and write the result
// through a temporary file that is renamed into place only when everything succeeded.

#include "CliOptions.h"
#include "ParamSettings.h"

namespace hvn::render
{

/** Throws CliError (exit code 1 for I/O and rendering failures, 2 for a bad request such as an
    output path equal to the input). Leaves no file behind on any failure. */
void render (const Options& options, const SettingsPlan& plan);

} // namespace hvn::render
