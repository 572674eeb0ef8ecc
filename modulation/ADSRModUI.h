#pragma once

#include "modulation/ADSR_ControlUI.h"
#include "modulation/AutoModUI.h"

// The envelope modulator's editor: the input meter with the trigger threshold on the left, the envelope graph
// on top and the four time and level knobs under it (the slopes are dragged on the graph).
class ADSRModUI : public AutoModUI
{
public:
    // The input level the envelope saw last, -60 dB to 0 dB, with the trigger threshold as a line. A press or
    // drag at a height sets the threshold there. Its slider value is never read back from the threshold: the
    // line shows the stored threshold until the first press.
    class TriggerLevel : public juce::Slider, public juce::Timer
    {
    public:
        explicit TriggerLevel (ADSRMod& envelope);
        ~TriggerLevel() override;

        void paint (juce::Graphics&) override;
        void valueChanged() override;
        void timerCallback() override { repaint(); }

        ADSRMod& adsr;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriggerLevel)
    };

    explicit ADSRModUI (ADSRMod* envelope);
    ~ADSRModUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    ADSRMod* adsr;
    QL_Slider attackSlider, decaySlider, sustainSlider, releaseSlider;
    ADSR_GenGraph graph;
    TriggerLevel triggerLevel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRModUI)
};
