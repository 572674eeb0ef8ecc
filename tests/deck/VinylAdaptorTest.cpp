#include "deck/Turntable.h"
#include "deck/VinylAdaptor.h"
#include "framework/MySharedData.h"

#include "TimecodeSignal.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace vinyl_adaptor_test
{

using ql::test::Timecode;

namespace
{
void pump (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// A deck whose adaptor is prepared at a rate and reads a timecode type from channel 0.
struct AdaptorFixture
{
    explicit AdaptorFixture (double rate = 88200.0, int type = 1, int blockSize = 512)
        : sampleRate (rate), block (blockSize)
    {
        adaptor.prepare (rate, blockSize);
        adaptor.setVinylType (type);
        adaptor.setChannel (0);
    }

    // Feeds `seconds` of input (filled per block by fill (buffer, start)) and returns every speed value.
    template <typename Fill>
    std::vector<float> run (double seconds, int numChannels, Fill&& fill)
    {
        std::vector<float> speeds;
        juce::AudioBuffer<float> buffer (numChannels, block);
        juce::MidiBuffer midi;
        const auto total = (juce::int64)std::llround (seconds * sampleRate);
        for (juce::int64 done = 0; done < total; done += block, position += block)
        {
            buffer.clear();
            fill (buffer, position);
            adaptor.process (buffer, midi);
            const auto& out = adaptor.getSpeedBuffer();
            speeds.insert (speeds.end(), out.begin(), out.end());
        }
        return speeds;
    }

    std::vector<float> play (double seconds, const Timecode& timecode, int numChannels = 2, int first = 0)
    {
        return run (seconds, numChannels, [&] (auto& buffer, juce::int64 start) { timecode.fill (buffer, start, first); });
    }

    double sampleRate;
    int block;
    juce::int64 position = 0;
    Turntable deck;
    VinylAdaptor& adaptor = deck.getVinylAdaptor();
};

bool allEqual (const std::vector<float>& v, size_t from, float value)
{
    return from < v.size() && std::all_of (v.begin() + (std::ptrdiff_t)from, v.end(), [value] (float x) { return x == value; });
}
} // namespace

// The eight parameters in creation order with the ranges, units and values of the set-up, all kept in the
// settings only, and the "vinyl" strip's +6 dB input gain on a -60 .. 20 dB range.
TEST (VinylAdaptor, ParametersAndStripAtConstruction)
{
    Turntable deck;
    auto& adaptor = deck.getVinylAdaptor();

    constexpr float unset = -1000.0f; // the table does not set the value at construction
    struct Expected
    {
        const char* name;
        float start, end;
        const char* units;
        float value;
    };
    const Expected expected[] = {
        { "Bend", 50.0f, 200.0f, "%", 100.0f },   { "Cutoff", -80.0f, -20.0f, "dB", -50.0f },
        { "Sharpness", 0.0f, 100.0f, "%", unset }, { "RMS Size", 1.0f, 20.0f, "ms", 6.0f },
        { "Avg Size", 1.0f, 10.0f, "ms", 2.0f },  { "Threshold", 0.01f, 0.05f, "", unset },
        { "Freq", 10.0f, 200.0f, "Hz", 50.0f },   { "BW", 0.0f, 100.0f, "%", 50.0f },
    };
    for (int i = 0; i < VinylAdaptor::numParams; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.name);
        auto& param = adaptor.getParam ((VinylAdaptor::ParamIndex)i);
        EXPECT_EQ (param.getParamName(), e.name);
        EXPECT_EQ (param.getMaxRange().start, e.start);
        EXPECT_EQ (param.getMaxRange().end, e.end);
        EXPECT_EQ (param.getUnits(), e.units);
        EXPECT_EQ (param.settingsMode, 2);
        if (e.value != unset)
        {
            EXPECT_NEAR (param.getPlainValue(), e.value, 1.0e-3);
        }
    }
    EXPECT_NEAR (adaptor.getParam (VinylAdaptor::sharpnessParam).getDefaultValue(), 0.7f, 1.0e-6);
    EXPECT_NEAR (adaptor.getParam (VinylAdaptor::bendParam).getDefaultValue(), 0.33333334f, 1.0e-6);

    auto& volume = adaptor.getInputLevelSource().getVolume();
    EXPECT_EQ (adaptor.getInputLevelSource().getName(), "vinyl");
    EXPECT_EQ (volume.getMaxRange().start, -60.0f);
    EXPECT_EQ (volume.getMaxRange().end, 20.0f);
    EXPECT_NEAR (volume.getPlainValue(), 6.0f, 1.0e-4);
    EXPECT_EQ (volume.settingsMode, 2);

    EXPECT_TRUE (adaptor.isEnabled());
    EXPECT_EQ (adaptor.getSelectedInputChannel(), -1);
    EXPECT_EQ (adaptor.getVinylType(), 0);
    EXPECT_TRUE (adaptor.getUseNoiseFilter());
    EXPECT_TRUE (adaptor.getUseControlFilter());
}

// The pair is channel and channel + 1, both inside the block; anything else feeds the tracker silence.
TEST (VinylAdaptor, ReadsTheSelectedPairOnly)
{
    const Timecode onTwoThree{ 1, 88200.0 };
    {
        SCOPED_TRACE ("channel 2 of 4");
        AdaptorFixture f;
        f.adaptor.setChannel (2);
        EXPECT_TRUE (allEqual (f.play (1.5, onTwoThree, 4, 2), (size_t)(1.0 * f.sampleRate), 1.0f));
    }
    {
        SCOPED_TRACE ("channel 0 of 4, silent");
        AdaptorFixture f;
        f.play (1.0, Timecode{ 1, 88200.0 }); // the record plays on 0/1 first, then moves to 2/3
        const auto speeds = f.play (1.0, onTwoThree, 4, 2);
        EXPECT_LT (speeds.back(), 0.96f);
        EXPECT_GT (speeds.back(), 0.0f);
    }
    for (int channel : { 0, 1, -1 })
    {
        SCOPED_TRACE ("mono block, channel " + juce::String (channel));
        AdaptorFixture f;
        f.adaptor.setChannel (channel);
        f.adaptor.setUseControlFilter (false);
        // A one-channel block: nothing is read past it (the sanitizer would stop here), no period is
        // measured, and the speed only decays from its start value of 1.
        const auto speeds = f.run (0.5, 1, [] (auto& buffer, juce::int64) { buffer.setSample (0, 0, 1.0f); });
        EXPECT_LE (*std::max_element (speeds.begin(), speeds.end()), 0.975f);
        EXPECT_LT (speeds.back(), 0.95f);
    }
}

// NaN and infinite samples count as silence: every value stays finite and a clean record reads exactly 1.0
// again within a second.
TEST (VinylAdaptor, NonFiniteInputIsSilence)
{
    AdaptorFixture f;
    const Timecode timecode{ 1, f.sampleRate };
    f.play (0.5, timecode);

    const float poison[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() };
    auto speeds = f.run (0.2, 2, [&] (auto& buffer, juce::int64 start) {
        timecode.fill (buffer, start);
        for (int i = 0; i < buffer.getNumSamples(); i += 7)
            buffer.setSample (i % 2, i, poison[(size_t)(i % 3)]);
    });
    const auto clean = f.play (1.5, timecode);
    speeds.insert (speeds.end(), clean.begin(), clean.end());

    EXPECT_TRUE (std::all_of (speeds.begin(), speeds.end(), [] (float v) { return std::isfinite (v); }));
    EXPECT_TRUE (allEqual (clean, (size_t)(1.0 * f.sampleRate), 1.0f));
}

// "Cutoff" is read every block as the threshold; "Sharpness", "RMS Size", "Avg Size", "Threshold", "Freq"
// and "BW" reach the tracker through change messages; a device change re-applies the two windows.
TEST (VinylAdaptor, ParametersReachTheTracker)
{
    Turntable deck;
    auto& adaptor = deck.getVinylAdaptor();
    auto& tracker = adaptor.getTracker();

    // Before the first prepare "Freq" and "BW" do not reach the tracker.
    adaptor.getParam (VinylAdaptor::freqParam).setPlainValue (30.0f);
    pump();
    EXPECT_EQ (tracker.getControlFilterFrequency(), 10.0f);

    adaptor.prepare (88200.0, 512);
    adaptor.setVinylType (1);
    adaptor.setChannel (0);
    EXPECT_EQ (tracker.getComparatorWindow(), 149);

    adaptor.changeListenerCallback (MySharedData::getInstance()->getAudioDeviceManager());
    EXPECT_EQ (tracker.getAveragingLength(), 176);
    EXPECT_EQ (tracker.getComparatorWindow(), 529);

    adaptor.getParam (VinylAdaptor::rmsSizeParam).setPlainValue (20.0f);
    adaptor.getParam (VinylAdaptor::avgSizeParam).setPlainValue (10.0f);
    adaptor.getParam (VinylAdaptor::sharpnessParam).setPlainValue (20.0f);
    adaptor.getParam (VinylAdaptor::thresholdParam).setPlainValue (0.03f);
    adaptor.getParam (VinylAdaptor::freqParam).setPlainValue (40.0f);
    adaptor.getParam (VinylAdaptor::bwParam).setPlainValue (100.0f);
    pump();
    EXPECT_EQ (tracker.getComparatorWindow(), 1764);
    EXPECT_EQ (tracker.getAveragingLength(), 882);
    EXPECT_NEAR (tracker.getSharpness(), 0.2f, 1.0e-5);
    EXPECT_NEAR (tracker.getThresholdValue(), 0.03f, 1.0e-6);
    EXPECT_NEAR (tracker.getControlFilterFrequency(), 40.0f, 1.0e-3);
    EXPECT_NEAR (tracker.getControlQ(), 1.4036069, 1.0e-6);

    // "Cutoff" is not listened to but read by every block.
    adaptor.getParam (VinylAdaptor::cutoffParam).setPlainValue (-30.0f);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    adaptor.process (buffer, {});
    EXPECT_NEAR (tracker.getThresholdDb(), -30.0f, 1.0e-4);
}

// Learned MIDI moves the strip, "Cutoff", "Sharpness" and "Bend"; the input block and its MIDI stay as they were.
TEST (VinylAdaptor, MidiReachesItsLearnersAndLeavesTheBlockAlone)
{
    AdaptorFixture f (44100.0);
    auto& cutoff = f.adaptor.getParam (VinylAdaptor::cutoffParam);
    auto& bend = f.adaptor.getParam (VinylAdaptor::bendParam);
    auto& volume = f.adaptor.getInputLevelSource().getVolume();
    cutoff.addMidiMapEntry (MidiMapEntry::fromMessage (juce::MidiMessage::controllerEvent (1, 20, 0)));
    bend.addMidiMapEntry (MidiMapEntry::fromMessage (juce::MidiMessage::controllerEvent (1, 21, 0)));
    volume.addMidiMapEntry (MidiMapEntry::fromMessage (juce::MidiMessage::controllerEvent (1, 22, 0)));
    pump();

    juce::AudioBuffer<float> buffer (2, 256);
    Timecode{ 1, 44100.0 }.fill (buffer, 0);
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 0), 5);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 22, 0), 7);
    const juce::MidiBuffer originalMidi (midi);

    f.adaptor.process (buffer, midi);
    EXPECT_NEAR (cutoff.getPlainValue(), -20.0f, 1.0e-3);
    EXPECT_NEAR (bend.getPlainValue(), 50.0f, 1.0e-3);
    EXPECT_NEAR (volume.getPlainValue(), -60.0f, 1.0e-3);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));
    EXPECT_EQ (midi.getNumEvents(), originalMidi.getNumEvents());
}

