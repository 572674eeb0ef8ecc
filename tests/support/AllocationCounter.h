#pragma once

#include <cstddef>

namespace ql::test
{
// Counts heap allocations made through operator new/delete (and malloc-backed paths that use them)
// on the calling thread while armed. Arm it around a call to prove the call allocates nothing:
//
//     AllocationCounter counter;
//     processor.processBlock (buffer, midi);
//     EXPECT_EQ (counter.allocations(), 0u);
//
// Counters nest; each instance counts from its own construction.
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter() noexcept;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    std::size_t allocations() const noexcept;
    std::size_t deallocations() const noexcept;

private:
    std::size_t startAllocations = 0, startDeallocations = 0;
};

// Runs fn once with a counter armed on this thread and returns the number of allocations it made.
template <typename Fn>
std::size_t countAllocations (Fn&& fn)
{
    AllocationCounter counter;
    fn();
    return counter.allocations();
}
} // namespace ql::test
