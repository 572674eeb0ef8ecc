#pragma once

#include "framework/SharedTicker.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

// A click-through overlay over the top bar: shown while the processor's web client downloads or the processor
// is busy, it draws an animated " Uploading " notice while an upload runs and no download does.
class NotificationScreen : public ColorShiftingComponent, public SharedTimer
{
public:
    explicit NotificationScreen (InternalPlugin* processor);
    ~NotificationScreen() override;

    void timerCallback() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    // The notice for a dot count: 1 + count full stops either side of " Uploading ".
    static juce::String noticeText (int count);
    // Whether paint draws anything now.
    bool isShowingUpload();

    juce::WeakReference<InternalPlugin> processor;
    int count = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationScreen)
};
