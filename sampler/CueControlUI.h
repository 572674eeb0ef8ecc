#pragma once

#include "framework/SharedTicker.h"
#include "sampler/CueWaveform.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Button.h"

#include <memory>

class InternalPlugin;
class SamplePlayer;

// The hot-cue row of a sampler: the cue waveform on top, eight cue pads and eight clear buttons bound to the
// sampler's cue parameters below. It follows whichever sampler is focused.
class CueControlUI : public ColorShiftingComponent,
                     public juce::TooltipClient,
                     public juce::ChangeListener,
                     public juce::AsyncUpdater,
                     public SharedTimer
{
public:
    explicit CueControlUI (SamplePlayer* player);
    ~CueControlUI() override;

    // Attaches the row to a sampler (nothing for none) and builds its sixteen buttons anew.
    void setSampler (SamplePlayer* player);
    SamplePlayer* getSampler() const;

    CueWaveform& getWaveform() noexcept { return waveform; }
    QL_Button* getCueButton (int i) const { return cueButtons[i]; }
    QL_Button* getClearButton (int i) const { return clearButtons[i]; }

    void resized() override;
    juce::String getTooltip() override { return "Sampler Cues \nHot cues for this sampler, for beat juggling"; }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    // The waveform and the buttons follow the sampler on their own.
    void handleAsyncUpdate() override {}
    void timerCallback() override;

private:
    juce::WeakReference<InternalPlugin> sampler;
    juce::OwnedArray<QL_Button> cueButtons, clearButtons;
    CueWaveform waveform;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueControlUI)
};
