/*
 * Tests what the modulators have in common: identity and colour, the published values, the states
 * that carry them, and the links to targets. A registered state publishes its last output into the
 * modulator's queue, and readHistory() drains that queue into a run of 70 values. Link edits
 * change the editing side first and reach the audio side at refreshAudioLinks(). Change messages
 * arrive through the message loop, so the test that counts them pumps it before looking.
 */
#include "ModulationTestSupport.h"

#include "support/AllocationCounter.h"

#include <thread>

using ql::test::pumpMessages;

namespace
{
// Distance around the hue circle, where 0 and 1 are the same hue: for 0.95 and 0.05 the plain
// difference is 0.9 and the result is 0.1.
float hueDistance (float a, float b)
{
    const auto d = std::fmod (std::abs (a - b), 1.0f);
    return std::min (d, 1.0f - d);
}

struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// A modulator with one registered, publishing state.
struct PublishingModulator
{
    // The members are initialised before this body runs, so both objects exist when the state is
    // registered. Without registration publishValue() queues nothing.
    PublishingModulator() { modulator->registerModState (state.get()); }

    void publish (float v)
    {
        state->setLastOutput (v);
        modulator->publishValue (state.get());
    }

    AutoMod::Ptr modulator{new AutoMod()};
    AutoMod::ModState::Ptr state{new AutoMod::ModState()};
};
} // namespace

TEST (AutoModIdentity, SuccessiveModulatorsStepTheHueByATenth)
{
    AutoMod::Ptr first (new AutoMod()), second (new AutoMod());

    for (auto* m : {first.get(), second.get()})
    {
        EXPECT_NEAR (m->colour.getSaturation(), 0.9f, 0.01f);
        EXPECT_NEAR (m->colour.getBrightness(), 0.9f, 0.01f);
        EXPECT_EQ (m->colour.getAlpha(), 255);
    }

    // Adding 1 before fmod keeps the step positive when the second hue has wrapped past 1: 0.02 -
    // 0.92 + 1 = 0.1. Colours hold 8 bits per channel, so a hue read back is slightly off, hence
    // the tolerance.
    const auto step = std::fmod (second->colour.getHue() - first->colour.getHue() + 1.0f, 1.0f);
    EXPECT_LT (hueDistance (step, 0.1f), 0.005f);
}

TEST (AutoModIdentity, TypeNamesAndCustomName)
{
    const char* expected[] = {"MOD", "LFO", "ENV", "ADSR", "SEQ", "META", "CURVE", "MIDI", "AUDIO"};
    AutoMod::Ptr m (new AutoMod());
    for (int code = 0; code <= 8; ++code)
    {
        m->setModType (code);
        EXPECT_EQ (m->getModTypeName(), juce::String (expected[code])) << code;
    }
    for (int code : {9, -1})
    {
        m->setModType (code);
        EXPECT_EQ (m->getModTypeName(), "MOD");
        EXPECT_TRUE (m->getModTypeIcon().isEmpty());
    }

    m->setModType (modTypeLfo);
    m->customName = "Wobble";
    EXPECT_EQ (m->getModTypeName(), "Wobble");
}

TEST (AutoModIdentity, SetModTypeSendsAChangeOnlyOnAChange)
{
    AutoMod::Ptr m (new AutoMod());
    ChangeCounter counter;
    m->addChangeListener (&counter);

    // A new modulator already has this type, so no message may be sent. Pumping matters here too:
    // without it a message still waiting would go unnoticed.
    m->setModType (modTypeNone);
    pumpMessages();
    EXPECT_EQ (counter.count, 0);

    m->setModType (modTypeAdsr);
    pumpMessages();
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (m->getModType(), modTypeAdsr);

    m->setModType (modTypeAdsr);
    pumpMessages();
    EXPECT_EQ (counter.count, 1);
    m->removeChangeListener (&counter);
}

TEST (AutoModIdentity, BaseParametersAreTwoStateSwitches)
{
    AutoMod::Ptr m (new AutoMod());
    struct Case
    {
        MidiParam* param;
        const char* name;
        float value;
    };
    for (auto c : {Case{&m->syncParam, "Sync", 0.0f}, Case{&m->rangeParam, "Range", 1.0f},
                   Case{&m->loopModeParam, "Loop Mode", 1.0f}})
    {
        EXPECT_EQ (c.param->getName (100), juce::String (c.name));
        EXPECT_EQ (c.param->getPlainValue(), c.value) << c.name;
        EXPECT_TRUE (c.param->getValueObject()->integerSteps);
        EXPECT_EQ (c.param->getNumSteps(), 2) << c.name;
        EXPECT_EQ (c.param->getValueObject()->getDefaultValue(), c.value) << c.name;
    }
    EXPECT_EQ (m->syncParam.getValueObject()->getColour(), juce::Colours::gold);
    EXPECT_EQ (m->rangeParam.getValueObject()->getColour(), juce::Colours::white);
    EXPECT_FALSE (m->rangeParam.getValueObject()->icon.isEmpty());
    EXPECT_EQ (m->rangeParam.getValueObject()->secondIcon.getBounds(), juce::Rectangle<float> (0, 0, 16, 20));
    EXPECT_EQ (m->rangeParam.getValueObject()->fills[1].colour, juce::Colours::white);
}

