/*
 * Follows audio and MIDI through processBlock: the fade at the start, the dry and processed mix,
 * oversampling on the master, the splitting of long blocks, preset changes by MIDI and the MIDI
 * bookkeeping. A test prepares a processor, often replaces its hook to control or observe the
 * inner stage, and compares the result with a formula. Fades, the oversampling factor and the last
 * program number carry over from call to call, so the order of prepares and blocks is part of what
 * is tested. Preset changes are checked after the message loop has run.
 */
#include "framework/CommonConstants.h"
#include "effects/dynamics/GainProcessor.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "rack/EffectsHost.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace processor_callback_test
{

using ql::test::PlainProcessor;

namespace
{
// With a constant input the output shows directly how much of the signal was kept.
juce::AudioBuffer<float> dcBlock (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, samples);
    return buffer;
}

// Work that was posted to the message thread runs while this loop dispatches, so tests call it
// before looking at the result.
void pump (int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Feeds a signal through the processor in blocks of the given length and returns channel 0 of the output.
std::vector<float> render (juce::AudioProcessor& processor, int total, int blockSize,
                           const std::function<float (int)>& signal)
{
    std::vector<float> out;
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        // The last block may be shorter: 44100 samples in blocks of 512 make 86 full blocks and
        // one of 68.
        const auto n = std::min (blockSize, total - start);
        juce::AudioBuffer<float> block (2, n);
        // The signal index starts at 0 in each call to render. A caller that continues an earlier
        // signal has to add the offset itself.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                block.setSample (ch, i, signal (start + i));
        // Clears whatever the processor left in the buffer, so its output is not fed back as
        // input.
        midi.clear();
        processor.processBlock (block, midi);
        for (int i = 0; i < n; ++i)
            out.push_back (block.getSample (0, i));
    }
    return out;
}
} // namespace

//==============================================================================
TEST (ProcessorCallback, FirstBlockFadesFromDryToProcessed)
{
    GainProcessor gain;
    // The gain starts from silence and its target is silence as well, so the processed side is
    // zero from the first sample and the start fade is all that can be heard.
    gain.params[0]->setPlainValue (-100.0f);
    // 2205 samples are 50 ms at 44100 Hz, so the fade fills exactly one block.
    gain.prepareToPlay (44100.0, 2205);

    auto block = dcBlock (2, 2205, 1.0f);
    juce::MidiBuffer midi;
    gain.processBlock (block, midi);
    EXPECT_EQ (block.getSample (0, 0), 1.0f);
    // The dry share falls in a straight line: at sample 49 it is 1 - 49/2205 = 0.978, and it would
    // reach zero at sample 2205.
    for (int i = 0; i < 2205; i += 49)
        EXPECT_NEAR (block.getSample (0, i), 1.0f - (float)i / 2205.0f, 1.0e-5f) << i;

    // The fade is over, so no trace of the dry signal may remain and the test is exact.
    auto second = dcBlock (2, 2205, 1.0f);
    gain.processBlock (second, midi);
    EXPECT_EQ (second.getMagnitude (0, 2205), 0.0f);
    EXPECT_EQ (second.getMagnitude (1, 2205), 0.0f);
}

TEST (ProcessorCallback, MixAndEnabledCrossfadeAgainstTheDrySignal)
{
    PlainProcessor processor;
    processor.usesBaseMix = true;
    // The processed side is silence, so whatever comes out is the dry share.
    processor.hook = [] (juce::AudioBuffer<float>& b, juce::MidiBuffer&) { b.clear(); };
    processor.getMixParam().setPlainValue (50.0f);
    processor.prepareToPlay (44100.0, 2205);

    const auto x = [] (int i) { return 0.25f + 0.5f * std::sin (0.01f * (float)i); };

    // After the 50 ms start fade: half processed (silence), half dry.
    const auto settled = render (processor, 2 * 2205, 2205, x);
    // Starts at the second block, because the first one holds the start fade.
    for (int i = 2205; i < 2 * 2205; i += 37)
        EXPECT_NEAR (settled[(size_t)i], 0.5f * x (i), 1.0e-6f) << i;

    // "Enabled" off: back to dry within 5 ms (220 samples), whatever the block length.
    processor.getEnabledParam().setPlainValue (0.0f);
    // Continues the signal where the first render ended, at sample 4410, so that the input has no
    // jump.
    const auto offset = 2 * 2205;
    // The 220-sample fade spans five blocks of 44, so its position has to carry over between
    // calls.
    const auto out = render (processor, 440, 44, [&] (int i) { return x (offset + i); });
    // The dry share climbs from one half to one: at sample 110 it is 0.5 + 0.5 * 0.5 = 0.75.
    for (int i = 0; i < 220; ++i)
        EXPECT_NEAR (out[(size_t)i], x (offset + i) * (0.5f + 0.5f * (float)i / 220.0f), 1.0e-5f) << i;
    // After the fade the output must equal the input exactly, with no rounding left from the mix.
    for (int i = 220; i < 440; ++i)
        EXPECT_EQ (out[(size_t)i], x (offset + i)) << i;
}

