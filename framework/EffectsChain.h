#pragma once

#include "framework/ServiceSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class EffectsHost;
class InternalPlugin;
class ParameterVisitor;

// The chain of effect slots a processor runs, as the processor base meets it: the rack's EffectsHost (and its
// kinds) implements it. The base prepares it, runs it in its callback (audio thread: processBlock and
// handleIncomingMidi allocate nothing and take no lock), stores it with the session and walks its parameters.
class EffectsChain
{
public:
    virtual ~EffectsChain() = default;

    // The chain in the rack's own form, for the views and owners that reach it through the processor.
    virtual EffectsHost& getEffectsHost() noexcept = 0;
    // Announces that the chain changed (an effect loaded or went away).
    virtual juce::ChangeBroadcaster& getChangeBroadcaster() noexcept = 0;

    virtual void prepareToPlay (double sampleRate, int blockSize) = 0;
    virtual void handleIncomingMidi (juce::MidiBuffer& midi, juce::MidiBuffer& second) = 0;
    virtual void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    virtual void setPlayHead (juce::AudioPlayHead* playHead) = 0;

    virtual int getNumSlots() const = 0;
    virtual juce::AudioProcessor* getEffectProcessor (int index) const = 0;
    virtual void addEffect (std::unique_ptr<juce::PluginDescription> description) = 0;
    virtual bool isAnyEffectBusy() const = 0;

    virtual void saveEffectsChain (juce::ValueTree tree) = 0;
    virtual void loadEffectsChain (juce::ValueTree tree) = 0;
    virtual bool visitParameters (ParameterVisitor& visitor, const juce::String& path) = 0;

    // Makes the master processor's chain ("Effects Host" with its slots); installed by the program.
    class Factory : public ServiceSlot<Factory>
    {
    public:
        virtual ~Factory() = default;
        virtual std::unique_ptr<EffectsChain> createMasterChain (InternalPlugin& owner, int numSlots) = 0;
    };
};
