#include <gtest/gtest.h>

#include "support/AllocationCounter.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace
{
struct AllocationCase
{
    const char* name;
    std::function<void()> body;
    bool allocates;
};

volatile float sink = 0.0f;
} // namespace

TEST (AllocationCounter, SeesAllocationsAndOnlyThose)
{
    const std::vector<AllocationCase> cases {
        { "vector growth", [] { std::vector<int> v (64, 1); sink = (float) v[3]; }, true },
        { "make_unique", [] { auto p = std::make_unique<double> (2.0); sink = (float) *p; }, true },
        { "malloc", [] { void* p = std::malloc (128); sink = p != nullptr ? 1.0f : 0.0f; std::free (p); }, true },
        { "arithmetic", [] { float x = 0; for (int i = 0; i < 100; ++i) x += (float) i * 0.5f; sink = x; }, false },
        { "stack array", [] { float buf[256] {}; buf[7] = 3.0f; sink = buf[7]; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto count = ql::test::countAllocations (c.body);
        if (c.allocates)
            EXPECT_GT (count, 0u);
        else
            EXPECT_EQ (count, 0u);
    }
}