//==============================================================================
TEST (AutoModPublishing, AFullQueueKeepsNinetyNineAndTheHistoryTheNewestSeventy)
{
    PublishingModulator p;
    // Once the queue is full, further values are dropped and the waiting ones stay: 1 to 99 are
    // kept and 100 to 150 are lost. The history then holds the last 70 of those kept, 30 to 99.
    for (int v = 1; v <= 150; ++v)
        p.publish ((float)v);
    EXPECT_EQ (p.modulator->getValueQueue().getNumReady(), 99);
    EXPECT_EQ (p.modulator->getCurrentState().get(), p.state.get());

    const auto history = p.modulator->readHistory();
    ASSERT_EQ (history.size(), 70);
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ (history[i], (float)(30 + i));
    EXPECT_EQ (p.modulator->getValueQueue().getNumReady(), 0);
}

TEST (AutoModPublishing, HistoryIsOldestFirstAndWaitsForMoreThanTwo)
{
    PublishingModulator p;
    for (int v = 1; v <= 5; ++v)
        p.publish ((float)v);

    auto history = p.modulator->readHistory();
    ASSERT_EQ (history.size(), 70);
    for (int i = 0; i < 65; ++i)
        EXPECT_EQ (history[i], 0.0f);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (history[65 + i], (float)(i + 1));

    // Two waiting values are not enough for a read: the history comes back unchanged and both stay
    // queued for a later call.
    p.publish (6.0f);
    p.publish (7.0f);
    EXPECT_EQ (p.modulator->readHistory(), history);
    EXPECT_EQ (p.modulator->getValueQueue().getNumReady(), 2);
}

TEST (AutoModPublishing, NothingIsQueuedWithoutRegistrationActivityOrTheLock)
{
    {
        // This state is not registered with m, so its value is refused. A null state is ignored as
        // well.
        AutoMod::Ptr m (new AutoMod());
        auto state = ql::test::stateWithOutput ({0.5f});
        m->publishValue (state.get());
        EXPECT_EQ (m->getValueQueue().getNumReady(), 0);
        m->publishValue (nullptr);
    }
    {
        PublishingModulator p;
        p.state->publishes = false;
        p.publish (0.5f);
        EXPECT_EQ (p.modulator->getValueQueue().getNumReady(), 0);
    }
    {
        PublishingModulator p;
        std::atomic<bool> held{false}, release{false};
        // The lock has to be held by another thread, because juce::CriticalSection lets its owner
        // enter again. publishValue() gives up instead of waiting; if it waited, this test would
        // never reach the line that releases the holder.
        std::thread holder (
            [&]
            {
                const juce::ScopedLock lock (p.modulator->stateLock);
                held = true;
                while (!release)
                    std::this_thread::yield();
            });
        while (!held)
            std::this_thread::yield();

        p.publish (0.5f);
        EXPECT_EQ (p.modulator->getValueQueue().getNumReady(), 0);
        release = true;
        holder.join();

        // With the lock free the same call succeeds. The value refused before is not made up for,
        // so one is ready, not two.
        p.publish (0.5f);
        EXPECT_EQ (p.modulator->getValueQueue().getNumReady(), 1);
    }
}

TEST (AutoModPublishing, PublishingAllocatesNothing)
{
    PublishingModulator p;
    p.publish (0.1f);
    EXPECT_EQ (ql::test::countAllocations ([&] { p.publish (0.2f); }), 0u);
}

