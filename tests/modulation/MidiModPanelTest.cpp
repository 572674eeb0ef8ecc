// The MIDI modulator panel on the X server: rebuilding from the processor's MIDI list, the source buttons, the
// link gesture, collapsing, and a modulator dropped from the list while the panel shows it.
#include "ModulationTestSupport.h"
#include "ui/ControlTestSupport.h"

#include "modulation/ModulatorHost.h"
#include "modulation/MidiMod.h"
#include "modulation/MidiModPanel.h"
#include "modulation/WaveGenMod.h"
#include "ui/StyleSheet.h"

using namespace ql::test;

namespace
{
using Rect = juce::Rectangle<int>;

// Allows a difference of 2 in each 8-bit channel, alpha included: 100 against 102 passes, 100
// against 103 does not. The channel values are promoted to int before the subtraction, so a
// negative difference is handled by std::abs.
bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
        && std::abs (a.getBlue() - b.getBlue()) <= 2 && std::abs (a.getAlpha() - b.getAlpha()) <= 2;
}

// Sends the click to the top-level window at the target's centre, converted to window coordinates,
// so it takes the same path as a real pointer. The target must therefore be in a window on screen;
// the pump afterwards lets messages posted by the click run before the caller checks anything.
void clickThroughPeer (juce::Component& target)
{
    auto& window = *target.getTopLevelComponent();
    PeerMouse mouse (window);
    const auto at = window.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
    mouse.click (at.x, at.y);
    pump (20);
}

// The returned pointer is a second reference beside the list's. Tests that need the panel to
// become the last holder keep just the raw pointer, because a kept Ptr would hold the count above
// 1.
MidiMod::Ptr appendMidiMod (GainTarget& processor, int source)
{
    MidiMod::Ptr mod = new MidiMod();
    mod->setSourceIndex (source);
    processor.getModulatorHost().addModulator (ModulatorHost::midi, mod.get());
    return mod;
}

// Drops the MIDI list's modulator at the index as an editing thread drops it, and waits until the audio thread's
// snapshot has let it go too (the caller holds it some other way).
void dropFromTheList (ModulatorHost& host, int index, MidiMod& mod)
{
    // Modulators and states are parallel arrays, so the same index leaves both while both locks
    // are held. The modulator lock is taken first.
    auto& live = host.getLive (ModulatorHost::midi);
    {
        const juce::ScopedLock modulatorLock (live.modulators.getLock());
        const juce::ScopedLock stateLock (live.states.getLock());
        live.modulators.remove (index);
        live.states.remove (index);
    }
    host.listsChanged (4);
    pumpUntil ([&]
    {
        host.refreshSnapshot();
        // Each poll refreshes the snapshot until one reference is left. The argument is a plain
        // reference, so exactly one other holder must exist: with none this line would read a
        // deleted object, with two the count would not come down to 1.
        return mod.getReferenceCount() == 1;
    });
}

struct PanelOnScreen
{
    // The panel takes a pointer to the processor, and the screen takes the panel, so the
    // declaration order below matters: the window goes first at destruction, then the panel, then
    // the processor.
    PanelOnScreen() : panel (&processor), screen (panel, {80, 80, 180, 150}) {}
    GainTarget processor;
    MidiModPanel panel;
    OnScreen screen;
};
} // namespace

TEST (MidiMod, IsOfTheMidiKindWithAClampedSource)
{
    AutoMod::Ptr held (new MidiMod());
    auto& mod = dynamic_cast<MidiMod&> (*held);
    EXPECT_EQ (mod.getModType(), modTypeMidi);
    // Pairs of the value set and the value expected back. The source is clamped to 0..5, so -2 is
    // stored as 0 and 9 as 5.
    for (const auto& [set, stored] : std::vector<std::pair<int, int>>{{3, 3}, {-2, 0}, {9, 5}, {5, 5}})
    {
        mod.setSourceIndex (set);
        EXPECT_EQ (mod.getSourceIndex(), stored) << set;
    }
    EXPECT_EQ (mod.createModUI(), nullptr);
}

