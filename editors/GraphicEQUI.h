#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Slider.h"

#include <memory>
#include <vector>

class GraphicEQProcessor;
class MidiParam;

// A band bar of the graphic equaliser: a filled column as high as its parameter's host value.
class EQSlider : public QL_Slider
{
public:
    explicit EQSlider (MidiParam* param);
    void paint (juce::Graphics&) override;
};

// The graphic equaliser's panel, 450 x 150: one bar per band side by side. A press or drag anywhere, on a bar
// or between them, sets the band under the pointer to the pointer's height.
class GraphicEQUI : public ColorShiftingComponent
{
public:
    explicit GraphicEQUI (GraphicEQProcessor& processorToShow);
    ~GraphicEQUI() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Sets the band under a point in panel coordinates; a panel 8 px wide or less, or one without bands,
    // ignores it.
    void setBandFromPointer (juce::Point<float> position);

    const std::vector<std::unique_ptr<EQSlider>>& getSliders() const noexcept { return sliders; }

    GraphicEQProcessor& processor;

private:
    std::vector<std::unique_ptr<EQSlider>> sliders;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQUI)
};

// The raised look of a small panel: a rounded fill in c and two gradient outlines, lit from the top left. hueX
// turns the hue by position, so neighbouring panels differ slightly.
void drawRaisedPanel (juce::Graphics&, juce::Rectangle<float> area, juce::Colour c, float hueX);
