#pragma once

// Inlining hints for per-sample loops. A per-block loop marked HVN_FLATTEN has every call inside
// it inlined; a member function marked HVN_FORCE_INLINE, and a per-channel helper lambda marked
// HVN_ALWAYS_INLINE, are always inlined where they are called, so the loop's state can stay in
// registers instead of going through memory at every call. Compilers without the attributes fall
// back to their own choice.
//
// Place HVN_ALWAYS_INLINE on a lambda after its parameter list and before any noexcept.

#if defined(__GNUC__) || defined(__clang__)
    #define HVN_FLATTEN __attribute__ ((flatten))
    #define HVN_ALWAYS_INLINE __attribute__ ((always_inline, flatten))
    #define HVN_FORCE_INLINE inline __attribute__ ((always_inline))
#elif defined(_MSC_VER)
    #define HVN_FLATTEN
    #define HVN_ALWAYS_INLINE
    #define HVN_FORCE_INLINE __forceinline
#else
    #define HVN_FLATTEN
    #define HVN_ALWAYS_INLINE
    #define HVN_FORCE_INLINE inline
#endif
