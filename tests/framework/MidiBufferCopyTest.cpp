// The one-pass MIDI copy builds the buffer that juce::MidiBuffer::addEvent / addEvents would build.
#include "framework/MidiBufferCopy.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Mixes what a copy could get wrong: long and short messages, several events at one position,
// gaps, and a run of 50 pitch wheels, three to a position from 12 on. The last event lies at 100.
juce::MidiBuffer mixedSource()
{
    juce::MidiBuffer source;
    // Longer than 255 bytes, so the stored event size needs more than one byte.
    std::vector<juce::uint8> sysex (300, 0x22);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    source.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0);
    source.addEvent (sysex.data(), (int)sysex.size(), 3);
    source.addEvent (juce::MidiMessage::controllerEvent (2, 7, 1), 3);
    // A controller message without its second data byte, which has to be carried over as it is.
    const juce::uint8 truncated[] = { 0xB2, 0x09 };
    source.addEvent (truncated, 2, 7);
    source.addEvent (juce::MidiMessage::programChange (3, 5), 10);
    for (int i = 0; i < 50; ++i)
        source.addEvent (juce::MidiMessage::pitchWheel (4, i * 300), 12 + i / 3);
    source.addEvent (juce::MidiMessage::noteOff (1, 60), 100);
    return source;
}

// Compares the raw storage, so positions, sizes, contents and order all count. The sizes go first
// because std::equal reads as many bytes from the second range as the first one has.
bool sameBytes (const juce::MidiBuffer& a, const juce::MidiBuffer& b)
{
    return a.data.size() == b.data.size()
        && std::equal (a.data.begin(), a.data.end(), b.data.begin());
}
} // namespace

TEST (MidiBufferCopy, MatchesAddEventsForEveryRangeAndShift)
{
    const auto source = mixedSource();
    struct Case
    {
        int start, length, delta;
    };
    // A length of -1 means no upper limit. The range {3, 10} covers positions 3 to 12 and moves
    // the first to 0; {101, -1} starts behind the last event and copies nothing.
    for (const auto c : { Case{ 0, -1, 0 }, Case{ 3, 10, -3 }, Case{ 12, 5, 40 }, Case{ 101, -1, 0 },
                          Case{ 0, 0, 0 }, Case{ -5, 20, 7 } })
    {
        SCOPED_TRACE (juce::String (c.start) + " " + juce::String (c.length) + " " + juce::String (c.delta));
        // Into an empty buffer and behind events already there, some later than the copied ones.
        for (int already : { -1, 5, 1000 })
        {
            juce::MidiBuffer expected, actual;
            if (already >= 0)
            {
                expected.addEvent (juce::MidiMessage::controllerEvent (9, 1, 2), already);
                actual.addEvent (juce::MidiMessage::controllerEvent (9, 1, 2), already);
            }
            expected.addEvents (source, c.start, c.length, c.delta);
            MidiBufferCopy::addEvents (actual, source, c.start, c.length, c.delta);
            EXPECT_TRUE (sameBytes (actual, expected)) << already;
        }
    }
}

TEST (MidiBufferCopy, EventsOutOfOrderFindTheirPlace)
{
    const auto source = mixedSource();
    juce::MidiBuffer expected, actual;
    MidiBufferCopy::Appender appender (actual);
    // Every second event first, then the others, moved backwards: the order addEvent gives.
    for (int pass = 0; pass < 2; ++pass)
    {
        int index = 0;
        for (const auto m : source)
            if (index++ % 2 == pass)
            {
                // Subtracting from 200 reverses the order, position 0 landing at 200 and 100 at
                // 100, so later events must go in before earlier ones.
                expected.addEvent (m.data, m.numBytes, 200 - m.samplePosition);
                appender.add (m.data, m.numBytes, 200 - m.samplePosition);
            }
    }
    EXPECT_TRUE (sameBytes (actual, expected));
    EXPECT_EQ (actual.getNumEvents(), source.getNumEvents());
}
