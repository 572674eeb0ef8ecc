#pragma once

#include "framework/SharedTicker.h"
#include "modulation/AutoModUI.h"
#include "modulation/CurveEditor.h"

class CurveMod;

// The curve modulator's editor: the curve editor on the modulator's curve on top, marking the play position 30
// times a second, with "Length" at the left of the row under it and "Loop Mode", "Sync" and "Range" at its right.
class CurveModUI : public AutoModUI, public SharedTimer
{
public:
    explicit CurveModUI (CurveMod* curveModulator);
    ~CurveModUI() override;

    void resized() override;
    // Hands the modulator's play position to the curve editor.
    void timerCallback() override;

    CurveMod* curveMod;
    QL_Slider lengthSlider, loopModeSlider, syncSlider, rangeSlider;
    CurveEditor curveEditor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveModUI)
};
