#include "ui/OpaqueRows.h"

#include <gtest/gtest.h>

#include "support/WideRegisterState.h"

#include <vector>

namespace OpaqueRowsTest
{
#if defined(__x86_64__) || defined(__i386__)
using namespace ql::test;
#endif

// A painted row must leave the wide registers' upper halves unused: GCC emits no vzeroupper for the
// target-attributed row writers, and with the upper halves left in use every later SSE instruction of the
// painting thread runs slower (the filters' packed-double code took almost three times as long after a frame).
TEST (OpaqueRows, LeaveNoWideRegisterStateInUse)
{
#if defined(__x86_64__) || defined(__i386__)
    if (! __builtin_cpu_supports ("avx2") || ! canReadStateInUse())
        GTEST_SKIP() << "no AVX2 rows, or the processor cannot say which register state is in use";

    for (const auto count : { 5, 16, 37, 300 })
    {
        std::vector<juce::uint8> under ((size_t) count * 4, 0x80), over ((size_t) count * 4, 0x40), out ((size_t) count * 4);
        for (const bool withOver : { false, true })
        {
            clearUpperHalves();
            if ((stateInUse() & wideStateBits) != 0)
                GTEST_SKIP() << "the upper halves stay marked in use after vzeroupper here";

            layOpaqueRow<4> (out.data(), under.data(), withOver ? over.data() : nullptr, count);
            const auto afterArgb = stateInUse() & wideStateBits;
            layOpaqueRow<3> (out.data(), under.data(), withOver ? over.data() : nullptr, count);
            const auto afterRgb = stateInUse() & wideStateBits;

            EXPECT_EQ (afterArgb, 0u) << count << " pixels, overlay " << withOver;
            EXPECT_EQ (afterRgb, 0u) << count << " pixels, overlay " << withOver;
        }
    }
#else
    GTEST_SKIP() << "x86 only";
#endif
}
} // namespace OpaqueRowsTest