TEST (MidiModPanel, AnEmptyListBuildsNothingAndAFirstMidiModBuildsSourcesAndCurve)
{
    // Declared before the panel, so the shared editor state read through it is destroyed after the
    // panel.
    EditorShowing showing;
    PanelOnScreen on;
    auto& panel = on.panel;
    EXPECT_EQ (panel.collapseButton.getButtonText(), ">>");
    EXPECT_EQ (panel.linkButton.getName(), "linkMidi");
    panel.rebuild();
    EXPECT_TRUE (panel.sourceButtons.isEmpty());
    EXPECT_EQ (panel.curveEditor, nullptr);
    EXPECT_FALSE (panel.linkButton.isVisible());

    auto mod = appendMidiMod (on.processor, 2);
    panel.rebuild();
    ASSERT_EQ (panel.sourceButtons.size(), 6);
    EXPECT_EQ (panel.currentMidiMod, mod);
    const char* names[] = {"Velocity", "Aftertouch", "MPE X", "MPE Y", "Note", "Release"};
    for (int k = 0; k < 6; ++k)
    {
        auto* button = panel.sourceButtons[k];
        // The buttons stand 19 px apart: button 5 starts at 32 + 95 = 127 and ends at 142, the
        // same bottom edge as the curve editor below (34 + 108).
        EXPECT_EQ (button->getBounds(), Rect (6, 32 + 19 * k, 15, 15)) << k;
        EXPECT_TRUE (button->isShowing());
        EXPECT_EQ (button->getName(), names[k]);
        EXPECT_EQ (button->getTooltip(), juce::String (names[k]) + " Modulation Source");
        EXPECT_EQ (button->getToggleState(), k == 2) << k;
    }
    ASSERT_NE (panel.curveEditor, nullptr);
    EXPECT_EQ (panel.curveEditor->getBounds(), Rect (27, 34, 145, 108));
    EXPECT_EQ (panel.curveEditor->getCurve(), &mod->curve);
    EXPECT_TRUE (panel.linkButton.isVisible());
    EXPECT_EQ (panel.linkButton.getBounds(), Rect (2, 2, 16, 16));
    EXPECT_EQ (panel.collapseButton.getBounds(), Rect (161, 2, 17, 17));

    // Source button 3 with two modulators listed: nothing changes, and the buttons show source 2 again.
    appendMidiMod (on.processor, 4);
    // Index 3 is past the end of a list of two, which makes this the out-of-range case.
    clickThroughPeer (*panel.sourceButtons[3]);
    EXPECT_EQ (panel.currentMidiMod, mod);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (panel.sourceButtons[k]->getToggleState(), k == 2) << k;
    EXPECT_EQ (panel.curveEditor->getCurve(), &mod->curve);

    // Source button 1 picks the second modulator and shows its source and curve.
    auto second = on.processor.getModulatorHost().getModulators (ModulatorHost::midi)[1];
    clickThroughPeer (*panel.sourceButtons[1]);
    EXPECT_EQ (panel.currentMidiMod.get(), second.get());
    EXPECT_EQ (showing.shared->getSelectedMod(), second.get());
    EXPECT_EQ (panel.curveEditor->getCurve(), &dynamic_cast<MidiMod&> (*second).curve);
    // Button 1 was pressed but button 4 is lit: the pressed index picks the list entry, and the
    // toggles then show that entry's own source, which is 4.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (panel.sourceButtons[k]->getToggleState(), k == 4) << k;
}

TEST (MidiModPanel, AFirstEntryThatIsNotAMidiModBuildsNothing)
{
    EditorShowing showing;
    PanelOnScreen on;
    // The MIDI list accepts any modulator, so the panel has to check the kind of the first entry
    // before it shows a source or a curve.
    on.processor.getModulatorHost().addModulator (ModulatorHost::midi, new WaveGenMod());
    on.panel.rebuild();
    EXPECT_TRUE (on.panel.sourceButtons.isEmpty());
    EXPECT_EQ (on.panel.curveEditor, nullptr);
    EXPECT_EQ (on.panel.currentMidiMod, nullptr);
    EXPECT_FALSE (on.panel.linkButton.isVisible());
}

