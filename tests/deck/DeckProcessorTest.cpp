// The deck engine inside the instrument's processor: pitch accuracy end to end, sample-for-sample playback, a
// MIDI-learned cut, and a callback that neither allocates nor posts.
#include "DeckTestSupport.h"

#include "app/QuillonProcessor.h"
#include "rack/EffectsHost.h"

#include "framework/SharedDataTestSupport.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using ql::test::TestPlayHead;
using T = Turntable;

namespace
{
std::unique_ptr<QuillonProcessor> makeProcessor()
{
    return std::unique_ptr<QuillonProcessor> (static_cast<QuillonProcessor*> (createPluginFilter()));
}

struct ProcessorRig
{
    ProcessorRig (double hostRate, int hostBlock) : rate (hostRate), block (hostBlock)
    {
        processor = makeProcessor();
        processor->setPlayHead (&head);
        processor->prepareToPlay (hostRate, hostBlock);
        internalRate = processor->getDeck().getSampleRate();
        buffer.setSize (2, hostBlock);
        processor->getDeck().getParam (T::slipModeParam).setPlainValue (0.0f);
    }

    void run (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            midi.clear();
            head.advance (block, rate);
        }
    }

    // One block on an audio thread of its own while this (message) thread waits, so that the parameters' thread
    // checks see what a host's audio thread would: the allocations it made.
    size_t runCountingAllocations()
    {
        size_t allocations = 0;
        std::thread audio ([&] {
            buffer.clear();
            ql::test::AllocationCounter counter;
            processor->processBlock (buffer, midi);
            allocations = counter.allocations();
        });
        audio.join();
        return allocations;
    }

    double rate;
    int block;
    double internalRate = 0.0;
    TestPlayHead head;
    std::unique_ptr<QuillonProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
} // namespace

TEST (DeckProcessor, PlayersRunAtTheirRateTimesThePlatterSpeedWithoutDrift)
{
    struct Case
    {
        double hostRate;
        int block;
        float playSpeed, freq;
        double expectedRate, expectedTen;
    };
    const Case cases[] = {
        { 44100.0, 441, 0.0f, 1.0f, 88200.0, 882000.0 },
        { 44100.0, 441, 0.0f, 1.03f, 88200.0, 908460.0 },
        { 48000.0, 480, 1.0f, 1.0f, 96000.0, 1017084.57 },
        { 96000.0, 960, -12.0f, 1.03f, 96000.0, 494400.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostRate);
        SCOPED_TRACE (c.playSpeed);
        ProcessorRig rig (c.hostRate, c.block);
        ASSERT_EQ (rig.internalRate, c.expectedRate);
        auto& deck = rig.processor->getDeck();
        deck.getParam (T::playSpeedParam).setPlainValue (c.playSpeed);
        ASSERT_EQ (deck.getParam (T::playSpeedParam).getPlainValue(), c.playSpeed);

        auto& player = rig.processor->getSamplePlayer (0);
        player.getFreqParam().getValueObject()->setValueAtTime (c.freq, true); // exactly, past the range mapping
        player.setClipForTesting (ql::test::makeNoiseClip ((int)(12.0 * rig.internalRate), 0.25f));
        player.startForTesting (0.0);

        const auto blocksPerSecond = (int)std::lround (c.hostRate / c.block);
        rig.run (blocksPerSecond);
        const auto start = player.getPlayPosition();
        auto previous = start;
        const auto perSecond = c.expectedTen / 10.0;
        for (int second = 0; second < 10; ++second)
        {
            rig.run (blocksPerSecond);
            EXPECT_NEAR (player.getPlayPosition() - previous, perSecond, 0.01) << second;
            previous = player.getPlayPosition();
        }
        EXPECT_NEAR (player.getPlayPosition() - start, c.expectedTen, 1.0);
    }
}

TEST (DeckProcessor, OutputIsTheClipSampleForSampleAtRateOne)
{
    for (bool antiAlias : { false, true })
    {
        SCOPED_TRACE (antiAlias);
        ProcessorRig rig (96000.0, 960);
        ASSERT_EQ (rig.internalRate, 96000.0);
        rig.processor->getDeckManager().getCrossfaderParam().setPlainValue (0.5f);
        auto& player = rig.processor->getSamplePlayer (0);
        const auto clip = ql::test::makeNoiseClip (8 * 96000, 0.25f);
        player.setClipForTesting (clip);
        player.getReader (0).antiAlias = antiAlias;
        player.getReader (1).antiAlias = antiAlias;
        player.startForTesting (0.0);
        rig.run (100);

        player.startForTesting (0.0);
        const auto skip = (int)(0.025 * 96000.0);
        const auto length = 5 * 96000 + skip;
        juce::AudioBuffer<float> out (2, (length / 960 + 1) * 960);
        for (int done = 0; done < length; done += 960)
        {
            rig.run (1);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, done, rig.buffer, ch, 0, 960);
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            std::vector<float> expected ((size_t)length);
            if (antiAlias)
            {
                ResamplingReader reader;
                reader.reset (0.0f);
                juce::Array<float> rates;
                rates.insertMultiple (0, 1.0f, length);
                reader.readAtRates (expected.data(), clip.getReadPointer (ch), clip.getNumSamples(), 0.0f, rates, false);
            }
            else
            {
                std::copy (clip.getReadPointer (ch), clip.getReadPointer (ch) + length, expected.begin());
            }

            for (int i = skip; i < length; ++i)
            {
                if (antiAlias)
                    ASSERT_NEAR (out.getSample (ch, i), expected[(size_t)i], 1e-6f) << ch << " " << i;
                else
                    ASSERT_EQ (out.getSample (ch, i), expected[(size_t)i]) << ch << " " << i;
            }
        }
    }
}

