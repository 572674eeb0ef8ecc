#pragma once

#include "modulation/AutoModUI.h"
#include "modulation/WaveGeneratorGraph.h"

class WaveGenMod;

// The LFO modulator's editor: the waveform graph of the LFO's generator on top (a drag in it moves "Freq" and
// "Amp"), the rate, depth, skew and phase knobs under it, and "Sync" over "Range" at the right end of the row.
class WaveGenModUI : public AutoModUI
{
public:
    explicit WaveGenModUI (WaveGenMod* lfo);
    ~WaveGenModUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    WaveGenMod* waveGenMod;
    QL_Slider freqSlider, ampSlider, skewSlider, phaseSlider, syncSlider, rangeSlider;
    WaveGeneratorGraph graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenModUI)
};
