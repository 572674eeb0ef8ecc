/*
 * Saves chains of effects into value trees, reads them into other hosts and checks that slots,
 * parameters and plug-in states arrive unchanged. The usual path is to fill a source host, save it
 * on a second thread while the message loop runs, load the tree into a fresh host and pump
 * messages until its slots hold their effects, since loadEffectsChain returns before they do. Two
 * forms are covered: the preset form, which names and restores the plug-ins under "effectsChain",
 * and the settings form, which carries learned controllers and inversion. Damaged payloads, odd
 * slot counts and a reader stopped halfway are tried as well.
 */
#include "RackTestSupport.h"

#include "framework/MidiParam.h"
#include "framework/PlugLoadSave.h"
#include "effects/dynamics/TaviskAP.h"
#include "rack/InternalEffectFactory.h"

#include <regex>
#include <thread>

using namespace ql::test;
using namespace ql::test::rack;

namespace
{
// Saves the preset form on a thread of its own, as the owner's load-save thread does.
juce::ValueTree saveOnThread (EffectsHost& host)
{
    // The message loop keeps running meanwhile: a hosted VST3 hands its state over under the message lock.
    juce::ValueTree tree ("state");
    // Written by the saver and polled by this thread, so it has to be atomic. The tree itself
    // needs no lock, as it is not read here until the thread has been joined.
    std::atomic<bool> done{false};
    std::thread saver ([&] {
        host.saveEffectsChain (tree);
        done = true;
    });
    // Joining at once could hang: the saver may wait for the message lock while this thread, which
    // runs the message loop, waits for the saver. Pumping first lets the save finish; join then
    // only collects the thread.
    pumpUntil ([&] { return done.load(); }, 20000);
    saver.join();
    return tree;
}

// Compares the first slots with the expected pattern: {true, false} wants slot 0 loaded and slot 1
// present but empty. A slot that does not exist counts as unsettled even where false is expected,
// and slots past the end of the pattern are not looked at.
bool allSlotsSettled (EffectsHost& host, const juce::Array<bool>& expectLoaded)
{
    for (int i = 0; i < expectLoaded.size(); ++i)
        if (host.getExistingSlot (i) == nullptr || host.getExistingSlot (i)->isLoaded() != expectLoaded[i])
            return false;
    return true;
}

// A new host that has read the source's saved chain, once its first `loaded` slots hold their effects.
std::unique_ptr<HostOwner> restoredChain (EffectsHost& source, int loaded)
{
    // The source is saved completely before the target is created, so nothing the target does can
    // influence what was written.
    const auto tree = saveOnThread (source);
    auto target = std::make_unique<HostOwner>();
    target->host->loadEffectsChain (tree);
    juce::Array<bool> expected;
    for (int i = 0; i < loaded; ++i)
        expected.add (true);
    // A timeout is recorded as a failure but does not stop the helper. The host is still returned,
    // and callers check the processors they take from it.
    EXPECT_TRUE (pumpUntil ([&] { return allSlotsSettled (*target->host, expected); }));
    // A slot can count as loaded before its values have come through, so the loop runs a little
    // longer.
    pumpMessages (100);
    return target;
}

float gainOf (EffectsHost& host, int slot)
{
    // A slot without a gain effect gives -1000, far from the gains compared in these tests (-13 to
    // 6 dB). The comparison then fails, or a wait goes on, without a null pointer being followed.
    auto* gain = dynamic_cast<GainProcessor*> (host.getEffectProcessor (slot));
    return gain != nullptr ? gain->params[0]->getPlainValue() : -1000.0f;
}

// A host whose slots 0..count-1 hold the gain effect at -i dB, saved.
juce::ValueTree savedGainChain (int count)
{
    // The host lives only in this function. The tree is complete before the host is destroyed and
    // does not depend on it afterwards.
    HostOwner owner;
    for (int i = 0; i < count; ++i)
    {
        loadBuiltIn (*owner.host->getSlot (i), GainProcessor::typeId);
        // A different gain in each slot shows up payloads that land in the wrong place: slot 3
        // holds -3 dB, slot 11 holds -11 dB.
        setGainDb (owner.host->getEffectProcessor (i), -(float)i);
    }
    return saveOnThread (*owner.host);
}
} // namespace

