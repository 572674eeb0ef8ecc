/*
 * Turns a deck's timecode input into one speed value per sample. For each block, process copies
 * the selected channel pair into a work buffer, runs the strip and then the tracker over it, and
 * copies the resulting speeds for the deck to multiply in. The cutoff and the filter switches are
 * handed to the tracker with each block, while the windows, sharpness and control filter go there
 * when a change message arrives. As long as the stored sample rate is 0, process does nothing, and
 * prepare sets it. Saving and loading use one child section of the settings tree.
 */
#include "deck/VinylAdaptor.h"

#include "framework/MySharedData.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cmath>

namespace
{
// These strings are the keys in the stored settings. If one is renamed, loadSettings no longer
// finds the old value and falls back to the default given there.
const juce::Identifier sectionId ("VinylAdaptor");
const juce::Identifier enabledId ("enabled");
const juce::Identifier typeId ("Vtype");
const juce::Identifier channelId ("channel");
const juce::Identifier noiseFilterId ("useNoiseF");
const juce::Identifier controlFilterId ("useControlFilter");

// Parameters kept in the settings only: their values and ranges are written, and only their values are read.
constexpr int settingsOnly = 2;
} // namespace

// The order of the calls to this method decides each parameter's place in params, and the rest of
// the class looks it up there by ParamIndex. A call added in the middle of the constructor shifts
// the parameters after it, so the enum has to change with it.
MidiParam* VinylAdaptor::addParam (const char* name, float start, float end, const char* units)
{
    auto* param = params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    param->setRange (start, end);
    param->setUnits (units);
    param->settingsMode = settingsOnly;
    // Learned MIDI moves these on the audio thread; the deck's timer sends their change messages.
    param->defersChanges = true;
    return param;
}

VinylAdaptor::VinylAdaptor (Turntable& owner)
    : deck (owner)
    , sharedData (MySharedData::getInstance())
{
    speedCopy.ensureStorageAllocated (1024);

    auto* bend = addParam ("Bend", 50.0f, 200.0f, "%");
    bend->setSkewForCentre (100.0);
    bend->setDefaultValue (0.33333334f, true);
    bend->setPlainValue (100.0f);

    auto* cutoff = addParam ("Cutoff", -80.0f, -20.0f, "dB");
    cutoff->setDefaultValue (0.5f, true);
    cutoff->setPlainValue (-50.0f);

    auto* sharpness = addParam ("Sharpness", 0.0f, 100.0f, "%");
    sharpness->setDefaultValue (0.5f, true);

    auto* rmsSize = addParam ("RMS Size", 1.0f, 20.0f, "ms");
    rmsSize->setSkewForCentre (6.0);
    rmsSize->setDefaultValue (6.0f, false);
    rmsSize->setPlainValue (6.0f);

    auto* avgSize = addParam ("Avg Size", 1.0f, 10.0f, "ms");
    avgSize->setSkewForCentre (5.0);
    avgSize->setDefaultValue (2.0f, false);
    avgSize->setPlainValue (2.0f);

    auto* threshold = addParam ("Threshold", 0.01f, 0.05f, "");
    threshold->setDefaultValue (0.02f, false);

    strip = std::make_unique<ChannelStrip> ("vinyl");

    auto* freq = addParam ("Freq", 10.0f, 200.0f, "Hz");
    freq->setSkewForCentre (15.0);
    freq->setDefaultValue (0.5f, true);
    freq->setPlainValue (50.0f);

    auto* bw = addParam ("BW", 0.0f, 100.0f, "%");
    bw->setDefaultValue (0.5f, true);
    bw->setPlainValue (50.0f);

    auto& volume = strip->getVolume();
    volume.setRange (-60.0f, 20.0f);
    volume.setPlainValue (6.0f);
    volume.settingsMode = settingsOnly;

    // Replaces the default of 0.5 given above. The value is normalised, so it stands for 70 %.
    sharpness->setDefaultValue (0.7f, true);

    // Cutoff needs no listener because process reads it for each block. A parameter listed here
    // also needs its branch in changeListenerCallback.
    for (auto index : { sharpnessParam, rmsSizeParam, avgSizeParam, thresholdParam, freqParam, bwParam })
        params[(int)index]->addChangeListener (this);
    // The tracker keeps its windows in samples, so a device change, which may bring another rate,
    // has to lead to a new conversion from milliseconds.
    if (auto* devices = sharedData->getAudioDeviceManager())
        devices->addChangeListener (this);
}

