#include "modulation/AudioMod.h"

AudioMod::AudioMod()
{
    modType = modTypeAudio;
}

void AudioMod::setAudioSourceChoices (const juce::Array<AudioSourceChoice>& choices)
{
    sourceChoices = choices;
    setSourceIndex (sourceIndex);
}

void AudioMod::setSourceIndex (int index)
{
    sourceIndex = juce::jlimit (0, std::max (0, sourceChoices.size() - 1), index);
}

void AudioMod::processAudioBlock (const juce::AudioBuffer<float>&, double, double) {}