TEST (MidiModPanel, TheLinkButtonLinksTheShownModulatorToTheNextPressedSliderOnce)
{
    EditorShowing showing;
    PanelOnScreen on;
    auto mod = appendMidiMod (on.processor, 0);
    on.panel.rebuild();

    // The target parameter belongs to a second processor, so the link reaches beyond the processor
    // whose panel started it.
    GainTarget other;
    QL_Slider slider (other.gain);
    OnScreen sliderWindow (slider, {300, 80, 60, 60});

    clickThroughPeer (on.panel.linkButton);
    EXPECT_TRUE (showing.shared->linkMode);
    EXPECT_EQ (showing.shared->getSelectedMod(), mod.get());
    EXPECT_TRUE (on.panel.linkButton.getToggleState());

    // Taken before the press, to show that link mode keeps the slider from acting on it.
    const auto base = other.gain->getNormalisedValue();
    clickThroughPeer (slider);
    ASSERT_EQ (mod->getNumLinks(), 1);
    EXPECT_EQ (mod->getLink (0).target.get(), other.gain);
    EXPECT_EQ (mod->getLink (0).amount, 0.5f);
    EXPECT_FALSE (showing.shared->linkMode);
    // The panel gives up the selection when its link is made; a rack slot keeps its modulator
    // selected in the same situation.
    EXPECT_EQ (showing.shared->getSelectedMod(), nullptr);
    EXPECT_FALSE (on.panel.linkButton.getToggleState());
    EXPECT_EQ (other.gain->getNormalisedValue(), base) << "the press made a link, not a value change";

    clickThroughPeer (slider);
    EXPECT_EQ (mod->getNumLinks(), 1) << "out of link mode a press links nothing";
}

TEST (MidiModPanel, CollapsingShowsTheTurnedTitleAndAPressElsewhereExpands)
{
    EditorShowing showing;
    PanelOnScreen on;
    auto& panel = on.panel;
    appendMidiMod (on.processor, 1);
    panel.rebuild();
    GainTarget other;
    QL_Slider slider (other.gain);
    OnScreen sliderWindow (slider, {300, 80, 60, 60});

    clickThroughPeer (panel.collapseButton);
    ASSERT_TRUE (panel.collapsed);
    EXPECT_EQ (panel.collapseButton.getButtonText(), "<<");
    // One pixel smaller than when expanded but with the same right edge: 162 + 16 and 161 + 17
    // both give 178, 2 px inside the panel's 180.
    EXPECT_EQ (panel.collapseButton.getBounds(), Rect (162, 2, 16, 16));
    EXPECT_FALSE (panel.linkButton.isVisible());
    EXPECT_FALSE (panel.curveEditor->isVisible());
    for (auto* button : panel.sourceButtons)
        EXPECT_FALSE (button->isVisible());

    // Filled in the control colour itself; the title's pixels stand taller than wide.
    juce::Image picture (juce::Image::ARGB, 180, 150, true);
    {
        juce::Graphics g (picture);
        // Calling paint directly leaves the child components out, so anything that differs from
        // the fill comes from the panel itself.
        panel.paint (g);
    }
    const auto fill = panel.findColour (StyleSheet::controlColourId);
    EXPECT_TRUE (near (picture.getPixelAt (20, 140), fill));
    juce::Rectangle<int> title;
    // Grows a rectangle around the pixels that differ from the fill, leaving out a 5 px margin at
    // the edges. The first hit has to start the rectangle, as the union with an empty one would
    // not be a measured box. The expected centre, (90, 75), is the middle of 180 x 150.
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 180; ++x)
            if (! near (picture.getPixelAt (x, y), fill) && x > 4 && x < 175 && y > 4 && y < 145)
                title = title.isEmpty() ? Rect (x, y, 1, 1) : title.getUnion (Rect (x, y, 1, 1));
    ASSERT_FALSE (title.isEmpty());
    EXPECT_GT (title.getHeight(), title.getWidth());
    EXPECT_NEAR (title.getCentreX(), 90, 3);
    EXPECT_NEAR (title.getCentreY(), 75, 3);

    // The slider is in another window, so the panel has to notice presses outside its own bounds.
    clickThroughPeer (slider);
    EXPECT_FALSE (panel.collapsed);
    EXPECT_EQ (panel.collapseButton.getButtonText(), ">>");
    EXPECT_FALSE (panel.collapseButton.getToggleState());
    EXPECT_TRUE (panel.curveEditor->isVisible());
    EXPECT_TRUE (panel.linkButton.isVisible());

    // Expanded, the fill is the control colour at brightness 0.25.
    juce::Image expanded (juce::Image::ARGB, 180, 150, true);
    {
        juce::Graphics g (expanded);
        panel.paint (g);
    }
    EXPECT_TRUE (near (expanded.getPixelAt (90, 28), fill.withBrightness (0.25f)));
}