TEST (EffectsChainState, MixedChainRoundTrip)
{
    HostOwner source; // keeps the shared known list alive while plug-ins are listed
    auto testPlugin = listTestPlugin();
    auto dragonfly = listDragonfly();
    ASSERT_NE (testPlugin, nullptr);
    ASSERT_NE (dragonfly, nullptr) << "dragonfly-reverb-vst is not installed";

    source.host->prepareToPlay (48000.0, 512);
    auto* host = source.host;

    loadBuiltIn (*host->getSlot (0), GainProcessor::typeId);
    auto* gainEffect = host->getSlot (0)->getEffect();
    gainEffect->params[0]->setPlainValue (6.0f);
    gainEffect->getMixParam().setPlainValue (50.0f);

    loadHosted (*host->getSlot (1), *dragonfly);
    host->getSlot (1)->getEffect()->params[0]->setNormalisedValue (0.2f, true, 0.0);
    host->getSlot (1)->getEffect()->params[3]->setNormalisedValue (0.7f, true, 0.0);

    // Asking for a slot creates it. Slot 2 stays empty on purpose, to put a gap between loaded
    // slots that the saved form has to keep.
    host->getSlot (2);
    loadHosted (*host->getSlot (3), *testPlugin);
    host->getSlot (3)->getEffect()->params[0]->setPlainValue (6.0f);
    host->getSlot (3)->getEffect()->params[1]->setNormalisedValue (1.0f, true, 0.0);
    pumpMessages (150);

    for (int s = 0; s < 4; ++s)
        EXPECT_EQ (host->getSlot (s)->isLoaded(), s != 2) << "slot " << s;
    ASSERT_TRUE (allSlotsSettled (*host, {true, true, false, true}));
    // The value was set on the effect's parameter; reading it from the plug-in itself shows that
    // it got through before anything is saved.
    EXPECT_NEAR (host->getSlot (3)->getProcessor()->getParameters()[1]->getValue(), 1.0f, 1.0e-6f);

    // Values read just before saving.
    std::vector<std::vector<float>> hostedBefore (4);
    for (int s : {1, 3})
        for (auto* p : host->getSlot (s)->getProcessor()->getParameters())
            hostedBefore[(size_t)s].push_back (p->getValue());

    // Saving twice and comparing shows that a save neither changes the chain nor depends on an
    // earlier save.
    const auto tree = saveOnThread (*host);
    const auto again = saveOnThread (*host);
    EXPECT_TRUE (tree.isEquivalentTo (again));

    auto chain = tree.getChildWithName ("effectsChain");
    ASSERT_TRUE (chain.isValid());
    // The empty slot is counted and has its own child, "effect2", with nothing in it. Without
    // that, the effect of slot 3 would have no fixed place to return to.
    EXPECT_EQ ((int)chain["numOfEffects"], 4);
    EXPECT_EQ (chain.getChildWithName ("effect2").getNumProperties(), 0);
    EXPECT_EQ (chain.getChildWithName ("effect2").getNumChildren(), 0);

    // Lower-case byte pairs with single spaces between them and none at the ends: "0a ff 3c"
    // matches, "0aff3c" and "0A ff" do not.
    const std::regex hexPairs ("^[0-9a-f]{2}( [0-9a-f]{2})*$");
    for (int s : {1, 3})
    {
        const auto payload = chain.getChildWithName ("effect" + juce::String (s));
        const auto text = payload["state"].toString();
        EXPECT_TRUE (std::regex_match (text.toStdString(), hexPairs)) << s;
        juce::MemoryBlock decoded, expected;
        decoded.loadFromHexString (text);
        // The decoded text is compared with what the plug-in reports itself, so the check covers
        // the content of the state and not just its spelling.
        host->getSlot (s)->getProcessor()->getStateInformation (expected);
        EXPECT_EQ (decoded, expected) << s;
    }
    EXPECT_EQ (chain.getChildWithName ("effect1")["pluginName"].toString(), dragonfly->createIdentifierString());
    EXPECT_EQ (chain.getChildWithName ("effect3")["pluginName"].toString(), testPlugin->createIdentifierString());
    const auto gainDescription = host->getSlot (0)->getEffect()->getPluginDescription();
    EXPECT_EQ (chain.getChildWithName ("effect0")["pluginName"].toString(), gainDescription.createIdentifierString());

    HostOwner target;
    // The same rate and block size as the source, so a difference found below cannot come from the
    // setup.
    target.host->prepareToPlay (48000.0, 512);
    target.host->loadEffectsChain (tree);
    ASSERT_TRUE (pumpUntil ([&] { return allSlotsSettled (*target.host, {true, true, false, true}); }, 15000));
    pumpMessages (200);

    EXPECT_EQ (target.host->getNumSlots(), 4);
    for (int s = 0; s < 4; ++s)
    {
        SCOPED_TRACE (s);
        auto* a = host->getSlot (s)->getEffect();
        auto* b = target.host->getSlot (s)->getEffect();
        EXPECT_EQ (a->getPluginName(), b->getPluginName());
        // An empty slot is compared by name only, as there is no processor whose settings could be
        // checked.
        if (!a->hasProcessor())
            continue;
        EXPECT_FLOAT_EQ (a->getEnabledParam().getPlainValue(), b->getEnabledParam().getPlainValue());
        EXPECT_FLOAT_EQ (a->getMixParam().getPlainValue(), b->getMixParam().getPlainValue());
        EXPECT_FLOAT_EQ (a->getLiveParam().getPlainValue(), b->getLiveParam().getPlainValue());
    }
    EXPECT_FLOAT_EQ (target.host->getSlot (0)->getEffect()->getMixParam().getPlainValue(), 50.0f);
    EXPECT_NEAR (gainOf (*target.host, 0), 6.0f, 1.0e-4f);

    for (int s : {1, 3})
    {
        // Two steps are checked for every hosted parameter: the plug-in has its old value back,
        // and the effect's own parameter of the same index shows the plug-in's value. Either could
        // go wrong alone, leaving the sound right but the knob wrong.
        const auto& after = target.host->getSlot (s)->getProcessor()->getParameters();
        ASSERT_EQ ((size_t)after.size(), hostedBefore[(size_t)s].size());
        for (int i = 0; i < after.size(); ++i)
        {
            EXPECT_NEAR (after[i]->getValue(), hostedBefore[(size_t)s][(size_t)i], 1.0e-6f) << s << " " << i;
            EXPECT_NEAR (target.host->getSlot (s)->getEffect()->params[i]->getValue(), after[i]->getValue(), 1.0e-6f)
                << "mirror " << s << " " << i;
        }
    }

    // The slots of both hosts are cleared while the message loop can still run, so that the
    // plug-ins are let go before the hosts are destroyed.
    for (auto* h : {host, target.host})
        for (int s = 0; s < 4; ++s)
            h->getSlot (s)->clear();
    pumpMessages (200);
}

