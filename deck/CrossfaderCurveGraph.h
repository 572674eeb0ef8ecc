#pragma once

#include "ui/ColorShiftingComponent.h"

class MidiParam;

// The small graph under the crossfader: the attenuation curve of each deck as the fader moves (the first deck's
// from the left, the second's mirrored), a soft highlight at the fader's position, and a drag that shapes the law:
// the vertical distance sets "CrossfadeCurve", the horizontal distance "CrossfadeOffset".
class CrossfaderCurveGraph : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    CrossfaderCurveGraph (MidiParam* crossfader, MidiParam* curve, MidiParam* offset);
    ~CrossfaderCurveGraph() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    MidiParam* crossfader;
    MidiParam* curve;
    MidiParam* offset;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrossfaderCurveGraph)
};
