#pragma once

#include "ui/SyncRepaintComponent.h"

class MidiParam;

// The thin bar above the deck's strip that shows the platter's speed: nothing at normal speed, a bar growing left
// from the middle for slower speeds and right for faster ones (square-root compressed beyond normal).
class FreqBarDisplay : public SyncRepaintComponent
{
public:
    explicit FreqBarDisplay (MidiParam* speedParam) : param (speedParam) {}

    void paint (juce::Graphics& g) override;

protected:
    bool hasNewFrame() override;

private:
    MidiParam* param;
    float shownSpeed = 1.0f; // the speed the last frame showed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FreqBarDisplay)
};
