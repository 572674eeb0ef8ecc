#pragma once

#include "effects/time/KestroProcessor.h"

#include <array>

// One echo tap of the delay: its ring, the block read out of it, its band-pass filter and the positions and
// gains it carries from block to block.
struct DelayTap
{
    static constexpr int initialLineLength = 10240;
    static constexpr int initialWorkLength = 512;

    DelayTap()
    {
        line.clear();
        work.clear();
    }

    KestroProcessor filter;
    juce::AudioBuffer<float> line{2, initialLineLength};
    juce::AudioBuffer<float> work{2, initialWorkLength};
    double writePosition = 0.0;
    double delaySamples = 1000.0;
    double previousDelaySamples = 1000.0;
    double offsetSamples = 0.0;
    float previousFeedback = 0.0f;
    std::array<double, 2> previousOutputGain{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayTap)
};
