#pragma once

#include "ui/AudioLevelIndicator.h"

// The level of the record's input. Until the adaptor's cutoff line is drawn over it, this is the plain meter.
class VinylInAudioLevel : public AudioLevelIndicator
{
public:
    VinylInAudioLevel (ChannelStrip* strip, const juce::String& name) : AudioLevelIndicator (strip, name) {}
};
