#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;

// A slider bound to a parameter, which it observes through a weak reference: a drag is one change gesture,
// and changes of the parameter refresh the slider asynchronously on the message thread. A parameter that has
// gone leaves the slider inert.
class QL_Slider : public juce::Slider, public juce::ChangeListener, private juce::AsyncUpdater
{
public:
    explicit QL_Slider (MidiParam* param, int style = juce::Slider::RotaryHorizontalVerticalDrag);
    ~QL_Slider() override;

    MidiParam* getParam() const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void valueChanged() override;
    void startedDragging() override;
    void stoppedDragging() override;

private:
    void handleAsyncUpdate() override;
    void refreshFromParam();

    juce::WeakReference<MidiParam> param;
    bool updatingFromParam = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QL_Slider)
};
