#pragma once

// Inlining hints for per-sample loops. A per-block loop marked HVN_FLATTEN has every call inside
// it inlined, and a per-channel helper lambda marked HVN_ALWAYS_INLINE is always inlined where it
// is called, so the loop's state can stay in registers instead of going through memory at every
// call. Compilers without the attributes fall back to their own choice.
//
// Place HVN_ALWAYS_INLINE on a lambda after its parameter list and before any noexcept.

#if defined(__GNUC__) || defined(__clang__)
    #define HVN_FLATTEN __attribute__ ((flatten))
    #define HVN_ALWAYS_INLINE __attribute__ ((always_inline, flatten))
#else
    #define HVN_FLATTEN
    #define HVN_ALWAYS_INLINE
#endif
