// Counting replacements of the global allocation functions for the real-time test binary. Every
// form of operator new ends in allocate(), every form of operator delete in std::free.

#include "AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

// On Linux (glibc) the C allocation functions and the mutex lock are replaced as well, except
// under a sanitizer, whose runtime replaces them itself.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define BRIMVALE_SANITIZED 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define BRIMVALE_SANITIZED 1
#endif
#if defined(__linux__) && defined(__GLIBC__) && ! defined(BRIMVALE_SANITIZED)
 #define BRIMVALE_REPLACES_C_FUNCTIONS 1
 #include <dlfcn.h>
 #include <pthread.h>
#else
 #define BRIMVALE_REPLACES_C_FUNCTIONS 0
#endif

namespace
{
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };

// Counting on one thread only: the framework's timer and message threads keep running meanwhile.
thread_local bool countingHere = false;
thread_local long allocationsHere = 0;
thread_local long locksHere = 0;

void noteAllocation() noexcept
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
#if ! BRIMVALE_REPLACES_C_FUNCTIONS // otherwise the C allocation functions below count for this thread
    if (countingHere)
        ++allocationsHere;
#endif
}

void* allocate (std::size_t size)
{
    noteAllocation();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto a = static_cast<std::size_t> (alignment);
    const std::size_t rounded = (std::max<std::size_t> (size, 1) + a - 1) / a * a; // aligned_alloc wants a multiple
    if (void* p = std::aligned_alloc (a, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace rt_alloc
{
void start() noexcept
{
    allocations.store (0);
    counting.store (true);
}

long stop() noexcept
{
    counting.store (false);
    return allocations.load();
}

void startOnThisThread() noexcept
{
    allocationsHere = locksHere = 0;
    countingHere = true;
}

Usage stopOnThisThread() noexcept
{
    countingHere = false;
    return { allocationsHere, locksHere };
}
} // namespace rt_alloc

#if BRIMVALE_REPLACES_C_FUNCTIONS
// The C library's own functions, found once; the replacements below count and forward to them.
namespace
{
using MutexFunction = int (*) (pthread_mutex_t*);
MutexFunction realLock = nullptr, realTryLock = nullptr;

__attribute__ ((constructor (101))) void findRealMutexFunctions()
{
    realLock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    realTryLock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
}
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    if (countingHere)
        ++locksHere;
    if (realLock == nullptr) // a shared library's initialisation, before this binary's
        findRealMutexFunctions();
    return realLock (m);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* m)
{
    if (countingHere)
        ++locksHere;
    if (realTryLock == nullptr)
        findRealMutexFunctions();
    return realTryLock (m);
}

bool rt_alloc::countsLocks() noexcept { return realLock != nullptr; }

// The framework's buffers come from malloc directly, not from operator new: the C allocation
// functions are replaced too (counted on the measuring thread only), forwarding to the C
// library's own entry points.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    if (countingHere)
        ++allocationsHere;
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    if (countingHere)
        ++allocationsHere;
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    if (countingHere)
        ++allocationsHere;
    return __libc_realloc (p, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    if (countingHere)
        ++allocationsHere;
    return __libc_memalign (alignment, size);
}

void free (void* p) { __libc_free (p); }
}
#else
bool rt_alloc::countsLocks() noexcept { return false; }
#endif

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }

// Over-aligned types (alignas beyond the default) come through these.
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
