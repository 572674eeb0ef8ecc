#include "deck/Turntable.h"
#include "deck/VinylAdaptor.h"
#include "app/QuillonProcessor.h"

#include "DeckTestSupport.h"
#include "TimecodeSignal.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using ql::test::Timecode;

namespace
{
std::unique_ptr<QuillonProcessor> makeProcessor()
{
    // Let the settings load finish before the test sets the timecode up.
    return ql::test::makePluginProcessor();
}

// A processor at a device rate whose "Vinyl In" pair gets one sample function per channel.
struct ProcessorRun
{
    using Input = std::function<float (int channel, juce::int64 n)>;

    ProcessorRun (double rate, int blockSize = 512)
        : deviceRate (rate), block (blockSize), processor (makeProcessor()),
          adaptor (processor->getDeck().getVinylAdaptor())
    {
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        adaptor.setChannel (0);
    }

    // Feeds `seconds` of input; returns the vinyl speed values (at the internal rate) and notes when the output
    // last carried sound.
    std::vector<float> run (double seconds, const Input& input, const std::function<void()>& betweenBlocks = {})
    {
        std::vector<float> speeds;
        deckSpeeds.clear();
        const int channels = juce::jmax (2, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        const auto total = (juce::int64)std::llround (seconds * deviceRate);
        lastSound = -1;
        for (juce::int64 done = 0; done < total; done += block, position += block)
        {
            buffer.clear();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, input (c, position + i));
            midi.clear();
            processor->processBlock (buffer, midi);
            if (buffer.getMagnitude (0, 0, block) > 0.0f || buffer.getMagnitude (1, 0, block) > 0.0f)
                lastSound = done;
            const auto& out = adaptor.getSpeedBuffer();
            speeds.insert (speeds.end(), out.begin(), out.end());
            auto& deck = processor->getDeck();
            deckSpeeds.insert (deckSpeeds.end(), deck.getSpeedBuffer(), deck.getSpeedBuffer() + deck.getSpeedBufferSize());
            if (betweenBlocks)
                betweenBlocks();
        }
        return speeds;
    }

    double internalRate() const { return adaptor.getTracker().getSampleRate(); }

    double deviceRate;
    int block;
    juce::int64 position = 0;
    juce::int64 lastSound = -1; // the start of the last block that put anything on output channel 0 or 1
    std::vector<float> deckSpeeds; // every platter speed the deck computed, at the internal rate
    std::unique_ptr<QuillonProcessor> processor;
    VinylAdaptor& adaptor;
};

ProcessorRun::Input timecodeInput (const Timecode& timecode)
{
    return [timecode] (int c, juce::int64 n) { return timecode.sample (c, n); };
}
} // namespace

// Every format through the processor's "Vinyl In" pair at 44.1 and 48 kHz (the tracker runs at the doubled
// rate): from 1 s on every value is exactly 1 forward and -1 reversed, with the control filter on and off, and
// the timecode never reaches the output. Forward, the deck then runs exactly as it does without a record;
// reversed, every deck speed is negative.
TEST (VinylProcessor, EveryFormatEndToEnd)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        std::vector<float> withoutRecord;
        {
            ProcessorRun run (rate);
            run.processor->getDeck().getParam (Turntable::slipModeParam).setPlainValue (0.0f);
            run.processor->setDeckInputChannel (0, 0);
            run.run (2.0, timecodeInput (Timecode{ 1, rate }));
            withoutRecord = run.deckSpeeds;
        }

        for (int type = 1; type < VinylTracker::numTypes; ++type)
            for (bool reverse : { false, true })
                for (bool control : { true, false })
                {
                    SCOPED_TRACE (juce::String (rate) + " Hz, type " + juce::String (type) + (reverse ? " reverse" : " forward")
                                  + (control ? ", control filter" : ""));
                    ProcessorRun run (rate);
                    run.processor->getDeck().getParam (Turntable::slipModeParam).setPlainValue (0.0f);
                    run.processor->setDeckInputChannel (0, type);
                    run.adaptor.setUseControlFilter (control);
                    EXPECT_EQ (run.processor->getDeckTimecodeType (0), type);
                    ASSERT_EQ (run.internalRate(), 2.0 * rate);

                    const auto speeds = run.run (2.0, timecodeInput (Timecode{ type, rate, 1.0, reverse }));
                    const auto from = (std::ptrdiff_t)run.internalRate();
                    ASSERT_GE (speeds.size(), 2 * (size_t)from);
                    const float expected = reverse ? -1.0f : 1.0f;
                    EXPECT_EQ (std::count_if (speeds.begin() + from, speeds.begin() + 2 * from,
                                              [&] (float v) { return v != expected; }),
                               0);

                    ASSERT_EQ (run.deckSpeeds.size(), withoutRecord.size());
                    const auto deckFrom = run.deckSpeeds.begin() + from, deckTo = run.deckSpeeds.begin() + 2 * from;
                    if (reverse)
                        EXPECT_EQ (std::count_if (deckFrom, deckTo, [] (float v) { return !(v < 0.0f); }), 0);
                    else
                        EXPECT_TRUE (std::equal (deckFrom, deckTo, withoutRecord.begin() + from));

                    // Past the processor's own start-up fade from its input, nothing reaches the output.
                    EXPECT_LT (run.lastSound, (juce::int64)(0.1 * rate));
                }
    }
}

