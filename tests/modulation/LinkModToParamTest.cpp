/*
 * Drives linkModToParam with given modifier keys and compares the modulator's links with the
 * modLinkCount of the parameter's value object. The gesture table is one running sequence: a step
 * starts from the state its predecessor left, so steps cannot be reordered or removed singly. The
 * other tests cover null arguments, a parameter without a value object, and edits that pass
 * through a LinkEditHost before they show in the audio-side links.
 */
#include "ModulationTestSupport.h"

using ql::test::GainTarget;

namespace
{
const juce::ModifierKeys plain;
const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier);
const juce::ModifierKeys alt (juce::ModifierKeys::altModifier);

struct Expect
{
    int links;
    // Compared only in rows that expect one link; the 0.0f in rows without a link is a filler.
    float amount;
    int count;
};
} // namespace

TEST (LinkModToParam, TheLinkGestureTable)
{
    GainTarget processor (true);
    auto* p = processor.gain;
    MidiParam mirror ("Gain Mirror", *p);
    auto* vo = p->getValueObject();
    AutoMod::Ptr m (new AutoMod());

    const auto check = [&] (const char* step, Expect e)
    {
        // A failed ASSERT leaves this lambda only, so the later steps still run; the trace names
        // the step that failed.
        SCOPED_TRACE (step);
        ASSERT_EQ (m->getNumLinks(), e.links);
        if (e.links == 1)
        {
            EXPECT_EQ (m->getLink (0).target.get(), p);
            EXPECT_EQ (m->getLink (0).amount, e.amount);
        }
        EXPECT_EQ (vo->modLinkCount, e.count);
    };

    linkModToParam (p, m.get(), plain);
    check ("1 plain", {1, 0.5f, 1});
    linkModToParam (p, m.get(), plain);
    check ("2 plain again", {1, 0.5f, 1});
    // Moves the amount off 0.5, so that step 3 can tell a plain press that writes 0.5 again from
    // one that leaves the link alone.
    m->setLinkAmount (0, 0.25f);
    linkModToParam (p, m.get(), plain);
    check ("3 re-armed", {1, 0.5f, 1});
    linkModToParam (p, m.get(), shift);
    check ("4 shift removes", {0, 0.0f, 0});
    linkModToParam (p, m.get(), shift);
    check ("5 shift adds", {1, 0.5f, 1});
    m->setLinkAmount (0, 0.0f);
    linkModToParam (p, m.get(), ctrl);
    check ("6 ctrl re-arms an inert link", {1, 0.5f, 1});
    linkModToParam (p, m.get(), alt);
    check ("7 alt removes", {0, 0.0f, 0});
    linkModToParam (&mirror, m.get(), plain);
    check ("8 a mirror links its source", {1, 0.5f, 1});
    // Sets the count to 0 while one link still exists, so that an unclamped removal would show as
    // -1.
    vo->modLinkCount = 0;
    linkModToParam (p, m.get(), shift);
    check ("9 the count never goes below 0", {0, 0.0f, 0});
}

TEST (LinkModToParam, IgnoresMissingPartsAndTargetsWithoutAValueObject)
{
    GainTarget processor;
    AutoMod::Ptr m (new AutoMod());
    linkModToParam (nullptr, m.get(), plain);
    linkModToParam (processor.gain, nullptr, plain);

    MidiParam unbound ("Loose", juce::NormalisableRange<float> (0.0f, 1.0f));
    unbound.attachToValueObject (nullptr);
    linkModToParam (&unbound, m.get(), plain);
    EXPECT_EQ (m->getNumLinks(), 0);

    // The realtime form reads no modifiers under Xvfb: a plain link.
    linkModToParam (processor.gain, m.get());
    EXPECT_EQ (m->getNumLinks(), 1);
}

TEST (LinkModToParam, EditsRunThroughTheHostAndReachTheAudioSide)
{
    struct Host : AutoMod::LinkEditHost
    {
        int edits = 0;
        void editModulatorLinks (AutoMod&, const std::function<void()>& edit) override
        {
            ++edits;
            // The link is made inside this callback, so a host that only counted would leave the
            // modulator unlinked.
            edit();
        }
    } host;

    GainTarget processor;
    AutoMod::Ptr m (new AutoMod());
    m->setLinkEditHost (&host);
    linkModToParam (processor.gain, m.get(), plain);
    EXPECT_EQ (host.edits, 1);
    // The audio side reads its own list, which is brought up to date here before it is inspected.
    m->refreshAudioLinks();
    ASSERT_EQ (m->getAudioLinks().size(), 1);
    EXPECT_EQ (m->getAudioLinks()[0].amount, 0.5f);
    m->setLinkEditHost (nullptr);
}