//==============================================================================
TEST (ProcessorCallback, InternalRatesAndOversamplingFactor)
{
    struct Case
    {
        bool master;
        // The host's prepareToPlay calls in order, as sample rate and block size. The expected
        // values hold after the last of them.
        std::vector<std::pair<double, int>> prepares;
        double rate;
        int block;
    };
    // A master doubles 44100 and 48000 Hz but leaves 96000 alone. The factor from the first
    // prepare is kept: after 44100, a second prepare at 96000 with 256 samples gives 192000 and
    // 512. A processor that is not the master stays at the host's rate.
    const Case cases[] = {
        {true, {{44100.0, 512}}, 88200.0, 1024}, {true, {{48000.0, 480}}, 96000.0, 960},
        {true, {{96000.0, 512}}, 96000.0, 512},  {true, {{44100.0, 512}, {96000.0, 256}}, 192000.0, 512},
        {false, {{44100.0, 512}}, 44100.0, 512},
    };

    for (const auto& c : cases)
    {
        // A new processor for each case, because the factor outlives a prepare and would leak into
        // the next one.
        PlainProcessor processor;
        processor.setAsMasterProcessor (c.master);
        for (const auto& [rate, block] : c.prepares)
            processor.prepareToPlay (rate, block);

        EXPECT_EQ (processor.preparedRate, c.rate);
        EXPECT_EQ (processor.preparedBlock, c.block);
        // The host's own rate is kept beside the internal one and is not multiplied.
        EXPECT_EQ (processor.hostSampleRate, (float)c.prepares.back().first);

        if (c.master)
        {
            EXPECT_EQ (processor.getSharedData()->sampleRate.load(), (float)c.rate);
            ASSERT_NE (processor.getEffectsHostIfCreated(), nullptr);
            // The ramp lasts 50 ms at the internal rate, so 88200 Hz gives 4410 samples.
            EXPECT_EQ (processor.getEffectsHostIfCreated()->getMixRampLength(), (int)std::floor (0.05 * c.rate));
        }
        else
        {
            EXPECT_EQ (processor.getEffectsHostIfCreated(), nullptr);
        }
    }
}

TEST (ProcessorCallback, OversamplingMasterPassesASineAtItsLevel)
{
    PlainProcessor master;
    master.setAsMasterProcessor (true);
    master.prepareToPlay (44100.0, 512);

    const auto amplitude = std::pow (10.0f, -6.0f / 20.0f);
    const auto out =
        render (master, 44100, 512,
                [amplitude] (int i)
                { return amplitude * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float)i / 44100.0f); });

    // The levels are compared instead of the samples, because the oversampling filters may shift
    // the sine in time.
    double sum = 0.0;
    // The second half leaves out the start fade and the settling of the filters. Its 22050 samples
    // hold 500 whole cycles of 1000 Hz, so the mean is not skewed by a partial cycle.
    const int from = 22050;
    for (int i = from; i < 44100; ++i)
        sum += (double)out[(size_t)i] * out[(size_t)i];
    // Ten times the logarithm of the mean square equals twenty times that of the RMS. The expected
    // level is -6 dB less 3.01 dB for a sine, about -9.01 dB.
    const auto rmsDb = 10.0 * std::log10 (sum / (44100 - from));
    const auto expectedDb = 20.0 * std::log10 (amplitude / std::sqrt (2.0));
    EXPECT_NEAR (rmsDb, expectedDb, 0.1);
}