VinylAdaptor::~VinylAdaptor()
{
    if (auto* devices = sharedData->getAudioDeviceManager())
        devices->removeChangeListener (this);
    for (auto* param : params)
        param->removeChangeListener (this);
}

//==============================================================================
void VinylAdaptor::prepare (double rate, int blockSize)
{
    // The tracker falls back to the same 44100 in its own prepare, so both sides work with one
    // rate.
    if (rate == 0.0)
        rate = 44100.0;

    const int length = juce::jmax (1, blockSize);
    tracker.prepare (rate, length);
    work.setSize (2, length, false, true, true);
    work.clear();
    speedCopy.ensureStorageAllocated (length);
    refreshSpeedCopy();
    // Stored only after the tracker and the buffers are sized, because a rate other than 0 is what
    // lets process run.
    sampleRate.store ((int)rate);
    if ((int)rate != 0)
        tracker.updateBandFilters();
}

void VinylAdaptor::process (const juce::AudioBuffer<float>& input, const juce::MidiBuffer& midi) noexcept
{
    if (sampleRate.load (std::memory_order_relaxed) == 0)
        return;

    // The learners only read the block's MIDI; the input block itself is never changed.
    strip->handleMidi (midi);
    // Comes before the test of the enabled flag, so learned controllers still move these
    // parameters while the vinyl is switched off.
    for (auto index : { cutoffParam, sharpnessParam, bendParam })
        params[(int)index]->handleIncomingMidi (midi, {}, -1.0f);

    if (!enabled.load (std::memory_order_relaxed))
        return;

    const int n = input.getNumSamples();
    if (n <= 0)
        return;
    // Reuses the memory from prepare as long as the block is no longer than announced there; a
    // longer one makes the buffer allocate.
    work.setSize (2, n, false, true, true);

    tracker.setThresholdDb (params[cutoffParam]->getPlainValue());
    // The strip has already handled the level, so the tracker's own gain stays at 0 dB, a factor
    // of 1.
    tracker.setInputGainDb (0.0f);
    tracker.setUseNoiseFilter (useNoiseFilter.load (std::memory_order_relaxed));
    tracker.setUseControlFilter (useControlFilter.load (std::memory_order_relaxed));

    const int first = channel.load (std::memory_order_relaxed);
    // The pair needs a channel after the first one. With two input channels, 0 passes (0 < 1) and
    // 1 does not; -1 means no input.
    if (first >= 0 && first < input.getNumChannels() - 1)
    {
        work.copyFrom (0, 0, input, first, 0, n);
        work.copyFrom (1, 0, input, first + 1, 0, n);
    }
    else
    {
        // The tracker still runs, on silence, so its speed decays to 0 instead of freezing at the
        // last value.
        work.clear();
    }

    // The strip goes first so that the tracker compares the cutoff with the level the strip gives
    // out. Both write into the buffer they get, which is why they work on the copy and not on the
    // input.
    strip->process (work.getArrayOfWritePointers(), 2, n);
    tracker.process (work.getArrayOfWritePointers(), n);
    refreshSpeedCopy();
}

// The deck reads the block's speeds after process has run; they are copied once, when the tracker made them.
void VinylAdaptor::refreshSpeedCopy() noexcept
{
    // Clearing without freeing keeps the storage reserved in prepare, so copying a block of the
    // prepared length does not allocate.
    const auto& speeds = tracker.getSpeedBuffer();
    speedCopy.clearQuick();
    speedCopy.addArray (speeds.data(), (int)speeds.size());
}

juce::Array<float>& VinylAdaptor::getSpeedBuffer() noexcept
{
    return speedCopy;
}

//==============================================================================
void VinylAdaptor::setVinylType (int type)
{
    // The tracker only notes the request here and switches at the start of its next processed
    // block.
    tracker.setType (type);
}

