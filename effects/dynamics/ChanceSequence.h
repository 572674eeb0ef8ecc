#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

// The chance gate's sixteen step probabilities, its random source and the step at which it last opened.
// The editor's step view writes the probabilities and reads currentStep while the audio thread runs; each is a
// single atomic value. The random source belongs to the audio thread (tests may reseed it before playing).
struct ChanceSequence
{
    static constexpr int numSteps = 16;

    ChanceSequence() : random ((juce::int64) juce::Time::getCurrentTime().getMilliseconds()) {}

    // The probability of step i, 0 for an index outside the steps.
    float getProbability (int i) const noexcept
    {
        return juce::isPositiveAndBelow (i, numSteps) ? probabilities[(size_t) i].load (std::memory_order_relaxed) : 0.0f;
    }

    // Stored as given, clamped to 0..1; a value that is not finite stores 0.
    void setProbability (int i, float p) noexcept
    {
        if (juce::isPositiveAndBelow (i, numSteps))
            probabilities[(size_t) i].store (std::isfinite (p) ? juce::jlimit (0.0f, 1.0f, p) : 0.0f,
                                             std::memory_order_relaxed);
    }

    // The chances as the properties "prob0".."prob15" of a state tree; a missing one loads as 0.
    void saveTo (juce::ValueTree& tree) const
    {
        for (int i = 0; i < numSteps; ++i)
            tree.setProperty ("prob" + juce::String (i), (double) getProbability (i), nullptr);
    }

    void loadFrom (const juce::ValueTree& tree) noexcept
    {
        for (int i = 0; i < numSteps; ++i)
            setProbability (i, (float) (double) tree.getProperty ("prob" + juce::String (i), 0.0));
    }

    std::array<std::atomic<float>, numSteps> probabilities{};
    juce::Random random;
    std::atomic<int> currentStep{-1};
};