TEST (DeckProcessor, MidiLearnedCutSilencesTheDeckSampleAccurately)
{
    juce::AudioBuffer<float> results[2];
    for (int withNotes = 0; withNotes < 2; ++withNotes)
    {
        ProcessorRig rig (96000.0, 8192);
        auto& player = rig.processor->getSamplePlayer (0);
        player.setClipForTesting (ql::test::makeNoiseClip (4 * 96000, 0.25f));
        player.startForTesting (0.0);
        rig.run (20);
        rig.processor->getDeckManager().getCutParam (2).addMidiMapEntry (
            MidiMapEntry::fromMessage (juce::MidiMessage::noteOn (1, 60, 1.0f)));

        if (withNotes == 1)
        {
            rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 1000);
            rig.midi.addEvent (juce::MidiMessage::noteOff (1, 60), 6000);
        }
        rig.run (1);
        results[withNotes] = rig.buffer;
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8192; ++i)
        {
            const auto a = results[0].getSample (ch, i), b = results[1].getSample (ch, i);
            if (i < 1000 || i >= 6600)
            {
                ASSERT_EQ (b, a) << ch << " " << i;
            }
            else if (i >= 1600 && i < 6000)
            {
                ASSERT_EQ (b, 0.0f) << ch << " " << i;
            }
        }
}

TEST (DeckProcessor, CallbackNeitherAllocatesNorPosts)
{
    ProcessorRig rig (48000.0, 512);
    auto& deck = rig.processor->getDeck();
    struct Listener : public juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    } listener;
    deck.addChangeListener (&listener);

    for (int p = 0; p < 2; ++p)
    {
        auto& player = rig.processor->getSamplePlayer (p);
        player.setClipForTesting (ql::test::makeNoiseClip (10 * 96000, 0.25f, (juce::uint32)p + 3));
        player.startForTesting (1000.0 * p);
    }

    // Learned notes press a cut, a slice, "Stop" and a cue; views listen to each learned parameter.
    struct Learned
    {
        MidiParam* param;
        int note;
    };
    const Learned learned[] = { { &rig.processor->getDeckManager().getCutParam (1), 60 },
                                { &deck.getParam (T::firstSliceParam + 1), 61 },
                                { &deck.getParam (T::stopParam), 62 },
                                { &deck.getParam (T::firstCueParam), 63 } };
    for (const auto& l : learned)
    {
        l.param->addMidiMapEntry (MidiMapEntry::fromMessage (juce::MidiMessage::noteOn (1, l.note, 1.0f)));
        l.param->addChangeListener (&listener);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    std::atomic<bool> done{false};
    std::thread reader ([&]
    {
        float values[SpeedHistory::capacity];
        while (!done.load())
        {
            deck.getSpeedHistory().getSnapshot (values);
            deck.getSpeedDisplayQueue().read (values, 100);
            deck.getCrossfadeDisplayQueue().read (values, 100);
        }
    });

    auto& host = *rig.processor->getParameters()[0];
    std::vector<size_t> counts;
    for (int b = 0; b < 320; ++b)
    {
        deck.setMouseTouch (b % 7 < 3);
        deck.setMouseTravel ((double)(b % 5) * 500.0 - 1000.0);
        deck.setDebugTimecode (b % 50 < 10);
        host.setValue ((float)(b % 10) / 10.0f);
        if (b % 3 == 0)
            rig.processor->getDeckManager().getCutParam (b % 3).setNormalisedValue (b % 2 == 0 ? 1.0f : 0.0f, true, 100.0);

        for (const auto& l : learned)
            if ((b + l.note) % 6 == 0)
                rig.midi.addEvent (juce::MidiMessage::noteOn (1, l.note, 1.0f), (b * 37) % 512);
            else if ((b + l.note) % 6 == 3)
                rig.midi.addEvent (juce::MidiMessage::noteOff (1, l.note), (b * 53) % 512);

        // The block runs on an audio thread of its own while this (message) thread waits, so that the
        // parameters' thread checks see what a host's audio thread would be.
        size_t allocations = 0;
        std::thread audio ([&]
        {
            rig.buffer.clear();
            ql::test::AllocationCounter counter;
            rig.processor->processBlock (rig.buffer, rig.midi);
            allocations = counter.allocations();
        });
        audio.join();
        if (b >= 20)
            counts.push_back (allocations);
        rig.midi.clear();
        rig.head.advance (512, 48000.0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    done = true;
    reader.join();
    deck.removeChangeListener (&listener);
    for (const auto& l : learned)
        l.param->removeChangeListener (&listener);

    for (size_t i = 0; i < counts.size(); ++i)
        ASSERT_EQ (counts[i], 0u) << "block " << i + 20;
}

// A learned "Clear Cue" of the deck empties the current player's cue: nothing is posted from the audio thread,
// and the player broadcasts its change once on the message thread.
TEST (DeckProcessor, ALearnedClearCueEmptiesTheCueAndThePlayerBroadcastsOnce)
{
    ProcessorRig rig (48000.0, 512);
    auto& deck = rig.processor->getDeck();
    auto& player = rig.processor->getSamplePlayer (0);
    player.setClipForTesting (ql::test::makeNoiseClip (2 * 96000, 0.25f));
    player.setCue (4, 0.5f);
    auto& clear = deck.getParam (T::firstClearCueParam + 4);
    clear.addMidiMapEntry (MidiMapEntry::fromMessage (juce::MidiMessage::noteOn (1, 70, 1.0f)));
    rig.run (4);

    struct Counter : public juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    ql::test::pumpMessages (30);
    player.addChangeListener (&counter);

    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 70, 1.0f), 100);
    EXPECT_EQ (rig.runCountingAllocations(), 0u);
    rig.midi.clear();

    EXPECT_TRUE (ql::test::pumpUntil ([&] { return player.getCueControl().getCue (4) < 0.0f && counter.count > 0; }));
    ql::test::pumpUntil ([&] { return counter.count > 1; }, 300);
    EXPECT_EQ (counter.count, 1);
    player.removeChangeListener (&counter);
}

