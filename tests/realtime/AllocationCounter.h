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

/** What a call did on the calling thread: heap allocations and mutex acquisitions (every lock
    of the framework and the standard library ends in pthread_mutex_lock, which this binary
    also replaces on platforms that have it). */
struct Usage
{
    long allocations = 0, locks = 0;
};

void startOnThisThread() noexcept;
Usage stopOnThisThread() noexcept;

template <class F>
Usage measureOnThisThread (F&& f)
{
    startOnThisThread();
    std::forward<F> (f)();
    return stopOnThisThread();
}

/** Whether this binary can see lock acquisitions at all. */
bool countsLocks() noexcept;

} // namespace rt_alloc