// Finds out what changed by comparing the source's address and passes on just that setting. The
// tracker expects sharpness from 0 to 1, hence the normalised value, but the windows in
// milliseconds.
void VinylAdaptor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto& rmsSize = *params[rmsSizeParam];
    auto& avgSize = *params[avgSizeParam];
    auto& freq = *params[freqParam];
    auto& bw = *params[bwParam];

    if (source == sharedData->getAudioDeviceManager())
    {
        // The same time is a different number of samples at another rate: 6 ms is 264 samples at
        // 44100 Hz and 288 at 48000 Hz.
        tracker.setAvgWindow (avgSize.getPlainValue());
        tracker.setRmsWindow (rmsSize.getPlainValue());
    }
    else if (source == &freq || source == &bw)
    {
        if (sampleRate.load() != 0)
            tracker.setControlFilter (freq.getPlainValue(), bw.getNormalisedValue());
    }
    else if (source == params[sharpnessParam])
        tracker.setSharpness (params[sharpnessParam]->getNormalisedValue());
    else if (source == &rmsSize)
        tracker.setRmsWindow (rmsSize.getPlainValue());
    else if (source == &avgSize)
        tracker.setAvgWindow (avgSize.getPlainValue());
    else if (source == params[thresholdParam])
        tracker.setThreshold (params[thresholdParam]->getPlainValue());
}

//==============================================================================
void VinylAdaptor::saveSettings (juce::ValueTree settings)
{
    if (!settings.isValid())
        return;

    // The tree is a shared handle, so although it is passed by value, what is written here lands
    // in the caller's settings.
    auto section = settings.getOrCreateChildWithName (sectionId, nullptr);
    section.setProperty (enabledId, isEnabled(), nullptr);
    section.setProperty (typeId, getVinylType(), nullptr);
    section.setProperty (channelId, getSelectedInputChannel(), nullptr);

    for (auto index : { cutoffParam, sharpnessParam, bendParam, avgSizeParam, rmsSizeParam, thresholdParam })
        params[(int)index]->saveStateAndInverted (section);
    strip->getVolume().saveStateAndInverted (section);

    section.setProperty (noiseFilterId, getUseNoiseFilter(), nullptr);
    section.setProperty (controlFilterId, getUseControlFilter(), nullptr);
    params[freqParam]->saveStateAndInverted (section);
    params[bwParam]->saveStateAndInverted (section);
}

void VinylAdaptor::loadSettings (juce::ValueTree settings)
{
    if (!settings.isValid())
        return;

    // A missing section is created empty, so the reads below yield their defaults: type 0, channel
    // 0 and both filters on.
    auto section = settings.getOrCreateChildWithName (sectionId, nullptr);

    // Out of range (or not a number) reads as "none"; the tracker stores anything outside its table as 0.
    const auto storedType = (juce::int64)section.getProperty (typeId, 0);
    setVinylType (storedType >= 0 && storedType < VinylTracker::numTypes ? (int)storedType : 0);
    setEnabled (true); // the stored flag is not read: loading always switches the vinyl on

    // Read as 64 bits so that a huge number is rejected and not wrapped into range: 4294967296 cut
    // to 32 bits would pass as channel 0. A rejected channel becomes -1, which process treats as
    // silence.
    const auto storedChannel = (juce::int64)section.getProperty (channelId, 0);
    setChannel (storedChannel >= 0 && storedChannel <= maxStoredChannel ? (int)storedChannel : -1);

    for (auto index : { cutoffParam, sharpnessParam, bendParam, thresholdParam })
        params[(int)index]->loadStateAndMidiMap (section);

    auto& volume = strip->getVolume();
    // Loading replaces the constructor's range of -60 to 20, and does so before the stored gain is
    // read.
    volume.setRange (0.0f, 40.0f);
    volume.setSkewFactor (1.0);
    volume.setDefaultValue (0.0f, true);
    volume.loadStateAndMidiMap (section);

    setUseNoiseFilter ((bool)section.getProperty (noiseFilterId, true));
    setUseControlFilter ((bool)section.getProperty (controlFilterId, true));

    params[freqParam]->loadStateAndMidiMap (section);
    params[bwParam]->loadStateAndMidiMap (section);
    // Unlike the gain, Freq gets its narrower range after its stored value, so a first load still
    // reads it against the constructor's 10 to 200 Hz.
    params[freqParam]->setRange (10.0f, 40.0f);
}