// The strip's meter shows the pair after its +6 dB.
TEST (VinylAdaptor, StripMetersThePairWithItsGain)
{
    AdaptorFixture f (44100.0);
    auto& strip = f.adaptor.getInputLevelSource();
    strip.getLevel (0); // the first query switches metering on
    const Timecode timecode{ 1, 44100.0 };
    f.play (0.5, timecode);
    const double rms = 0.5 / std::sqrt (2.0) * std::pow (10.0, 6.0 / 20.0);
    EXPECT_NEAR (strip.getLevel (0), rms, rms * 0.01);
    EXPECT_NEAR (strip.getLevel (1), rms, rms * 0.01);
}

// The "VinylAdaptor" section: written with every key and parameter, read back in its own way.
TEST (VinylAdaptor, SettingsRoundTrip)
{
    juce::ValueTree settings ("settings");
    {
        Turntable deck;
        auto& adaptor = deck.getVinylAdaptor();
        adaptor.setEnabled (false);
        adaptor.setVinylType (5);
        adaptor.setChannel (2);
        adaptor.setUseNoiseFilter (false);
        adaptor.getParam (VinylAdaptor::cutoffParam).setPlainValue (-35.0f);
        adaptor.getParam (VinylAdaptor::rmsSizeParam).setPlainValue (20.0f);
        adaptor.getParam (VinylAdaptor::avgSizeParam).setPlainValue (9.0f);
        adaptor.getParam (VinylAdaptor::freqParam).setPlainValue (30.0f);
        adaptor.getInputLevelSource().getVolume().setPlainValue (12.0f);
        adaptor.saveSettings (settings);
    }

    const auto section = settings.getChildWithName ("VinylAdaptor");
    ASSERT_TRUE (section.isValid());
    EXPECT_EQ ((bool)section["enabled"], false);
    EXPECT_EQ ((int)section["Vtype"], 5);
    EXPECT_EQ ((int)section["channel"], 2);
    EXPECT_EQ ((bool)section["useNoiseF"], false);
    EXPECT_EQ ((bool)section["useControlFilter"], true);
    EXPECT_EQ (section.getNumChildren(), 9); // eight parameters and the strip's "Volume"

    Turntable deck;
    auto& adaptor = deck.getVinylAdaptor();
    adaptor.loadSettings (settings);
    EXPECT_TRUE (adaptor.isEnabled());
    EXPECT_EQ (adaptor.getVinylType(), 5);
    EXPECT_EQ (adaptor.getSelectedInputChannel(), 2);
    EXPECT_FALSE (adaptor.getUseNoiseFilter());
    EXPECT_TRUE (adaptor.getUseControlFilter());
    EXPECT_NEAR (adaptor.getParam (VinylAdaptor::cutoffParam).getPlainValue(), -35.0f, 1.0e-3);
    EXPECT_NEAR (adaptor.getParam (VinylAdaptor::freqParam).getPlainValue(), 30.0f, 1.0e-3);
    EXPECT_NEAR (adaptor.getInputLevelSource().getVolume().getPlainValue(), 12.0f, 1.0e-3);
    // "RMS Size" and "Avg Size" are written but never read.
    EXPECT_NEAR (adaptor.getParam (VinylAdaptor::rmsSizeParam).getPlainValue(), 6.0f, 1.0e-3);
    EXPECT_NEAR (adaptor.getParam (VinylAdaptor::avgSizeParam).getPlainValue(), 2.0f, 1.0e-3);
    // After a load the gain spans 0 .. 40 dB and "Freq" 10 .. 40 Hz.
    const auto volumeRange = adaptor.getInputLevelSource().getVolume().getMaxRange();
    EXPECT_EQ (volumeRange.start, 0.0f);
    EXPECT_EQ (volumeRange.end, 40.0f);
    EXPECT_EQ (adaptor.getParam (VinylAdaptor::freqParam).getMaxRange().start, 10.0f);
    EXPECT_EQ (adaptor.getParam (VinylAdaptor::freqParam).getMaxRange().end, 40.0f);
}

