/*
 * Fills each block with the bipolar meta parameter scaled from percent to -1 to 1, so 50 % gives
 * 0.5, then publishes it.
 */
#include "framework/MetaMod.h"

MetaMod::MetaMod() : metaParam ("Meta", juce::NormalisableRange<float> (-100.0f, 100.0f))
{
    metaParam.setUnits ("%");
    metaParam.setDefaultValue (0.0f, false);
    metaParam.setPlainValue (0.0f);
    setModType (modTypeMeta);
}

MetaMod::~MetaMod() = default;

void MetaMod::processMod (ModState* state)
{
    if (state == nullptr)
        return;

    fillBlock (*state, metaParam.getPlainValue() / 100.0f);
    publishValue (state);
}
