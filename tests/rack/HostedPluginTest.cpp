/*
 * Loads external plug-ins into rack slots and checks how a slot presents them. A hosted plug-in's
 * parameters are mirrored by the effect's own params, and the slot's ten parameters follow those
 * mirrors, so the tests change a value at one end and read it at the other after pumping messages.
 * Other tests cover reselecting, clearing, failed loads and the entry that empties a slot. The
 * last one repeats the mirror checks with a VST2 reverb and streams noise through it.
 */
#include "RackTestSupport.h"

#include "framework/MidiParam.h"
#include "support/ProcessorTestHelpers.h"

#include <cmath>

using namespace ql::test;
using namespace ql::test::rack;

namespace
{
// Gives null when the slot holds no processor. JUCE's Array also returns null for an index out of
// range, so a caller has to be sure of both before dereferencing.
juce::AudioProcessorParameter* pluginParam (PluginReferencer& slot, int index)
{
    auto* processor = slot.getProcessor();
    return processor != nullptr ? processor->getParameters()[index] : nullptr;
}

// Finds the asynchronous alert on the desktop, if one is showing.
juce::AlertWindow* findAlert()
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            return alert;
    return nullptr;
}

// Provides a loaded test plug-in in slot index 1. A failed ASSERT in SetUp makes GoogleTest skip
// the test body, so the tests can use the slot without checking it again. Members are destroyed in
// reverse order, which releases the slot reference before the host's owner goes.
struct HostedSlot : public ::testing::Test
{
    void SetUp() override
    {
        description = listTestPlugin();
        ASSERT_NE (description, nullptr) << "the test plug-in " << testPluginBundle().getFullPathName();
        owner.host->prepareToPlay (48000.0, 512);
        slot = owner.host->getSlot (1);
        loadHosted (*slot, *description);
        ASSERT_TRUE (slot->isLoaded());
    }

    HostOwner owner;
    std::unique_ptr<juce::PluginDescription> description;
    PluginReferencer::Ptr slot;
};
} // namespace

