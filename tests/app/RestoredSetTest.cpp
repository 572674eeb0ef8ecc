// Parts of a set that a restore brings back: modulator links to any knob the window can link, the main
// processor's own chain, modulator switches and meta knobs, the host parameters at the moment a restore returns,
// and sets stored by earlier versions.
#include "WholeSet.h"

#include "../deck/DeckTestSupport.h"
#include "TestLocations.h"
#include "framework/CommonConstants.h"
#include "framework/ParameterWalk.h"
#include "ui/QL_Slider.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace restored_set_test
{
using namespace ql::test::wholeset;

// The instrument as a plug-in, prepared and settled.
std::unique_ptr<QuillonProcessor> makeInstrument()
{
    auto processor = ql::test::makePluginProcessor();
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    settleAll (*processor);
    return processor;
}

juce::MemoryBlock stateOf (QuillonProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// A new instrument restored from a host state, settled, its waiting links made.
std::unique_ptr<QuillonProcessor> restoredFrom (const juce::MemoryBlock& blob)
{
    auto processor = makeInstrument();
    processor->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (settleAll (*processor));
    EXPECT_TRUE (ql::test::pumpUntil ([&] { return processor->getNumPendingLinks() == 0; }));
    return processor;
}

// The snapshot's items whose key starts with the prefix.
Snapshot itemsOf (const Snapshot& all, const juce::String& prefix)
{
    Snapshot some;
    for (const auto& [key, value] : all)
        if (key.startsWith (prefix))
            some[key] = value;
    return some;
}

juce::ValueTree sessionOf (const juce::MemoryBlock& blob)
{
    return juce::ValueTree::readFromData (blob.getData(), blob.getSize()).getChildWithName ("Quillon");
}

// A modulator of the main processor linked to a knob of each kind the window offers: the deck's, a player's, its
// output strip's, an effect's in the deck's, a player's and the main chain, a knob an effect mirrors from the filter
// it holds, another modulator's, an effect's modulator's and the crossfader. Each link comes back with its amount.
TEST (RestoredSet, LinksToEveryKindOfKnobComeBack)
{
    auto source = makeInstrument();
    auto& p = *source;
    auto* delay = putEffect (deckChain (p), 0, delayId);
    auto* tavisk = putEffect (playerChain (p, 2), 0, taviskId);
    auto* reverb = putEffect (mainChain (p), 0, reverbId);
    ASSERT_TRUE (delay != nullptr && tavisk != nullptr && reverb != nullptr);

    auto lfo = modulatorOfKind (p, 0, modTypeLfo);
    auto seq = modulatorOfKind (p, 1, modTypeSeq);
    // A modulator of an effect, of a kind its own restore makes only after its slot has loaded.
    auto effectSeq = modulatorOfKind (*tavisk, 1, modTypeSeq);
    const std::pair<MidiParam*, float> targets[] = {
        { &p.getDeck().getParam (Turntable::pitchShiftParam), 0.11f },
        { &p.getSamplePlayer (3).getParam (SamplePlayer::panParam), 0.22f },
        { &p.getDeck().getOutputStrip().getVolume(), 0.33f },
        { byLearnId (*delay, "Feedback1"), 0.44f },
        { byLearnId (*delay, "Res2"), 0.55f },
        { tavisk->params[TaviskAP::driveIndex], 0.66f },
        { reverb->params[3], 0.77f },
        { seq->getParams()[4], 0.88f },
        { effectSeq->getParams()[4], 0.12f },
        { p.params[0], 0.99f },
    };
    for (const auto& [target, amount] : targets)
        link (*lfo, target, amount);
    ASSERT_EQ (lfo->getNumLinks(), (int) std::size (targets));
    const auto made = snapshot (p);

    auto restored = restoredFrom (stateOf (p));
    EXPECT_EQ (differences (itemsOf (made, "main/mod"), itemsOf (snapshot (*restored), "main/mod")), "");
    EXPECT_EQ (restored->getModulatorHost().getModulators()[0]->getNumLinks(), (int) std::size (targets));
}

// A link whose knob is gone is not stored; one whose knob does not come back with the set is dropped once the set
// has loaded, and the others stay.
TEST (RestoredSet, LinksWhoseKnobIsGoneArePruned)
{
    auto source = makeInstrument();
    auto& p = *source;
    auto* gain = putEffect (mainChain (p), 1, gainId);
    auto* delay = putEffect (deckChain (p), 0, delayId);
    ASSERT_TRUE (gain != nullptr && delay != nullptr);
    auto lfo = modulatorOfKind (p, 0, modTypeLfo);
    link (*lfo, gain->params[0], 0.5f);
    link (*lfo, byLearnId (*delay, "Feedback2"), 0.25f);
    link (*lfo, &p.getDeck().getParam (Turntable::pitchShiftParam), 0.125f);

    // The gain leaves its slot: its knob is gone.
    mainChain (p).getExistingSlot (1)->clear();
    ASSERT_TRUE (settleAll (p));
    const auto blob = stateOf (p);
    const auto links = sessionOf (blob).getChildWithName ("mod0").getChildWithName ("modLinks");
    ASSERT_EQ (links.getNumChildren(), 2);
    for (const auto& stored : links)
        EXPECT_TRUE (stored.hasProperty ("paramIndex") || stored.hasProperty ("target")) << stored.toXmlString();

    // The delay is missing from the set that comes back: its link goes, the deck's stays.
    auto edited = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    auto deckChainTree = edited.getChildWithName ("Quillon").getChildWithName ("turntableManager")
                             .getChildWithName ("Turntable0").getChildWithName ("effectsChain");
    ASSERT_TRUE (deckChainTree.isValid());
    deckChainTree.getChildWithName ("effect0").removeAllProperties (nullptr);
    deckChainTree.getChildWithName ("effect0").removeAllChildren (nullptr);
    juce::MemoryOutputStream stream;
    edited.writeToStream (stream);

    auto restored = restoredFrom (stream.getMemoryBlock());
    auto restoredLfo = restored->getModulatorHost().getModulators()[0];
    ASSERT_EQ (restoredLfo->getNumLinks(), 1);
    EXPECT_EQ (restoredLfo->getLink (0).target.get(), &restored->getDeck().getParam (Turntable::pitchShiftParam));
    EXPECT_FLOAT_EQ (restoredLfo->getLink (0).amount, 0.125f);
    EXPECT_EQ (restored->getNumPendingLinks(), 0);
}

// Every knob of the main window can be stored as a link target: each slider's parameter is reached by a walk from
// the instrument, itself or through a knob that shares its value.
TEST (RestoredSet, EveryKnobOfTheWindowHasAnAddress)
{
    auto processor = makeInstrument();
    putEffect (deckChain (*processor), 0, delayId);
    putEffect (mainChain (*processor), 0, taviskId);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    editor->setSize (1400, 900);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    struct Reached : ParameterVisitor
    {
        bool visit (const juce::String&, int, MidiParam& param) override
        {
            params.insert (&param);
            values.insert (param.getValueObject());
            return true;
        }
        std::set<const MidiParam*> params;
        std::set<const ParameterValueObject*> values;
    } reached;
    processor->visitParameters (reached);

    std::function<void (juce::Component&)> visitSliders = [&] (juce::Component& c)
    {
        if (auto* slider = dynamic_cast<QL_Slider*> (&c))
            if (auto* param = slider->getParam(); param != nullptr && param->getValueObject() != nullptr)
                EXPECT_TRUE (reached.params.count (param) > 0 || reached.values.count (param->getValueObject()) > 0)
                    << slider->getName() << " " << param->getLearnId();
        for (auto* child : c.getChildren())
            visitSliders (*child);
    };
    visitSliders (*editor);
}

// The main processor's own chain comes back with its slots and effects; a session stored without it leaves the
// chain as it is.
TEST (RestoredSet, TheMainChainComesBack)
{
    auto source = makeInstrument();
    auto* gain = putEffect (mainChain (*source), 0, gainId);
    ASSERT_NE (gain, nullptr);
    gain->params[0]->setPlainValue (-6.0f);
    ASSERT_NE (putEffect (mainChain (*source), 5, tremoloId), nullptr);
    mainChain (*source).getMixParam().setPlainValue (80.0f);
    const auto blob = stateOf (*source);

    auto restored = restoredFrom (blob);
    EXPECT_EQ (differences (itemsOf (snapshot (*source), "main/fx"), itemsOf (snapshot (*restored), "main/fx")), "");
    ASSERT_NE (effectIn (mainChain (*restored), 0), nullptr);
    EXPECT_FLOAT_EQ (effectIn (mainChain (*restored), 0)->params[0]->getPlainValue(), -6.0f);

    auto older = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    auto quillon = older.getChildWithName ("Quillon").getChildWithName ("quillon");
    quillon.removeAllChildren (nullptr);
    juce::MemoryOutputStream stream;
    older.writeToStream (stream);
    restored->setStateInformation (stream.getData(), (int) stream.getDataSize());
    ASSERT_TRUE (settleAll (*restored));
    EXPECT_NE (effectIn (mainChain (*restored), 0), nullptr);
    EXPECT_NE (effectIn (mainChain (*restored), 5), nullptr);
}

// A modulator switched off stays off, a meta knob keeps its value, in the main processor and in an effect.
TEST (RestoredSet, ModulatorSwitchesAndMetaKnobsComeBack)
{
    auto source = makeInstrument();
    auto& p = *source;
    auto* kestro = putEffect (playerChain (p, 0), 0, kestroId);
    ASSERT_NE (kestro, nullptr);

    struct Case
    {
        InternalPlugin* owner;
        int index, kind;
        bool on;
    };
    const Case cases[] = { { &p, 0, modTypeLfo, false }, { &p, 1, modTypeEnv, true }, { &p, 2, modTypeAdsr, false },
                           { kestro, 1, modTypeSeq, false } };
    for (const auto& c : cases)
        modulatorOfKind (*c.owner, c.index, c.kind)->enabled = c.on;
    for (auto* owner : { (InternalPlugin*) &p, kestro })
    {
        auto meta = dynamic_cast<MetaMod*> (owner->getOrCreateMetaMod().get());
        ASSERT_NE (meta, nullptr);
        meta->metaParam.setPlainValue (owner == &p ? 30.0f : -45.0f);
    }

    auto restored = restoredFrom (stateOf (p));
    auto* restoredKestro = effectIn (playerChain (*restored, 0), 0);
    ASSERT_NE (restoredKestro, nullptr);
    for (const auto& c : cases)
    {
        auto* owner = c.owner == &p ? (InternalPlugin*) restored.get() : restoredKestro;
        auto modulator = owner->getModulatorHost().getModulators()[c.index];
        ASSERT_NE (modulator, nullptr);
        EXPECT_EQ (modulator->getModType(), c.kind);
        EXPECT_EQ (modulator->enabled.load(), c.on) << c.index;
    }
    for (auto* owner : { (InternalPlugin*) restored.get(), restoredKestro })
    {
        auto meta = dynamic_cast<MetaMod*> (owner->getModulatorHost().getModulators (ModulatorHost::meta)[0].get());
        ASSERT_NE (meta, nullptr);
        EXPECT_FLOAT_EQ (meta->metaParam.getPlainValue(), owner == restored.get() ? 30.0f : -45.0f);
    }
}

// A host reads the parameters as soon as the restore returns: they hold then the values they settle at once the
// message loop has run ("Scratch" its stored value; the crossfader, as after every load, the middle).
TEST (RestoredSet, HostParametersHoldTheirValuesWhenTheRestoreReturns)
{
    auto source = makeInstrument();
    const float values[] = { 0.3f, 0.751739f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f };
    for (int i = 0; i < (int) std::size (values); ++i)
        source->getParameters()[i]->setValueNotifyingHost (values[i]);
    const auto blob = stateOf (*source);

    auto settled = restoredFrom (blob);
    EXPECT_NEAR (settled->getParameters()[1]->getValue(), source->getParameters()[1]->getValue(), 1.0e-6f);

    auto restored = makeInstrument();
    restored->setStateInformation (blob.getData(), (int) blob.getSize());
    const auto& parameters = restored->getParameters();
    ASSERT_EQ (parameters.size(), settled->getParameters().size());
    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_NEAR (parameters[i]->getValue(), settled->getParameters()[i]->getValue(), 1.0e-6f) << parameters[i]->getName (20);
}

// The machine's settings say how the deck chain's slots are controlled, never how many the set has: settings left by
// an instance with a longer chain do not lengthen the chain of a set restored after it.
TEST (RestoredSet, SettingsLeftByALongerChainLeaveTheChainAsTheSetHasIt)
{
    auto source = makeInstrument();
    ASSERT_NE (putEffect (deckChain (*source), 1, delayId), nullptr);
    const auto blob = stateOf (*source);
    {
        auto earlier = restoredFrom (blob);
        ASSERT_NE (putEffect (deckChain (*earlier), 5, gainId), nullptr);
    }
    const auto settings = MySharedData::getInstance()->copySettings (source->getName());
    ASSERT_EQ ((int) settings.getChildWithName ("ttManager").getChildWithName ("turntable0")["numOfEffects"], 6);

    auto restored = restoredFrom (blob);
    EXPECT_EQ (deckChain (*restored).getNumSlots(), 2);
    const auto written = sessionOf (stateOf (*restored)).getChildWithName ("turntableManager").getChildWithName ("Turntable0");
    EXPECT_EQ ((int) written.getChildWithName ("effectsChain")["numOfEffects"], 2);
}

// Whether a tree holds no property, itself or below (an empty link of the previous version names no knob).
bool holdsNothing (const juce::ValueTree& tree)
{
    if (tree.getNumProperties() > 0)
        return false;
    for (const auto& child : tree)
        if (! holdsNothing (child))
            return false;
    return true;
}

// Every property the stored tree holds that the tree written after loading it holds otherwise or lacks, one a
// line with its path. Children that hold something are matched by name and by their order among the children of
// that name that hold something; those that hold nothing need not come back.
juce::StringArray changedProperties (const juce::ValueTree& stored, const juce::ValueTree& written, const juce::String& path)
{
    juce::StringArray changes;
    for (int i = 0; i < stored.getNumProperties(); ++i)
    {
        const auto name = stored.getPropertyName (i);
        const auto before = stored[name].toString();
        const auto after = written.hasProperty (name) ? written[name].toString() : juce::String ("missing");
        const auto numeric = before.containsOnly ("-0123456789.e") && after.containsOnly ("-0123456789.e");
        const auto same = numeric ? std::abs (before.getDoubleValue() - after.getDoubleValue()) <= 1.0e-6 * (1.0 + std::abs (before.getDoubleValue()))
                                  : before == after;
        if (! same)
            changes.add (path + "@" + name.toString() + ": " + before + " -> " + after);
    }

    std::map<juce::String, int> seen;
    for (const auto& child : stored)
    {
        if (holdsNothing (child))
            continue;
        const auto type = child.getType().toString();
        const auto nth = seen[type]++;
        juce::ValueTree match;
        int count = 0;
        for (const auto& candidate : written)
            if (candidate.getType().toString() == type && ! holdsNothing (candidate) && count++ == nth)
                match = candidate;
        const auto childPath = path + "/" + type + (nth > 0 ? "#" + juce::String (nth) : juce::String());
        if (! match.isValid())
        {
            changes.add (childPath + ": missing");
            continue;
        }
        changes.addArray (changedProperties (child, match, childPath));
    }
    return changes;
}

// A set stored by the previous version, as a host state and as a preset file, still loads: an instrument that loaded
// it stores again everything the file held, but what a load sets by design (the crossfader starts in the middle,
// the deck's sync is armed again) and the links the previous version stored empty.
TEST (RestoredSet, SetsStoredByThePreviousVersionStillLoad)
{
    const juce::File fixtures (QL_TEST_FIXTURES_DIR);
    Clips clips;
    ASSERT_TRUE (clips.ok);

    const std::regex setByLoad (".*/(Crossfade|Crossfader|syncTrigger)(#[0-9]+)?@value: .*");
    const auto unexpected = [&] (const juce::ValueTree& stored, QuillonProcessor& restored)
    {
        const auto written = sessionOf (stateOf (restored));
        juce::StringArray lost;
        for (const auto& change : changedProperties (stored, written, "Quillon"))
            if (! std::regex_match (change.toStdString(), setByLoad))
                lost.add (change);
        return lost.joinIntoString ("\n");
    };

    juce::MemoryBlock blob;
    ASSERT_TRUE (fixtures.getChildFile ("whole-set.state").loadFileAsData (blob));
    const auto storedState = sessionOf (blob);
    ASSERT_GT (storedState.getNumChildren(), 20);
    // The previous version wrote links to other processors' knobs as empty children.
    ASSERT_TRUE (storedState.getChildWithName ("mod0").getChildWithName ("modLinks").getChild (0).getNumProperties() == 0);
    auto fromHost = restoredFrom (blob);
    EXPECT_EQ (unexpected (storedState, *fromHost), "");
    EXPECT_EQ (fromHost->getSamplePlayer (3).getClipPath(), clips.files[3].getFullPathName());

    const auto presetFile = presetsFolder().getChildFile ("Quillon").getChildFile ("User").getChildFile ("Whole Set.fx");
    ASSERT_TRUE (presetFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (fixtures.getChildFile ("Whole Set.fx").copyFileTo (presetFile));
    const auto storedPreset = juce::ValueTree::fromXml (presetFile.loadFileAsString()).getChildWithName ("Quillon");
    ASSERT_GT (storedPreset.getNumChildren(), 20);
    auto fromPreset = makeInstrument();
    fromPreset->loadPresetFromFile ("Whole Set", true);
    ASSERT_TRUE (settleAll (*fromPreset));
    EXPECT_EQ (unexpected (storedPreset, *fromPreset), "");
    EXPECT_EQ (fromPreset->getSamplePlayer (3).getClipPath(), clips.files[3].getFullPathName());
}
} // namespace restored_set_test