// Type 0, and a type outside the table (stored as 0), leave the tracker idle and the last buffer unchanged;
// switching the vinyl off does too.
TEST (VinylProcessor, IdleTypesKeepTheLastBuffer)
{
    {
        ProcessorRun run (44100.0);
        // No type: the machine's settings keep the type an earlier processor of this process chose, so it is
        // cleared first ("none"), then the vinyl is switched off.
        run.processor->setDeckInputChannel (0, 9);
        run.processor->setDeckInputChannel (0, 0);
        run.run (0.2, timecodeInput (Timecode{ 1, 44100.0 }));
        EXPECT_EQ (run.processor->getDeckTimecodeType (0), 0);
        EXPECT_TRUE (run.adaptor.getSpeedBuffer().isEmpty());
    }
    for (int type : { 9, 0 })
    {
        SCOPED_TRACE (type);
        ProcessorRun run (44100.0);
        run.processor->setDeckInputChannel (0, 1);
        run.run (0.3, timecodeInput (Timecode{ 1, 44100.0 }));
        const auto last = run.adaptor.getSpeedBuffer();
        ASSERT_EQ (last.size(), 1024);

        run.processor->setDeckInputChannel (0, type);
        // 9 is stored as "none"; 0 switches the vinyl off, and its type with it.
        EXPECT_EQ (run.processor->getDeckTimecodeType (0), 0);
        run.run (0.1, ql::test::whiteNoise (5, 1.0f));
        EXPECT_EQ (run.adaptor.getSpeedBuffer(), last);
    }
}

// A record played backwards, then the vinyl switched off: the deck goes back to its own transport and settles
// at the speed of a deck that never had a record, instead of following the last (reversed) timecode speed.
TEST (VinylProcessor, SwitchingTheVinylOffGivesTheDeckBackToItsTransport)
{
    const double rate = 44100.0;
    float ownSpeed = 0.0f;
    {
        ProcessorRun run (rate);
        run.processor->getDeck().getParam (Turntable::slipModeParam).setPlainValue (0.0f);
        run.processor->setDeckInputChannel (0, 0);
        run.run (4.0, [] (int, juce::int64) { return 0.0f; });
        ASSERT_FALSE (run.deckSpeeds.empty());
        ownSpeed = run.deckSpeeds.back();
    }
    ASSERT_GT (ownSpeed, 0.0f);

    ProcessorRun run (rate);
    run.processor->getDeck().getParam (Turntable::slipModeParam).setPlainValue (0.0f);
    run.processor->setDeckInputChannel (0, 3);
    run.run (1.5, timecodeInput (Timecode{ 3, rate, 1.0, true }));
    ASSERT_LT (run.deckSpeeds.back(), 0.0f);

    run.processor->setDeckInputChannel (0, 0);
    EXPECT_EQ (run.processor->getDeckTimecodeType (0), 0);
    run.run (2.5, [] (int, juce::int64) { return 0.0f; });
    const auto tail = run.deckSpeeds.end() - (std::ptrdiff_t)(0.25 * run.internalRate());
    EXPECT_EQ (std::count_if (tail, run.deckSpeeds.end(), [ownSpeed] (float v) { return std::abs (v - ownSpeed) > 0.01f; }), 0)
        << "last speed " << run.deckSpeeds.back() << ", own " << ownSpeed;
}

