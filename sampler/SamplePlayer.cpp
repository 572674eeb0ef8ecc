#include "sampler/SamplePlayer.h"

#include "deck/Turntable.h"
#include "framework/MidiParam.h"
#include "rack/EffectsHost.h"

SamplePlayer::SamplePlayer()
{
    params.add (new MidiParam ("Launch", juce::NormalisableRange<float> (0.0f, 1.0f)));

    setEffectsHost (std::make_unique<EffectsHost> (this));
    setPlayerIndex (0);

    registerParameters();
}

SamplePlayer::~SamplePlayer() = default;

void SamplePlayer::prepareHook (double sampleRate, int)
{
    clip.sampleRate = (float) sampleRate;
}

void SamplePlayer::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
}

void SamplePlayer::setPlayerIndex (int index)
{
    playerIndex = index;
    if (auto* host = getEffectsHostIfCreated())
        host->setHostName ("Sampler " + juce::String (index + 1));
}

void SamplePlayer::setLinkedTurntable (Turntable* deck)
{
    linkedDeck = deck;
}

Turntable* SamplePlayer::getLinkedTurntable() const
{
    return dynamic_cast<Turntable*> (linkedDeck.get());
}

void SamplePlayer::loadAudioFile (const juce::String& path)
{
    clip.loadFile (path);
}

juce::String SamplePlayer::getAudioFilePath() const
{
    return clip.getPath();
}

bool SamplePlayer::hasAudio() const
{
    return clip.loading.load (std::memory_order_acquire) || clip.getNumSamples() > 0;
}

void SamplePlayer::clearAudio()
{
    clip.clear();
    getLaunchParam().setPlainValue (0.0f);
}

void SamplePlayer::setOwned (bool owned)
{
    meta.setProperty ("owned", owned, nullptr);
}

bool SamplePlayer::isPresetOwned()
{
    const auto path = getAudioFilePath();
    if (path.isEmpty())
        return true;
    return ! juce::File::createFileWithoutCheckingPath (path).getFileNameWithoutExtension().endsWith ("_p");
}

juce::Identifier SamplePlayer::getSettingsKey() const
{
    return juce::Identifier ("samplePlayer" + juce::String (playerIndex));
}

void SamplePlayer::loadSettings (juce::ValueTree settingsTree)
{
    if (! settingsTree.isValid())
        return;
    loadParamStatesAndMidiMaps (settingsTree.getOrCreateChildWithName (getSettingsKey(), nullptr));
}

void SamplePlayer::saveSettings (juce::ValueTree settingsTree)
{
    if (! settingsTree.isValid())
        return;
    saveParamStatesAndInverted (settingsTree.getOrCreateChildWithName (getSettingsKey(), nullptr));
}
