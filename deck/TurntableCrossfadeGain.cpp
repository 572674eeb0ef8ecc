// The deck's per-sample gain from the crossfader: the curve, the offset and the deck's output "Volume".
#include "deck/Turntable.h"

#include "deck/TurntableManager.h"
#include "framework/MidiParam.h"

#include <algorithm>
#include <cmath>

namespace
{
// The crossfader attenuation of deck k at crossfader position x, as a gain 0..1.
float curveGain (float x, int deckIndex, float o, float c) noexcept
{
    if (x < 0.001f)
        x = 0.0f;

    float t = 0.0f;
    if (deckIndex == 0)
    {
        if (x > o)
            t = (x - o) / (1.0f - o);
        if (o == 1.0f && x == 1.0f)
            t = 1.0f;
    }
    else if (deckIndex == 1)
    {
        const auto y = 1.0f - x;
        if (y > o)
            t = (y - o) / (1.0f - o);
        if (o == 1.0f && x == 0.0f)
            t = 1.0f;
    }

    const auto a = -100.0f * std::pow (t, c);
    return a > -100.0f ? juce::jlimit (0.0f, 1.0f, std::pow (10.0f, a * 0.05f)) : 0.0f;
}

float volumeGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}
} // namespace

void Turntable::computeCrossfadeGain (const float* crossfader, int n)
{
    float o = 0.6f, c = 4.5f;
    if (owner != nullptr)
    {
        o = owner->getOffsetParam().getPlainValue();
        c = owner->getCurveParam().getPlainValue();
    }

    if ((int)gainBuffer.size() < n)
        gainBuffer.resize ((size_t)n); // only when a caller skips the framework's block split

    const float* volume = nullptr;
    if (auto* object = getOutputStrip().getVolume().getValueObject())
        volume = object->getValueBuffer (n, (int)sampleRate);
    if (volume == nullptr || n <= 0)
        return;

    const auto k = getDeckIndex();
    auto* gain = gainBuffer.data();

    // Still: one crossfader and one volume value for the whole block, and the smoother already there.
    bool still = true;
    for (int i = 1; i < n && still; ++i)
        still = crossfader[i] == crossfader[0] && volume[i] == volume[0];

    if (still)
    {
        const auto g = curveGain (crossfader[0], k, o, c);
        gainSmoother.setTargetValue (g);
        if (!gainSmoother.isSmoothing())
        {
            const auto m = volumeGain (volume[0]);
            const auto s = gainSmoother.getCurrentValue();
            std::fill (gain, gain + n, s * m);
            for (int i = 0; i < n; ++i)
                if (m * g != lastReportedGain || i % 100 == 0)
                {
                    crossfadeQueue->push ((2.0f * g - 1.0f) * 0.9f);
                    lastReportedGain = m * g;
                }
            return;
        }
    }

    for (int i = 0; i < n; ++i)
    {
        const auto g = curveGain (crossfader[i], k, o, c);
        gainSmoother.setTargetValue (g);
        const auto s = gainSmoother.getNextValue();
        const auto m = volumeGain (volume[i]);
        gain[i] = s * m;

        if (m * g != lastReportedGain || i % 100 == 0)
        {
            crossfadeQueue->push ((2.0f * g - 1.0f) * 0.9f);
            lastReportedGain = m * g;
        }
    }
}
