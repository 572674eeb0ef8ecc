#pragma once

#include "sampler/WaveformViewer.h"

class CueControl;

// The waveform of the cue row: a click near a cue selects it, elsewhere it leaves a pending marker and seeks
// there; "+" stores the marker as the first empty cue, "-" clears the selected cue, a drag moves the selected
// cue (or the marker). Every clip fraction is taken through the view range, so a zoomed view agrees with the
// cues it shows.
class CueWaveform : public WaveformViewer
{
public:
    CueWaveform();
    ~CueWaveform() override;

    void setCueControl (CueControl* cues) noexcept { cueControl = cues; }
    CueControl* getCueControl() const;

    void addCueAtMarker();
    void removeSelectedCue();

    int getSelectedCue() const noexcept { return selectedCue; }
    int getPendingMarker() const noexcept { return pendingMarker; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::TextButton& getRemoveButton() noexcept { return removeButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseMove (const juce::MouseEvent& e) override;

private:
    // The cue within 10 pixels of a viewer x (the last such), or -1.
    int cueNear (float x) const;
    void updateButtons();

    juce::TextButton addButton{"+"}, removeButton{"-"};
    int selectedCue = -1;
    int pendingMarker = -1;
    CueControl* cueControl = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueWaveform)
};
