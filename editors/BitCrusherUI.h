#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/Goniometer.h"

#include <memory>
#include <vector>

class BitCrusherProcessor;
class FilterGraph;
class QL_Slider;
class WaveGeneratorGraph;

// The bit crusher's panel: the stereo scope, which is also the pad for "Bits" (x) and "Rate Redux" (y), the
// noise knobs and the noise mode switch, the noise filter's response and the graph of the LFO that sweeps it.
// The filter's knobs take the names of the filter model in use. Below 620 x 300 outside a details row it shows
// the scope alone.
class BitCrusherUI : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::Button::Listener,
                     public juce::AsyncUpdater
{
public:
    explicit BitCrusherUI (BitCrusherProcessor& processorToShow);
    ~BitCrusherUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override;

    QL_Slider& slider (int index) const { return *sliders[(size_t) index]; }

    BitCrusherProcessor* processor = nullptr;
    std::vector<std::unique_ptr<QL_Slider>> sliders;
    std::unique_ptr<FilterGraph> filterGraph;
    // Null when the processor has no LFO of its own on the filter frequency (nothing is made for it here).
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;
    Goniometer scope;
    juce::DrawableButton noiseButton{"noise", juce::DrawableButton::ImageFitted};

private:
    bool isCompact() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherUI)
};
