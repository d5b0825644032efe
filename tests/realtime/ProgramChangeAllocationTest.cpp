// A host may select programs from its audio thread (the VST3 program parameter is processed
// there), so applying a factory preset must not allocate either.

#include "AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

TEST (RealtimeSafety, SelectingAProgramAllocatesNothing)
{
    BrimvaleProcessor proc;
    proc.prepareToPlay (48000.0, 256);
    for (int program = 0; program < proc.getNumPrograms(); ++program)
        EXPECT_EQ (rt_alloc::count ([&] { proc.setCurrentProgram (program); }), 0) << proc.getProgramName (program);
}