TEST (ProcessorCallback, ExtraOutputChannelsRepeatTheFirstTwo)
{
    PlainProcessor processor;
    processor.prepareToPlay (44100.0, 256);

    juce::MidiBuffer midi;
    for (int block = 0; block < 2; ++block)
    {
        juce::AudioBuffer<float> buffer (4, 256);
        // The extra channels go in with values of their own, 0.3 and 0.4 at sample 0, and must
        // come out as 0.1 and 0.2. Channels that were merely left alone would fail.
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, (float)(ch + 1) * 0.1f + (float)i * 1.0e-3f);
        processor.processBlock (buffer, midi);

        for (int i = 0; i < 256; ++i)
        {
            EXPECT_EQ (buffer.getSample (2, i), buffer.getSample (0, i));
            EXPECT_EQ (buffer.getSample (3, i), buffer.getSample (1, i));
            EXPECT_NEAR (buffer.getSample (0, i), 0.1f + (float)i * 1.0e-3f, 1.0e-6f);
            EXPECT_NEAR (buffer.getSample (1, i), 0.2f + (float)i * 1.0e-3f, 1.0e-6f);
        }
    }
}

TEST (ProcessorCallback, LongHostBlockMatchesPreparedBlocks)
{
    const auto signal = [] (int i) { return 0.4f * std::sin (0.031f * (float)i) + 0.1f * std::sin (0.7f * (float)i); };

    PlainProcessor reference;
    reference.setAsMasterProcessor (true);
    reference.prepareToPlay (44100.0, 512);
    // Renders 20 full blocks, a little more than the 10000 samples compared, so that no reference
    // block is short.
    const auto expected = render (reference, 10240, 512, signal);

    PlainProcessor master;
    master.setAsMasterProcessor (true);
    master.prepareToPlay (44100.0, 512);
    // One call brings 10000 samples to a processor prepared for 512, which is 19 full blocks and a
    // rest of 272. The processor has to cut it up without a seam.
    const auto out = render (master, 10000, 10000, signal);

    for (int i = 0; i < 10000; ++i)
        ASSERT_NEAR (out[(size_t)i], expected[(size_t)i], 1.0e-6f) << i;
}

//==============================================================================
namespace
{
// Writes a preset without parameter values into the folder the processor looks in. The tests read
// back just its name.
juce::File writePreset (const juce::String& processorName, const juce::String& name)
{
    auto file = presetsFolder().getChildFile (processorName).getChildFile ("User").getChildFile (name + ".fx");
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"" + name
                          + "\" product_version=\"9.37\"><asset/><Plugin/></Preset>\n");
    return file;
}
} // namespace

TEST (ProcessorCallback, ProgramChangesStepPresetsOnTheMaster)
{
    PlainProcessor master;
    master.setAsMasterProcessor (true);
    master.autoLoadDefaultPreset = false;
    master.prepareToPlay (44100.0, 64);
    master.presetNames = {"P0", "P1", "P2", "P3", "P4"};
    for (const auto& name : master.presetNames)
        writePreset (master.getName(), name);

    struct Step
    {
        int program;
        const char* expected;
    };
    // The program number is not an index; its distance from the previous program gives the
    // direction. From 10 to 15 steps up to P3, 26 to 23 and 23 to 13 step down to P1, and 23 again
    // stays. The jumps of 11, from 15 to 26 and from 13 to 24, change nothing, and neither does
    // the first program, 10.
    const Step steps[] = {{10, "P2"}, {15, "P3"}, {26, "P2"}, {23, "P1"}, {23, "P2"}, {13, "P1"}, {24, "P2"}};

    for (const auto& step : steps)
    {
        // Back to P2 before each step, so the expected name shows this step alone. The previous
        // program number is still remembered across the reload.
        master.loadPresetFromFile ("P2");
        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::programChange (1, step.program), 0);
        master.processBlock (block, midi);
        pump();
        EXPECT_EQ (master.getPresetName(), step.expected) << "program " << step.program;
    }
}

