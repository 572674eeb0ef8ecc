#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Registers every audio format the system opens: WAV (the default) and AIFF through CheckedAudioFormats, FLAC
// and Ogg Vorbis from JUCE, and MP3 through Mp3AudioFormat. Every place that turns a file or a download into
// audio uses this one list.
void registerAudioFormats (juce::AudioFormatManager& formats);
