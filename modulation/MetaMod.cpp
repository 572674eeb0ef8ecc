/*
 * Sends out the knob's value as a constant signal: processMod divides the percentage by 100, so 50
 * % gives 0.5 and -100 % gives -1, fills the block with it and publishes it.
 */
#include "modulation/MetaMod.h"

MetaMod::MetaMod() : metaParam ("Meta", juce::NormalisableRange<float> (-100.0f, 100.0f))
{
    metaParam.setUnits ("%");
    metaParam.setDefaultValue (0.0f, false);
    metaParam.setPlainValue (0.0f);
    setModType (modTypeMeta);
}

MetaMod::~MetaMod() = default;

void MetaMod::saveToTree (juce::ValueTree tree)
{
    metaParam.saveState (tree);
}

void MetaMod::loadFromTree (juce::ValueTree tree)
{
    AutoMod::loadFromTree (tree);
    // Sessions written before the knob's value was kept leave it where it is.
    if (tree.getChildWithName (metaParam.getTreeKey()).isValid())
        metaParam.loadState (tree);
}

void MetaMod::processMod (ModState* state)
{
    if (state == nullptr)
        return;

    fillBlock (*state, metaParam.getPlainValue() / 100.0f);
    publishValue (state);
}

juce::Array<MidiParam*> MetaMod::getParams()
{
    // The base's parameters come first and the knob last.
    auto list = AutoMod::getParams();
    list.addArray (juce::Array<MidiParam*> { &metaParam });
    return list;
}