TEST (ProcessorCallback, PresetSteppingSkipsMissingFiles)
{
    PlainProcessor processor;
    processor.presetNames = {"A", "B", "C", "D", "E"};

    // With no file behind any name, the search for the next preset has to give up instead of going
    // round for ever.
    processor.loadNextPreset();
    EXPECT_EQ (processor.getPresetName(), ""); // no files yet: nothing loaded

    // "C" gets no file and is the gap that stepping must jump over in both directions.
    for (const auto* name : {"A", "B", "D", "E"})
        writePreset (processor.getName(), name);

    processor.loadPresetFromFile ("B");
    EXPECT_EQ (processor.getPresetName(), "B");
    processor.loadNextPreset();
    EXPECT_EQ (processor.getPresetName(), "D");

    // A missing preset changes nothing; stepping back from "D" skips the missing "C".
    processor.loadPresetFromFile ("Z");
    processor.loadPreviousPreset();
    EXPECT_EQ (processor.getPresetName(), "B");

    // Names that are not one plain file name never reach outside the processor's folder.
    EXPECT_FALSE (processor.findPresetFile ("../Plugin/User/A").exists());
}

TEST (ProcessorCallback, MidiActivityLevel)
{
    PlainProcessor processor;
    processor.prepareToPlay (44100.0, 64);

    // The MIDI buffer is taken by value, so the processor works on a copy and the caller's events
    // stay as they were.
    const auto run = [&] (juce::MidiBuffer midi)
    {
        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        processor.processBlock (block, midi);
    };

    juce::MidiBuffer loud;
    loud.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)127), 0);
    run (loud);
    EXPECT_FLOAT_EQ (processor.midiInLevel, 1.0f);

    float expected = 1.0f;
    // Each block without MIDI keeps 0.9 of the level. After 21 blocks it is 0.109 and still
    // counts; the 22nd would give 0.098 and drops to exactly 0 instead of fading on without end.
    for (int k = 1; k <= 22; ++k)
    {
        run ({});
        expected *= 0.9f;
        if (k < 22)
        {
            EXPECT_NEAR (processor.midiInLevel, expected, 1.0e-5f) << k;
        }
    }
    EXPECT_EQ (processor.midiInLevel, 0.0f);

    juce::MidiBuffer soft;
    soft.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)64), 0);
    run (soft);
    EXPECT_NEAR (processor.midiInLevel, 64.0f / 127.0f, 1.0e-6f);
}

TEST (ProcessorCallback, HeldNotesAndRecentMidi)
{
    PlainProcessor master;
    master.setAsMasterProcessor (true);
    master.prepareToPlay (44100.0, 64);
    auto shared = master.getSharedData();

    juce::MidiBuffer midi;
    // A note-off without a note-on must not push the count below zero. If it went to -1, the
    // note-on that follows would end at 0 instead of 1.
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8)90), 1);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    // The ring is shared and may already hold messages, so its index is compared with this
    // starting point.
    const auto before = shared->getRecentMidiIndex();
    master.processBlock (block, midi);
    EXPECT_EQ (master.heldNoteCount.load(), 1);

    midi.clear();
    for (int i = 0; i < 23; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, i), i);
    block.clear();
    master.processBlock (block, midi);
    // Two notes and 23 controllers are 25 messages, which take the ring of 20 once round and 5
    // places further.
    EXPECT_EQ (shared->getRecentMidiIndex(), (before + 25) % 20);
}

TEST (ProcessorCallback, MidiPositionsFollowTheOversamplingFactor)
{
    PlainProcessor master;
    master.setAsMasterProcessor (true);
    master.prepareToPlay (44100.0, 256);

    std::vector<int> seen;
    master.hook = [&seen] (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
    {
        for (const auto m : midi)
            seen.push_back (m.samplePosition);
        // Replaces the incoming note with another one, so the event found afterwards must come
        // from the hook. Position 200 is valid here because the inner block has 512 samples.
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 70, (juce::uint8)80), 200);
    };

    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 100);
    master.processBlock (block, midi);

    ASSERT_EQ (seen.size(), 1u);
    // At a factor of two, position 100 of the host block is 200 inside. On the way out the hook's
    // 200 becomes 100 again.
    EXPECT_EQ (seen[0], 200);
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ ((*midi.begin()).samplePosition, 100);
    EXPECT_EQ ((*midi.begin()).data[1], 70);
}
} // namespace processor_callback_test
