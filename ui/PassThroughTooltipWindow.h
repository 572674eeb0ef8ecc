#pragma once

#include "framework/SharedTicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The program's one tooltip window. A tip shows beside the pointer, often over the control the pointer goes to
// next, and a press there must reach that control at once. A tip on a window of its own takes that press: the
// window under the pointer is then the tip's, to the system and to JUCE alike, so the first click on a covered
// button was lost. This tip lives inside the window the pointer is over, follows the pointer from window to
// window, and lets every press through to what lies under it.
class PassThroughTooltipWindow : public juce::TooltipWindow
{
public:
    PassThroughTooltipWindow();
    ~PassThroughTooltipWindow() override;

private:
    // Moves the tip into the window the pointer is over, when it is another one.
    void followPointer();

    struct Follower : SharedTimer
    {
        std::function<void()> onTick;
        void timerCallback() override { onTick(); }
    } follower;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PassThroughTooltipWindow)
};
