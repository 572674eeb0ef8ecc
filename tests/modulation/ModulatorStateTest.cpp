/*
 * Checks what the modulators write to a ValueTree and what they take back from it, together with
 * their type codes and the audio source index. Most tests set values on one object, save it and
 * load the tree into a second one, so a value left only in the first object cannot pass. Others
 * load an empty, malformed or reversed tree to pin down which values are kept, reset or pulled
 * into order. The modulators are reference counted and held by smart pointers, so each test frees
 * its own.
 */
#include "ModulationTestSupport.h"

#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"

using ql::test::GainTarget;

namespace
{
// Lists the child types in tree order. StringArray compares element by element, so a test using it
// fails on a changed order as well as on a missing or extra child.
juce::StringArray childNames (const juce::ValueTree& tree)
{
    juce::StringArray names;
    for (const auto& child : tree)
        names.add (child.getType().toString());
    return names;
}

template <typename Kind> juce::ReferenceCountedObjectPtr<Kind> make()
{
    return juce::ReferenceCountedObjectPtr<Kind> (new Kind());
}
} // namespace

TEST (ModulatorState, ADSRWritesItsParametersInOrderThenTheTriggerLevel)
{
    auto env = make<ADSRMod>();
    juce::ValueTree tree ("mod0");
    env->saveToTree (tree);
    // The same names in another order would fail here, so a new parameter has to be added at its
    // place in this list too.
    EXPECT_EQ (childNames (tree), juce::StringArray ({"Attack", "Decay", "Sustain", "Release", "AttackSlope",
                                                      "DecaySlope", "ReleaseSlope", "Range", "Sync"}));
    // The trigger level is a property of the tree itself and not a child, so childNames cannot see
    // it.
    EXPECT_TRUE (tree.hasProperty ("triggerLevel"));
}

TEST (ModulatorState, FollowerWritesItsParametersInOrderThenTheWindow)
{
    auto f = make<EnvFollMod>();
    juce::ValueTree tree ("mod0");
    f->saveToTree (tree);
    EXPECT_EQ (childNames (tree),
               juce::StringArray ({"Attack", "Release", "AttackSlope", "ReleaseSlope", "Hold", "Range", "Sync"}));
    // Both bounds are properties beside the parameter children, each stored under its own name.
    EXPECT_TRUE (tree.hasProperty ("envRange_min"));
    EXPECT_TRUE (tree.hasProperty ("envRange_max"));
}

TEST (ModulatorState, ADSRRoundTrip)
{
    auto a = make<ADSRMod>();
    // Every parameter gets a different value, so two that were swapped on saving or loading would
    // show up in the comparison.
    a->attackParam.setPlainValue (123.0f);
    a->decayParam.setPlainValue (45.0f);
    a->sustainParam.setPlainValue (70.0f);
    a->releaseParam.setPlainValue (900.0f);
    a->attackSlopeParam.setPlainValue (40.0f);
    a->decaySlopeParam.setPlainValue (-20.0f);
    a->releaseSlopeParam.setPlainValue (60.0f);
    a->rangeParam.setPlainValue (0.0f);
    a->syncParam.setPlainValue (1.0f);
    a->triggerLevel = 0.2f;

    juce::ValueTree tree ("mod0");
    a->saveToTree (tree);
    auto b = make<ADSRMod>();
    b->loadFromTree (tree);

    // Pointers are paired because the parameters must be read in place. The parameter's name is
    // added to a failure, since all pairs share this one line.
    for (auto pair :
         {std::pair{&a->attackParam, &b->attackParam}, std::pair{&a->decayParam, &b->decayParam},
          std::pair{&a->sustainParam, &b->sustainParam}, std::pair{&a->releaseParam, &b->releaseParam},
          std::pair{&a->attackSlopeParam, &b->attackSlopeParam}, std::pair{&a->decaySlopeParam, &b->decaySlopeParam},
          std::pair{&a->releaseSlopeParam, &b->releaseSlopeParam}, std::pair{&a->rangeParam, &b->rangeParam},
          std::pair{&a->syncParam, &b->syncParam}})
        EXPECT_NEAR (pair.first->getPlainValue(), pair.second->getPlainValue(), 1e-3f) << pair.first->getName (100);
    EXPECT_EQ (b->triggerLevel.load(), 0.2f);
    // Loading must also refresh the values derived from the parameters: the attack time stays 123,
    // while a sustain of 70 percent becomes a level of 0.7.
    EXPECT_NEAR (b->attackTime.load(), 123.0f, 1e-2f);
    EXPECT_NEAR (b->sustainLevel.load(), 0.7f, 1e-5f);
}

