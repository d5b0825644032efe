#pragma once

// Marks a lambda in a per-sample loop to be inlined even when it is called more than once per
// sample (once per channel): an out-of-line call would force the loop's state through memory.
// Without the attribute (other compilers) the code is the same, only slower.

#if defined(__GNUC__) || defined(__clang__)
    #define HVN_FORCE_INLINE_LAMBDA __attribute__ ((always_inline))
#else
    #define HVN_FORCE_INLINE_LAMBDA
#endif
