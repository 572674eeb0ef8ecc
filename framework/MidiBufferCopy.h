#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>

// Copies MIDI events between buffers in one pass. juce::MidiBuffer::addEvent (and addEvents, which calls it for
// every event) searches the destination from its start for each new event, so a copy costs its length squared,
// which a flood of controller messages turns into milliseconds on the audio thread. Events that come in time
// order are appended at the destination's end instead; an event earlier than the destination's last one takes
// addEvent's place search. Either way the result is the buffer addEvent would build (an event goes after the
// events of the same time), and the events are copied as the source buffer stores them.
namespace MidiBufferCopy
{
class Appender
{
public:
    explicit Appender (juce::MidiBuffer& destination) noexcept
        : dest (destination)
        , lastTime (destination.isEmpty() ? std::numeric_limits<int>::min() : destination.getLastEventTime())
    {
    }

    // One event already stored by a MidiBuffer (its length is the one the buffer gave it).
    void add (const juce::uint8* bytes, int numBytes, int time)
    {
        if (numBytes <= 0 || numBytes > (int)std::numeric_limits<juce::uint16>::max())
            return;

        if (time < lastTime)
        {
            dest.addEvent (bytes, numBytes, time);
            return;
        }

        juce::uint8 header[sizeof (juce::int32) + sizeof (juce::uint16)];
        juce::writeUnaligned<juce::int32> (header, (juce::int32)time);
        juce::writeUnaligned<juce::uint16> (header + sizeof (juce::int32), (juce::uint16)numBytes);
        dest.data.addArray (static_cast<const juce::uint8*> (header), (int)sizeof (header));
        dest.data.addArray (bytes, numBytes);
        lastTime = time;
    }

private:
    juce::MidiBuffer& dest;
    int lastTime;
};

// What dest.addEvents (source, startSample, numSamples, delta) does: the events from startSample on (before
// startSample + numSamples unless numSamples < 0), moved by delta.
inline void addEvents (juce::MidiBuffer& dest, const juce::MidiBuffer& source, int startSample, int numSamples,
                       int delta)
{
    Appender appender (dest);
    for (const auto m : source)
    {
        if (m.samplePosition < startSample)
            continue;
        if (numSamples >= 0 && m.samplePosition >= startSample + numSamples)
            break;
        appender.add (m.data, m.numBytes, m.samplePosition + delta);
    }
}
} // namespace MidiBufferCopy
