#pragma once

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace ql::test
{
// The pages of one channel of a buffer that the system has in place (mincore's resident bit).
inline std::size_t residentPages (const juce::AudioBuffer<float>& buffer, int channel)
{
    const auto pageSize = (std::size_t) sysconf (_SC_PAGESIZE);
    const auto begin = reinterpret_cast<std::uintptr_t> (buffer.getReadPointer (channel));
    const auto end = begin + (std::size_t) buffer.getNumSamples() * sizeof (float);
    const auto first = begin / pageSize * pageSize;
    const auto pages = (end - first + pageSize - 1) / pageSize;
    std::vector<unsigned char> flags (pages);
    if (mincore (reinterpret_cast<void*> (first), end - first, flags.data()) != 0)
        return 0;
    return (std::size_t) std::count_if (flags.begin(), flags.end(), [] (unsigned char f) { return (f & 1) != 0; });
}

// The whole pages that lie inside one channel of a buffer: at least these must be in place once it is sized.
inline std::size_t wholePages (const juce::AudioBuffer<float>& buffer)
{
    return (std::size_t) buffer.getNumSamples() * sizeof (float) / (std::size_t) sysconf (_SC_PAGESIZE);
}

// Every channel all zero and its whole pages in place: a ring the audio thread may write at once without
// waiting for the system to map its memory.
inline ::testing::AssertionResult zeroWithMemoryInPlace (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto resident = residentPages (buffer, ch);
        if (resident < wholePages (buffer))
            return ::testing::AssertionFailure() << "channel " << ch << ": " << resident << " of " << wholePages (buffer)
                                                 << " pages in place";
        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (ch), buffer.getNumSamples());
        if (range != juce::Range<float> (0.0f, 0.0f))
            return ::testing::AssertionFailure() << "channel " << ch << " holds " << range.getStart() << " .. "
                                                 << range.getEnd();
    }
    return ::testing::AssertionSuccess();
}
} // namespace ql::test