TEST (EffectsChainState, EveryBuiltInThatBuildsComesBack)
{
    HostOwner source;
    juce::Array<int> ids;
    juce::Array<float> firstValues;
    for (const auto& type : MySharedData::getInstance()->knownPlugins.getTypes())
    {
        // Twelve is as many slots as a fresh host reads back, see AtMostTwelveSlotsAreRead. A
        // thirteenth effect would be saved but not return.
        if (type.category != "Native" || ids.size() >= 12)
            continue;
        // The probe only finds out whether this type can be built at all and is destroyed at the
        // end of the round; the slot gets an instance of its own.
        std::unique_ptr<InternalPlugin> probe (createInternalEffect (type.uniqueId));
        if (probe == nullptr)
            continue;
        // Taken before the id is added, so slot number and index in ids and firstValues agree.
        // Skipped types leave no empty slot in between.
        const auto slot = ids.size();
        ids.add (type.uniqueId);
        loadBuiltIn (*source.host->getSlot (slot), type.uniqueId);
        // A switch in whole steps takes 0.3 as 0, which differs from its starting 1 as well.
        auto expected = -1.0f;
        if (auto* effect = dynamic_cast<InternalPlugin*> (source.host->getEffectProcessor (slot)))
            if (!effect->params.isEmpty())
            {
                effect->params[0]->setNormalisedValue (0.3f, false, 0.0);
                // The value is read back instead of assuming 0.3, because a stepped parameter
                // rounds it. Without parameters the entry stays -1, which no normalised value can
                // be.
                expected = effect->params[0]->getNormalisedValue();
            }
        firstValues.add (expected);
    }
    ASSERT_FALSE (ids.isEmpty());

    const auto restored = restoredChain (*source.host, ids.size());
    auto& target = *restored;

    for (int i = 0; i < ids.size(); ++i)
    {
        auto* effect = dynamic_cast<InternalPlugin*> (target.host->getEffectProcessor (i));
        ASSERT_NE (effect, nullptr) << i;
        EXPECT_EQ (effect->effectTypeId, ids[i]);
        if (!effect->params.isEmpty())
            EXPECT_NEAR (effect->params[0]->getNormalisedValue(), firstValues[i], 1.0e-5f) << ids[i];

        // Restored from a private copy on the restoring thread: the effect's trees hang in no tree of the slot's,
        // and no load thread of its own runs or waits to run.
        auto* slotEffect = target.host->getSlot (i)->getEffect();
        ASSERT_NE (slotEffect, nullptr) << i;
        // Different roots mean that the effect's tree is no part of the slot's pending state, so
        // later changes to one do not reach the other.
        EXPECT_NE (effect->state.getRoot(), slotEffect->getPendingState().getRoot()) << ids[i];
        EXPECT_FALSE (effect->getLoadSaveThread().isThreadRunning()) << ids[i];
    }
}