// Empty players with nothing to do rest once their output has been silent for a second: the deck leaves their
// callbacks out, allocating nothing. A block that brings them MIDI, or a recording started on one, runs them
// again on that very block, and the recording takes every sample from there on. A player holding a clip, or
// one with an effect in its chain, never rests.
TEST (DeckProcessor, EmptyPlayersRestAndWakeOnTheBlockThatNeedsThem)
{
    ProcessorRig rig (48000.0, 512);
    auto& empty = rig.processor->getSamplePlayer (1);
    auto& loaded = rig.processor->getSamplePlayer (2);
    loaded.setClipForTesting (ql::test::makeNoiseClip (96000, 0.25f));
    // A built-in effect, loaded through the real path, in the chain of another empty player.
    auto& withEffect = rig.processor->getSamplePlayer (3);
    juce::PluginDescription native;
    for (const auto& type : MySharedData::getInstance()->knownPlugins.getTypes())
        if (type.category == "Native" && native.name.isEmpty())
            native = type;
    ASSERT_TRUE (native.name.isNotEmpty());
    ASSERT_TRUE (withEffect.addEffect (std::make_unique<juce::PluginDescription> (native)));
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return ! withEffect.isBusy() && ! withEffect.getEffectsHost()->runsNoEffects(); }, 60000));

    rig.run (40); // under a second
    EXPECT_EQ (empty.getNumRestedBlocks(), 0);
    rig.run (120);
    const auto rested = empty.getNumRestedBlocks();
    EXPECT_GT (rested, 20);
    EXPECT_EQ (loaded.getNumRestedBlocks(), 0);

    // A resting block allocates nothing.
    EXPECT_EQ (rig.runCountingAllocations(), 0u);
    EXPECT_GT (empty.getNumRestedBlocks(), rested);

    // MIDI in the block: every player runs it.
    const auto beforeMidi = empty.getNumRestedBlocks();
    rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 64), 100);
    rig.run (1);
    EXPECT_EQ (empty.getNumRestedBlocks(), beforeMidi);

    // A recording started between blocks starts on the next one and writes every sample of the blocks after it.
    rig.run (120);
    const auto beforeRecording = empty.getNumRestedBlocks();
    ASSERT_GT (beforeRecording, beforeMidi);
    // The message thread keeps an empty player's recording room ready.
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return empty.getClip().getRecordingRoomFrames() > 0; }, 60000));
    empty.startLiveRecording();
    rig.run (1);
    ASSERT_TRUE (empty.isLiveRecording());
    const auto start = empty.getWritePosition();
    rig.run (10);
    EXPECT_DOUBLE_EQ (empty.getWritePosition() - start, 10.0 * 512.0 * rig.internalRate / rig.rate);
    EXPECT_EQ (empty.getNumRestedBlocks(), beforeRecording);
    EXPECT_EQ (withEffect.getNumRestedBlocks(), 0);
}