TEST_F (HostedSlot, MirrorsTakeRangesUnitsNamesAndCurrentValues)
{
    auto* effect = slot->getEffect();
    const auto numPluginParams = slot->getProcessor()->getParameters().size();
    ASSERT_GE (numPluginParams, 12);

    auto& gain = *effect->params[0];
    EXPECT_EQ (gain.getParamName(), "Gain");
    EXPECT_EQ (gain.getCurrentRange().start, -12.0f);
    EXPECT_EQ (gain.getCurrentRange().end, 12.0f);
    EXPECT_EQ (gain.getUnits(), "dB");
    EXPECT_NEAR (gain.getPlainValue(), 0.0f, 1.0e-4f);

    // Gain is mirrored in plain units from -12 to 12, whereas Mode keeps the normalised range 0 to
    // 1, so its value can be compared with the plug-in's directly.
    auto& mode = *effect->params[1];
    EXPECT_EQ (mode.getParamName(), "Mode");
    EXPECT_EQ (mode.getCurrentRange().start, 0.0f);
    EXPECT_EQ (mode.getCurrentRange().end, 1.0f);
    EXPECT_NEAR (mode.getValue(), pluginParam (*slot, 1)->getValue(), 1.0e-6f);

    EXPECT_EQ (effect->params[2]->getParamName(), "Resonance ");
    EXPECT_NEAR (effect->params[2]->getValue(), 0.5f, 1.0e-6f);

    // The ids skip number 10: the mirror at index 10 is plugEffectParam11 and the next is
    // plugEffectParam12. From there on an id can't be worked out from the index.
    const char* names[] = {"plugEffectParam0", "plugEffectParam1", "plugEffectParam2", "plugEffectParam3",
                           "plugEffectParam4", "plugEffectParam5", "plugEffectParam6", "plugEffectParam7",
                           "plugEffectParam8", "plugEffectParam9", "plugEffectParam11", "plugEffectParam12"};
    ASSERT_GE (effect->params.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (effect->params[i]->getParameterID(), names[i]) << i;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (effect->params[i]->getLearnId(), "p" + juce::String (i));
}

TEST_F (HostedSlot, SlotParametersFollowTheMirrorsWhileLoadedAndEnabled)
{
    auto* effect = slot->getEffect();
    for (int i = 0; i < 10; ++i)
    {
        // Slots are numbered from 1 in these ids, so slot index 1 gives the prefix FX2.
        EXPECT_EQ (slot->params[i]->getParameterID(), "FX2." + juce::String (i));
        EXPECT_EQ (slot->params[i]->getValueObject(), effect->params[i]->getValueObject()) << i;
        EXPECT_TRUE (slot->params[i]->isEnabled()) << i;
    }

    effect->getEnabledParam().setPlainValue (0.0f);
    // The slot parameters are checked after a pump because their enabled state follows the effect
    // through the message loop.
    pumpMessages (60);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE (slot->params[i]->isEnabled()) << i;

    effect->getEnabledParam().setPlainValue (1.0f);
    pumpMessages (60);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (slot->params[i]->isEnabled()) << i;

    slot->clear();
    pumpUntil ([&] { return !slot->isLoaded(); });
    pumpMessages (30);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE (slot->params[i]->isEnabled()) << i;
}

TEST_F (HostedSlot, MirrorValuesGoBothWays)
{
    auto* effect = slot->getEffect();
    effect->params[0]->setPlainValue (6.0f);
    pumpMessages (80);
    // Over the range -12 to 12 dB, 6 dB normalises to (6 + 12) / 24 = 0.75.
    EXPECT_NEAR (pluginParam (*slot, 0)->getValue(), 0.75f, 1.0e-5f);

    auto* processor = slot->getProcessor();
    const auto response = measureSineResponse (
        [&] (juce::AudioBuffer<float>& buffer) {
            juce::MidiBuffer midi;
            owner.host->processBlock (buffer, midi);
        },
        1000.0, 48000.0, 512, 0.5, 0.2, 0);
    // A gain of 6 dB is 10^(6/20) = 1.99526. Measuring it in the audio proves that the change
    // reached the plug-in's processing and not just its parameter; the tolerance is 0.1 %.
    EXPECT_NEAR (response.gain, 1.99526, 1.99526 * 0.001);

    pluginParam (*slot, 0)->setValueNotifyingHost (0.25f);
    pumpMessages (100);
    // The way back is 0.25 * 24 - 12 = -6 dB.
    EXPECT_NEAR (effect->params[0]->getPlainValue(), -6.0f, 1.0e-4f);
    EXPECT_NEAR (pluginParam (*slot, 0)->getValue(), 0.25f, 1.0e-6f) << "nothing written back";
    // The same instance must have served both directions, so neither change caused a reload.
    EXPECT_EQ (slot->getProcessor(), processor);
}

TEST_F (HostedSlot, ReselectingKeepsTheInstanceAndClearEmptiesTheSlot)
{
    auto* instance = slot->getProcessor();
    slot->loadDescription (*description, true);
    // An unwanted reload would have time to happen during this pump, before the pointers are
    // compared.
    pumpMessages (100);
    EXPECT_EQ (slot->getProcessor(), instance);

    slot->clear();
    pumpUntil ([&] { return !slot->isLoaded(); });
    pumpMessages (30);
    EXPECT_EQ (slot->getProcessor(), nullptr);
    // An empty slot's parameters fall back to placeholder names, the range 0 to 1 and no unit, so
    // nothing of the plug-in's Gain or dB may remain.
    for (int i = 0; i < 10; ++i)
    {
        auto& param = *slot->params[i];
        EXPECT_EQ (param.getParamName(), "p." + juce::String (i));
        EXPECT_EQ (param.getCurrentRange().start, 0.0f);
        EXPECT_EQ (param.getCurrentRange().end, 1.0f);
        EXPECT_EQ (param.getUnits(), "");
        EXPECT_FALSE (param.isEnabled());
    }
}

TEST (HostedPluginErrors, UnlistedDescriptionLoadsNothing)
{
    HostOwner owner;
    auto description = listTestPlugin();
    ASSERT_NE (description, nullptr);
    auto unlisted = *description;
    unlisted.fileOrIdentifier = "/nowhere/Missing.vst3";
    unlisted.name = "Missing";
    unlisted.uniqueId = 1234567;

    auto slot = owner.host->getSlot (0);
    slot->loadDescription (unlisted, true);
    // Nothing is expected to happen, so there is no condition to wait for and the test pumps for a
    // fixed time.
    pumpMessages (200);
    EXPECT_FALSE (slot->isLoaded());
    EXPECT_EQ (findAlert(), nullptr);
}

TEST (HostedPluginErrors, RemovedBundleKeepsThePreviousEffectAndAlerts)
{
    HostOwner owner;
    owner.host->prepareToPlay (48000.0, 512);
    auto original = listTestPlugin();
    ASSERT_NE (original, nullptr);

    // A copy of the bundle, listed under its own path, that is then taken away.
    const auto copyDir = juce::File::createTempFile ("bundles");
    copyDir.createDirectory();
    const auto copy = copyDir.getChildFile (testPluginBundle().getFileName()); // a bundle is named after its module
    ASSERT_TRUE (testPluginBundle().copyDirectoryTo (copy));
    juce::VST3PluginFormat format;
    // The copy is listed while it still exists, which yields a description that is known to the
    // host when the bundle disappears.
    auto listed = listPlugin (format, copy.getFullPathName());
    ASSERT_NE (listed, nullptr);

    auto slot = owner.host->getSlot (0);
    loadBuiltIn (*slot, GainProcessor::typeId);
    auto* previous = slot->getProcessor();
    const auto previousName = slot->getEffect()->getPluginName();
    ASSERT_NE (previous, nullptr);

    const auto moved = copyDir.getChildFile ("away.vst3");
    // Renaming the bundle leaves its listing in place but makes the listed path invalid. That is
    // what separates this case from an unlisted description, which raises no alert.
    ASSERT_TRUE (copy.moveFileTo (moved));
    slot->loadDescription (*listed, true);
    pumpUntil ([] { return findAlert() != nullptr; }, 3000);

    EXPECT_EQ (slot->getProcessor(), previous);
    EXPECT_EQ (slot->getEffect()->getPluginName(), previousName);
    auto* alert = findAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Error");
    // The alert is removed from the desktop here, since findAlert would otherwise find it again in
    // a later check.
    delete alert;

    ASSERT_TRUE (moved.moveFileTo (copy));
    slot->loadDescription (*listed, true);
    // The old effect is still loaded at this point, so isLoaded alone would be true at once. The
    // changed processor pointer is what shows that the new one has arrived.
    pumpUntil ([&] { return slot->getProcessor() != previous && slot->isLoaded(); }, 10000);
    pumpMessages (50);
    EXPECT_EQ (slot->getEffect()->getPluginName(), listed->createIdentifierString());
    EXPECT_FALSE (slot->getEffect()->isInternalEffect());

    // The slot is emptied and messages are pumped before the directory is deleted, so that the
    // instance loaded from it is let go first.
    owner.host->getSlot (0)->clear();
    pumpMessages (100);
    copyDir.deleteRecursively();
}

TEST (HostedPluginErrors, NativeIdZeroEmptiesTheSlotAndKeepsScannedPlugins)
{
    HostOwner owner;
    auto description = listTestPlugin();
    ASSERT_NE (description, nullptr);
    auto slot = owner.host->getSlot (0);
    loadBuiltIn (*slot, GainProcessor::typeId);
    ASSERT_TRUE (slot->isLoaded());

    // A Native description with id 0 stands for no effect, and loading it has to act as a clear.
    juce::PluginDescription none;
    none.name = "None";
    none.category = "Native";
    none.uniqueId = 0;
    slot->loadDescription (none, true);
    pumpUntil ([&] { return !slot->isLoaded(); });
    pumpMessages (100);

    EXPECT_FALSE (slot->isLoaded());
    auto shared = MySharedData::getInstance();
    // Emptying the slot must not touch the scanned plug-ins, neither the list in memory nor the
    // file it is stored in.
    EXPECT_NE (shared->knownPlugins.getTypeForIdentifierString (description->createIdentifierString()), nullptr);
    const auto file = MySharedData::getKnownPluginsFile();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.loadFileAsString().contains (description->fileOrIdentifier));
}