// Missing or hostile keys: no section gives type 0, channel 0 and both filters on and creates the section;
// a channel outside 0 .. 62 means no input, a type outside the table none.
TEST (VinylAdaptor, SettingsWithMissingOrBadKeys)
{
    {
        Turntable deck;
        auto& adaptor = deck.getVinylAdaptor();
        adaptor.setVinylType (3);
        adaptor.setUseControlFilter (false);
        juce::ValueTree settings ("settings");
        adaptor.loadSettings (settings);
        EXPECT_TRUE (settings.getChildWithName ("VinylAdaptor").isValid());
        EXPECT_EQ (adaptor.getVinylType(), 0);
        EXPECT_EQ (adaptor.getSelectedInputChannel(), 0);
        EXPECT_TRUE (adaptor.getUseNoiseFilter());
        EXPECT_TRUE (adaptor.getUseControlFilter());
    }

    struct Case
    {
        juce::var channel, type;
        int expectedChannel, expectedType;
    };
    const Case cases[] = {
        { -7, 9, -1, 0 },
        { std::numeric_limits<int>::max(), -3, -1, 0 },
        { 63, "abc", -1, 0 },
        { 62, 7, 62, 7 },
        { (juce::int64)1 << 40, (juce::int64)1 << 40, -1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channel.toString() + " / " + c.type.toString());
        AdaptorFixture f (44100.0, 0);
        juce::ValueTree settings ("settings");
        auto section = settings.getOrCreateChildWithName ("VinylAdaptor", nullptr);
        section.setProperty ("channel", c.channel, nullptr);
        section.setProperty ("Vtype", c.type, nullptr);
        f.adaptor.loadSettings (settings);
        EXPECT_EQ (f.adaptor.getSelectedInputChannel(), c.expectedChannel);
        EXPECT_EQ (f.adaptor.getVinylType(), c.expectedType);
        // A block through it reads nothing it should not.
        f.play (0.05, Timecode{ 1, 44100.0 }, 2);
    }
}
} // namespace vinyl_adaptor_test
