#pragma once

#include "ui/ColorShiftingComponent.h"

class ChannelStrip;

// The mixing strip of one processor's channel strip. Until its controls are drawn this is an empty view of its
// size that remembers its strip and title.
class AudioNodeUI : public ColorShiftingComponent
{
public:
    AudioNodeUI (ChannelStrip& strip, const juce::String& title) : strip (strip), title (title)
    {
        setName (title);
        setSize (100, 100);
    }

    ChannelStrip& getStrip() const noexcept { return strip; }
    const juce::String& getTitle() const noexcept { return title; }

private:
    ChannelStrip& strip;
    juce::String title;
};
