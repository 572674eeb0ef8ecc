#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

// What every knob of the process shares: the knob's graphics, parsed once, and the rotated frames of its body:
// frame j is the body rotated by 5pi/4 + (j / 127) * 3pi/2 about its centre, made the first time it is asked for
// (a window of knobs needs only the frames its knobs show). The last slider to go frees it.
class SharedKnobCache
{
public:
    static constexpr int numFrames = 128;
    static constexpr int frameSize = 80;

    // The cache alive now, or a new one. Any thread.
    static std::shared_ptr<SharedKnobCache> getInstance();

    // The graphic of a layer of KnobArtwork, parsed at the first call (null if it does not parse). Message thread.
    const juce::Drawable* getArtwork (int layer);

    // Takes the 80 x 80 image of the unrotated body the frames are made from, unless it has one already.
    void fillFrames (const juce::Image& body);
    bool areFramesBuilt() const noexcept { return framesBuilt.load(); }

    // The frame, made now if it was not yet (empty before fillFrames). Message thread.
    const juce::Image& getFrame (int index);

    static float angleForFrame (int index) noexcept;

private:
    juce::Image body;
    std::array<juce::Image, numFrames> frames;
    std::atomic<bool> framesBuilt { false };
    std::array<std::unique_ptr<juce::Drawable>, 4> artwork;
    std::array<bool, 4> artworkParsed {};
};