// Every effect the factory makes, offered by the chooser or not, comes back into its slot with its first knob, in
// chains of twelve.
TEST (EffectsChainState, EveryEffectTheFactoryMakesComesBack)
{
    juce::Array<int> ids;
    for (auto id : getInternalEffectTypeIds())
        if (canCreateInternalEffect (id))
            ids.add (id);
    ASSERT_GT (ids.size(), 20);

    // With 30 ids, for example, the rounds take 0 to 11, 12 to 23 and 24 to 29; jmin keeps the
    // last round inside the list.
    for (int first = 0; first < ids.size(); first += 12)
    {
        HostOwner source;
        juce::Array<int> batch;
        juce::Array<float> values;
        for (int i = first; i < juce::jmin (first + 12, ids.size()); ++i)
        {
            // Slot numbers start from 0 in each round because the round has its own host, so batch
            // and values are indexed by slot and not by position in ids.
            const auto slot = batch.size();
            batch.add (ids[i]);
            loadNative (*source.host->getSlot (slot), ids[i]);
            auto* effect = dynamic_cast<InternalPlugin*> (source.host->getEffectProcessor (slot));
            ASSERT_NE (effect, nullptr) << ids[i];
            // The parameter moved is the last in the effect's list, and the restored effect is
            // asked for its last one too. Should the list come back shorter or in another order,
            // the comparison would likely notice.
            auto* knob = effect->params.isEmpty() ? nullptr : effect->params.getLast();
            if (knob != nullptr)
                knob->setNormalisedValue (0.3f, false, 0.0);
            values.add (knob != nullptr ? knob->getNormalisedValue() : -1.0f);
        }

        const auto restored = restoredChain (*source.host, batch.size());
        auto& target = *restored;

        for (int i = 0; i < batch.size(); ++i)
        {
            auto* effect = dynamic_cast<InternalPlugin*> (target.host->getEffectProcessor (i));
            ASSERT_NE (effect, nullptr) << batch[i] << " " << getInternalEffectClassName (batch[i]);
            EXPECT_EQ (effect->effectTypeId, batch[i]);
            // A negative entry marks an effect without parameters, for which getLast would give a
            // null pointer.
            if (values[i] >= 0.0f)
                EXPECT_NEAR (effect->params.getLast()->getNormalisedValue(), values[i], 1.0e-5f) << batch[i];
        }
    }
}

