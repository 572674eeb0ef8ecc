#pragma once

#include "framework/ChannelStrip.h"
#include "ui/QL_Slider.h"
#include "ui/SyncRepaintComponent.h"

#include <array>
#include <memory>

// The two channels of a channel strip as vertical bars with a falling peak marker and a red overload wash,
// optionally under a vertical gain fader bound to a parameter (the strip's "Volume" by default).
class AudioLevelIndicator : public SyncRepaintComponent
{
public:
    AudioLevelIndicator (ChannelStrip* strip, const juce::String& name);
    ~AudioLevelIndicator() override;

    // Replaces the fader with one bound to param; with adoptRange the scale takes the parameter's range.
    void attachGainSlider (MidiParam* param, bool adoptRange);
    void attachGainSlider (MidiParam* param, int adoptRange) { attachGainSlider (param, adoptRange != 0); }
    void attachProcessor (ChannelStrip* newStrip);
    void setLayoutMode (bool show);
    void setLayoutMode (int show) { setLayoutMode (show != 0); }

    void paint (juce::Graphics&) override;
    void resized() override;

    // A linear level in dB: 20 log10, -100 for anything not above 0 (NaN and infinity included), at least -100.
    static float toDb (float level) noexcept;
    // The wash's alpha over a bar whose peak stands at proportion p.
    static float overloadAlpha (float p) noexcept;

    QL_Slider* getSlider() const noexcept { return slider.get(); }

    float minDb = -80.0f, maxDb = 0.0f;
    ChannelStrip* strip = nullptr;
    juce::ColourGradient gradient;
    bool showSlider = true;
    std::array<float, 2> peakHold{};
    // The peak proportion each channel showed at the last paint.
    std::array<float, 2> lastPeak{};

protected:
    // Yes when a bar, a peak marker or the overload wash would move by half a pixel or more.
    bool hasNewFrame() override;

private:
    // A level in dB as a proportion of the scale, 0 to 1.
    float scalePosition (float db) const noexcept;
    // The level proportion each channel's bar showed at the last paint.
    std::array<float, 2> shownLevel{};

    std::unique_ptr<QL_Slider> slider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLevelIndicator)
};
