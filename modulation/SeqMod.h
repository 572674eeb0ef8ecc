#pragma once

#include "modulation/AutoMod.h"

// The step-sequencer modulator (code 4). Its shapes are not built yet: a block is all zeros.
class SeqMod : public AutoMod
{
public:
    SeqMod();

    void processMod (ModState* state) override;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (SeqMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqMod)
};
