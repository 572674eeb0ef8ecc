/*
 * Binds the curve modulator's parameters and curve to their controls and lays them out. While the
 * editor lives, a 30 Hz timer copies the modulator's phase into the curve's position and then
 * repaints the curve editor, in that order so the new position shows. The timer starts once the
 * controls are in place and is stopped in the destructor, because its callback uses both the
 * modulator and the curve editor.
 */
#include "modulation/CurveModUI.h"

#include "modulation/CurveMod.h"

CurveModUI::CurveModUI (CurveMod* curveModulator)
    : AutoModUI (curveModulator)
    , curveMod (curveModulator)
    , lengthSlider (&curveModulator->lengthParam)
    , loopModeSlider (&curveModulator->loopModeParam)
    , syncSlider (&curveModulator->syncParam)
    , rangeSlider (&curveModulator->rangeParam)
    , curveEditor (&curveModulator->curve)
{
    lengthSlider.setTooltip ("Length: Adjust the duration of the curve sweep (bars/beats).");
    lengthSlider.labelOnly = true;
    loopModeSlider.setTooltip ("Loop: repeat the curve continuously, or play once (one-shot).");
    syncSlider.setTooltip ("Sync: Lock the curve to host tempo.");
    rangeSlider.setTooltip ("Mode: +/- for bipolar output, + for unipolar output.");
    for (auto* slider : {&loopModeSlider, &syncSlider, &rangeSlider})
        slider->setDisplayName ({});
    for (auto* child : std::initializer_list<juce::Component*>{&lengthSlider, &loopModeSlider, &syncSlider, &rangeSlider,
                                                               &curveEditor})
        addAndMakeVisible (child);
    startTimerHz (30);
}

CurveModUI::~CurveModUI()
{
    stopTimer();
}

void CurveModUI::timerCallback()
{
    if (curveMod == nullptr)
        return;
    curveMod->curve.position = curveMod->getPhase();
    curveEditor.repaint();
}

void CurveModUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    curveEditor.setBounds (4, 0, w - 8, (int) ((float) h * 0.6f));
    // Under 40 px of width only the curve editor follows; the sliders keep their last bounds.
    if (w < 40)
        return;
    const auto top = curveEditor.getBottom() + 4;
    // The side of the square controls: at 200 x 150 the curve ends at 90, top is 94 and r is 56,
    // so the loop mode starts at x 88, and sync and range share the column at x 144, 28 px each.
    const auto r = (float) (h - top);
    lengthSlider.setBounds (0, top, (int) r, (int) r);
    loopModeSlider.setBounds ((int) ((float) w - 2.0f * r), top, (int) r, (int) r);
    syncSlider.setBounds ((int) ((float) w - r), top, (int) r, (int) (r * 0.5f));
    rangeSlider.setBounds ((int) ((float) w - r), (int) ((float) top + r * 0.5f), (int) r, (int) (r * 0.5f));
}
