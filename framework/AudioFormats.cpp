/*
 * Fills the given format manager with newly created format objects, which JUCE's manager then owns
 * and deletes, so each manager needs its own call.
 */
#include "framework/AudioFormats.h"

#include "framework/CheckedAudioFormats.h"
#include "framework/Mp3AudioFormat.h"

void registerAudioFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new CheckedWavAudioFormat(), true);
    formats.registerFormat (new CheckedAiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formats.registerFormat (new Mp3AudioFormat(), false);
}
