#pragma once

// Switches the CPU to flush-to-zero and denormals-are-zero for a scope and restores the previous
// floating-point control state when it ends. Engines whose loops hold long recursive chains
// (many diffusers, interpolated reads of decaying lines) run their blocks under it, so a decaying
// tail never turns into slow subnormal arithmetic between the explicit flushes.
//
// On x86 this is the SSE control register (FTZ bit 15, DAZ bit 6); elsewhere it does nothing and
// the engines rely on their explicit flushes alone.

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
    #include <xmmintrin.h>
    #define HVN_HAS_SSE_CONTROL_REGISTER 1
#else
    #define HVN_HAS_SSE_CONTROL_REGISTER 0
#endif

namespace hvn::dsp
{

class ScopedFlushDenormals
{
public:
    /** True where the guard actually changes the floating-point mode. */
    static constexpr bool supported = HVN_HAS_SSE_CONTROL_REGISTER != 0;

#if HVN_HAS_SSE_CONTROL_REGISTER
    static constexpr unsigned int flushBits = 0x8040u; // FTZ | DAZ

    // Writing the control register stalls the pipeline for tens of cycles; a guard inside another
    // (an engine's inside the processor's), or on a host thread that already flushes, only reads it.
    ScopedFlushDenormals() noexcept : previous (_mm_getcsr())
    {
        if ((previous & flushBits) != flushBits)
            _mm_setcsr (previous | flushBits);
    }
    ~ScopedFlushDenormals()
    {
        if ((previous & flushBits) != flushBits)
            _mm_setcsr (previous);
    }

    /** True while both modes are on (whoever switched them on). */
    static bool active() noexcept { return (_mm_getcsr() & flushBits) == flushBits; }

private:
    unsigned int previous;
#else
    ScopedFlushDenormals() noexcept {}
    ~ScopedFlushDenormals() {}
    static bool active() noexcept { return false; }
#endif

public:
    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;
};

} // namespace hvn::dsp