TEST (HostedVst2, DragonflyPlateMirrorsEveryParameterAndProcesses)
{
    ASSERT_TRUE (dragonflyPlateFile().existsAsFile()) << "dragonfly-reverb-vst is not installed";
    HostOwner owner;
    auto description = listDragonfly();
    ASSERT_NE (description, nullptr);

    owner.host->prepareToPlay (48000.0, 512);
    auto slot = owner.host->getSlot (0);
    loadHosted (*slot, *description);
    ASSERT_TRUE (slot->isLoaded());

    auto* processor = slot->getProcessor();
    const auto& pluginParams = processor->getParameters();
    ASSERT_GT (pluginParams.size(), 0);
    auto* effect = slot->getEffect();
    // Each plug-in parameter needs a mirror at the same index, with a range of 0 to 1 and the
    // plug-in's label as its unit.
    for (int i = 0; i < pluginParams.size(); ++i)
    {
        SCOPED_TRACE (i);
        auto& mirror = *effect->params[i];
        EXPECT_EQ (mirror.getCurrentRange().start, 0.0f);
        EXPECT_EQ (mirror.getCurrentRange().end, 1.0f);
        EXPECT_EQ (mirror.getUnits(), pluginParams[i]->getLabel());
        EXPECT_NEAR (mirror.getValue(), pluginParams[i]->getValue(), 1.0e-6f);
    }

    const auto noise = whiteNoise (7, 0.3f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    bool differs = false, finite = true;
    for (int b = 0; b < 200; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, noise (ch, (int64_t)b * 512 + i));
        // The host processes in place, so a copy of the input is kept to tell whether the output
        // changed.
        juce::AudioBuffer<float> input (buffer);
        owner.host->processBlock (buffer, midi);
        finite = finite && allFinite (buffer);
        // The search stops at the first differing sample on the left channel, and the flag then
        // stays true for the remaining blocks.
        for (int i = 0; i < 512 && !differs; ++i)
            differs = buffer.getSample (0, i) != input.getSample (0, i);
    }
    EXPECT_TRUE (finite);
    EXPECT_TRUE (differs);

    slot->clear();
    pumpMessages (100);
}
