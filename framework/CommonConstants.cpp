/*
 * Builds the data folder paths once and hands them out by reference, and converts between
 * frequency and slider position on the mel scale. The folder getters read one shared DataFolders
 * object, built when the first of them needs it. The common presets getter first looks at a
 * separate override, the one folder setting here that can change later. The two mel functions undo
 * each other inside the range and share the limits and the bend from the header.
 */
#include "framework/CommonConstants.h"

namespace
{
// Every data folder, declared parents first so that they are built in that order.
struct DataFolders
{
    juce::File commonData = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
                                .getChildFile ("Application Support")
                                .getChildFile ("Pellowick Software");
    juce::File commonPresets = commonData.getChildFile ("Presets");
    juce::File commonDownloads = commonData.getChildFile ("Downloads");
    juce::File commonSampleBanks = commonData.getChildFile ("SampleBanks");
    juce::File userData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Application Support")
                              .getChildFile ("Pellowick Software");
    juce::File userDownloads = userData.getChildFile ("Downloads");
    juce::File mediaCache = userDownloads.getChildFile ("API").getChildFile ("Media");
    juce::File settings = userData.getChildFile ("Settings");
    juce::File layouts = userData.getChildFile ("Layouts");
    juce::File midiMaps = userData.getChildFile ("Midi Maps");
    juce::File tests = userData.getChildFile ("Tests");
    juce::File updates = userData.getChildFile ("Updates");
    juce::File library = userData.getChildFile ("Library");
    juce::File presets = userData.getChildFile ("Presets");
    juce::File sampleBanks = userData.getChildFile ("SampleBanks");
};

// Built on first use rather than at start-up: the home folder may be settled only once the program runs.
const DataFolders& dataFolders()
{
    // A function-local static is initialised exactly once even if several threads arrive together,
    // so the getters need no lock of their own.
    static const DataFolders folders;
    return folders;
}
} // namespace

const juce::File& commonDataFolder()
{
    return dataFolders().commonData;
}
namespace
{
juce::File& commonPresetsOverride()
{
    // Kept outside the constant folder set so that it can change; an empty File means no override.
    // Setting it leaves commonDataFolder and its other subfolders where they were.
    static juce::File folder;
    return folder;
}
} // namespace

const juce::File& commonPresetsFolder()
{
    const auto& overridden = commonPresetsOverride();
    return overridden == juce::File() ? dataFolders().commonPresets : overridden;
}

void setCommonPresetsFolderOverride (const juce::File& folder)
{
    // A plain assignment without a lock. References handed out while an override was active point
    // at this same object, so they see the new value too.
    commonPresetsOverride() = folder;
}
const juce::File& commonDownloadsFolder()
{
    return dataFolders().commonDownloads;
}
const juce::File& commonSampleBanksFolder()
{
    return dataFolders().commonSampleBanks;
}
const juce::File& userDataFolder()
{
    return dataFolders().userData;
}
const juce::File& userDownloadsFolder()
{
    return dataFolders().userDownloads;
}
const juce::File& mediaCacheFolder()
{
    return dataFolders().mediaCache;
}
const juce::File& settingsFolder()
{
    return dataFolders().settings;
}
const juce::File& layoutsFolder()
{
    return dataFolders().layouts;
}
const juce::File& midiMapsFolder()
{
    return dataFolders().midiMaps;
}
const juce::File& testsFolder()
{
    return dataFolders().tests;
}
const juce::File& updatesFolder()
{
    return dataFolders().updates;
}
const juce::File& libraryFolder()
{
    return dataFolders().library;
}
const juce::File& presetsFolder()
{
    return dataFolders().presets;
}
const juce::File& sampleBanksFolder()
{
    return dataFolders().sampleBanks;
}

float convertSpectrumFullRange_Mel (float position)
{
    auto x = juce::jlimit (0.0f, 1.0f, position);
    // Undoes the bend before the linear mel mapping. With melPower about 0.456, position 0.5
    // becomes about 0.2185, which gives mel 859 and so 800 Hz.
    if (melPower != 1.0f)
        x = std::pow (x, 1.0f / melPower);
    const auto mel = (melMax - melMin) * x + melMin;
    return (float)((std::pow (10.0, mel / 2595.0) - 1.0) * 700.0);
}

float convertSpectrumNormalized_Mel (float frequency)
{
    const auto mel = 2595.0 * std::log10 (frequency / 700.0 + 1.0);
    // Clamped before the power is taken, because a frequency below 20 Hz gives a negative
    // fraction, and a fractional power of that is not a number.
    const auto d = juce::jlimit (0.0f, 1.0f, (float)((mel - melMin) / (melMax - melMin)));
    return melPower != 1.0f ? std::pow (d, melPower) : d;
}

float buttonSnap (float v)
{
    return v >= 0.5f ? 1.0f : 0.0f;
}
