#pragma once

#include "rack/DynamicControl.h"
#include "sampler/SamplerPad.h"

class SamplePlayer;

// The pads of the samplers riding on a deck, in rows: one square pad per sampler, as large as the width allows
// (never under 25 px). It grows itself when its last pad does not fit.
class PadsContainer : public DynamicControl
{
public:
    PadsContainer (const juce::Array<SamplePlayer*>& players, int rows);
    ~PadsContainer() override;

    const juce::Array<SamplePlayer*>& getPlayers() const noexcept { return players; }
    int getNumRows() const noexcept { return rows; }
    int getNumPads() const noexcept { return pads.size(); }
    SamplerPad* getPad (int index) const noexcept { return pads[index]; }

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    void drawPadsBackground (juce::Graphics& g);

    juce::Array<SamplePlayer*> players;
    juce::OwnedArray<SamplerPad> pads;
    int rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadsContainer)
};
