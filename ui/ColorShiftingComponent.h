#pragma once

#include "framework/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A component whose colours are derived from its parent's by a small hue, saturation and brightness shift,
// so each nesting level is tinted slightly differently, all from the one seed the look-and-feel turns into
// a palette. Subclasses that want the shift call updateShiftedColours first in their paint routine.
class ColorShiftingComponent : public juce::Component
{
public:
    ColorShiftingComponent();
    ~ColorShiftingComponent() override;

    void setHueAndSaturationShift (float newHueShift, float newSaturationScale);

    // Re-derives this component's colours from its parent's. Returns at once without a parent, and after a
    // single comparison when the parent's seed colour has not changed since the last call.
    void updateShiftedColours();

    // Maps the own colour ids onto the JUCE widget colour ids of this component, so plain JUCE children
    // follow the shifted palette.
    void updateWidgetColours();

    // True when the component sits on a native window, the editor has painted and is visible, the system
    // has been up for more than half a second and the component has an area. Costly paint or update work
    // is skipped while false.
    bool isReadyToPaint() const;

    // The parent's colour for an id (not inherited), shifted by this component's hue, saturation and
    // brightness factors. The parent must exist.
    juce::Colour getShiftedParentColour (int colourId) const;

    float hueShift = 0.02f;
    float saturationScale = 1.01f;
    float brightnessScale = 0.95f;

protected:
    // For a component that may outlive every holder of the shared state, or appear while none lives (a
    // passing message): it neither joins nor builds the shared state, so sharedData stays null and
    // isReadyToPaint answers false.
    struct WithoutSharedState
    {
    };
    explicit ColorShiftingComponent (WithoutSharedState);

    std::shared_ptr<MySharedData> sharedData;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShiftingComponent)
};
