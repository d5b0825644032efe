#pragma once

// General first-order recursive section: y = c0·x + c1·x1 + c2·y1, with x1 and y1 the previous
// input and output. Shelving emphasis networks and their inverses are built from it.

#include "DenormalFlush.h"

namespace hvn::dsp
{

struct FirstOrderSection
{
    float c0 = 1.0f;
    float c1 = 0.0f;
    float c2 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;

    void setCoefficients (float newC0, float newC1, float newC2) noexcept
    {
        c0 = newC0;
        c1 = newC1;
        c2 = newC2;
    }

    float process (float x) noexcept
    {
        const float y = c0 * x + c1 * x1 + c2 * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    void reset() noexcept
    {
        x1 = 0.0f;
        y1 = 0.0f;
    }

    /** Sets states below the flush threshold in magnitude to zero (at the end of a block). */
    void flushDenormals() noexcept
    {
        DenormalFlush::state (x1);
        DenormalFlush::state (y1);
    }
};

} // namespace hvn::dsp
