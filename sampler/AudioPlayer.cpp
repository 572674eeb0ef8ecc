#include "sampler/AudioPlayer.h"

AudioPlayer::AudioPlayer() = default;
AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::prepareToPlay (int, double newSampleRate)
{
    sampleRate = newSampleRate;
    buffer.setSize (2, juce::jmax (0, (int)(3.0 * newSampleRate)));
    buffer.clear();
}

void AudioPlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo&)
{
    // Nothing is playing: the block is left as it is.
}
