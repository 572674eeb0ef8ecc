#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <memory>

// The rotated frames of the knob body, shared by every slider of the process: frame j is the body rotated by
// 5pi/4 + (j / 127) * 3pi/2 about its centre. The last slider to go frees it.
class SharedKnobCache
{
public:
    static constexpr int numFrames = 128;
    static constexpr int frameSize = 80;

    // The cache alive now, or a new one. Any thread.
    static std::shared_ptr<SharedKnobCache> getInstance();

    // Fills the frames from an 80 x 80 image of the unrotated body, unless they are filled already.
    void fillFrames (const juce::Image& body);
    bool areFramesBuilt() const noexcept { return framesBuilt.load(); }

    const juce::Image& getFrame (int index) const { return frames[(size_t)juce::jlimit (0, numFrames - 1, index)]; }

    static float angleForFrame (int index) noexcept;

private:
    std::array<juce::Image, numFrames> frames;
    std::atomic<bool> framesBuilt { false };
};
