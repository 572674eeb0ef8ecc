// Compiled for AVX2 on x86 (CMakeLists.txt), and called only where the processor runs it. It includes nothing but
// the lane steps, so that no inline function of the rest of the program is compiled here for AVX2.
#include "effects/dynamics/CompressorGainLanes.h"

int CompressorGainLanes::gainsEightAtATime (const CompressorStaticCurve& curve, const float* e, float* g, int m) noexcept
{
#if defined(__AVX2__)
    using L = ApproxMath::EightLanes;
    const CurveLanes<L> lanes (curve);
    int i = 0;
    for (; i + L::width <= m; i += L::width)
        L::store (g + i, lanes (L::load (e + i)));
    // The caller's SSE code runs at full speed only with the upper halves of the registers cleared.
    _mm256_zeroupper();
    return i;
#else
    (void) curve, (void) e, (void) g, (void) m;
    return 0;
#endif
}
