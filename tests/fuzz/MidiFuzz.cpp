// MIDI as controllers send it, through the instrument's processBlock: MIDI learn (a parameter of the deck waits
// for a message when the first byte asks for it), the deck's platter adaptor and the controller profiles. Every
// block stays finite.
#include "FuzzTarget.h"

#include "deck/Turntable.h"
#include "app/QuillonProcessor.h"

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace midi_fuzz
{

namespace
{
// Events from the bytes: a time (0..255), a length (1..3, or a longer run for system exclusive), the data.
juce::MidiBuffer eventsOf (const std::uint8_t* data, std::size_t size)
{
    juce::MidiBuffer midi;
    std::size_t i = 0;
    while (i + 2 <= size)
    {
        const int time = data[i];
        std::size_t length = 1 + data[i + 1] % 3;
        if (i + 2 < size && data[i + 2] == 0xf0)
            length = 2 + data[i + 1] % 32;
        i += 2;
        length = std::min (length, size - i);
        if (length == 0)
            break;
        midi.addEvent (data + i, (int) length, time);
        i += length;
    }
    return midi;
}

int fuzzMidi (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto& p = ql::fuzz::processor();
    auto& deck = p.getDeck();
    if ((data[0] & 1) != 0)
        deck.getParam ((data[0] >> 1) % Turntable::numDeckParams).startLearning();

    const auto midi = eventsOf (data + 1, size - 1);
    QL_FUZZ_CHECK (ql::fuzz::processOneBlock (p, midi));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    QL_FUZZ_CHECK (ql::fuzz::processOneBlock (p, midi));
    return 0;
}

const ql::fuzz::Registration registration ("midi", fuzzMidi);

const ql::fuzz::SeedRegistration seeds ("midi", [] (const juce::File& folder) {
    const auto write = [&folder] (const juce::String& name, std::initializer_list<int> bytes) {
        juce::MemoryBlock block;
        for (auto b : bytes)
        {
            const auto c = (char) b;
            block.append (&c, 1);
        }
        folder.getChildFile (name).replaceWithData (block.getData(), block.getSize());
    };
    // Learn "Play Speed" from a controller, then move it.
    write ("learn-cc", { 1 | (6 << 1), 0, 2, 0xb0, 7, 100, 10, 2, 0xb0, 7, 20 });
    // Relative jog ticks, a note press and release, pitch bend.
    write ("jog", { 0, 0, 2, 0xb0, 0x16, 0x41, 20, 2, 0xb0, 0x16, 0x3f, 40, 2, 0x90, 36, 127, 60, 2, 0x80, 36, 0, 80, 2, 0xe0, 0, 64 });
    // A 14-bit pair, running status and a short system exclusive message.
    write ("sysex", { 0, 5, 2, 0xb0, 0x01, 0x10, 5, 2, 0xb0, 0x21, 0x7f, 9, 6, 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 });
});
} // namespace
} // namespace midi_fuzz
