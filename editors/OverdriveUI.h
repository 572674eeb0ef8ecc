#pragma once

#include "editors/OscScope.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Slider.h"

#include <memory>
#include <vector>

class OverdriveProcessor;

// The overdrive's panel, 700 x 220: the drive strip at the left edge, the output scope over the five
// distortion knobs, the internal equaliser's panel and the internal compressor's transfer curve with its
// threshold, ratio, post-gain and mix strips.
class OverdriveUI : public ColorShiftingComponent, public juce::Value::Listener
{
public:
    explicit OverdriveUI (OverdriveProcessor* processor);
    ~OverdriveUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void valueChanged (juce::Value&) override {}

    OverdriveProcessor* processor;
    std::vector<std::unique_ptr<QL_Slider>> sliders;
    OscScope scope;
    std::unique_ptr<juce::Component> transferCurve;
    std::unique_ptr<juce::Component> equaliserPanel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveUI)
};
