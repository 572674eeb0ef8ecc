#include "SharedDataTestSupport.h"

#include "framework/RecentMidiRing.h"
#include "support/AllocationCounter.h"

#include <atomic>
#include <set>
#include <thread>

using ql::test::SharedDataTest;

namespace
{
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

    const auto snapshot = ring.read();
    EXPECT_EQ (snapshot.writeIndex, 5);
    for (int k = 0; k < RecentMidiRing::size; ++k)
        EXPECT_EQ (snapshot.newest (k).getControllerNumber(), 24 - k) << k;

    const auto sysex = juce::MidiMessage::createSysExMessage ("\x01\x02\x03\x04", 4);
    ring.write (sysex);
    EXPECT_EQ (ring.getWriteIndex(), 5);
}

TEST (RecentMidiRing, WriterAllocatesNothing)
{
    RecentMidiRing ring;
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
            if (m.isController())
            {
                ASSERT_EQ (m.getControllerNumber(), m.getControllerValue());
            }
        }
        ++reads;
    }
    running = false;
    writer.join();
    EXPECT_GT (reads, 0);
}

TEST_F (SharedDataTest, SharedRingIsReadNewestFirst)
{
    auto shared = MySharedData::getInstance();
    for (int i = 0; i < 3; ++i)
        shared->recordRecentMidi (controller (i));

    const auto newestFirst = shared->getRecentMidi();
    ASSERT_EQ (newestFirst.size(), 20);
    EXPECT_EQ (newestFirst[0].getControllerNumber(), 2);
    EXPECT_EQ (newestFirst[2].getControllerNumber(), 0);
    EXPECT_TRUE (newestFirst[3].isNoteOn());
    EXPECT_EQ (shared->getRecentMidiIndex(), 3);
}

TEST_F (SharedDataTest, FadeTemplateAndGrainTexture)
{
    auto shared = MySharedData::getInstance();
    const auto& fade = shared->fadeTemplate;
    ASSERT_EQ (fade.getFormat(), juce::Image::SingleChannel);
    ASSERT_EQ (fade.getWidth(), 128);
    EXPECT_EQ (fade.getPixelAt (64, 64).getAlpha(), 255);
    EXPECT_EQ (fade.getPixelAt (14, 64).getAlpha(), 255);
    EXPECT_LT (fade.getPixelAt (13, 64).getAlpha(), 255);
    EXPECT_EQ (fade.getPixelAt (0, 0).getAlpha(), 0);

    const auto& grain = shared->grainTexture;
    ASSERT_EQ (grain.getFormat(), juce::Image::SingleChannel);
    EXPECT_EQ (grain.getWidth(), 256);
    EXPECT_EQ (grain.getHeight(), 256);
    std::set<int> levels;
    for (int x = 0; x < 64; ++x)
        levels.insert (grain.getPixelAt (x, 7).getAlpha());
    EXPECT_GT (levels.size(), 10u);
}
