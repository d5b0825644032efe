#pragma once

// Asks the cache for memory about to be used, where the hardware prefetcher cannot guess it (a
// position that wraps round to the start of a buffer). Only a hint: it changes no result.

#include <algorithm>

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    #include <xmmintrin.h>
#endif

namespace hvn::dsp
{

inline void prefetch (const void* p) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch (p, 1, 3);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    _mm_prefetch (static_cast<const char*> (p), _MM_HINT_T0);
#else
    (void) p;
#endif
}

/** Prefetches floats [first, first + count) of two buffers, one cache line at a time (at most
    32 lines each). */
inline void prefetchRun (const float* a, const float* b, int first, int count) noexcept
{
    constexpr int perLine = 16; // 64-byte lines
    const int last = first + std::min (count, 32 * perLine);
    for (int i = first; i < last; i += perLine)
    {
        prefetch (a + i);
        prefetch (b + i);
    }
}

} // namespace hvn::dsp
