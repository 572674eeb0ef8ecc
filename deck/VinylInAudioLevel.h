#pragma once

#include "ui/AudioLevelIndicator.h"

class VinylAdaptor;

// The level of the record's input. Given the adaptor, it marks the tracker's "Cutoff" over the meter: an accent
// line at the cutoff's height with the fill darkening toward black below it. Without one it is the plain meter.
class VinylInAudioLevel : public AudioLevelIndicator
{
public:
    VinylInAudioLevel (ChannelStrip* strip, const juce::String& name) : AudioLevelIndicator (strip, name) {}

    void paint (juce::Graphics& g) override;

    // Where the line lies for a cutoff in dB, as a proportion of the height from the top: -80 dB at the bottom,
    // 0 dB at the top.
    static float cutoffProportion (float cutoffDb) noexcept;

    VinylAdaptor* adaptor = nullptr;

protected:
    bool hasNewFrame() override;

private:
    float shownCutoff = 0.0f; // the cutoff the last frame marked

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VinylInAudioLevel)
};
