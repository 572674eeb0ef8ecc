#include "sampler/SamplePlayer.h"

#include "deck/Turntable.h"
#include "framework/MidiParam.h"
#include "rack/EffectsHost.h"

#include <cmath>

namespace
{
juce::WeakReference<InternalPlugin>& focusedSampler()
{
    static juce::WeakReference<InternalPlugin> reference;
    return reference;
}
} // namespace

SamplePlayer* getFocusedSamplePlayer()
{
    return dynamic_cast<SamplePlayer*> (focusedSampler().get());
}

SamplePlayer::SamplePlayer()
{
    params.add (new MidiParam ("Launch", juce::NormalisableRange<float> (0.0f, 1.0f)));

    auto* tempo = params.add (new MidiParam ("Tempo", juce::NormalisableRange<float> (0.0f, 8.0f)));
    tempo->setDefaultValue (1.0f, false);
    tempo->setPlainValue (1.0f);

    auto* freq = params.add (new MidiParam ("Freq", juce::NormalisableRange<float> (-64.0f, 64.0f)));
    freq->setDefaultValue (0.5078125f, true);
    freq->setPlainValue (1.0f);

    setEffectsHost (std::make_unique<EffectsHost> (this));
    setPlayerIndex (0);

    registerParameters();
}

SamplePlayer::~SamplePlayer() = default;

void SamplePlayer::prepareHook (double sampleRate, int blockSize)
{
    clip.sampleRate = (float) sampleRate;
    const auto n = juce::jmax (1, blockSize);
    rates.ensureStorageAllocated (n);
    preparedBlock = n;
    renderBuffer.setSize (2, n, false, true, false);
    renderBuffer.clear();
}

void SamplePlayer::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto n = buffer.getNumSamples();
    renderBuffer.setSize (2, n, false, false, true);
    renderBuffer.clear();

    if (isPlaying() && n <= preparedBlock)
    {
        const auto freq = getFreqParam().getPlainValue();
        rates.resize (n);
        const float* deckSpeed = nullptr;
        if (auto* deck = getLinkedTurntable(); deck != nullptr && deck->getSpeedBufferSize() == n)
            deckSpeed = deck->getSpeedBuffer();
        for (int i = 0; i < n; ++i)
            rates.set (i, deckSpeed != nullptr ? freq * deckSpeed[i] : freq);

        const auto length = clipBuffer.getNumSamples();
        const auto start = (float)playPosition.load();
        double moved = 0.0;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto source = clipBuffer.getReadPointer (juce::jmin (ch, clipBuffer.getNumChannels() - 1));
            const auto distance = readers[(size_t)ch].readAtRates (renderBuffer.getWritePointer (ch), source,
                                                                   length, start, rates, false);
            if (ch == 0)
                moved = distance;
        }
        playPosition.store (playPosition.load() + moved);
    }

    // The events of this block are spent.
    numEvents.store (0);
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
    linkedDeck.store (deck);
}

void SamplePlayer::loadAudioFile (const juce::String& path)
{
    clip.loadFile (path);
    audioGiven.store (hasClip());
}

bool SamplePlayer::hasAudio() const noexcept
{
    if (audioGiven.load() || clip.loading.load (std::memory_order_acquire))
        return true;
    const AudioClip::ReadScope scope (clip);
    return scope.isActive() && clip.buffer.getNumSamples() > 0;
}

juce::String SamplePlayer::getAudioFilePath() const
{
    return clip.getPath();
}

void SamplePlayer::clearAudio()
{
    clip.clear();
    transportState.store (0);
    clipLength.store (0);
    audioGiven.store (false);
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

//==============================================================================
void SamplePlayer::scheduleJump (float target, float offset, float value) noexcept
{
    const auto n = numEvents.load();
    for (int i = 0; i < n; ++i)
        if (!events[(size_t)i].stop && std::abs (events[(size_t)i].offset - offset) < 0.1f)
            return;

    if (n < maxEvents)
    {
        events[(size_t)n] = { target, offset, value, false };
        numEvents.store (n + 1);
    }
}

PlayEvent* SamplePlayer::scheduleStop (float offset) noexcept
{
    offset = juce::jmax (0.0f, offset);
    const auto n = numEvents.load();
    for (int i = 0; i < n; ++i)
        if (events[(size_t)i].stop && std::abs (events[(size_t)i].offset - offset) < 0.1f)
            return &events[(size_t)i];

    if (n >= maxEvents)
        return nullptr;

    events[(size_t)n] = { 0.0f, offset, 0.0f, true };
    numEvents.store (n + 1);
    return &events[(size_t)n];
}

void SamplePlayer::setSyncJumpPoint (double bars) noexcept
{
    const auto n = numSyncJumpPoints.load();
    if (n < logSize)
    {
        syncJumpPoints[(size_t)n] = bars;
        numSyncJumpPoints.store (n + 1);
    }
}

float SamplePlayer::getWaveformLevel (int, int, int) const noexcept
{
    return waveformLevel.load();
}

void SamplePlayer::addDeckOutputTo (juce::AudioBuffer<float>& mix) noexcept
{
    const auto n = juce::jmin (mix.getNumSamples(), renderBuffer.getNumSamples());
    const auto wasClear = mix.hasBeenCleared();
    for (int ch = 0; ch < juce::jmin (2, mix.getNumChannels()); ++ch)
    {
        if (wasClear)
            mix.copyFrom (ch, 0, renderBuffer, ch, 0, n);
        else
            mix.addFrom (ch, 0, renderBuffer, ch, 0, n);
    }
}

void SamplePlayer::makeFocusedSampler()
{
    focusedSampler() = this;
}

//==============================================================================
void SamplePlayer::setClipForTesting (const juce::AudioBuffer<float>& testClip)
{
    clipBuffer.makeCopyOf (testClip);
    clipLength.store (testClip.getNumSamples());
    audioGiven.store (testClip.getNumSamples() > 0);
}

void SamplePlayer::startForTesting (double position) noexcept
{
    playPosition.store (position);
    for (auto& reader : readers)
        reader.reset (0.0f);
    transportState.store (2);
}

//==============================================================================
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
