#pragma once

// The real-time test binary replaces the global allocation functions (AllocationCounter.cpp) with
// ones that count while armed. A test arms the counter around processBlock only, so the set-up,
// the host-side calls between blocks and the checks are free to allocate.

#include <utility>

namespace rt_alloc
{

/** Starts counting allocations (by any thread) from zero. */
void start() noexcept;

/** Stops counting and returns the number of allocations since start(). */
long stop() noexcept;

/** Allocations made while f runs. */
template <class F>
long count (F&& f)
{
    start();
    std::forward<F> (f)();
    return stop();
}

} // namespace rt_alloc
