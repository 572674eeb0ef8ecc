#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Slider.h"

#include <memory>

class MBandCompressorProcessor;

// Three rows, one per band with the high band on top, each showing the band's threshold as a bar from the
// threshold's position to the right edge, its colour running out by the band's ratio. Dragging in a row moves
// that band's threshold. It follows the parameters by polling.
class BandedAudioLevelIndicators : public ColorShiftingComponent, private juce::Timer
{
public:
    explicit BandedAudioLevelIndicators (MBandCompressorProcessor* processorToShow);
    ~BandedAudioLevelIndicators() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The top of a band's row: band 0 (low) at the bottom, band 2 (high) on top.
    static int rowTop (int band) noexcept { return 85 - 40 * band; }

    MBandCompressorProcessor* processor;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandedAudioLevelIndicators)
};

// The multiband compressor's panel: knobs for the middle and high bands' mix and the low band's ratio down the
// left side, and the band threshold display.
class MBandCompressorUI : public ColorShiftingComponent
{
public:
    explicit MBandCompressorUI (MBandCompressorProcessor& processorToShow);
    ~MBandCompressorUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    MBandCompressorProcessor& processor;
    std::unique_ptr<BandedAudioLevelIndicators> display;
    // "Mid Mix", "Hi Mix" and "Lo Ratio", top down.
    std::unique_ptr<QL_Slider> midMixKnob, hiMixKnob, loRatioKnob;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorUI)
};