TEST (MidiModPanel, AModulatorDroppedFromTheListStaysSafeInThePanelUntilTheNextRebuildEmptiesIt)
{
    EditorShowing showing;
    PanelOnScreen on;
    auto& panel = on.panel;
    auto& host = on.processor.getModulatorHost();
    // Only the raw pointer is kept: a Ptr here would be a second holder, and dropFromTheList waits
    // for the count to fall to 1.
    MidiMod* mod = appendMidiMod (on.processor, 1).get();
    panel.rebuild();
    ASSERT_EQ (panel.currentMidiMod.get(), mod);
    ASSERT_NE (panel.curveEditor, nullptr);

    dropFromTheList (host, 0, *mod);
    ASSERT_EQ (mod->getReferenceCount(), 1) << "the panel alone holds the modulator";

    // The panel keeps working on it: painting, its curve, a source click (the list is empty now) and its link.
    EXPECT_FALSE (fullyTransparent (render (panel)));
    // Index 0 finds nothing in the empty list, so the shown modulator stays and the toggles return
    // to its source, 1.
    clickThroughPeer (*panel.sourceButtons[0]);
    EXPECT_EQ (panel.currentMidiMod.get(), mod);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (panel.sourceButtons[k]->getToggleState(), k == 1) << k;
    clickThroughPeer (panel.linkButton);
    EXPECT_EQ (showing.shared->getSelectedMod(), mod);
    // The second click on the link button ends link mode, so no later press can link the dropped
    // modulator.
    clickThroughPeer (panel.linkButton);
    EXPECT_FALSE (showing.shared->linkMode);

    // The next rebuild empties the panel and lets the modulator go.
    panel.rebuild();
    // The rebuild released the last reference, so mod must not be dereferenced from here on.
    EXPECT_EQ (panel.currentMidiMod, nullptr);
    EXPECT_EQ (panel.curveEditor, nullptr);
    EXPECT_TRUE (panel.sourceButtons.isEmpty());
    EXPECT_FALSE (panel.linkButton.isVisible());
    EXPECT_EQ (showing.shared->getSelectedMod(), nullptr) << "the selection does not outlive its modulator";
}

TEST (MidiModPanel, ASourceClickAfterTheShownModulatorLeftTheListMovesTheCurveEditorOnSafely)
{
    EditorShowing showing;
    PanelOnScreen on;
    auto& panel = on.panel;
    auto& host = on.processor.getModulatorHost();
    // Raw for the modulator that is to be dropped, a Ptr for the one that stays: only the first
    // must end with the panel as its single holder.
    MidiMod* shown = appendMidiMod (on.processor, 1).get();
    MidiMod::Ptr next = appendMidiMod (on.processor, 4);
    panel.rebuild();
    ASSERT_EQ (panel.currentMidiMod.get(), shown);
    ASSERT_NE (panel.curveEditor, nullptr);
    ASSERT_EQ (panel.curveEditor->getCurve(), &shown->curve);

    // The shown modulator leaves the list: the panel holds the last reference to it.
    dropFromTheList (host, 0, *shown);
    ASSERT_EQ (shown->getReferenceCount(), 1) << "the panel alone holds the modulator";

    // Source button 0 now names the other modulator: the editor leaves the old curve before it goes.
    clickThroughPeer (*panel.sourceButtons[0]);
    // Switching modulators releases the last reference to the old one, so shown must not be used
    // after the click. Rendering afterwards would expose an editor that still pointed at the
    // deleted curve.
    EXPECT_EQ (panel.currentMidiMod, next);
    EXPECT_EQ (panel.curveEditor->getCurve(), &next->curve);
    EXPECT_FALSE (fullyTransparent (render (panel)));
}