//==============================================================================
TEST (AutoModStates, SetModStateMakesANewStateCurrentAndRegistrationIsUnique)
{
    AutoMod::Ptr m (new AutoMod());
    AutoMod::ModState::Ptr a (new AutoMod::ModState());
    // Room for 12,296 samples in both arrays.
    EXPECT_EQ (ql::test::countAllocations (
                   [&]
                   {
                       a->output.resize (12296);
                       a->input.resize (12296);
                   }),
               0u);
    a->output.clearQuick();

    auto* own = m->getCurrentState().get();
    ASSERT_NE (own, nullptr);
    // A null state is turned away and the current one stays.
    m->setModState (nullptr, false);
    EXPECT_EQ (m->getCurrentState().get(), own);
    m->setModState (a.get(), false);
    EXPECT_EQ (m->getCurrentState().get(), a.get());

    // Registering a state twice counts once, so a single unregister removes it entirely. Since a
    // is also the current state at that point, the modulator goes back to the state it began with.
    m->registerModState (a.get());
    m->registerModState (a.get());
    EXPECT_EQ (m->getNumRegisteredStates(), 1);
    m->unregisterModState (a.get());
    EXPECT_EQ (m->getNumRegisteredStates(), 0);
    EXPECT_EQ (m->getCurrentState().get(), own); // a dropped state is no longer shown
}

TEST (AutoModStates, SyncModStatesFollowsTheModulatorList)
{
    AutoMod::ModList modulators;
    AutoMod::StateList states;
    for (int i = 0; i < 3; ++i)
        modulators.add (new AutoMod());

    syncModStates (states, modulators);
    ASSERT_EQ (states.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (modulators[i]->getNumRegisteredStates(), 1);
        EXPECT_TRUE (modulators[i]->registeredStates.contains (states[i].get()));
    }

    // A state left behind by a removed modulator is dropped and unregistered wherever it still is.
    AutoMod::ModState::Ptr surplus = states[2];
    modulators[0]->registerModState (surplus.get());
    modulators.remove (2);
    syncModStates (states, modulators);
    EXPECT_EQ (states.size(), 2);
    EXPECT_FALSE (modulators[0]->registeredStates.contains (surplus.get()));
    EXPECT_EQ (modulators[0]->getNumRegisteredStates(), 1);
}

TEST (AutoModStates, FindModulatorIndexLooksUpUnderTheListLock)
{
    AutoMod::ModList modulators;
    for (int i = 0; i < 3; ++i)
        modulators.add (new AutoMod());
    AutoMod::Ptr stranger = new AutoMod();

    EXPECT_EQ (findModulatorIndex (modulators, modulators[2].get()), 2);
    EXPECT_EQ (findModulatorIndex (modulators, stranger.get()), -1);
    EXPECT_EQ (findModulatorIndex (modulators, nullptr), -1);

    // Callable while the caller already holds the list's lock.
    const juce::ScopedLock lock (modulators.getLock());
    EXPECT_EQ (findModulatorIndex (modulators, modulators[0].get()), 0);
}

//==============================================================================
namespace
{
// Counts the edits and runs each one at once. A host that did not call edit() would leave the
// links unchanged, since the change itself happens inside it.
struct RecordingHost : AutoMod::LinkEditHost
{
    int edits = 0;
    void editModulatorLinks (AutoMod&, const std::function<void()>& edit) override
    {
        ++edits;
        edit();
    }
};
} // namespace

TEST (AutoModLinks, EditsGoThroughTheHostAndReachTheAudioSideOnRefresh)
{
    ql::test::GainTarget target;
    AutoMod::Ptr m (new AutoMod());
    RecordingHost host;
    m->setLinkEditHost (&host);

    m->addLink (target.gain, 0.5f);
    // An amount that is not a number is stored as 0. Adding the link and setting its amount are
    // one edit each, hence the count of 2.
    m->setLinkAmount (0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (host.edits, 2);
    EXPECT_EQ (m->getLink (0).amount, 0.0f);
    EXPECT_TRUE (m->getAudioLinks().isEmpty());

    m->refreshAudioLinks();
    ASSERT_EQ (m->getAudioLinks().size(), 1);
    EXPECT_EQ (m->getAudioLinks()[0].target.get(), target.gain);
    EXPECT_EQ (target.gain->getValueObject()->modLinkCount, 1);

    // host is declared after m and destroyed first, so it is detached here. Without a host
    // clearLinks() makes the edit directly and the count stays at 2. The target's link count falls
    // at once, before the refresh.
    m->setLinkEditHost (nullptr);
    m->clearLinks();
    EXPECT_EQ (host.edits, 2);
    EXPECT_EQ (m->getNumLinks(), 0);
    EXPECT_EQ (target.gain->getValueObject()->modLinkCount, 0);
    m->refreshAudioLinks();
    EXPECT_TRUE (m->getAudioLinks().isEmpty());
    // With nothing changed since the last refresh, another one allocates nothing.
    EXPECT_EQ (ql::test::countAllocations ([&] { m->refreshAudioLinks(); }), 0u);
}
