#pragma once

#include "modulation/AutoMod.h"

// The curve modulator (code 6). Its shapes are not built yet: a block is all zeros.
class CurveMod : public AutoMod
{
public:
    CurveMod();

    void processMod (ModState* state) override;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (CurveMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveMod)
};
