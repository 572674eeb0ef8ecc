#pragma once

#include "ui/ColorShiftingComponent.h"

#include <memory>
#include <vector>

class QL_Slider;
class Vocoder;

// The vocoder's panel: its "Mix" and two pitch shift knobs in a row.
class VocoderUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit VocoderUI (Vocoder& processorToShow);
    ~VocoderUI() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    Vocoder* processor = nullptr;
    std::vector<std::unique_ptr<QL_Slider>> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocoderUI)
};