TEST (ModulatorState, FollowerRoundTrip)
{
    auto a = make<EnvFollMod>();
    a->attackParam.setPlainValue (12.0f);
    a->releaseParam.setPlainValue (321.0f);
    a->attackSlopeParam.setPlainValue (30.0f);
    a->releaseSlopeParam.setPlainValue (-30.0f);
    a->holdParam.setPlainValue (50.0f);
    a->rangeParam.setPlainValue (0.0f);
    // The window bounds are plain members and not parameters, so they are compared separately and
    // exactly below.
    a->envRangeMin = -48.0f;
    a->envRangeMax = -6.0f;

    juce::ValueTree tree ("mod0");
    a->saveToTree (tree);
    auto b = make<EnvFollMod>();
    b->loadFromTree (tree);
    for (auto pair : {std::pair{&a->attackParam, &b->attackParam}, std::pair{&a->releaseParam, &b->releaseParam},
                      std::pair{&a->attackSlopeParam, &b->attackSlopeParam},
                      std::pair{&a->releaseSlopeParam, &b->releaseSlopeParam}, std::pair{&a->holdParam, &b->holdParam},
                      std::pair{&a->rangeParam, &b->rangeParam}})
        EXPECT_NEAR (pair.first->getPlainValue(), pair.second->getPlainValue(), 1e-3f) << pair.first->getName (100);
    EXPECT_EQ (b->envRangeMin.load(), -48.0f);
    EXPECT_EQ (b->envRangeMax.load(), -6.0f);
}

TEST (ModulatorState, LoadingDropsTheLinksAndTheirCounts)
{
    GainTarget target;
    auto* vo = target.gain->getValueObject();
    auto env = make<ADSRMod>();
    auto follower = make<EnvFollMod>();
    AutoMod::Ptr plain (new AutoMod());

    // The three modulators take turns on one target. Its count must be back at 0 after each turn,
    // or the next turn would find more than 2 links.
    for (AutoMod* m : {(AutoMod*)env.get(), (AutoMod*)follower.get(), plain.get()})
    {
        juce::ValueTree tree ("mod0");
        // The tree is saved before any link exists, so nothing in it could bring the links back on
        // loading.
        m->saveToTree (tree);
        linkModToParam (target.gain, m, juce::ModifierKeys());
        m->addLink (target.gain, 1.0f);
        ASSERT_EQ (vo->modLinkCount, 2);
        m->loadFromTree (tree);
        EXPECT_EQ (m->getNumLinks(), 0);
        EXPECT_EQ (vo->modLinkCount, 0);
        // The audio side has its own list of links, which is refreshed here before it is read.
        m->refreshAudioLinks();
        EXPECT_TRUE (m->getAudioLinks().isEmpty());
    }
}

TEST (ModulatorState, MissingPropertiesKeepOrResetTheirValues)
{
    auto env = make<ADSRMod>();
    env->triggerLevel = 0.3f;
    // A tree without the property leaves the trigger level at 0.3, whereas the follower below
    // falls back to its full window of -60 to 0.
    env->loadFromTree (juce::ValueTree ("mod0"));
    EXPECT_EQ (env->triggerLevel.load(), 0.3f);

    auto f = make<EnvFollMod>();
    f->envRangeMin = -30.0f;
    f->envRangeMax = -10.0f;
    f->loadFromTree (juce::ValueTree ("mod0"));
    EXPECT_EQ (f->envRangeMin.load(), -60.0f);
    EXPECT_EQ (f->envRangeMax.load(), 0.0f);

    // Values that are not numbers count as missing, whether they come as a double or as text: the
    // trigger level stays at 0.3 and the lower bound is -60.
    juce::ValueTree bad ("mod0");
    bad.setProperty ("triggerLevel", std::numeric_limits<double>::quiet_NaN(), nullptr);
    bad.setProperty ("envRange_min", "nan", nullptr);
    env->loadFromTree (bad);
    EXPECT_EQ (env->triggerLevel.load(), 0.3f);
    f->loadFromTree (bad);
    EXPECT_EQ (f->envRangeMin.load(), -60.0f);
}

