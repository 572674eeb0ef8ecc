#pragma once

#include "framework/ServiceSlot.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

class AutoMod;
class InternalPlugin;
class ParameterVisitor;

// A processor's modulators as the processor base meets them: its lists, their storage in sessions with their
// links, and the passes of the audio callback. modulation/'s ModulatorHost implements it; every processor owns
// one, made by the factory the program installs at start-up. The operations that hand out modulators are
// modulation/'s own (ModulatorHost).
class ProcessorModulation
{
public:
    virtual ~ProcessorModulation() = default;

    //==============================================================================
    // Editing (message thread, or the load-save thread during a session load).
    virtual void addInitialEmptyModulator() = 0;
    virtual void setModulatorType (int index, int type) = 0;
    virtual void setNumModulators (int n) = 0;
    virtual void removeModulator (int index) = 0;
    virtual void clearModulation (AutoMod* modulator) = 0;
    virtual void removeLinksToParams (int firstIndex, int count) = 0;
    // Drops every modulator of every list (the owner is going).
    virtual void releaseAll() = 0;

    //==============================================================================
    // Sessions and links.
    // The parameters of every modulator, under "mod", "metaMod" and "midiMod" + index below path. False when the
    // visitor ended the walk.
    virtual bool visitModulatorParameters (ParameterVisitor& visitor, const juce::String& path) = 0;
    // Writes the three lists (counts, each modulator with its links) into a session tree.
    virtual void saveModulators (juce::ValueTree session) = 0;
    // Restores the lists and their links from a session tree, adding the modulator children it lacks. False when
    // stopRequested said so midway.
    virtual bool loadModulators (juce::ValueTree session, const std::function<bool()>& stopRequested) = 0;
    // The older link layout: amounts stored with the parameters ("mod_scalars"), read after the parameters.
    virtual void restoreParamModScalars (const juce::ValueTree& session) = 0;
    // The links restored from sessions that wait for their knob (kept by the top processor's modulation).
    virtual void retryPendingLinks() = 0;
    virtual int getNumPendingLinks() const = 0;

    //==============================================================================
    // Audio thread: no allocation, no waiting.
    virtual void refreshSnapshot() noexcept = 0;
    virtual void runControlRateModulators (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) = 0;
    virtual void runAudioRateModulators (juce::AudioBuffer<float>& buffer) = 0;
    virtual void clearIdleAudioModulators (int numSamples) = 0;
    virtual void applySumsToParameters() = 0;
    virtual void publishMetaKnobs() = 0;

    // Makes a processor's modulation; installed by the program before any processor is built.
    class Factory : public ServiceSlot<Factory>
    {
    public:
        virtual ~Factory() = default;
        virtual std::unique_ptr<ProcessorModulation> createModulation (InternalPlugin& owner) = 0;
    };
};
