/*
 * Counts heap allocations and frees per thread while at least one counter object is alive on that
 * thread. Constructing a counter snapshots the thread's running totals and raises an arming depth;
 * the getters subtract the snapshot from the current totals, and the destructor lowers the depth
 * again. The totals are fed either by AddressSanitizer's malloc and free hooks or, in other
 * builds, by replaced global operator new and delete. Since the depth and totals are thread_local,
 * a counter must be created, read and destroyed on one thread.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
 #define QL_COUNT_THROUGH_SANITIZER 1
// The sanitizer runtime's allocation-hook entry point.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                                         void (*freeHook) (const volatile void*));
extern "C" void __sanitizer_print_stack_trace();
#else
 #define QL_COUNT_THROUGH_SANITIZER 0
#endif

namespace
{
// A depth rather than a flag, so that the end of an inner counter leaves the outer one armed. The
// totals are not reset, which would spoil the snapshots of enclosing counters.
thread_local int armedDepth = 0;
thread_local std::size_t threadAllocations = 0;
thread_local std::size_t threadDeallocations = 0;

#if QL_COUNT_THROUGH_SANITIZER
// Under AddressSanitizer every heap allocation (malloc, realloc, new, aligned forms) passes through the
// sanitizer's allocator, which reports each one to these hooks; that also catches JUCE's HeapBlock.
// With QL_ALLOC_TRACE set in the environment, each counted allocation prints its stack, to find its cause.
const bool traceAllocations = std::getenv ("QL_ALLOC_TRACE") != nullptr;

void onMalloc (const volatile void*, std::size_t)
{
    if (armedDepth > 0)
    {
        ++threadAllocations;
        if (traceAllocations)
        {
            // Disarmed while printing, so that allocations made by the stack printer are not
            // counted and cannot re-enter this branch endlessly.
            const auto depth = armedDepth;
            armedDepth = 0;
            __sanitizer_print_stack_trace();
            armedDepth = depth;
        }
    }
}

void onFree (const volatile void* p)
{
    if (p != nullptr && armedDepth > 0)
        ++threadDeallocations;
}

// Initialising this constant installs the hooks during static initialisation, so tests need no
// setup call.
[[maybe_unused]] const bool hooksInstalled = [] {
    __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
    return true;
}();
#endif

#if ! QL_COUNT_THROUGH_SANITIZER
void* allocate (std::size_t size)
{
    if (armedDepth > 0)
        ++threadAllocations;
    // malloc (0) may return null, which would look like exhaustion here, while operator new must
    // return a non-null pointer.
    if (size == 0)
        size = 1;
    if (void* p = std::malloc (size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align)
{
    if (armedDepth > 0)
        ++threadAllocations;
    const auto alignment = static_cast<std::size_t> (align);
    // aligned_alloc wants a multiple of the alignment, so the size is rounded up: 100 bytes at
    // alignment 64 become 163 / 64 * 64 = 128.
    size = ((size == 0 ? 1 : size) + alignment - 1) / alignment * alignment;
    if (void* p = std::aligned_alloc (alignment, size))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    if (armedDepth > 0)
        ++threadDeallocations;
    // free accepts memory from both malloc and aligned_alloc, so every form of delete can share
    // this function.
    std::free (p);
}
#endif
} // namespace

namespace ql::test
{
AllocationCounter::AllocationCounter() noexcept
    : startAllocations (threadAllocations), startDeallocations (threadDeallocations)
{
    ++armedDepth;
}

AllocationCounter::~AllocationCounter() noexcept { --armedDepth; }

std::size_t AllocationCounter::allocations() const noexcept { return threadAllocations - startAllocations; }
std::size_t AllocationCounter::deallocations() const noexcept { return threadDeallocations - startDeallocations; }
} // namespace ql::test

#if ! QL_COUNT_THROUGH_SANITIZER
// Without the sanitizer, count through replaced global operator new/delete (plain malloc calls are not seen).
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The attempt is counted before it can fail, so a null result still adds one allocation.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
#endif