TEST (ModulatorState, FollowerBoundsInTheWrongOrderBecomeTheLaterOne)
{
    auto f = make<EnvFollMod>();
    juce::ValueTree tree ("mod0");
    // The upper bound wins when the two are reversed: -10 and -20 give -20 for both, so the window
    // is empty but never inverted.
    tree.setProperty ("envRange_min", -10.0f, nullptr);
    tree.setProperty ("envRange_max", -20.0f, nullptr);
    f->loadFromTree (tree);
    EXPECT_EQ (f->envRangeMin.load(), -20.0f);
    EXPECT_EQ (f->envRangeMax.load(), -20.0f);

    // The same rule holds above 0: 5 and 3 give 3 for both, so loading does not cap the bounds at
    // 0.
    tree.setProperty ("envRange_min", 5.0f, nullptr);
    tree.setProperty ("envRange_max", 3.0f, nullptr);
    f->loadFromTree (tree);
    EXPECT_EQ (f->envRangeMin.load(), 3.0f);
    EXPECT_EQ (f->envRangeMax.load(), 3.0f);
}

TEST (ModulatorState, SustainSavedInDecibelsLoadsInPercent)
{
    auto a = make<ADSRMod>();
    // Gives the parameter a decibel range and unit before saving, so the tree describes a sustain
    // that a new ADSRMod does not use.
    a->sustainParam.setRange (-100.0f, 0.0f);
    a->sustainParam.setUnits ("dB");
    a->sustainParam.setPlainValue (-6.0f);
    juce::ValueTree tree ("mod0");
    a->saveToTree (tree);
    ASSERT_EQ (tree.getChildWithName ("Sustain").getProperty ("units").toString(), "dB");

    auto b = make<ADSRMod>();
    b->loadFromTree (tree);
    // The unit and both ranges must stay those of the new object. Had the saved range been taken
    // over, a percentage would be read on a scale from -100 to 0.
    EXPECT_EQ (b->sustainParam.getUnits(), "%");
    EXPECT_EQ (b->sustainParam.getMaxRange().start, 0.0f);
    EXPECT_EQ (b->sustainParam.getMaxRange().end, 100.0f);
    EXPECT_EQ (b->sustainParam.getCurrentRange().start, 0.0f);
    EXPECT_EQ (b->sustainParam.getCurrentRange().end, 100.0f);
}

TEST (ModulatorKinds, Codes)
{
    AutoMod::Ptr kinds[] = {new WaveGenMod(), new EnvFollMod(), new ADSRMod(),
                            new SeqMod(),     new CurveMod(),   new AudioMod()};
    // Matched to the kinds by position. The codes are not consecutive, 5 and 7 being absent, so
    // they cannot be derived from the index.
    const int codes[] = {1, 2, 3, 4, 6, 8};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (kinds[i]->getModType(), codes[i]);
}

TEST (ModulatorKinds, AudioModClampsItsSourceAndFlagsAProcessedBlock)
{
    juce::ReferenceCountedObjectPtr<AudioMod> m (new AudioMod());
    // No choices have been set yet, so any index falls back to 0.
    m->setSourceIndex (3);
    EXPECT_EQ (m->getSourceIndex(), 0);
    juce::Array<AudioSourceChoice> both;
    both.add ({"input", "Input", 0});
    both.add ({"sidechain", "Sidechain", 2});
    m->setAudioSourceChoices (both);
    // With two choices the last valid index is 1, so 5 is cut to 1.
    m->setSourceIndex (5);
    EXPECT_EQ (m->getSourceIndex(), 1);
    // Shortening the local array is not enough; handing it over again is what moves the selected
    // index from 1 back to 0.
    both.removeLast();
    m->setAudioSourceChoices (both);
    EXPECT_EQ (m->getSourceIndex(), 0);

    juce::AudioBuffer<float> block (2, 64);
    // The block is silent, so the flag reports that a block was processed and not that it held a
    // signal.
    block.clear();
    m->processAudioBlock (block, 44100.0, 120.0);
    EXPECT_TRUE (m->hasNewData.load());
}
