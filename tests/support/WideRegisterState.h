#pragma once

// Which parts of the processor's extended register state are in use, for tests that check a wide (AVX) routine
// hands on with the upper halves of the registers cleared: with them left in use every later SSE instruction of
// that thread runs slower.
#if defined(__x86_64__) || defined(__i386__)
 #include <cpuid.h>

namespace ql::test
{
// XGETBV with ECX = 1 tells which parts of the extended register state are not in their initial state: bit 2 the
// upper halves of the first sixteen 256-bit registers, bit 6 the upper halves of the first sixteen 512-bit ones
// (what vzeroupper clears; registers 16 to 31, bit 7, are the C library's own scratch and stay in use).
constexpr unsigned long long wideStateBits = (1ull << 2) | (1ull << 6);

inline bool canReadStateInUse()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (! __get_cpuid (1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0)
        return false;
    if (! __get_cpuid_count (0xd, 1, &a, &b, &c, &d))
        return false;
    return (a & (1u << 2)) != 0;
}

inline unsigned long long stateInUse()
{
    unsigned low = 0, high = 0;
    asm volatile ("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return ((unsigned long long) high << 32) | low;
}

inline void clearUpperHalves()
{
    asm volatile ("vzeroupper" ::: "memory");
}
} // namespace ql::test
#endif
