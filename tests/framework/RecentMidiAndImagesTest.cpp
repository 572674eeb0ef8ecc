/*
 * Tests the ring of recent MIDI messages, first alone and then through the shared data and the
 * monitor that lists it, and finally two images kept in the shared data. The ring is written by
 * one thread and read through snapshots, so the tests cover wrap-around, placeholders, allocations
 * in the writer and torn messages. Tests on the shared instance use the SharedDataTest fixture,
 * and they count on the ring having received nothing when they begin.
 */
#include "SharedDataTestSupport.h"

#include "framework/MidiLearner.h"
#include "framework/RecentMidiRing.h"
#include "support/AllocationCounter.h"

#include <atomic>
#include <set>
#include <thread>

using ql::test::SharedDataTest;

namespace
{
// Number and value are the same, so a message shows which write it came from, and one mixed from
// two writes can be recognised.
juce::MidiMessage controller (int n)
{
    return juce::MidiMessage::controllerEvent (1, n % 128, n % 128);
}
} // namespace

TEST (RecentMidiRing, StartsWithPlaceholdersAndKeepsTheNewestTwenty)
{
    RecentMidiRing ring;
    const auto fresh = ring.read();
    EXPECT_EQ (fresh.writeIndex, 0);
    for (const auto& m : fresh.messages)
    {
        EXPECT_TRUE (m.isNoteOn());
        EXPECT_EQ (m.getChannel(), 1);
        EXPECT_EQ (m.getNoteNumber(), 1);
        EXPECT_EQ (m.getVelocity(), 127);
    }

    for (int i = 0; i < 25; ++i)
        ring.write (controller (i));

    // A snapshot is a copy: the 25 writes since then do not show in it, and its placeholders still
    // do not count as received.
    for (int k = 0; k < RecentMidiRing::size; ++k)
        EXPECT_FALSE (fresh.wasReceived (k)) << k;

    const auto snapshot = ring.read();
    // 25 writes into 20 places leave the index at 25 - 20 = 5.
    EXPECT_EQ (snapshot.writeIndex, 5);
    for (int k = 0; k < RecentMidiRing::size; ++k)
        EXPECT_TRUE (snapshot.wasReceived (k)) << k;
    // Entry 0 is the last write, 24, and entry 19 is the oldest that survived, 5.
    for (int k = 0; k < RecentMidiRing::size; ++k)
        EXPECT_EQ (snapshot.newest (k).getControllerNumber(), 24 - k) << k;

    // Four data bytes and the two framing bytes make this longer than a three-byte channel
    // message. The ring leaves it out, so the index does not move.
    const auto sysex = juce::MidiMessage::createSysExMessage ("\x01\x02\x03\x04", 4);
    ring.write (sysex);
    EXPECT_EQ (ring.getWriteIndex(), 5);
}

TEST (RecentMidiRing, WriterAllocatesNothing)
{
    RecentMidiRing ring;
    // The bytes are prepared outside the counted part and no MidiMessage is built, so the count
    // covers the ring's own work.
    const juce::uint8 bytes[] = {0xb0, 74, 64};
    EXPECT_EQ (ql::test::countAllocations (
                   [&]
                   {
                       for (int i = 0; i < 100; ++i)
                           ring.write (bytes, 3);
                   }),
               0u);
}

TEST (RecentMidiRing, ReadersSeeWholeMessagesWhileTheWriterFloods)
{
    RecentMidiRing ring;
    std::atomic<bool> running{true};
    std::thread writer (
        [&]
        {
            for (int n = 0; running; ++n)
            {
                // Both data bytes carry the same number, which is what lets the reader notice
                // half-written messages.
                const juce::uint8 bytes[] = {0xb0, (juce::uint8) (n % 128), (juce::uint8) (n % 128)};
                ring.write (bytes, 3);
            }
        });

    const auto end = juce::Time::getMillisecondCounter() + 1000;
    int reads = 0;
    while (juce::Time::getMillisecondCounter() < end)
    {
        const auto snapshot = ring.read();
        for (const auto& m : snapshot.messages)
        {
            // Places not yet written hold note placeholders, which say nothing about tearing and
            // are passed over.
            if (m.isController())
            {
                ASSERT_EQ (m.getControllerNumber(), m.getControllerValue());
            }
        }
        ++reads;
    }
    // The writer uses the ring and the flag by reference, so it has to be stopped and joined
    // before they go out of scope.
    running = false;
    writer.join();
    EXPECT_GT (reads, 0);
}