// A chain's own "FX Mix" and "FX Enable" travel with it.
TEST (EffectsChainState, TheChainsOwnKnobsComeBack)
{
    HostOwner source;
    source.host->getMixParam().setPlainValue (35.0f);
    source.host->getEnableParam().setPlainValue (0.0f);
    const auto tree = saveOnThread (*source.host);

    HostOwner target;
    target.host->loadEffectsChain (tree);
    // No messages are pumped here: these two values have to be in place when loadEffectsChain
    // returns, unlike the effects in the slots.
    EXPECT_FLOAT_EQ (target.host->getMixParam().getPlainValue(), 35.0f);
    EXPECT_FLOAT_EQ (target.host->getEnableParam().getPlainValue(), 0.0f);
}

TEST (EffectsChainState, SlotCountsReadFromTheTree)
{
    {
        SCOPED_TRACE ("no effectsChain");
        HostOwner owner;
        loadBuiltIn (*owner.host->getSlot (0), GainProcessor::typeId);
        // Asking for slot 2 creates slot 1 as well, so the host has three slots, the middle one
        // empty.
        loadBuiltIn (*owner.host->getSlot (2), GainProcessor::typeId);
        juce::ValueTree tree ("state");
        owner.host->loadEffectsChain (tree);
        // The slots are emptied through the message loop. The result of the wait is ignored
        // because the next line makes the same check and reports it.
        pumpUntil ([&] { return allSlotsSettled (*owner.host, {false, false, false}); });
        EXPECT_TRUE (allSlotsSettled (*owner.host, {false, false, false}));
        EXPECT_EQ (owner.host->getNumSlots(), 3);
        // Loading also writes to the tree it is given: the missing "effectsChain" and its
        // "effect0" are there afterwards.
        EXPECT_TRUE (tree.getChildWithName ("effectsChain").isValid());
        EXPECT_TRUE (tree.getChildWithName ("effectsChain").getChildWithName ("effect0").isValid());
    }

    const struct
    {
        // The count is held between 1 and 12 for a fresh host: 0 and -3 give one slot, 40 gives
        // twelve.
        int saved, slots;
    } counts[] = {{0, 1}, {-3, 1}, {40, 12}};
    for (const auto& c : counts)
    {
        SCOPED_TRACE (c.saved);
        HostOwner owner;
        juce::ValueTree tree ("state");
        // Only the count is set and no effect children, so the number of slots can come from
        // nowhere else.
        tree.getOrCreateChildWithName ("effectsChain", nullptr).setProperty ("numOfEffects", c.saved, nullptr);
        owner.host->loadEffectsChain (tree);
        EXPECT_EQ (owner.host->getNumSlots(), c.slots);
    }
}

TEST (EffectsChainState, AtMostTwelveSlotsAreRead)
{
    const auto tree = savedGainChain (14);
    // The limit applies to reading and not to saving: the tree really describes 14 effects.
    ASSERT_EQ ((int)tree.getChildWithName ("effectsChain")["numOfEffects"], 14);

    HostOwner fresh;
    fresh.host->loadEffectsChain (tree);
    EXPECT_EQ (fresh.host->getNumSlots(), 12);
    juce::Array<bool> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.add (true);
    ASSERT_TRUE (pumpUntil ([&] { return allSlotsSettled (*fresh.host, twelve); }));
    pumpMessages (100);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR (gainOf (*fresh.host, i), -(float)i, 1.0e-4f) << i;

    // A host that already has 14 slots: slots 12 and 13 are cleared, then read their own payloads again.
    HostOwner wide;
    for (int i = 0; i < 14; ++i)
        loadBuiltIn (*wide.host->getSlot (i), GainProcessor::typeId);
    // 3 dB differs from the saved -12 and -13 dB, so finding the saved values later proves that
    // these two slots were read again and not merely left alone.
    setGainDb (wide.host->getEffectProcessor (12), 3.0f);
    setGainDb (wide.host->getEffectProcessor (13), 3.0f);
    wide.host->loadEffectsChain (tree);
    // The slots reload on other threads: wait for the values rather than for a fixed time.
    pumpUntil (
        [&] {
            // Slot i was saved at -i dB, so gain plus i is zero once it has arrived: -13 + 13 = 0.
            // A slot that is still empty gives -1000 and keeps the wait going.
            for (int i = 0; i < 14; ++i)
                if (std::abs (gainOf (*wide.host, i) + (float)i) > 1.0e-4f)
                    return false;
            return true;
        },
        20000);
    // Slots beyond the twelfth are kept when they already exist; loading does not shrink the
    // chain.
    EXPECT_EQ (wide.host->getNumSlots(), 14);
    for (int i = 0; i < 14; ++i)
        EXPECT_NEAR (gainOf (*wide.host, i), -(float)i, 1.0e-4f) << i;
}

