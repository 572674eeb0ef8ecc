#pragma once

#include "modulation/AutoMod.h"

// The LFO modulator (code 1). Its shapes are not built yet: a block is all zeros.
class WaveGenMod : public AutoMod
{
public:
    WaveGenMod();

    void processMod (ModState* state) override;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveGenMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenMod)
};
