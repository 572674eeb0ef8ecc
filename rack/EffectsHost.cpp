#include "rack/EffectsHost.h"

#include "framework/MidiParam.h"

EffectsHost::EffectsHost (InternalPlugin* ownerProcessor) : owner (ownerProcessor)
{
    fxMix = params.add (new MidiParam ("FX Mix", juce::NormalisableRange<float> (0.0f, 100.0f)));
    fxMix->setUnits ("%");
    fxMix->setDefaultValue (100.0f, false);
    fxMix->setPlainValue (100.0f);

    fxEnable = params.add (new MidiParam ("FX Enable", juce::NormalisableRange<float> (0.0f, 1.0f)));
    fxEnable->triggerMode = 1;
    fxEnable->setDefaultValue (1.0f, true);
    fxEnable->setPlainValue (1.0f);

    slots.add (new PluginReferencer());
}

EffectsHost::~EffectsHost() = default;

void EffectsHost::setHostName (const juce::String& name)
{
    hostName = name;
    for (auto* slot : slots)
        slot->hostName = name;
}

void EffectsHost::addSlot()
{
    {
        const juce::MessageManagerLock lock;
        auto* slot = slots.add (new PluginReferencer());
        slot->hostName = hostName;
    }
    sendChangeMessage();
}

PluginReferencer* EffectsHost::getSlot (int slot)
{
    if (slot < 0)
        return nullptr;

    while (slots.size() <= slot)
        addSlot();

    return slots[slot].get();
}

void EffectsHost::prepareToPlay (double sampleRate, int)
{
    mixRampLength = (int)std::floor (0.05 * sampleRate);
}

void EffectsHost::handleIncomingMidi (juce::MidiBuffer& midi, juce::MidiBuffer&)
{
    if (midi.isEmpty())
        return;

    for (auto* param : params)
        param->handleIncomingMidi (midi, {}, -1.0f);
}

void EffectsHost::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    // No slot holds an effect, so the chain leaves the block as it is whatever "FX Mix" says.
}

void EffectsHost::addEffect (std::unique_ptr<juce::PluginDescription>&)
{
    // No effect can be built into a slot yet: the description stays with the caller.
}

bool EffectsHost::isAnyEffectBusy() const
{
    for (auto* slot : slots)
        if (slot->isLoading)
            return true;

    return false;
}

void EffectsHost::setPlayHead (juce::AudioPlayHead*) {}

juce::AudioProcessor* EffectsHost::getEffectProcessor (int) const
{
    return nullptr;
}
