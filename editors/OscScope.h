#pragma once

#include "ui/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class InternalPlugin;

// The newest 1000 output samples of a processor as a glowing line over a fading trail, oldest at the left. No
// trigger; the vertical extent is fixed at -1.4 .. +1.4 (positive samples below the middle) unless samples
// go beyond it.
class OscScope : public SyncRepaintComponent
{
public:
    static constexpr int ringSize = 1000;

    explicit OscScope (InternalPlugin* processor);
    ~OscScope() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Moves what waits in the processor's output queue into the ring (the newest 1000 at most); a sample that
    // is not finite is stored as 0.
    void readQueue();

    // The line's centre colour for a ring whose largest sample is level (0 .. 1), from the text colour.
    static juce::Colour centreColour (juce::Colour text, float level);
    static juce::Colour edgeColour (juce::Colour panel, float level);

    const juce::Array<float>& getRing() const noexcept { return ring; }
    const juce::Image& getImage (int index) const noexcept { return images[(size_t)index]; }
    int getWriteIndex() const noexcept { return writeIndex; }

private:
    InternalPlugin* processor;
    // The shared glow sprite, held while the scope exists.
    juce::Image glowSprite;
    std::array<juce::Image, 2> images;
    bool flip = false;
    juce::Array<float> ring;
    int writeIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscScope)
};