// Only messages that came in are read, newest first: none before the first, never a placeholder, at most the
// ring's twenty once it has gone round.
TEST_F (SharedDataTest, SharedRingIsReadNewestFirstWithoutPlaceholders)
{
    auto shared = MySharedData::getInstance();
    EXPECT_TRUE (shared->getRecentMidi().isEmpty());
    for (int i = 0; i < 3; ++i)
        shared->recordRecentMidi (controller (i));

    const auto newestFirst = shared->getRecentMidi();
    ASSERT_EQ (newestFirst.size(), 3);
    EXPECT_EQ (newestFirst[0].getControllerNumber(), 2);
    EXPECT_EQ (newestFirst[2].getControllerNumber(), 0);
    EXPECT_EQ (shared->getRecentMidiIndex(), 3);

    // Messages 0 to 24 have now been recorded, and the oldest five were overwritten, so the list
    // runs from 24 down to 5.
    for (int i = 3; i < 25; ++i)
        shared->recordRecentMidi (controller (i));
    const auto full = shared->getRecentMidi();
    ASSERT_EQ (full.size(), 20);
    EXPECT_EQ (full[0].getControllerNumber(), 24);
    EXPECT_EQ (full[19].getControllerNumber(), 5);
}

// The MIDI monitor of a process that has received nothing lists nothing: a click on its first row selects no
// message; once a note comes in, that row is the note.
TEST_F (SharedDataTest, MidiMonitorListsOnlyMessagesThatCameIn)
{
    auto shared = MySharedData::getInstance();
    MidiMonitor monitor (shared);
    monitor.setBounds (0, 0, 200, 220);
    // Calls the handler with a hand-made event at y = 5, inside the first row, so no window is
    // needed.
    const auto clickFirstRow = [&monitor]
    {
        const auto now = juce::Time::getCurrentTime();
        monitor.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 5.0f }, {}, 1.0f, 0.0f,
                                             0.0f, 0.0f, 0.0f, &monitor, &monitor, now, { 10.0f, 5.0f }, now, 1, false));
    };
    clickFirstRow();
    EXPECT_FALSE (monitor.getSelectedMessage().isNoteOnOrOff());

    shared->recordRecentMidi (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 90));
    clickFirstRow();
    EXPECT_TRUE (monitor.getSelectedMessage().isNoteOn());
    EXPECT_EQ (monitor.getSelectedMessage().getNoteNumber(), 64);
    EXPECT_EQ (monitor.getSelectedMessage().getChannel(), 2);
}

TEST_F (SharedDataTest, FadeTemplateAndGrainTexture)
{
    auto shared = MySharedData::getInstance();
    const auto& fade = shared->fadeTemplate;
    ASSERT_EQ (fade.getFormat(), juce::Image::SingleChannel);
    ASSERT_EQ (fade.getWidth(), 128);
    EXPECT_EQ (fade.getPixelAt (64, 64).getAlpha(), 255);
    // Along the middle row, column 14 is the first that is fully opaque and column 13 still
    // belongs to the fade. The corner is fully transparent.
    EXPECT_EQ (fade.getPixelAt (14, 64).getAlpha(), 255);
    EXPECT_LT (fade.getPixelAt (13, 64).getAlpha(), 255);
    EXPECT_EQ (fade.getPixelAt (0, 0).getAlpha(), 0);

    const auto& grain = shared->grainTexture;
    ASSERT_EQ (grain.getFormat(), juce::Image::SingleChannel);
    EXPECT_EQ (grain.getWidth(), 256);
    EXPECT_EQ (grain.getHeight(), 256);
    // A set keeps different levels once, so a flat or two-tone row would fail while a grainy one
    // passes.
    std::set<int> levels;
    for (int x = 0; x < 64; ++x)
        levels.insert (grain.getPixelAt (x, 7).getAlpha());
    EXPECT_GT (levels.size(), 10u);
}