TEST (EffectsChainState, AStoppedReaderHasFilledTheTail)
{
    const auto tree = savedGainChain (12);
    HostOwner owner;
    // The twelve slots are created here on the test's thread, so slot 11 exists for the callback
    // to be attached before the reader starts.
    for (int i = 0; i < 12; ++i)
        owner.host->getSlot (i);

    struct Reader : public juce::Thread
    {
        // Loading runs on a juce::Thread so that it can be asked to stop through
        // signalThreadShouldExit. The host is held by reference, which works because owner is
        // declared before reader and outlives it.
        Reader (EffectsHost& h, juce::ValueTree t) : juce::Thread ("Plug Load-Save Thread"), host (h), tree (t) {}
        void run() override { host.loadEffectsChain (tree); }
        EffectsHost& host;
        juce::ValueTree tree;
    } reader (*owner.host, tree);

    // Slot 11 is read first: its "enabled" is switched off there (it holds nothing yet), which stops the reader.
    owner.host->getSlot (11)->getEffect()->getEnabledParam().onValueChange = [&] { reader.signalThreadShouldExit(); };
    reader.startThread();
    reader.waitForThreadToExit (5000);
    // The callback refers to reader, which is destroyed before owner. It is removed here so that a
    // later change of the parameter cannot call into a thread object that is gone.
    owner.host->getSlot (11)->getEffect()->getEnabledParam().onValueChange = nullptr;

    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (owner.host->getSlot (i)->getPendingDescription().name.isNotEmpty(), i == 11) << i;
    pumpMessages (100);
}