// Hostile input through the processor: every value stays finite and no period shorter than five samples is
// measured; the tracker's speed stays within rate / (5 x |carrier|) and the filtered buffer within 1.5 times
// that; overdriven, clipped timecode still reads within 5 % of 1.
TEST (VinylProcessor, HostileAudioKeepsSpeedsBounded)
{
    struct Signal
    {
        const char* name;
        ProcessorRun::Input input;
    };

    for (double rate : { 44100.0, 48000.0 })
    {
        ProcessorRun run (rate);
        run.adaptor.getParam (VinylAdaptor::cutoffParam).setPlainValue (-80.0f);

        for (int type = 1; type < VinylTracker::numTypes; ++type)
            for (bool noiseFilter : { true, false })
            {
                const Timecode timecode{ type, rate };
                const Signal signals[] = {
                    { "full-scale noise", ql::test::whiteNoise ((juce::uint32)type, 1.0f) },
                    { "-60 dBFS noise", ql::test::whiteNoise ((juce::uint32)type + 10, 0.001f) },
                    { "DC +0.7", [] (int, juce::int64) { return 0.7f; } },
                    { "DC -0.7", [] (int, juce::int64) { return -0.7f; } },
                    { "alternating", [] (int, juce::int64 n) { return (n & 1) != 0 ? 1.0f : -1.0f; } },
                    { "clipped timecode",
                      [timecode] (int c, juce::int64 n) { return juce::jlimit (-1.0f, 1.0f, 4.0f * timecode.sample (c, n)); } },
                };

                run.processor->setDeckInputChannel (0, type);
                run.adaptor.setUseNoiseFilter (noiseFilter);
                const double bound = run.internalRate() / (5.0 * std::abs (VinylTracker::carrierForType (type)));

                for (const auto& signal : signals)
                {
                    SCOPED_TRACE (juce::String (rate) + " Hz, type " + juce::String (type)
                                  + (noiseFilter ? ", noise filter, " : ", ") + signal.name);
                    float worstTracker = 0.0f;
                    const bool clipped = juce::String (signal.name) == "clipped timecode";
                    const auto speeds = run.run (clipped ? 0.8 : 0.3, signal.input, [&] {
                        worstTracker = juce::jmax (worstTracker, std::abs (run.adaptor.getTracker().getSpeed()));
                    });
                    ASSERT_TRUE (std::all_of (speeds.begin(), speeds.end(), [] (float v) { return std::isfinite (v); }));
                    ASSERT_TRUE (std::all_of (run.deckSpeeds.begin(), run.deckSpeeds.end(),
                                              [] (float v) { return std::isfinite (v); }));
                    EXPECT_LE (worstTracker, bound);
                    float worstBuffer = 0.0f;
                    for (float v : speeds)
                        worstBuffer = juce::jmax (worstBuffer, std::abs (v));
                    EXPECT_LE (worstBuffer, 1.5 * bound);

                    if (clipped)
                    {
                        const auto tail = speeds.size() - (size_t)(0.2 * run.internalRate());
                        for (size_t i = tail; i < speeds.size(); ++i)
                            ASSERT_NEAR (speeds[i], 1.0f, 0.05f) << "at " << i;
                    }
                }
            }
    }
}

// The deck's vinyl pair and meter as the processor reports them: the pair whose first channel the deck reads, or
// -1 when it reads none of the pairs (no input, or an odd first channel).
TEST (VinylProcessor, InputPairAndMeter)
{
    auto processor = makeProcessor();
    auto& adaptor = processor->getDeck().getVinylAdaptor();
    EXPECT_EQ (&processor->getVinylInputMeter(), &adaptor.getInputLevelSource());
    for (auto [channel, pair] : { std::pair { 0, 0 }, { 2, 1 }, { 62, 31 }, { 5, -1 }, { 1, -1 }, { -1, -1 } })
    {
        adaptor.setChannel (channel);
        EXPECT_EQ (processor->getDeckInputPair (0), pair) << channel;
    }
}

// Runs 60 blocks through the processor with a type set, "RMS Size", the type and "Sharpness" changed from the
// message thread between blocks and the message loop run between blocks, optionally with MIDI moving a learned
// "Cutoff" every block; expects no block after the first to allocate.
namespace
{
void expectNoAllocation (bool learnedCutoff)
{
    ProcessorRun run (44100.0);
    run.processor->setDeckInputChannel (0, 1);
    auto& cutoff = run.adaptor.getParam (VinylAdaptor::cutoffParam);
    cutoff.addMidiMapEntry (MidiMapEntry::fromMessage (juce::MidiMessage::controllerEvent (1, 20, 0)));
    auto* mm = juce::MessageManager::getInstance();
    mm->runDispatchLoopUntil (20);

    const Timecode timecode{ 1, 44100.0 };
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (256);

    for (int b = 0; b < 60; ++b)
    {
        buffer.clear();
        timecode.fill (buffer, (juce::int64)b * 512);
        midi.clear();
        if (learnedCutoff)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, b % 128), 10);

        const auto allocations = ql::test::countAllocations ([&] { run.processor->processBlock (buffer, midi); });
        if (b > 0)
        {
            EXPECT_EQ (allocations, 0u) << "block " << b;
        }

        if (b == 10)
            run.adaptor.getParam (VinylAdaptor::rmsSizeParam).setPlainValue (20.0f);
        if (b == 20)
            run.processor->setDeckInputChannel (0, 7);
        if (b == 30)
            run.adaptor.getParam (VinylAdaptor::sharpnessParam).setPlainValue (90.0f);
        mm->runDispatchLoopUntil (1);
    }
    EXPECT_EQ (run.adaptor.getTracker().getMeterWindow(), 1764);
    EXPECT_EQ (run.adaptor.getTracker().getCarrier(), 3000.0f);
    if (learnedCutoff)
    {
        EXPECT_NEAR (cutoff.getPlainValue(), -80.0f + 60.0f * 59.0f / 127.0f, 0.01f);
    }
}
} // namespace

// Through the processor, with the set-up changed from the message thread between blocks: no block after the
// first allocates.
TEST (VinylProcessor, ProcessingAllocatesNothing)
{
    expectNoAllocation (false);
}

// The same with a learned "Cutoff" moved by MIDI every block: its change messages wait for the deck's timer.
TEST (VinylProcessor, ProcessingWithLearnedMidiAllocatesNothing)
{
    expectNoAllocation (true);
}
