/*
 * Builds a parameter's context menu and reads its entries without showing it, then feeds item ids
 * to applyParameterMenuChoice as if they had been picked. The ids carry the choice: 40000 plus a
 * pitch mask, 50000 plus a beat type, 60000 plus a base key, 11 for the modulation viewer and 12
 * for inversion. Which submenus appear depends on the modes given to the parameter's value object
 * beforehand. Cases that change a parameter take a fresh processor, so no choice leaks into the
 * next one.
 */
#include "../ui/ControlTestSupport.h"

#include "effects/dynamics/GainProcessor.h"
#include "modulation/ModLinkViewer.h"
#include "ui/AP_Editor.h"
#include "ui/ParameterMenu.h"

using namespace ql::test;

namespace
{
// Keeps the menu's order, so comparing the result with a list checks the sequence of the items as
// well as their ids.
std::vector<int> idsOf (const std::vector<MenuEntry>& entries)
{
    std::vector<int> ids;
    for (const auto& e : entries)
        ids.push_back (e.id);
    return ids;
}

// Returns the first match, or null when the id is absent. The pointer refers into the caller's
// vector, which must therefore be a named object that outlives it.
const MenuEntry* entryWithId (const std::vector<MenuEntry>& entries, int id)
{
    for (const auto& e : entries)
        if (e.id == id)
            return &e;
    return nullptr;
}
} // namespace

TEST (ParameterMenuBuilder, PlainParameterOffersLearnModsAndInvertWithOptionalDetails)
{
    EditorShowing editor;
    ControlProcessor processor;
    auto& p = processor.param();

    const auto plain = entriesOf (buildParameterMenu (p, false));
    // An assertion, since the lines below index the entries.
    ASSERT_EQ (plain.size(), 3u);
    EXPECT_EQ (plain[0].text, "Learn");
    EXPECT_TRUE (plain[0].isSubMenu);
    EXPECT_EQ (plain[1].id, 11);
    EXPECT_EQ (plain[1].text, "Mods");
    EXPECT_EQ (plain[2].id, 12);
    EXPECT_EQ (plain[2].text, "Invert");

    const auto details = entriesOf (buildParameterMenu (p, true));
    // The details put seven entries in front of Mods and Invert in addition to the one that was
    // there. Ids 1111 to 1120 only inform: ChoicesChangeTheParameter applies two of them and
    // expects no change.
    const std::vector<int> expected = { 1111, 1112, 1113, 1114, 1115, 1120, 0, 0, 11, 12 };
    EXPECT_EQ (idsOf (details), expected);

    MidiParam unnamed ("+-+", juce::NormalisableRange<float> (0.0f, 1.0f));
    unnamed.setParamName ("+-+"); // a name without a letter or digit leaves the learn id empty
    ASSERT_TRUE (unnamed.getLearnId().isEmpty());
    // With details on, the first entry shows the parameter's name, and an empty learn id adds the
    // "(invalid)" mark to it.
    const auto invalid = entriesOf (buildParameterMenu (unnamed, true));
    ASSERT_FALSE (invalid.empty());
    EXPECT_EQ (invalid[0].text, "+-+(invalid)");
}

