#pragma once

// Settings of a one-pole hi-cut or lo-cut that is retuned and switched in and out while audio
// runs: the coefficient glides instead of jumping, and switching glides from or to a state in which
// the filter passes its input unchanged, so neither makes a step in the output. One control serves
// the channels of a filter; the per-channel states stay OnePoleLowpass / OnePoleHighpass. Settled
// and switched on, each processes exactly as the plain filter at its coefficient; settled and off,
// it is not run at all.

#include "OnePole.h"
#include "Smoothing.h"

namespace hvn::dsp
{

/** Lowpass whose coefficient heads for 0 when it is switched off: at 0 it passes x exactly and
    its state follows the input, so switching it in again starts from where the signal is. */
struct GlidingHiCut
{
    ParamSmoother coef;

    void set (bool on, float c) noexcept { coef.setTarget (on ? c : 0.0f); }
    void snap() noexcept { coef.snap(); }
    /** Runs at all (switched on, or still gliding out). */
    bool active() const noexcept { return coef.value != 0.0f || coef.target != 0.0f; }
    bool settled() const noexcept { return coef.settled(); }
    /** One sample of one channel at the current coefficient. */
    float process (OnePoleLowpass& f, float x) const noexcept { return f.process (x, coef.value); }
    /** Once per sample, after the channels are processed. */
    void advance (float a) noexcept { coef.settle (a); }
};

/** Highpass as input minus lowpass, with the lowpass taken off by an amount that glides to 0 when
    it is switched off (and from 0 when it is switched on, the lowpass starting at the input). */
struct GlidingLoCut
{
    ParamSmoother coef, amount;

    void set (bool on, float c) noexcept
    {
        coef.setTarget (c);
        amount.setTarget (on ? 1.0f : 0.0f);
    }
    void snap() noexcept
    {
        coef.snap();
        amount.snap();
    }
    bool active() const noexcept { return amount.value != 0.0f || amount.target != 0.0f; }
    bool settled() const noexcept { return coef.settled() && amount.settled(); }
    float process (OnePoleHighpass& f, float x) const noexcept
    {
        if (amount.value == 0.0f)
            f.y1 = x; // switching in: the lowpass starts at the input
        const float l = x + (f.y1 - x) * coef.value;
        f.y1 = l;
        return x - amount.value * l;
    }
    void advance (float a) noexcept
    {
        coef.settle (a);
        amount.settle (a);
    }
};

} // namespace hvn::dsp
