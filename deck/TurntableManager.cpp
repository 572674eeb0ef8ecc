#include "deck/TurntableManager.h"

#include "deck/Turntable.h"
#include "framework/MidiParam.h"
#include "rack/EffectsHost.h"
#include "sampler/SamplePlayer.h"

TurntableManager::TurntableManager()
    : crossfade (std::make_unique<MidiParam> ("Crossfade", juce::NormalisableRange<float> (0.0f, 1.0f)))
{
    crossfade->setPlainValue (0.5f);
    crossfade->setDefaultValue (0.5f, true);
    crossfade->settingsMode = 1;
    if (auto* valueObject = crossfade->getValueObject())
        valueObject->timedQueue = true;

    deckMidi.ensureSize (midiReserveBytes);
}

TurntableManager::~TurntableManager()
{
    turntables.clear();
    samplePlayers.clear();
    crossfade.reset();
}

void TurntableManager::createTurntables (int count)
{
    for (int i = 0; i < count; ++i)
    {
        auto* deck = turntables.add (new Turntable (this));
        if (auto* host = deck->getEffectsHost())
            host->setHostName ("Turntable " + juce::String (turntables.size()));
    }
}

void TurntableManager::addSamplePlayers (const juce::Array<SamplePlayer*>& players)
{
    samplePlayers.addArray (players);
}

void TurntableManager::prepareToPlay (double sampleRate, int blockSize)
{
    for (auto* deck : turntables)
        deck->prepareToPlay (sampleRate, blockSize);
}

void TurntableManager::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    crossfade->handleIncomingMidi (midi, {}, -1.0f);

    for (auto* deck : turntables)
    {
        deckMidi.clear();
        deckMidi.addEvents (midi, 0, -1, 0);
        deck->processBlock (buffer, deckMidi);
    }
}

void TurntableManager::loadState (juce::ValueTree session)
{
    auto child = session.getOrCreateChildWithName ("turntableManager", nullptr);
    for (auto* deck : turntables)
        deck->loadStateExtras (child);
}

void TurntableManager::saveState (juce::ValueTree session)
{
    auto child = session.getOrCreateChildWithName ("turntableManager", nullptr);
    for (auto* deck : turntables)
        deck->saveStateExtras (child);
}

void TurntableManager::loadSettings (juce::ValueTree settings)
{
    auto child = settings.getOrCreateChildWithName ("ttManager", nullptr);
    crossfade->loadStateAndMidiMap (child);
    for (auto* deck : turntables)
        deck->loadSettings (child);

    // The crossfader always starts in the middle.
    crossfade->setPlainValue (0.5f);
}

void TurntableManager::saveSettings (juce::ValueTree settings)
{
    auto child = settings.getOrCreateChildWithName ("ttManager", nullptr);
    crossfade->saveStateAndInverted (child);
    for (auto* deck : turntables)
        deck->saveSettings (child);
}

void TurntableManager::setPlayHead (juce::AudioPlayHead* playHead)
{
    for (auto* deck : turntables)
        deck->setPlayHead (playHead);
}