TEST (ParameterMenuBuilder, QuantisationSubmenusFollowWhatTheValueObjectOffers)
{
    EditorShowing editor;

    // Pitch only, with a base key: one "Quantization" of eighteen scales, then "Base Key".
    {
        ControlProcessor processor;
        auto& p = processor.param();
        // The last argument decides whether the menu offers "Base Key"; the case with false below
        // gets no such entry.
        p.setModeRange (ParameterValueObject::PITCH, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, true);
        const auto menu = buildParameterMenu (p, false);
        const auto top = entriesOf (menu);
        ASSERT_EQ (top.size(), 5u);
        // With a single mode the title is plain "Quantization". Once both modes are present, each
        // title names its own.
        EXPECT_EQ (top[1].text, "Quantization");
        EXPECT_EQ (top[2].text, "Base Key");

        const auto* scales = findSubMenu (menu, "Quantization");
        ASSERT_NE (scales, nullptr);
        // Each id is 40000 plus the mask of allowed semitones, lowest bit first: 40001 is mask 1,
        // no quantisation, and 44095 is mask 4095, all twelve bits. Mask 1 is the state of a new
        // parameter, hence the tick on 40001.
        const std::vector<int> scaleIds = { 40001, 44095, 42741, 41453, 40661, 41193, 40669, 41257, 41459,
                                            42483, 41717, 41709, 41451, 42773, 41365, 42925, 41755, 42733 };
        const auto rows = entriesOf (*scales);
        EXPECT_EQ (idsOf (rows), scaleIds);
        EXPECT_EQ (entryWithId (rows, 42773)->text, "lydian");
        EXPECT_TRUE (entryWithId (rows, 40001)->ticked);

        const auto keys = entriesOf (*findSubMenu (menu, "Base Key"));
        // Natural notes are padded with a space, so every label is two characters wide.
        const char* const labels[] = { "C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B " };
        ASSERT_EQ (keys.size(), 12u);
        for (int k = 0; k < 12; ++k)
        {
            EXPECT_EQ (keys[(size_t)k].id, 60000 + k);
            EXPECT_EQ (keys[(size_t)k].text, labels[k]);
        }
    }

    // Beat and pitch without a base key; "none" ticked at beat types 0 and -1.
    for (const int beatType : { 0, -1 })
    {
        ControlProcessor processor;
        auto& p = processor.param();
        p.setModeRange (ParameterValueObject::BEAT, juce::NormalisableRange<float> (0.015625f, 4.0f));
        p.setModeRange (ParameterValueObject::PITCH, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, false);
        // Both values must tick the same row, so a stored -1 looks no different from 0 in the
        // menu.
        p.getValueObject()->setBeatQuantisation (beatType);
        const auto menu = buildParameterMenu (p, false);
        std::vector<juce::String> titles;
        for (const auto& e : entriesOf (menu))
            titles.push_back (e.text);
        EXPECT_EQ (titles, (std::vector<juce::String> { "Learn", "Beat Quantization", "Pitch Quantization", "Mods", "Invert" }));
        const auto rhythms = entriesOf (*findSubMenu (menu, "Beat Quantization"));
        // There is no 50001. The last row, 50006, is no beat type but the switch for integer
        // steps.
        EXPECT_EQ (idsOf (rhythms), (std::vector<int> { 50000, 50002, 50003, 50004, 50005, 50006 }));
        EXPECT_TRUE (rhythms[0].ticked) << beatType;
    }

    // The name "Crossfade" gets the plain inversion item.
    MidiParam crossfade ("Crossfade", juce::NormalisableRange<float> (0.0f, 1.0f));
    // The inverted state shows twice, as a suffix to the text and as a tick, while the id remains
    // 12.
    crossfade.setInverted (true);
    const auto entries = entriesOf (buildParameterMenu (crossfade, false));
    const auto* item = entryWithId (entries, 12);
    ASSERT_NE (item, nullptr);
    EXPECT_EQ (item->text, "Hamster Style (inverted)");
    EXPECT_TRUE (item->ticked);
}

