/*
 * Drives a parameter and its value object from real worker threads and checks what each thread may
 * cause. A mapped controller changes the value with no allocation and no change seen in the
 * watched trees, a learned note enters the map only once the message loop has run, and a curve
 * rendered during concurrent pushes stays in the pushed range. Each test joins its threads before
 * it checks the results they wrote.
 */
#include "framework/MidiParam.h"
#include "support/AllocationCounter.h"
#include "ui/DisplayWindow.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Counts property changes and added children; removals and reordering do not count.
struct TreeWatcher : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++changes; }
    int changes = 0;
};
} // namespace

TEST (ParameterThreads, MappedMidiOnAnAudioThreadAllocatesNothing)
{
    MidiParam p ("Audio", {0.0f, 1.0f});
    p.addMidiMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 20, 0), {}));
    juce::ValueTree session ("session");
    p.loadState (session); // gives the parameter its state tree

    TreeWatcher watcher;
    // JUCE registers a listener on the ValueTree object itself, so this local handle has to live
    // until the listener is removed.
    auto settings = p.getSettings();
    settings.addListener (&watcher);
    p.stateTree.addListener (&watcher);

    juce::MidiBuffer buffer;
    // The values run 0, 2 .. 126, so the last event (i = 63) leaves 126, which is why 126 / 127 is
    // expected below.
    for (int i = 0; i < 64; ++i)
        buffer.addEvent (juce::MidiMessage::controllerEvent (1, 20, (i * 2) % 128), i);

    // Starts at 1 so that the check for zero fails if the count is not written.
    size_t allocations = 1;
    bool applied = false;
    std::thread audio (
        [&]
        {
            p.handleIncomingMidi (buffer, "", -1.0f); // warm-up block
            allocations = ql::test::countAllocations ([&] { applied = p.handleIncomingMidi (buffer, "", -1.0f); });
        });
    audio.join();

    EXPECT_TRUE (applied);
    EXPECT_EQ (allocations, 0u);
    EXPECT_NEAR (p.getPlainValue(), 126.0f / 127.0f, 1.0e-6f);
    EXPECT_EQ (watcher.changes, 0);
    settings.removeListener (&watcher);
    p.stateTree.removeListener (&watcher);
}

TEST (ParameterThreads, LearningFromTheAudioThreadCommitsOnTheMessageThread)
{
    MidiParam p ("Learned", {0.0f, 1.0f});
    p.startLearning();

    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8)90), 3);
    std::thread audio ([&] { p.handleIncomingMidi (buffer, "", -1.0f); });
    audio.join();

    // Handling the note has not touched the map or settings yet; the commit waits for the dispatch
    // loop below.
    EXPECT_TRUE (p.getMidiMap().empty());
    EXPECT_FALSE (p.getSettings().getChildWithName ("Learned").isValid());

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_EQ (p.getMidiMap().size(), 1u);
    EXPECT_EQ (p.getMidiMap()[0].message.getNoteNumber(), 36);
    EXPECT_EQ (p.getSettings().getChildWithName ("Learned").getChildWithName ("midiMap").getNumChildren(), 1);
}

TEST (ParameterThreads, PushingAndRenderingConcurrentlyStaysWithinThePushedValues)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->timedQueue = true;
    std::atomic<bool> running{true};
    std::atomic<bool> outside{false};

    std::thread pusher (
        [&]
        {
            juce::Random random (7);
            while (running.load())
                vo->pushTimedValue (0.25f + 0.5f * random.nextFloat(), (float)random.nextInt (512));
        });

    std::thread renderer (
        [&]
        {
            bool first = true;
            while (running.load())
            {
                const auto* out = vo->getValueBuffer (512, 48000);
                for (int i = 0; i < 512; ++i)
                {
                    // The curve starts at 0 and only moves towards pushed values in 0.25 .. 0.75.
                    const auto lo = first ? 0.0f : 0.25f;
                    // Written as a negated range check so that a NaN, which fails both
                    // comparisons, also counts as outside.
                    if (!(out[i] >= lo - 1.0e-5f && out[i] <= 0.75f + 1.0e-5f))
                        outside = true;
                }
                // Once a block ends at 0.25 or above, the start from 0 is over and later blocks
                // get the tighter lower bound.
                if (out[511] >= 0.25f)
                    first = false;
            }
        });

    std::this_thread::sleep_for (std::chrono::seconds (2));
    running = false;
    pusher.join();
    renderer.join();
    EXPECT_FALSE (outside.load());
}