TEST (EffectsChainState, BadPayloadsLeaveTheSlotAsItWas)
{
    HostOwner owner;
    auto testPlugin = listTestPlugin();
    ASSERT_NE (testPlugin, nullptr);

    auto gainSlot = owner.host->getSlot (0);
    loadBuiltIn (*gainSlot, GainProcessor::typeId);
    // 2 dB here and 3 dB in the hosted slot are the marks checked after the loop to see that none
    // of the cases touched them.
    setGainDb (gainSlot->getProcessor(), 2.0f);
    auto hostedSlot = owner.host->getSlot (1);
    loadHosted (*hostedSlot, *testPlugin);
    hostedSlot->getEffect()->params[0]->setPlainValue (3.0f);
    pumpMessages (100);

    // The first two cases name a plug-in that cannot be found and aim at the built-in slot. The
    // others name the right plug-in but bring a state without one whole byte in it; "q 7 w" has a
    // single hex digit, half a byte.
    const struct
    {
        const char* name;
        int slot;
        juce::String pluginName, state;
    } cases[] = {
        {"unknown pluginName", 0, "VST3-Nothing-1-2", {}},
        {"custom id no Native entry has", 0, "custom-X-0-7", {}},
        {"empty state", 1, testPlugin->createIdentifierString(), ""},
        {"state without hex digits", 1, testPlugin->createIdentifierString(), "zz zz"},
        {"letters past f", 1, testPlugin->createIdentifierString(), "gh ij kl"},
        {"one lone digit among junk", 1, testPlugin->createIdentifierString(), "q 7 w"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto slot = owner.host->getSlot (c.slot);
        auto* before = slot->getProcessor();
        juce::MemoryBlock stateBefore;
        before->getStateInformation (stateBefore);

        juce::ValueTree payload ("effect" + juce::String (c.slot));
        payload.setProperty ("pluginName", c.pluginName, nullptr);
        payload.setProperty ("state", c.state, nullptr);
        slot->loadState (payload);
        // Nothing is supposed to happen, so there is no condition to wait for. The fixed time
        // gives a mistaken reload the chance to show.
        pumpMessages (150);

        // The same address means that the processor was not replaced, not even by an equal one.
        EXPECT_EQ (slot->getProcessor(), before);
        juce::MemoryBlock stateAfter;
        slot->getProcessor()->getStateInformation (stateAfter);
        if (c.slot == 1)
            EXPECT_EQ (stateAfter, stateBefore);
    }
    EXPECT_NEAR (gainOf (*owner.host, 0), 2.0f, 1.0e-4f);
    EXPECT_NEAR (hostedSlot->getEffect()->params[0]->getPlainValue(), 3.0f, 1.0e-3f);

    // Digits in upper case, split by other characters, still carry the state; the plug-in is handed exactly it.
    {
        // The state is taken at -4 dB and the parameter then moved back to 3 dB, so only a state
        // that is really applied can bring -4 dB back.
        hostedSlot->getEffect()->params[0]->setPlainValue (-4.0f);
        pumpMessages (50);
        juce::MemoryBlock saved;
        hostedSlot->getProcessor()->getStateInformation (saved);
        hostedSlot->getEffect()->params[0]->setPlainValue (3.0f);
        pumpMessages (50);

        // The bytes are written in groups of four. Five bytes 0a 1b 2c 3d 4e give "0a1b2c3d 4e",
        // which becomes "0A1B2C3D", a comma, a line break and "4E".
        const auto text = juce::String::toHexString (saved.getData(), (int)saved.getSize(), 4).toUpperCase()
                              .replace (" ", ",\n");
        juce::ValueTree payload ("effect1");
        payload.setProperty ("pluginName", testPlugin->createIdentifierString(), nullptr);
        payload.setProperty ("state", text, nullptr);
        hostedSlot->loadState (payload);
        // The wait ends once the value is within 0.001 of -4: -4 + 4 = 0, whereas the old 3 gives
        // 7.
        pumpUntil ([&] { return std::abs (hostedSlot->getEffect()->params[0]->getPlainValue() + 4.0f) < 1.0e-3f; });
        juce::MemoryBlock after;
        hostedSlot->getProcessor()->getStateInformation (after);
        EXPECT_EQ (after, saved);
    }

    // A built-in saved under its own name, which no list entry carries, is found by the id at the end.
    auto empty = owner.host->getSlot (2);
    juce::ValueTree payload ("effect2");
    // The last field is the type id in hexadecimal, 2b or 43 in decimal. The name in the middle
    // plays no part in finding the effect.
    payload.setProperty ("pluginName", "custom-Gain Effect-0-2b", nullptr);
    empty->loadState (payload);
    pumpUntil ([&] { return empty->isLoaded(); });
    EXPECT_NE (dynamic_cast<GainProcessor*> (empty->getProcessor()), nullptr);

    hostedSlot->clear();
    pumpMessages (100);
}

TEST (EffectsChainState, SettingsFormKeepsLearnedControllers)
{
    HostOwner source;
    loadBuiltIn (*source.host->getSlot (0), GainProcessor::typeId);
    auto* effect = source.host->getSlot (0)->getEffect();

    // As at start-up: the chain's settings are read first, which is where later learning is recorded.
    juce::ValueTree settings ("settings");
    source.host->loadChainSettings (settings);

    // Builds controller messages on channel 1. The same helper makes the messages that are learned
    // and those sent later, so channel and number are sure to match.
    const auto cc = [] (int number, int value) { return juce::MidiMessage::controllerEvent (1, number, value); };
    // One controller for each of three levels: 20 for the chain's mix, 21 for the slot's first
    // parameter, 22 for the effect's first parameter. Separate numbers show later which level lost
    // its entry.
    source.host->getMixParam().addMidiMapEntry (MidiMapEntry (cc (20, 0), {}));
    source.host->getSlot (0)->params[0]->addMidiMapEntry (MidiMapEntry (cc (21, 0), {}));
    effect->params[0]->addMidiMapEntry (MidiMapEntry (cc (22, 0), {}));
    effect->params[0]->setInverted (true);
    pumpMessages (50);

    source.host->saveChainSettings (settings);
    // In this form the count and the nodes sit directly in the tree handed over, not under an
    // "effectsChain" child as in the preset form.
    EXPECT_EQ ((int)settings["numOfEffects"], 1);
    EXPECT_TRUE (settings.getChildWithName ("plugRef0").getChildWithName ("plugRefNode").getChildWithName ("plugEffectNode").isValid());
    EXPECT_TRUE (settings.getChildWithName ("FXMix").isValid());
    EXPECT_TRUE (settings.getChildWithName ("FXEnable").isValid());

    HostOwner target;
    target.host->prepareToPlay (48000.0, 512);
    // The gain effect is loaded before the settings are read, so that the entries of its
    // parameters have something to land on.
    loadBuiltIn (*target.host->getSlot (0), GainProcessor::typeId);
    target.host->loadChainSettings (settings);
    pumpMessages (50);
    auto* targetEffect = target.host->getSlot (0)->getEffect();
    EXPECT_TRUE (targetEffect->params[0]->isInverted());

    juce::AudioBuffer<float> buffer (2, 512);
    // Plays one controller message through the host as a block would: the message sits at sample
    // 0, goes through handleIncomingMidi and then processBlock. Pumping afterwards lets the change
    // reach the parameters. The second MIDI buffer is left empty.
    const auto send = [&] (const juce::MidiMessage& message) {
        juce::MidiBuffer midi, second;
        midi.addEvent (message, 0);
        buffer.clear();
        target.host->handleIncomingMidi (midi, second);
        target.host->processBlock (buffer, midi);
        pumpMessages (20);
    };

    auto* gain = dynamic_cast<GainProcessor*> (target.host->getEffectProcessor (0));
    ASSERT_NE (gain, nullptr);

    send (cc (20, 0));
    EXPECT_NEAR (target.host->getMixParam().getPlainValue(), 0.0f, 1.0e-3f);
    // The slot's parameter drives the effect behind it: 127 is the top of the controller, so the
    // gain goes to 1.0. That also puts it at the far end from what the next message has to
    // produce.
    send (cc (21, 127));
    EXPECT_NEAR (gain->params[0]->getValue(), 1.0f, 1.0e-3f);
    // Here 127 / 127 = 1 is turned into 1 - 1 = 0. Starting from the 1.0 left by controller 21,
    // the result shows that both the entry and the inversion came back.
    send (cc (22, 127)); // inverted: the top of the controller is the bottom of the range
    EXPECT_NEAR (gain->params[0]->getValue(), 0.0f, 1.0e-3f);
}

// A chain holding nothing but a Tavisk with bank B chosen (morphing off or on) comes back with bank B chosen.
TEST (EffectsChainState, ALoneTaviskKeepsItsBank)
{
    // Both settings are tried with the same bank, so that restoring the morph switch is seen not
    // to disturb the choice of bank, and the other way round.
    for (const bool morph : { false, true })
    {
        SCOPED_TRACE (morph);
        HostOwner source;
        loadNative (*source.host->getSlot (0), TaviskAP::typeId);
        auto* tavisk = dynamic_cast<TaviskAP*> (source.host->getEffectProcessor (0));
        ASSERT_NE (tavisk, nullptr);
        tavisk->setMorphEnabled (morph);
        tavisk->selectBank (true);
        // Gives the change of bank time to settle before the chain is saved.
        pumpMessages (30);

        const auto restored = restoredChain (*source.host, 1);
        auto* back = dynamic_cast<TaviskAP*> (restored->host->getEffectProcessor (0));
        ASSERT_NE (back, nullptr);
        // The restored effect may still be working after its slot counts as loaded, so the bank is
        // not read until it has finished.
        EXPECT_TRUE (pumpUntil ([&] { return ! back->isBusy(); }));
        pumpMessages (100);
        // The choice is checked in two places, the flag in the effect and the "bankB" property in
        // its state. If they disagreed, the next save could bring back the other bank.
        EXPECT_TRUE (back->bankBSelected.load());
        EXPECT_TRUE ((bool) back->getStateProperty ("bankB", false));
        EXPECT_EQ (back->isMorphSwitchedOn(), morph);
    }
}
