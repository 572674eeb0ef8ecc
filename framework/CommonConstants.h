#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// Process-wide constants every part of the instrument names: the maker, the data folders, the accepted file
// extensions, the mel frequency mapping of spectrum views and frequency controls, and the 0..1 toggle range.

// The maker's name.
inline const juce::String makerName{"Pellowick"};

// Data folders. They are only named here; whoever first writes into one creates it. The all-users folders are
// normally read-only and may be absent. The user folders follow the user's home, so all of them are worked out
// together, parents first, on the first call to any of them, and never change afterwards.
const juce::File& commonDataFolder();
const juce::File& commonPresetsFolder();
// Points the all-users presets folder elsewhere (an empty file restores the system one). The system folder is
// not writable for ordinary users, so tests that need all-users presets put them in a folder of their own.
// Call it only while nothing else reads the folder.
void setCommonPresetsFolderOverride (const juce::File& folder);
const juce::File& commonDownloadsFolder();
const juce::File& commonSampleBanksFolder();
const juce::File& userDataFolder();
const juce::File& userDownloadsFolder();
const juce::File& mediaCacheFolder(); // local copies of web media
const juce::File& settingsFolder();
const juce::File& layoutsFolder();
const juce::File& midiMapsFolder();
const juce::File& testsFolder();
const juce::File& updatesFolder();
const juce::File& libraryFolder();
const juce::File& presetsFolder();
const juce::File& sampleBanksFolder();

// Accepted file extensions, lower case with the dot, in order of preference.
inline const juce::StringArray audioFileExtensions{".wav", ".aif", ".aiff", ".flac", ".mp3"};
inline const juce::StringArray imageFileExtensions{".jpg", ".jpeg", ".png"};

// Mel scale between 20 Hz and 20 kHz, bent by melPower so that 800 Hz sits exactly in the middle.
inline const double melMin = 2595.0 * std::log10 (1.0 + 20.0 / 700.0);
inline const double melMax = 2595.0 * std::log10 (1.0 + 20000.0 / 700.0);
inline const double melMid = 2595.0 * std::log10 (1.0 + 800.0 / 700.0);
inline const float melPower =
    (float)(std::log (0.5) / std::log ((double)(float)((melMid - melMin) / (melMax - melMin))));

// Normalised position (clamped to 0..1) to frequency in Hz.
float convertSpectrumFullRange_Mel (float position);
// Frequency in Hz to normalised position, clamped to 0..1.
float convertSpectrumNormalized_Mel (float frequency);

// 1 when v >= 0.5, else 0.
float buttonSnap (float v);

// 20 Hz .. 20 kHz on the mel mapping, snapped to 0.1 Hz.
inline const juce::NormalisableRange<float> melFrequencyRange = []
{
    juce::NormalisableRange<float> range (
        20.0f, 20000.0f, [] (float, float, float position) { return convertSpectrumFullRange_Mel (position); },
        [] (float, float, float frequency) { return convertSpectrumNormalized_Mel (frequency); });
    range.interval = 0.1f;
    return range;
}();

// 0..1 snapping to either end: the range of every on/off parameter.
inline const juce::NormalisableRange<float> toggleRange{0.0f, 1.0f, nullptr, nullptr,
                                                        [] (float, float, float v) { return buttonSnap (v); }};
