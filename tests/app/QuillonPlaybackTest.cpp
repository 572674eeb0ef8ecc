// The players through the whole instrument: a press on a host parameter plays a loaded clip out of the main
// processor at its level and pitch, the deck's pitch and motor act on it, and five playing players with presses
// and controller MIDI allocate nothing.
#include "deck/Turntable.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "framework/QuillonProcessor.h"
#include "sampler/SamplePlayer.h"

#include "../deck/DeckTestSupport.h"
#include "framework/SharedDataTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"
#include "support/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

// The instrument at (48000, 512) on a test play head, its deck playing without sync or slip.
struct Instrument
{
    Instrument()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        processor.reset (static_cast<QuillonProcessor*> (createPluginFilter()));
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->setPlayHead (&head);
        processor->setRateAndBufferSizeDetails (hostRate, hostBlock);
        processor->prepareToPlay (hostRate, hostBlock);
        ql::test::pumpUntil ([&] { return !processor->isBusy(); }, 10000);

        auto& deck = processor->getDeck();
        deck.getParam (Turntable::syncTriggerParam).setPlainValue (0.0f);
        deck.getParam (Turntable::slipModeParam).setPlainValue (0.0f);
        deck.getParam (Turntable::playSpeedParam).setPlainValue (0.0f);
        deck.getParam (Turntable::playParam).setPlainValue (1.0f);
        buffer.setSize (2, hostBlock);
        midi.ensureSize (1024);
    }

    void load (int player, const juce::File& file)
    {
        auto& p = processor->getSamplePlayer (player);
        p.loadAudioFile (file.getFullPathName());
        ASSERT_TRUE (ql::test::pumpUntil ([&] { return !p.getClip().loading.load() && p.getClipLength() > 0; }, 30000));
    }

    // One host block; its output is appended to the recording.
    void block()
    {
        buffer.clear();
        midi.clear();
        processor->processBlock (buffer, midi);
        head.advance (hostBlock, hostRate);
        for (int ch = 0; ch < 2; ++ch)
            recorded[(size_t)ch].insert (recorded[(size_t)ch].end(), buffer.getReadPointer (ch),
                                         buffer.getReadPointer (ch) + hostBlock);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    void run (double seconds)
    {
        for (int b = 0; b < (int)std::ceil (seconds * hostRate / hostBlock); ++b)
            block();
    }

    // Runs until the platter has reached the speed its motor and pitch ask for.
    void settleDeck()
    {
        auto& deck = processor->getDeck();
        for (int b = 0; b < 1000 && std::abs (deck.getLastSpeed() - deck.getBaseSpeed()) > 1.0e-4f; ++b)
            block();
        ASSERT_NEAR (deck.getLastSpeed(), deck.getBaseSpeed(), 1.0e-4f);
    }

    // "Play 1": pressed and released inside the coming block.
    void pressPlay1()
    {
        auto& play = *dynamic_cast<MidiParam*> (processor->getParameters()[2]);
        play.setNormalisedValue (1.0f, true, 10.0);
        play.setNormalisedValue (0.0f, true, 20.0);
    }

    ql::test::TestPlayHead head;
    std::unique_ptr<QuillonProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::array<std::vector<float>, 2> recorded;
};

// The amplitude of one frequency in a stretch of the recording (whole periods), in dB.
double levelDb (const std::vector<float>& x, size_t start, size_t length, double frequency)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * frequency * (double)i / hostRate;
        re += x[start + i] * std::cos (phase);
        im += x[start + i] * std::sin (phase);
    }
    return juce::Decibels::gainToDecibels (2.0 * std::sqrt (re * re + im * im) / (double)length, -200.0);
}

float peakDb (const std::vector<float>& x, size_t start, size_t end)
{
    float peak = 0.0f;
    for (auto i = start; i < std::min (end, x.size()); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return juce::Decibels::gainToDecibels (peak, -200.0f);
}

// Half the distance between the highest and lowest sample of a stretch, in dB.
float swingDb (const std::vector<float>& x, size_t start, size_t end)
{
    const auto [low, high] = std::minmax_element (x.begin() + (std::ptrdiff_t)start, x.begin() + (std::ptrdiff_t)end);
    return juce::Decibels::gainToDecibels (0.5f * (*high - *low), -200.0f);
}

juce::File writeTone (const juce::File& folder, const juce::String& name)
{
    const auto file = folder.getChildFile (name);
    EXPECT_TRUE (ql::test::writeAudioFixture (file, ql::test::FixtureFormat::flac24,
                                              { ql::test::FixtureSignal::tone, 0.1f, 1000.0, 2, 48000.0, 96000 }));
    return file;
}
} // namespace

