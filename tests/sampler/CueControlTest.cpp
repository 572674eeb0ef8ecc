// The eight hot cues: setting, clearing, pad presses from the audio thread and their change messages.
#include "sampler/CueControl.h"

#include "framework/SharedDataTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace cue_control_test
{

using namespace ql::test;

namespace
{
// Counts change callbacks. They arrive as posted messages, so a test has to pump the message loop
// before it reads `count`.
struct CueListener : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Reads every slot into one vector, so a single comparison also catches a change to a slot the
// test did not mean to touch. An empty slot reads as -1.
std::vector<float> cuesOf (const CueControl& cues)
{
    std::vector<float> values;
    for (int i = 0; i < CueControl::numCues; ++i)
        values.push_back (cues.getCue (i));
    return values;
}
} // namespace

TEST (CueControl, SettingClearingAndDefaultsBroadcastOnlyOnChange)
{
    CueControl cues;
    CueListener listener;
    cues.addChangeListener (&listener);
    EXPECT_EQ (cuesOf (cues), std::vector<float> (8, -1.0f));

    // The second round writes the same defaults again and still expects a message, so the count
    // reaches 2. setCue with an equal value, further down, stays silent.
    for (int round = 0; round < 2; ++round)
    {
        cues.setDefaultCues();
        pumpMessages (30);
        EXPECT_EQ (listener.count, round + 1);
        EXPECT_EQ (cuesOf (cues), (std::vector<float> { 0.0f, 0.25f, 0.5f, 0.75f, -1.0f, -1.0f, -1.0f, -1.0f }));
    }

    listener.count = 0;
    cues.clearCue (6);           // already empty
    cues.setCue (1, 0.25f);      // already so
    cues.setCue (8, 0.5f);       // no such cue
    cues.clearCue (-1);
    pumpMessages (30);
    EXPECT_EQ (listener.count, 0);

    cues.setCue (1, 0.3f);
    pumpMessages (30);
    EXPECT_EQ (listener.count, 1);
    cues.clearCue (1);
    pumpMessages (30);
    EXPECT_EQ (listener.count, 2);
    EXPECT_EQ (cues.getCue (1), -1.0f);

    // An index outside 0 to 7 reads as 0, not as the -1 of an empty slot.
    EXPECT_EQ (cues.getCue (8), 0.0f);
    EXPECT_EQ (cues.getCue (-1), 0.0f);
    cues.removeChangeListener (&listener);
}

TEST (CueControl, PadPressesStoreEmptyCuesAndTriggerSetOnes)
{
    CueControl cues;
    std::vector<std::pair<int, float>> triggered;
    cues.onCueTriggered = [&] (int index, float velocity) { triggered.emplace_back (index, velocity); };

    struct Case
    {
        int index;
        float position, velocity;
        bool stored;
    };
    // The rows run in order against one object. Velocity 0.49 leaves cue 4 empty, so the next row
    // can store at 0.5. Positions 0 and 1 are refused even at full velocity, and so are indices 8
    // and -1.
    const Case cases[] = {
        { 4, 0.3f, 0.49f, false }, { 4, 0.3f, 0.5f, true }, { 5, 0.0f, 1.0f, false },
        { 5, 1.0f, 1.0f, false },  { 8, 0.5f, 1.0f, false }, { -1, 0.5f, 1.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.index) + " " + juce::String (c.position) + " " + juce::String (c.velocity));
        // Taken before the press because a refused row has no single expected value: empty slots
        // give -1, bad indices give 0.
        const auto before = cues.getCue (c.index);
        EXPECT_EQ (cues.triggerCue (c.index, c.position, c.velocity), c.stored);
        EXPECT_EQ (cues.getCue (c.index), c.stored ? c.position : before);
    }
    EXPECT_TRUE (triggered.empty());

    // A set cue only calls back, even at velocity 0.
    EXPECT_FALSE (cues.triggerCue (4, 0.9f, 0.0f));
    // The press came at 0.9, yet the stored 0.3 stays.
    EXPECT_EQ (cues.getCue (4), 0.3f);
    ASSERT_EQ (triggered.size(), 1u);
    EXPECT_EQ (triggered[0], std::make_pair (4, 0.0f));
}

TEST (CueControl, APressOnTheAudioThreadPostsNothingAndTheTimerBroadcasts)
{
    CueControl cues;
    CueListener listener;
    cues.addChangeListener (&listener);
    pumpMessages (50); // the message queue runs empty first

    // Starts at 1, so the zero expected below can only come from the thread's own count.
    std::size_t allocations = 1;
    bool stored = false;
    std::thread audio ([&] {
        AllocationCounter counter;
        stored = cues.triggerCue (4, 0.3f, 0.5f);
        allocations = counter.allocations();
    });
    audio.join();

    EXPECT_TRUE (stored);
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (pumpUntil ([&] { return listener.count > 0; }));
    // Pumps on after the first message, so a second broadcast for the same press would show in the
    // count.
    pumpMessages (60);
    EXPECT_EQ (listener.count, 1);
    cues.removeChangeListener (&listener);
}
} // namespace cue_control_test