TEST (ParameterMenuBuilder, ChoicesChangeTheParameter)
{
    EditorShowing editor;
    // Gives the parameter both modes, so that each test can see one quantisation being set and the
    // other left at none. The explicit reference return matters: a deduced type would return a
    // copy, and the choices would miss the processor's parameter.
    auto fresh = [] (ControlProcessor& processor) -> MidiParam&
    {
        auto& p = processor.param();
        p.setModeRange (ParameterValueObject::BEAT, juce::NormalisableRange<float> (0.015625f, 4.0f));
        p.setModeRange (ParameterValueObject::PITCH, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, true);
        return p;
    };

    {
        ControlProcessor processor;
        auto& p = fresh (processor);
        // 50003 - 50000 = 3. Choosing a rhythm also switches the units to measures.
        applyParameterMenuChoice (50003, &p, nullptr);
        EXPECT_EQ (p.getValueObject()->getBeatQuantisation(), 3);
        EXPECT_EQ (p.getUnits(), "meas");
        EXPECT_EQ (p.getValueObject()->getPitchMask(), 1);
    }
    {
        ControlProcessor processor;
        auto& p = fresh (processor);
        // Mask 2741 has bits 0, 2, 4, 5, 7, 9 and 11 set. A value of 6.3 lies between the allowed
        // 5 and 7 and snaps to 7, the nearer one.
        applyParameterMenuChoice (42741, &p, nullptr);
        EXPECT_EQ (p.getValueObject()->getPitchMask(), 2741);
        EXPECT_EQ (p.getUnits(), "semis");
        EXPECT_EQ (p.getValueObject()->getBeatQuantisation(), 0);
        p.setPlainValue (6.3f);
        EXPECT_NEAR (p.getPlainValue(), 7.0f, 1.0e-4f);
    }
    {
        ControlProcessor processor;
        auto& p = fresh (processor);
        applyParameterMenuChoice (50004, &p, nullptr);
        // Integer steps are set on top of the rhythm and do not replace it: type 4 stays, and its
        // row keeps the only tick.
        applyParameterMenuChoice (50006, &p, nullptr);
        EXPECT_TRUE (p.getValueObject()->integerSteps);
        EXPECT_EQ (p.getValueObject()->getBeatQuantisation(), 4);
        const auto rhythms = entriesOf (*findSubMenu (buildParameterMenu (p, false), "Beat Quantization"));
        int ticks = 0;
        for (const auto& r : rhythms)
            ticks += r.ticked ? 1 : 0;
        EXPECT_EQ (ticks, 1);
        EXPECT_TRUE (entryWithId (rhythms, 50004)->ticked);
    }
    {
        ControlProcessor processor;
        auto& p = fresh (processor);
        applyParameterMenuChoice (60011, &p, nullptr);
        EXPECT_EQ (p.getValueObject()->getModeRecord (ParameterValueObject::PITCH).baseKey, 11);
        // Keys wrap at the octave: 60013 gives 13, which is stored as 13 - 12 = 1.
        applyParameterMenuChoice (60013, &p, nullptr);
        EXPECT_EQ (p.getValueObject()->getModeRecord (ParameterValueObject::PITCH).baseKey, 1);

        // The same id inverts and restores, so the parameter is upright again for the checks that
        // follow.
        applyParameterMenuChoice (12, &p, nullptr);
        EXPECT_TRUE (p.isInverted());
        applyParameterMenuChoice (12, &p, nullptr);
        EXPECT_FALSE (p.isInverted());

        const auto value = p.getValue();
        // None of these may act: 0 is what JUCE reports for a dismissed menu, -5 is outside all
        // the ranges, and the other two are detail rows. The null parameter after them must be
        // ignored as well.
        for (const int id : { 0, -5, 1111, 1120 })
            applyParameterMenuChoice (id, &p, nullptr);
        applyParameterMenuChoice (12, nullptr, nullptr);
        EXPECT_EQ (p.getValue(), value);
        EXPECT_FALSE (p.isInverted());
        EXPECT_EQ (p.getValueObject()->getBeatQuantisation(), 0);
        EXPECT_EQ (p.getValueObject()->getPitchMask(), 1);
        EXPECT_FALSE (p.getValueObject()->debugFlag);
    }
}

TEST (ParameterMenuBuilder, MixModsOpensTheViewerAtThePointerInsideAFrameOnly)
{
    EditorShowing editor;
    GainProcessor gain;
    // Declared after the processor, so the editor is destroyed first, as JUCE requires.
    std::unique_ptr<juce::AudioProcessorEditor> frame (gain.createEditor());
    OnScreen screen (*frame, { 100, 100, frame->getWidth(), frame->getHeight() });
    auto* ui = dynamic_cast<GainUI*> (dynamic_cast<AP_Editor&> (*frame).getPanel());
    ASSERT_NE (ui, nullptr);
    QL_Slider* knob = ui->getSliders().front().get();
    auto& p = *knob->getParam();

    juce::Desktop::setMousePosition ({ 300, 200 });
    // The viewer opens relative to the pointer, so the move has to arrive before the choice is
    // applied.
    ASSERT_TRUE (pumpUntil ([] { return juce::Desktop::getMousePosition() == juce::Point<int> (300, 200); }));

    // Counted first, so that the test depends only on the difference and not on what else is on
    // the desktop.
    const auto before = onDesktop<ModLinkViewer>().size();
    applyParameterMenuChoice (11, &p, knob);
    auto viewers = onDesktop<ModLinkViewer>();
    ASSERT_EQ (viewers.size(), before + 1);
    auto* viewer = viewers.back();
    EXPECT_EQ (viewer->getParam(), &p);
    EXPECT_EQ (viewer->getProcessor(), &gain);
    // The viewer's corner lies 10 px left of and above the pointer at (300, 200).
    EXPECT_EQ (viewer->getScreenPosition(), juce::Point<int> (290, 190));
    EXPECT_EQ (viewer->getLocalBounds().getBottomRight(), juce::Point<int> (80, 156)) << "no modulator moves the parameter";
    // Removing the viewer by hand brings the count back to `before`, which the last check relies
    // on.
    delete viewer;

    // The same parameter on a slider that sits in no editor frame: the choice must open nothing.
    QL_Slider loose (&p);
    applyParameterMenuChoice (11, &p, &loose);
    EXPECT_EQ (onDesktop<ModLinkViewer>().size(), before);
}