TEST (QuillonPlayback, APressOnPlay1PlaysTheClipAtItsLevelPitchAndLength)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-e2e-" + juce::Uuid().toString());
    const auto file = writeTone (folder, "tone.flac");

    Instrument rig;
    ASSERT_DOUBLE_EQ (rig.processor->getSamplePlayer (0).getSampleRate(), 96000.0);
    rig.load (0, file);
    rig.settleDeck();
    rig.pressPlay1();
    rig.block();
    EXPECT_TRUE (rig.processor->getSamplePlayer (0).isPlaying());
    const auto start = rig.recorded[0].size();
    rig.run (2.5);

    const size_t window = 480; // ten periods of 1 kHz
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        const auto& x = rig.recorded[(size_t)ch];
        for (size_t at = start + 960; at + window < start + 96000 - 960; at += 4800)
            EXPECT_NEAR (levelDb (x, at, window, 1000.0), -20.0, 0.5) << (at - start);
        EXPECT_LT (peakDb (x, start + 96000 + 2400, x.size()), -60.0f);
    }

    // The deck's pitch at +12 semitones doubles it.
    rig.processor->getDeck().getParam (Turntable::playSpeedParam).setPlainValue (12.0f);
    rig.settleDeck();
    rig.pressPlay1();
    rig.block();
    const auto octave = rig.recorded[0].size();
    rig.run (0.5);
    EXPECT_GT (levelDb (rig.recorded[0], octave + 4800, 4800, 2000.0), -21.0);
    EXPECT_LT (levelDb (rig.recorded[0], octave + 4800, 4800, 1000.0), -40.0);

    // The deck's motor off: the tone runs down to silence.
    rig.processor->getDeck().getParam (Turntable::playSpeedParam).setPlainValue (0.0f);
    rig.settleDeck();
    rig.pressPlay1();
    rig.run (0.2);
    rig.processor->getDeck().getParam (Turntable::playParam).setPlainValue (0.0f);
    rig.settleDeck();
    rig.run (0.2);
    // A still platter holds one sample of the clip: no tone is left.
    EXPECT_LT (swingDb (rig.recorded[0], rig.recorded[0].size() - 4800, rig.recorded[0].size()), -60.0f);

    rig.processor.reset();
    folder.deleteRecursively();
}

TEST (QuillonPlayback, FivePlayingPlayersWithPressesAllocateNothing)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-e2e-" + juce::Uuid().toString());
    Instrument rig;
    for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
        rig.load (p, writeTone (folder, "tone" + juce::String (p) + ".flac"));

    const int pressEvery = (int)(0.1 * hostRate / hostBlock);
    int allocatingBlocks = 0;
    for (int b = 0; b < (int)(5.0 * hostRate / hostBlock); ++b)
    {
        if (b % pressEvery == 0)
            for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
                rig.processor->getSamplePlayer (p).getLaunchParam().setNormalisedValue ((b / pressEvery) % 2 == 0 ? 1.0f : 0.0f,
                                                                                       true, (double)(37 * p));
        rig.buffer.clear();
        rig.midi.clear();
        // Controller traffic reaches the deck and every player each block.
        rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 40, (b * 7) % 128), 1);
        rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, b % 3 == 0 ? 63 : 66), 100);
        rig.midi.addEvent (juce::MidiMessage::pitchWheel (3, (b * 900) % 16383), 60);
        if (b % 10 == 3)
            rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 2);
        if (b % 10 == 5)
            rig.midi.addEvent (juce::MidiMessage::noteOff (1, 60), 2);
        const auto allocations = ql::test::countAllocations ([&] { rig.processor->processBlock (rig.buffer, rig.midi); });
        if (b > 2 && allocations != 0)
        {
            ++allocatingBlocks;
            ADD_FAILURE() << "block " << b << ": " << allocations;
        }
        rig.head.advance (hostBlock, hostRate);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    EXPECT_EQ (allocatingBlocks, 0);
    for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
        EXPECT_GT (rig.processor->getSamplePlayer (p).getPlayPosition(), 0.0) << p;
    rig.processor.reset();
    folder.deleteRecursively();
}
