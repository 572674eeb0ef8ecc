#pragma once

#include "editors/FFTGraphView.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Slider.h"

#include <array>
#include <memory>

class MultiBandEQProcessor;

// The crossover equaliser's panel, 450 x 250: the output spectrum over the four band gains. The crossover
// frequencies have no control here.
class MultiBandEQ_UI : public ColorShiftingComponent, private juce::Timer
{
public:
    explicit MultiBandEQ_UI (MultiBandEQProcessor& processorToShow);
    ~MultiBandEQ_UI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    MultiBandEQProcessor& processor;
    // "Low", "Mid", "Mid Hi", "Hi".
    std::array<std::unique_ptr<QL_Slider>, 4> gainSliders;
    FFTGraphView spectrum;

private:
    void timerCallback() override { repaint(); }
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQ_UI)
};
