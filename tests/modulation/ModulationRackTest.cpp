// The modulation rack row, its slots and the link viewer, on the X server.
#include "ModulationTestSupport.h"
#include "ui/PeerPressSupport.h"

#include "modulation/MetaMod.h"
#include "modulation/ModulatorHost.h"
#include "modulation/AudioMod.h"
#include "modulation/AutoModUI.h"
#include "modulation/LinkTargetPress.h"
#include "modulation/MetaModPanel.h"
#include "modulation/ModLinkViewer.h"
#include "modulation/MidiMod.h"
#include "modulation/MidiModPanel.h"
#include "modulation/ModRow.h"
#include "ui/StyleSheet.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace ql::test;

namespace
{
using Slot = ModRow::ModContainer;

// A null slot gives false, so a wait can poll for a slot that does not exist yet. Reaching the
// target bounds is not enough while the animator still runs on the slot.
bool settled (Slot* slot, juce::Rectangle<int> target)
{
    return slot != nullptr && slot->getBounds() == target
        && ! juce::Desktop::getInstance().getAnimator().isAnimating (slot);
}

// A processor's rack row on screen, after its first asynchronous layout.
template <typename Processor> struct RowOnScreen
{
    explicit RowOnScreen (juce::Rectangle<int> bounds = {100, 100, 430, 150})
    {
        screen = std::make_unique<OnScreen> (row, bounds);
        // The slots are built by a later message, so construction waits until there is one for
        // every list entry. Tests can then use slot (0) directly.
        EXPECT_TRUE (pumpUntil ([this] { return row.getNumSlots() == list().size(); }));
    }

    AutoMod::ModList& list() { return processor.getModulatorHost().getModulators(); }
    Slot* slot (int i) { return row.getSlot (i); }
    // Copies the pointer under the list's lock. The returned reference keeps the modulator alive
    // even if the list drops it afterwards, which the clearing tests rely on when they compare old
    // and new entries.
    AutoMod::Ptr entry (int i)
    {
        const juce::ScopedLock lock (list().getLock());
        return list()[i];
    }

    EditorShowing showing;
    Processor processor;
    // Holds a pointer to the processor declared above it, so it must be destroyed first. The
    // screen comes last for the same reason: it shows this row.
    ModRow row{&processor};
    std::unique_ptr<OnScreen> screen;
};

// RowOnScreen default-constructs its processor, so the constructor argument has to be fixed in a
// type of its own.
struct MasterGain : GainTarget
{
    MasterGain() : GainTarget (true) {}
};

// The rack of a master gain (so its modulators move its parameters when it runs) and, in a second window, a
// slider of its "Gain" and a plain label.
struct LinkingRack : RowOnScreen<MasterGain>
{
    LinkingRack()
    {
        processor.setModulatorType (0, modTypeLfo);
        // Changing the type leaves the list at one entry, so the slot count cannot show that the
        // row has caught up. The slot's modulator is compared with the entry instead.
        EXPECT_TRUE (pumpUntil ([this] { return slot (0) != nullptr && slot (0)->getModulator() == entry (0).get(); }));
        targets.addAndMakeVisible (slider);
        targets.addAndMakeVisible (label);
        slider.setBounds (10, 10, 60, 60);
        label.setBounds (80, 10, 60, 30);
        targetScreen = std::make_unique<OnScreen> (targets, juce::Rectangle<int> (600, 100, 200, 100));
    }

    MidiParam& gain() { return *processor.gain; }

    // Declared before the two children placed in it, so they are destroyed first; the window that
    // shows it is declared last and goes before any of them. The base class, with the processor
    // the slider refers to, outlives all of these members.
    juce::Component targets;
    QL_Slider slider{processor.gain};
    juce::Label label{"plain", "plain"};
    std::unique_ptr<OnScreen> targetScreen;
};

// A button can be hidden by its alpha alone, so it counts as shown only when it is visible and
// more than half opaque.
bool buttonShown (juce::Component& button)
{
    return button.isVisible() && button.getAlpha() > 0.5f;
}

// Turns a processor's first modulator into an LFO and returns it.
AutoMod::Ptr firstAsLfo (InternalPlugin& processor)
{
    processor.setModulatorType (0, modTypeLfo);
    return processor.getModulatorHost().getModulators()[0];
}

} // namespace

//==============================================================================
TEST (ModulationRack, LaysItsSlotsOutBetweenThePanels)
{
    RowOnScreen<PlainProcessor> r;
    auto& row = r.row;
    ASSERT_EQ (r.list().size(), 1);
    EXPECT_EQ (r.processor.getModulatorHost().getModulators (ModulatorHost::meta).size(), 2)
        << "a row laid out over an empty meta list gives the processor two meta knobs";
    EXPECT_EQ (row.getMetaPanel().knobs.size(), 2);
    EXPECT_EQ (row.getMetaPanel().getBounds(), juce::Rectangle<int> (0, 0, 120, 150));
    // The row is 430 wide. The meta panel takes 120 and a gap of 4 follows, so the viewport starts
    // at 124; another 4 stay free on the right, which leaves 430 - 4 - 124 = 302.
    EXPECT_EQ (row.getViewport().getBounds(), juce::Rectangle<int> (124, 0, 302, 150));
    EXPECT_FALSE (row.getMidiPanel().isVisible());
    auto* first = r.slot (0);
    // One slot, a gap of 2 and the add button need 250 + 2 + 20 = 272 px. That fits into 302, so
    // the strip's content is centred: (302 - 272) / 2 = 15, and the button follows at 15 + 252 =
    // 267.
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (15, 0, 250, 150));
    EXPECT_TRUE (first->isPinned());
    EXPECT_NE (dynamic_cast<BlankModUI*> (first->getEditor()), nullptr) << "a blank modulator shows the kind chooser";
    EXPECT_EQ (row.getAddButton().getBounds(), juce::Rectangle<int> (267, 0, 20, 150));
    EXPECT_FALSE (row.needsRepair());

    // "+": a blank modulator, its slot once the change message arrives, the strip overflowing.
    clickThroughPeer (row, row.getAddButton());
    EXPECT_EQ (r.list().size(), 2);
    EXPECT_EQ (row.focusIndex, 1);
    ASSERT_TRUE (pumpUntil ([&] { return row.getNumSlots() == 2; }));
    EXPECT_EQ (r.slot (1)->getModulator(), r.entry (1).get());
    // The two slots no longer fit, so a horizontal scroll bar takes its thickness from the slots'
    // height.
    const auto h = 150 - row.getViewport().getScrollBarThickness();
    ASSERT_TRUE (pumpUntil ([&] { return settled (r.slot (0), {0, 0, 250, h}); }));
    EXPECT_EQ (r.slot (1)->getBounds(), juce::Rectangle<int> (252, 0, 250, h));
    EXPECT_EQ (row.getAddButton().getBounds(), juce::Rectangle<int> (504, 0, 20, h));
    // 250 + 2 + 250 + 2 + 20 = 524, more than the 302 visible, so the content starts at 0 instead
    // of being centred.
    EXPECT_EQ (row.getStrip().getWidth(), 524);

    // The meta panel folded.
    clickThroughPeer (row, row.getMetaPanel().collapseButton);
    ASSERT_TRUE (row.getMetaPanel().collapsed);
    EXPECT_EQ (row.getMetaPanel().getWidth(), 20);
    // The folded panel is 20 wide: the viewport starts at 20 + 4 = 24 and gains the 100 px, 302 +
    // 100 = 402.
    EXPECT_EQ (row.getViewport().getBounds(), juce::Rectangle<int> (24, 0, 402, 150));
}

TEST (ModulationRack, MakesRoomForTheMidiPanelWhileTheMidiListHoldsAModulator)
{
    RowOnScreen<PlainProcessor> r;
    // A plain AutoMod is enough here: the room for the panel depends on the list having an entry,
    // not on the entry's kind.
    r.processor.getModulatorHost().addModulator (ModulatorHost::midi, new AutoMod());
    r.row.resized();
    EXPECT_TRUE (r.row.getMidiPanel().isVisible());
    // The panel is 180 wide and sits at the right edge, 430 - 180 = 250. The viewport ends 4 px
    // before it, at 246, so its width is 246 - 124 = 122.
    EXPECT_EQ (r.row.getMidiPanel().getBounds(), juce::Rectangle<int> (250, 0, 180, 150));
    EXPECT_EQ (r.row.getViewport().getBounds(), juce::Rectangle<int> (124, 0, 122, 150));
}

// The panel on the right is the MIDI modulators' own: a MIDI modulator in the list gives it its six source
// buttons and curve, and collapsing it gives the strip the room back.
TEST (ModulationRack, TheMidiPanelShowsTheMidiModulatorAndCollapses)
{
    RowOnScreen<PlainProcessor> r;
    r.processor.getModulatorHost().addModulator (ModulatorHost::midi, new MidiMod());
    r.row.layoutModContainers();
    auto* panel = dynamic_cast<MidiModPanel*> (&r.row.getMidiPanel());
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->isVisible());
    EXPECT_EQ (panel->sourceButtons.size(), MidiMod::numSources);
    EXPECT_NE (panel->curveEditor, nullptr);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (250, 0, 180, 150));

    // The synchronous notification runs the collapse and the new layout before the next line, so
    // no pumping is needed.
    panel->collapseButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (panel->collapsed);
    // Collapsed to 20 px the panel starts at 430 - 20 = 410, and the viewport ends 4 px before it
    // at 406.
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (410, 0, 20, 150));
    EXPECT_EQ (r.row.getViewport().getBounds().getRight(), 406);
}

TEST (ModulationRack, AnUnpinnedSlotShrinksAtOnceAndAPressOnItsEditorSelectsIt)
{
    RowOnScreen<PlainProcessor> r;
    auto* slot = r.slot (0);
    auto* editor = slot->getEditor();
    ASSERT_NE (editor, nullptr);

    // A press on the editor's background selects the slot's modulator.
    const auto at = r.row.getLocalPoint (editor, juce::Point<int> (2, 2)).toFloat();
    // The point lies 2 px inside the editor's corner, to hit its background and not a control.
    pressThroughPeer (r.row, at);
    EXPECT_EQ (r.showing.shared->getSelectedMod(), r.entry (0).get());
    // Unpinned without a notification, so the explicit resized below is what lays the row out. The
    // slot stays at 250 because being selected keeps it wide, pinned or not.
    slot->pinButton.setToggleState (false, juce::dontSendNotification);
    r.row.resized();
    EXPECT_TRUE (pumpUntil ([&] { return settled (slot, {15, 0, 250, 150}); })) << "selected: still wide";

    // Unpinning a slot that is not selected shrinks it without waiting for another layout.
    r.showing.shared->setSelectedMod (nullptr);
    // Pinned silently, to make the unpinning below a real change of state; that change has to
    // start the shrinking by itself.
    slot->pinButton.setToggleState (true, juce::dontSendNotification);
    pump (30);
    slot->pinButton.setToggleState (false, juce::sendNotificationSync);
    // Reads the animation's goal at once, before any message runs. A narrow slot is 100 wide, so
    // the content is 100 + 2 + 20 = 122 and starts at (302 - 122) / 2 = 90.
    EXPECT_EQ (juce::Desktop::getInstance().getAnimator().getComponentDestination (slot),
               juce::Rectangle<int> (90, 0, 100, 150));
    EXPECT_TRUE (pumpUntil ([&] { return settled (slot, {90, 0, 100, 150}); }));
    EXPECT_FALSE (editor->isVisible());

    // The repair timer widens a pinned slot that is still narrow.
    slot->pinButton.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (r.row.needsRepair());
    // No layout is requested here: pumping alone must be enough, as the row's timer does the
    // repair.
    EXPECT_TRUE (pumpUntil ([&] { return settled (slot, {15, 0, 250, 150}) && editor->isVisible(); }));
}

TEST (ModulationRack, FollowsAShorterListAndSkipsItsSlotChecksWhileTheListIsBusy)
{
    RowOnScreen<PlainProcessor> r;
    r.processor.createModulator (modTypeNone);
    r.processor.createModulator (modTypeNone);
    ASSERT_TRUE (pumpUntil ([&] { return r.row.getNumSlots() == 3; }));
    auto* first = r.slot (0);
    // Keeps the third modulator, which must be the one left after two removals at index 0.
    const auto last = r.entry (2);

    r.processor.removeModulator (0);
    r.processor.removeModulator (0);
    ASSERT_TRUE (pumpUntil ([&] { return r.row.getNumSlots() == 1; }));
    // The slot component is reused and given another modulator, so a pointer to a slot says
    // nothing lasting about which modulator it shows.
    EXPECT_EQ (r.slot (0), first) << "the surplus slots go from the end";
    EXPECT_EQ (first->getModulator(), last.get()) << "slot 0 now shows entry 0";
    ASSERT_TRUE (pumpUntil ([&] { return ! r.row.needsRepair(); }));

    // A changed count is seen without the list's lock.
    auto& list = r.list();
    {
        const juce::ScopedLock lock (list.getLock());
        // Adding to the list directly, without going through the processor, leaves two entries
        // against one slot until the row is checked.
        list.add (new AutoMod());
    }
    // The lock is taken by someone else here, so needsRepair has to answer without waiting for it.
    // The differing counts alone must give true.
    whileHeldElsewhere (list.getLock(), [&] { EXPECT_TRUE (r.row.needsRepair()); });
    {
        const juce::ScopedLock lock (list.getLock());
        list.removeLast();
    }

    // A hidden editor of a pinned slot is seen only when the lock is free.
    first->getEditor()->setVisible (false);
    // With equal counts, the answer depends on looking at the slots. When the lock is busy that
    // look is skipped and the answer is false; the next check with a free lock finds the hidden
    // editor.
    whileHeldElsewhere (list.getLock(), [&] { EXPECT_FALSE (r.row.needsRepair()); });
    EXPECT_TRUE (r.row.needsRepair());
    EXPECT_TRUE (pumpUntil ([&] { return first->getEditor()->isVisible(); }));
}

//==============================================================================
// A load on its own thread sets the meta count while the rack lays itself out and finds no meta knob (the
// program's window opens while the set it restores loads): whichever comes first, the processor ends with the
// load's count, never with the rack's two knobs added around it. The load comes at a time drawn anew each round
// within the length of a layout that adds them.
TEST (ModulationRack, ALoadSettingTheMetaCountWhileTheRackAddsItsMetaKnobsKeepsTheLoadsCount)
{
    RowOnScreen<GainTarget> rig;
    auto& host = rig.processor.getModulatorHost();
    auto& metas = host.getModulators (ModulatorHost::meta);

    // An empty meta list is what makes the following layout add its two knobs, so the measured
    // time covers that work. The same reset opens every round below.
    host.setNumMetaMods (0);
    auto started = juce::Time::getHighResolutionTicks();
    rig.row.layoutModContainers();
    // At least 1 tick, so that the random delays do not all become 0 on a coarse clock.
    const auto layoutTicks = juce::jmax ((juce::int64) 1, juce::Time::getHighResolutionTicks() - started);
    ASSERT_EQ (metas.size(), 2);

    // A fixed seed repeats the same sequence of fractions in every run, though the delays still
    // scale with the measured layout time.
    juce::Random random (3);
    juce::StringArray wrong;
    for (int round = 0; round < 400; ++round)
    {
        host.setNumMetaMods (0);
        // 0 means that the round has not begun. The thread spins until the start time is stored,
        // so the time it takes to come up does not shift the delay.
        std::atomic<juce::int64> start { 0 };
        // Between 0 and 1.5 layout lengths: 0.1 lands early in the layout, 1.4 after its end, so
        // the load is tried before, during and after the knobs are added.
        const auto delay = (juce::int64) (random.nextDouble() * 1.5 * (double) layoutTicks);
        std::thread load ([&]
        {
            juce::int64 from = 0;
            while ((from = start.load()) == 0)
                std::this_thread::yield();
            while (juce::Time::getHighResolutionTicks() < from + delay)
                std::this_thread::yield();
            host.setNumMetaMods (1);
        });
        start = juce::Time::getHighResolutionTicks();
        rig.row.layoutModContainers();
        // Joining before the size is read means that both sides have finished, and it keeps the
        // captured locals alive for as long as the thread uses them.
        load.join();
        // The load asked for one knob. A result of 2 or 3 would mean that the rack's additions
        // overwrote that count or were put on top of it.
        if (metas.size() != 1)
            wrong.add (juce::String (metas.size()));
    }
    EXPECT_TRUE (wrong.isEmpty()) << "meta counts after the load: " << wrong.joinIntoString (" ");
}

TEST (ModulatorSlot, PlacesItsButtonsAndEditor)
{
    EditorShowing showing;
    // The wide and the narrow slot width. Buttons on the left keep fixed places, those on the
    // right are measured from the right edge.
    for (const int width : {250, 100})
    {
        AutoMod::Ptr blank (new AutoMod());
        Slot slot (blank);
        slot.setSize (width, 150);
        EXPECT_EQ (slot.enableButton.getBounds(), juce::Rectangle<int> (3, 3, 17, 17));
        EXPECT_EQ (slot.pinButton.getBounds(), juce::Rectangle<int> (20, 3, 17, 17));
        EXPECT_EQ (slot.linkButton.getBounds(), juce::Rectangle<int> (width - 20, 3, 17, 17));
        EXPECT_EQ (slot.showLinksButton.getBounds(), juce::Rectangle<int> (width - 37, 3, 17, 17));
        // The same place as the link button. The two can share it because a working modulator
        // offers the link button and a disabled or blank one the clear button.
        EXPECT_EQ (slot.clearButton.getBounds(), juce::Rectangle<int> (width - 20, 3, 17, 17));
        ASSERT_NE (slot.getEditor(), nullptr);
        // 4 px are left free on either side, and 22 + 126 = 148 leaves 2 px at the bottom.
        EXPECT_EQ (slot.getEditor()->getBounds(), juce::Rectangle<int> (4, 22, width - 8, 126));
        EXPECT_TRUE (slot.getEditor()->isVisible()) << "a new slot is pinned";
        EXPECT_FALSE (buttonShown (slot.enableButton)) << "buttons appear on hover only";
        EXPECT_FALSE (buttonShown (slot.pinButton));
    }
}

TEST (ModulatorSlot, HoverShowsTheButtonsThatFitTheModulator)
{
    EditorShowing showing;
    GainTarget processor;
    const auto lfo = firstAsLfo (processor);
    Slot slot (lfo);
    OnScreen screen (slot, {100, 100, 250, 150});
    // The buttons depend on the pointer being over the slot, so it is put in the middle before the
    // cases run and stays there.
    hoverThroughPeer (slot, {125.0f, 80.0f});
    ASSERT_TRUE (slot.isMouseOver (true));

    struct Case
    {
        const char* what;
        // The first two values are the state to set up; the row of five after them says which
        // buttons must then be shown.
        bool enabled, pinned;
        bool enable, pin, showLinks, link, clear;
    };
    const Case cases[] = {
        {"expanded working", true, true, true, true, true, true, false},
        {"expanded disabled", false, true, true, false, false, false, true},
        {"collapsed", true, false, false, false, false, false, false},
    };
    for (const auto& c : cases)
    {
        lfo->enabled = c.enabled;
        slot.pinButton.setToggleState (c.pinned, juce::dontSendNotification);
        // Called by hand, since the silent toggle and the direct write to enabled above do not
        // bring the buttons up to date by themselves.
        slot.updateButtons();
        EXPECT_EQ (buttonShown (slot.enableButton), c.enable) << c.what;
        EXPECT_EQ (buttonShown (slot.pinButton), c.pin) << c.what;
        EXPECT_EQ (buttonShown (slot.showLinksButton), c.showLinks) << c.what;
        EXPECT_EQ (buttonShown (slot.linkButton), c.link) << c.what;
        EXPECT_EQ (buttonShown (slot.clearButton), c.clear) << c.what;
    }

    // A built-in modulator never offers its clear button.
    lfo->enabled = false;
    // The modulator is disabled as well, which would normally bring up the clear button, so only
    // this flag can be what hides it.
    lfo->isBuiltIn = true;
    slot.pinButton.setToggleState (true, juce::dontSendNotification);
    slot.updateButtons();
    EXPECT_TRUE (buttonShown (slot.enableButton));
    EXPECT_FALSE (buttonShown (slot.clearButton));

    // A blank modulator: enable and clear.
    AutoMod::Ptr blank (new AutoMod());
    slot.setModulator (blank);
    hoverThroughPeer (slot, {125.0f, 80.0f});
    slot.updateButtons();
    EXPECT_TRUE (buttonShown (slot.enableButton));
    EXPECT_TRUE (buttonShown (slot.clearButton));
    EXPECT_FALSE (buttonShown (slot.linkButton));
}

TEST (ModulatorSlot, ACollapsedWorkingSlotDrawsItsHistoryInItsColour)
{
    EditorShowing showing;
    GainTarget processor;
    const auto lfo = firstAsLfo (processor);
    // Pure green lets the curve be told from everything else in the slot by a simple threshold on
    // the three channels.
    lfo->colour = juce::Colour (0, 255, 0);
    // Fills the whole history with a sine. At 0.3 per step one period takes about 21 values, so
    // the curve swings through its full height.
    for (int i = 0; i < AutoMod::historySize; ++i)
        lfo->getValueQueue().push (std::sin ((float) i * 0.3f));

    Slot slot (lfo);
    slot.pinButton.setToggleState (false, juce::dontSendNotification);
    slot.setSize (100, 150);
    const auto image = render (slot);
    // The expected plot area: 4 px from either side of the 100 px slot, from y 69 down to 136.
    const juce::Rectangle<int> area (4, 69, 92, 67);
    int inside = 0, outside = 0;
    // Starts at y 18 to leave out the top of the slot. One pixel around the area still counts as
    // inside, which allows for the blurred edge of a drawn line.
    for (int y = 18; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto p = image.getPixelAt (x, y); p.getGreen() > 200 && p.getRed() < 90 && p.getBlue() < 90)
                ++(area.expanded (1).contains (x, y) ? inside : outside);
    EXPECT_GT (inside, 60);
    EXPECT_EQ (outside, 0);

    // Too small to draw anything.
    for (const auto size : {juce::Point<int> (39, 150), juce::Point<int> (100, 14)})
    {
        // Each size breaks one limit while the other side stays at a value that did draw above, so
        // width and height are tested separately.
        slot.setSize (size.x, size.y);
        juce::Image small (juce::Image::ARGB, size.x, size.y, true);
        juce::Graphics g (small);
        slot.paint (g);
        EXPECT_TRUE (fullyTransparent (small)) << size.toString();
    }
}

TEST (ModulatorSlot, TheHistoryReadsTheQueueOnlyWhenThreeValuesWait)
{
    AutoMod::Ptr mod (new AutoMod());
    mod->getValueQueue().push (0.25f);
    mod->getValueQueue().push (0.5f);
    auto history = mod->readHistory();
    ASSERT_EQ (history.size(), AutoMod::historySize);
    // The history starts out as zeros, and two values are not enough to make readHistory take
    // anything from the queue.
    EXPECT_EQ (history.getLast(), 0.0f) << "two waiting values stay in the queue";
    mod->getValueQueue().push (0.75f);
    history = mod->readHistory();
    // All three values arrive together, the two early ones included, in the order pushed with the
    // newest at the end.
    EXPECT_EQ (history[AutoMod::historySize - 3], 0.25f);
    EXPECT_EQ (history[AutoMod::historySize - 2], 0.5f);
    EXPECT_EQ (history.getLast(), 0.75f);
}

TEST (ModulatorSlot, ClearingDisablesFirstThenBlanksThenRemoves)
{
    RowOnScreen<GainTarget> r;
    r.processor.setModulatorType (0, modTypeLfo);
    r.processor.createModulator (modTypeNone);
    // Waits for two things: the second slot, and slot 0 showing the LFO in place of the modulator
    // it was built with.
    ASSERT_TRUE (pumpUntil ([&] { return r.row.getNumSlots() == 2 && r.slot (0)->getModulator() == r.entry (0).get(); }));
    auto* slot = r.slot (0);
    const auto lfo = r.entry (0);

    // A working modulator: no clear button; the enable button disables it.
    hoverThroughPeer (r.row, r.row.getLocalPoint (slot, juce::Point<float> (125.0f, 80.0f)));
    EXPECT_FALSE (buttonShown (slot->clearButton));
    // The enable button is shown only on hover, so the pointer is moved over the slot before this
    // click.
    clickUnderPointer (r.row, slot->enableButton);
    EXPECT_FALSE (lfo->enabled.load());
    EXPECT_TRUE (buttonShown (slot->clearButton));

    // Disabled: cleared to a blank modulator in the same place, with the kind chooser.
    slot->clearAction();
    EXPECT_EQ (r.list().size(), 2);
    EXPECT_EQ (r.entry (0)->getModType(), modTypeNone);
    // The slot takes the new modulator inside clearAction, without any pumping. The lfo pointer
    // still holds the old one, which is no longer in the list.
    EXPECT_EQ (r.slot (0)->getModulator(), r.entry (0).get());
    EXPECT_NE (dynamic_cast<BlankModUI*> (r.slot (0)->getEditor()), nullptr);

    // Blank: removed, and its slot with it.
    const auto second = r.entry (1);
    r.slot (0)->clearAction();
    EXPECT_EQ (r.list().size(), 1);
    // Removing entry 0 moves the former second modulator into its place, so the kept pointer is
    // compared with index 0.
    EXPECT_EQ (r.entry (0), second);
    ASSERT_TRUE (pumpUntil ([&] { return r.row.getNumSlots() == 1; }));

    // A built-in modulator is never cleared.
    r.processor.setModulatorType (0, modTypeLfo);
    ASSERT_TRUE (pumpUntil ([&] { return r.slot (0)->getModulator() == r.entry (0).get(); }));
    const auto builtIn = r.entry (0);
    builtIn->isBuiltIn = true;
    // Disabled on purpose: an ordinary modulator in this state would be cleared, so the flag alone
    // has to prevent it.
    builtIn->enabled = false;
    r.slot (0)->clearAction();
    EXPECT_EQ (r.entry (0), builtIn);
    EXPECT_EQ (builtIn->getModType(), modTypeLfo);
}

//==============================================================================
TEST (ModulatorSlot, TheLinkButtonLinksTheNextSliderPressed)
{
    LinkingRack r;
    auto& shared = *r.showing.shared;
    auto* slot = r.slot (0);
    const auto lfo = r.entry (0);
    // A colour chosen here lets the check below show that link mode takes its colour from the
    // modulator.
    lfo->colour = juce::Colours::orange;

    hoverThroughPeer (r.row, r.row.getLocalPoint (slot, juce::Point<float> (125.0f, 80.0f)));
    clickUnderPointer (r.row, slot->linkButton);
    EXPECT_TRUE (shared.linkMode);
    EXPECT_EQ (shared.linkColour, juce::Colours::orange);
    EXPECT_EQ (shared.getSelectedMod(), lfo.get());
    EXPECT_TRUE (slot->linkButton.getToggleState());

    // Neither a label nor a button is a target.
    pressOn (r.label);
    EXPECT_TRUE (shared.linkMode);
    EXPECT_EQ (lfo->getNumLinks(), 0);

    // Leaving the slot keeps its link button in sight.
    hoverThroughPeer (r.targets, {190.0f, 90.0f});
    slot->updateButtons();
    // The toggled link button is exempt from hiding on mouse exit, so link mode can still be ended
    // from the slot.
    EXPECT_TRUE (buttonShown (slot->linkButton));

    // Taken before the press, so a slider that also reacted to the click would be noticed.
    const auto base = r.gain().getValue();
    pressOn (r.slider);
    ASSERT_EQ (lfo->getNumLinks(), 1);
    EXPECT_EQ (lfo->getLink (0).target.get(), &r.gain());
    EXPECT_EQ (lfo->getLink (0).amount, 0.5f);
    EXPECT_EQ (r.gain().getValue(), base) << "the press made a link, not a value change";
    EXPECT_FALSE (shared.linkMode);
    EXPECT_FALSE (slot->linkButton.getToggleState());
    EXPECT_EQ (shared.getSelectedMod(), lfo.get()) << "the modulator stays selected";

    // With Shift held link mode stays; a second Shift press removes the link again.
    lfo->removeLink (0);
    // Toggling with a synchronous notification starts link mode just as a click does, without
    // needing the hover.
    slot->linkButton.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (shared.linkMode);
    pressOn (r.slider, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (lfo->getNumLinks(), 1);
    EXPECT_TRUE (shared.linkMode);
    // Shift toggles the link: the first press added it, this one removes it, and link mode
    // survives both.
    pressOn (r.slider, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (lfo->getNumLinks(), 0);
    EXPECT_TRUE (shared.linkMode);

    // Selecting another modulator and leaving releases the link button.
    AutoMod::Ptr other (new AutoMod());
    shared.setSelectedMod (other.get());
    // The update finds that the selected modulator is no longer the slot's own and releases the
    // button.
    slot->updateButtons();
    EXPECT_FALSE (slot->linkButton.getToggleState());
    LinkTargetPress::end (shared);
}

TEST (ModulatorSlot, OnePressMakesOneLinkWhateverElseListens)
{
    LinkingRack r;
    auto& shared = *r.showing.shared;
    // A second rack on the same processor shows the same modulator. If both racks acted on one
    // press, a Shift press would add the link and at once remove it again.
    ModRow second (&r.processor);
    OnScreen secondScreen (second, {100, 300, 430, 150});
    ASSERT_TRUE (pumpUntil ([&] { return second.getNumSlots() == 1; }));
    const auto lfo = r.entry (0);

    r.slot (0)->linkButton.setToggleState (true, juce::sendNotificationSync);
    for (int press = 1; press <= 4; ++press)
    {
        pressOn (r.slider, juce::ModifierKeys::shiftModifier);
        // Shift presses alternate between adding and removing, so the expected count is 1, 0, 1,
        // 0. An extra reaction to any press would upset the pattern.
        EXPECT_EQ (lfo->getNumLinks(), press % 2) << "press " << press;
        for (auto* meta : r.row.getMetaPanel().metaMods)
            EXPECT_EQ (meta->getNumLinks(), 0);
    }
    EXPECT_TRUE (shared.linkMode);
    // Shift has kept link mode on, so it is ended by hand before the objects it involves are
    // destroyed.
    LinkTargetPress::end (shared);
}

TEST (ModulatorSlot, AnAudioRateModulatorSkipsParametersThatCannotTakeIt)
{
    LinkingRack r;
    auto& shared = *r.showing.shared;
    r.processor.setModulatorType (0, modTypeAudio);
    ASSERT_TRUE (pumpUntil ([&] { return r.slot (0)->getModulator() == r.entry (0).get(); }));
    // A precondition: the gain must refuse audio-rate modulation, or the press below would prove
    // nothing.
    ASSERT_FALSE (r.gain().getValueObject()->acceptsAudioMod);
    r.slot (0)->linkButton.setToggleState (true, juce::sendNotificationSync);
    pressOn (r.slider);
    EXPECT_EQ (r.entry (0)->getNumLinks(), 0);
    // A refused target does not use up link mode, so the next press can still choose another
    // parameter.
    EXPECT_TRUE (shared.linkMode);
    LinkTargetPress::end (shared);
}

TEST (ModulatorSlot, LinkModeEndsWithItsModulatorOrItsStarter)
{
    LinkingRack r;
    auto& shared = *r.showing.shared;
    auto* slot = r.slot (0);

    // Disabled and cleared while in link mode: the knob takes drags again.
    slot->linkButton.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (shared.linkMode);
    // A working modulator offers no clear button, so the slot is disabled before it is cleared.
    slot->enableButton.setToggleState (false, juce::sendNotificationSync);
    slot->clearAction();
    EXPECT_FALSE (shared.linkMode);
    const auto before = r.gain().getValue();
    PeerMouse mouse (r.targets);
    // The middle of the slider, which covers 10 to 70 in both directions. The drag goes up 8 px
    // per step, 80 px in all, and the release at y -40 matches its last point.
    mouse.press (40.0f, 40.0f);
    for (int step = 1; step <= 10; ++step)
        mouse.drag (40.0f, 40.0f - 8.0f * (float) step);
    mouse.release (40.0f, -40.0f);
    EXPECT_NE (r.gain().getValue(), before) << "a drag moves the parameter again";

    // The slot that started link mode deleted with its row.
    auto row = std::make_unique<ModRow> (&r.processor);
    row->setBounds (100, 300, 430, 150);
    row->addToDesktop (0);
    row->setVisible (true);
    // The clearing above left a blank modulator, so an LFO is put back for the new row to link.
    r.processor.setModulatorType (0, modTypeLfo);
    ASSERT_TRUE (pumpUntil ([&] { return row->getNumSlots() == 1 && row->getSlot (0)->getModulator() == r.entry (0).get(); }));
    row->getSlot (0)->linkButton.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (shared.linkMode);
    row->removeFromDesktop();
    row.reset();
    // The slot that started link mode no longer exists, so link mode must not stay on with nobody
    // left to end it.
    EXPECT_FALSE (shared.linkMode);
}

TEST (ModulatorSlot, DisablingALinkedModulatorReturnsTheParameterToItsValue)
{
    LinkingRack r;
    auto& processor = r.processor;
    processor.prepareToPlay (44100.0, 512);
    const auto lfo = r.entry (0);
    lfo->addLink (&r.gain(), 1.0f);
    auto& value = *r.gain().getValueObject();
    // Read before the first block, while the LFO has not yet moved anything.
    const auto base = value.getValue();

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    const auto run = [&]
    {
        // The block is processed in place, so it is emptied before each run.
        block.clear();
        processor.processBlock (block, midi);
    };
    bool moved = false;
    // 400 blocks of 512 samples at 44.1 kHz are about 4.6 s of LFO movement at most; the loop
    // stops at the first block that moves the value by more than 0.01.
    for (int b = 0; b < 400 && ! moved; ++b)
    {
        run();
        moved = std::abs (value.getValue() - base) > 0.01f;
    }
    ASSERT_TRUE (moved) << "the LFO moves the gain";

    auto* slot = r.slot (0);
    hoverThroughPeer (r.row, r.row.getLocalPoint (slot, juce::Point<float> (125.0f, 80.0f)));
    clickUnderPointer (r.row, slot->enableButton);
    ASSERT_FALSE (lfo->enabled.load());
    // One block has to be enough to bring the value back, with no further change to the parameter.
    run();
    EXPECT_NEAR (value.getValue(), base, 1e-3f);
    processor.releaseResources();
}

//==============================================================================
namespace
{
// A viewer whose menus are recorded instead of shown.
struct RecordingViewer : ModLinkViewer
{
    using ModLinkViewer::ModLinkViewer;
    // The stored handler is the one a real menu would call, so a test chooses an entry by calling
    // it with that entry's id.
    void showMenu (juce::PopupMenu menu, MenuHandler handler) override
    {
        lastMenu = menu;
        lastMenuHandler = handler;
    }
};

struct ViewerProcessor : ControlProcessor
{
    ViewerProcessor()
    {
        // Without meta modulators the add menus offer just the modulators that a test creates, so
        // entries and ids can be stated exactly.
        getModulatorHost().setNumMetaMods (0);
        unnamed = params.add (new MidiParam ("", juce::NormalisableRange<float> (0.0f, 1.0f)));
        audioRate = params.add (new MidiParam ("Rate", juce::NormalisableRange<float> (0.0f, 1.0f)));
        // The one parameter set up here to take audio-rate modulation; the menus use this flag to
        // decide which pairs they offer.
        audioRate->getValueObject()->acceptsAudioMod = true;
    }
    AutoMod::Ptr add (int kind)
    {
        return createModulator (kind);
    }
    MidiParam* unnamed = nullptr;
    MidiParam* audioRate = nullptr;
};

std::vector<juce::String> textsOf (const juce::PopupMenu& menu)
{
    std::vector<juce::String> texts;
    for (const auto& e : entriesOf (menu))
        texts.push_back (e.text);
    return texts;
}
} // namespace

TEST (LinkViewer, ParameterCentricListsTheModulatorsOfAParameter)
{
    EditorShowing showing;
    ViewerProcessor processor;
    auto& p = processor.param();

    {
        RecordingViewer empty (&processor, &p);
        EXPECT_EQ (empty.getLocalBounds().getBottomRight(), juce::Point<int> (80, 156));
        EXPECT_EQ (empty.title.getText(), "MODS");
        // With nothing listed the button is centred both ways: (80 - 28) / 2 = 26 and (156 - 28) /
        // 2 = 64.
        EXPECT_EQ (empty.addButton.getBounds(), juce::Rectangle<int> (26, 64, 28, 28));
    }

    AutoMod::Ptr mods[] = {processor.add (modTypeLfo), processor.add (modTypeSeq), processor.add (modTypeCurve)};
    for (auto& m : mods)
        m->addLink (&p, 0.25f);
    RecordingViewer viewer (&processor, &p);
    OnScreen screen (viewer, {100, 100, viewer.getWidth(), viewer.getHeight()});
    EXPECT_EQ (viewer.getLocalBounds().getBottomRight(), juce::Point<int> (142, 156));
    ASSERT_EQ (viewer.amountSliders.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        // Columns are 28 px apart and start at 10, so the three sliders stand at 10, 38 and 66.
        // The icon buttons below them use the same columns.
        EXPECT_EQ (viewer.amountSliders[i]->getBounds(), juce::Rectangle<int> (10 + 28 * i, 32, 25, 90));
        EXPECT_EQ (viewer.iconButtons[i]->getBounds(), juce::Rectangle<int> (10 + 28 * i, 124, 25, 20));
        EXPECT_EQ (viewer.amountSliders[i]->mod, mods[i]);
        // Amounts are shown as percentages: 0.25 in the link reads 25 on the slider.
        EXPECT_EQ (viewer.amountSliders[i]->getValue(), 25.0);
    }
    // Follows the last column, 10 + 3 * 28 + 2 = 96, and is centred on the 90 px sliders: 32 + (90
    // - 28) / 2 = 63.
    EXPECT_EQ (viewer.addButton.getBounds(), juce::Rectangle<int> (96, 63, 28, 28));

    // Amounts: 50 % is 0.5; a double-click sets 0 and keeps the link.
    auto& second = *viewer.amountSliders[1];
    second.setValue (50.0, juce::sendNotificationSync);
    EXPECT_EQ (mods[1]->getLink (0).amount, 0.5f);
    second.mouseDoubleClick (mouseAt (second, {12.0f, 45.0f}, {12.0f, 45.0f}));
    EXPECT_EQ (mods[1]->getNumLinks(), 1);
    EXPECT_EQ (mods[1]->getLink (0).amount, 0.0f);

    // The add menu: linked ones ticked, blank ones absent, audio-rate ones only where they can act.
    const auto follower = processor.add (modTypeAudio);
    const auto unlinked = processor.add (modTypeLfo);
    viewer.showAddModMenu();
    const auto entries = entriesOf (viewer.lastMenu);
    ASSERT_EQ (entries.size(), 4u);
    EXPECT_EQ (textsOf (viewer.lastMenu), (std::vector<juce::String>{"LFO", "SEQ", "CURVE", "LFO"}));
    for (int k = 0; k < 4; ++k)
    {
        // Ids count the entries offered, not list positions: the unlinked LFO gets id 4 although
        // the follower stands before it in the list. The handler has to map ids with the same
        // filter that built the menu.
        EXPECT_EQ (entries[(size_t) k].id, k + 1);
        EXPECT_EQ (entries[(size_t) k].ticked, k < 3);
    }
    viewer.lastMenuHandler (4);
    ASSERT_EQ (unlinked->getNumLinks(), 1);
    EXPECT_EQ (unlinked->getLink (0).target.get(), &p);
    EXPECT_EQ (viewer.amountSliders.size(), 4);
    EXPECT_EQ (follower->getNumLinks(), 0);

    RecordingViewer audioRate (&processor, processor.audioRate);
    audioRate.showAddModMenu();
    EXPECT_EQ (textsOf (audioRate.lastMenu), (std::vector<juce::String>{"LFO", "SEQ", "CURVE", "AUDIO", "LFO"}));
    // This parameter takes audio-rate modulators, so the follower is now the fourth entry: the
    // same id 4 picks a different modulator than in the viewer above.
    audioRate.lastMenuHandler (4);
    EXPECT_EQ (follower->getNumLinks(), 1);
}

TEST (LinkViewer, ModulatorCentricListsTheParametersOfAModulator)
{
    EditorShowing showing;
    ViewerProcessor processor;
    const auto lfo = processor.add (modTypeLfo);
    lfo->addLink (&processor.param(), 0.2f);
    lfo->addLink (processor.audioRate, -0.4f);

    RecordingViewer viewer (&processor, lfo);
    OnScreen screen (viewer, {100, 100, viewer.getWidth(), viewer.getHeight()});
    EXPECT_EQ (viewer.getLocalBounds().getBottomRight(), juce::Point<int> (170, 132));
    ASSERT_EQ (viewer.paramSliders.size(), 2);
    // Here a column is a pair, 42 px apart: a 14 px parameter slider at 10 and its 25 px amount
    // slider at 24, then 52 and 66.
    EXPECT_EQ (viewer.paramSliders[0]->getBounds(), juce::Rectangle<int> (10, 32, 14, 90));
    EXPECT_EQ (viewer.paramSliders[1]->getBounds(), juce::Rectangle<int> (52, 32, 14, 90));
    EXPECT_EQ (viewer.amountSliders[0]->getBounds(), juce::Rectangle<int> (24, 32, 25, 90));
    EXPECT_EQ (viewer.amountSliders[1]->getBounds(), juce::Rectangle<int> (66, 32, 25, 90));
    EXPECT_EQ (viewer.addButton.getBounds(), juce::Rectangle<int> (96, 63, 28, 28));
    EXPECT_EQ (viewer.paramSliders[1]->getParam(), processor.audioRate);
    // Compared with a tolerance, because -0.4f has no exact binary form and is scaled to a
    // percentage.
    EXPECT_NEAR (viewer.amountSliders[1]->getValue(), -40.0, 1e-4);

    // A link removed while the viewer is open comes back with the slider's amount, counted.
    auto* vo = processor.param().getValueObject();
    // Removed behind the viewer's back; its sliders stay as they were, so slider 0 still stands
    // for this parameter.
    lfo->removeLink (0);
    ASSERT_EQ (vo->modLinkCount, 0);
    viewer.amountSliders[0]->setValue (30.0, juce::sendNotificationSync);
    ASSERT_EQ (lfo->getNumLinks(), 2);
    // The link is added again at the end. The removal had moved the other link to index 0, so this
    // one is now at 1 and the order no longer matches the sliders.
    EXPECT_EQ (lfo->getLink (1).target.get(), &processor.param());
    EXPECT_FLOAT_EQ (lfo->getLink (1).amount, 0.3f);
    EXPECT_EQ (vo->modLinkCount, 1);

    // The add menu: every parameter, an empty name as "Param " + index, linked ones ticked.
    viewer.showAddParamMenu();
    const auto entries = entriesOf (viewer.lastMenu);
    const auto n = processor.params.size();
    ASSERT_EQ ((int) entries.size(), n);
    const auto unnamedIndex = processor.params.indexOf (processor.unnamed);
    // The text uses the 0-based index in the parameter list, while the menu id chosen below is
    // that index plus 1.
    EXPECT_EQ (entries[(size_t) unnamedIndex].text, "Param " + juce::String (unnamedIndex));
    EXPECT_TRUE (entries[(size_t) processor.params.indexOf (processor.audioRate)].ticked);
    EXPECT_FALSE (entries[(size_t) unnamedIndex].ticked);
    viewer.lastMenuHandler (unnamedIndex + 1);
    EXPECT_EQ (lfo->getNumLinks(), 3);
    EXPECT_EQ (lfo->getLink (2).target.get(), processor.unnamed);
    EXPECT_EQ (viewer.paramSliders.size(), 3);

    // An audio-rate modulator is offered only the parameters that take it.
    const auto follower = processor.add (modTypeAudio);
    RecordingViewer audio (&processor, follower);
    audio.showAddParamMenu();
    const auto offered = entriesOf (audio.lastMenu);
    int rate = 0;
    for (const auto& e : offered)
    {
        bool takesAudio = false;
        // Finds the offered entry's parameter by name. An entry that matches no name keeps
        // takesAudio false and fails, as the unnamed parameter would if it were offered.
        for (auto* param : processor.params)
            if (param->getName (256) == e.text)
                takesAudio = param->getValueObject()->acceptsAudioMod;
        EXPECT_TRUE (takesAudio) << e.text;
        if (e.text == "Rate")
            rate = e.id;
    }
    // An id still at 0 means that the parameter was not in the menu, and calling the handler would
    // then test nothing.
    ASSERT_GT (rate, 0);
    audio.lastMenuHandler (rate);
    ASSERT_EQ (follower->getNumLinks(), 1);
    EXPECT_EQ (follower->getLink (0).target.get(), processor.audioRate);
}

TEST (LinkViewer, ClosesAfterTheMouseLeftItOrTheFocusWent)
{
    EditorShowing showing;
    ViewerProcessor processor;
    // Parks the pointer far from where the viewers open, at (300, 300), and waits until the X
    // server reports the move, so that no viewer is entered by accident.
    juce::Desktop::setMousePosition ({5, 5});
    ASSERT_TRUE (pumpUntil ([] { return juce::Desktop::getMousePosition() == juce::Point<int> (5, 5); }));

    const auto open = [&]
    {
        // The viewer deletes itself when it closes, so nothing here owns it. The SafePointer turns
        // null at that moment, which is how the checks below see the deletion.
        auto* viewer = new RecordingViewer (&processor, &processor.param());
        viewer->setTopLeftPosition (300, 300);
        viewer->setVisible (true);
        viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        return juce::Component::SafePointer<ModLinkViewer> (viewer);
    };

    // Never entered: stays.
    auto viewer = open();
    pump (400);
    EXPECT_NE (viewer.getComponent(), nullptr);
    // The timer starts when the mouse enters, so a viewer that was never entered has nothing to
    // close it.
    EXPECT_FALSE (viewer->isTimerRunning());

    // Entered, then outside: 31 ticks leave it open, the 32nd starts the fade, and it goes soon after.
    viewer->mouseEnter (mouseAt (*viewer, {5.0f, 5.0f}, {5.0f, 5.0f}));
    EXPECT_TRUE (viewer->isTimerRunning());
    // Stops the real timer so that the ticks made by hand are the only ones and the count is
    // exact.
    viewer->stopTimer();
    for (int tick = 1; tick <= 31; ++tick)
        viewer->timerCallback();
    EXPECT_FALSE (viewer->closing);
    viewer->ticksOutside = 20; // coming back resets the count ...
    juce::Desktop::setMousePosition (viewer->getScreenBounds().getCentre());
    ASSERT_TRUE (pumpUntil ([&] { return viewer->getScreenBounds().contains (juce::Desktop::getMousePosition()); }));
    viewer->timerCallback();
    EXPECT_EQ (viewer->ticksOutside, 0);
    juce::Desktop::setMousePosition ({5, 5});
    ASSERT_TRUE (pumpUntil ([] { return juce::Desktop::getMousePosition() == juce::Point<int> (5, 5); }));
    // After the return the count starts from 0 again. Had the 20 been kept, the 12th of these
    // ticks would already have reached 32.
    for (int tick = 1; tick <= 31; ++tick)
        viewer->timerCallback();
    EXPECT_FALSE (viewer->closing);
    viewer->timerCallback();
    EXPECT_TRUE (viewer->closing);
    // Closing begins with a fade, so the object still exists right after the 32nd tick.
    EXPECT_NE (viewer.getComponent(), nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return viewer.getComponent() == nullptr; }));

    // Focus gone elsewhere: deleted at once.
    viewer = open();
    viewer->focusLost (juce::Component::focusChangedDirectly);
    EXPECT_EQ (viewer.getComponent(), nullptr);

    // A menu answer after closing is dropped.
    AutoMod::Ptr lfo = processor.add (modTypeLfo);
    viewer = open();
    viewer->showAddModMenu();
    // Copied out first, because the handler is stored in the viewer and goes with it.
    auto handler = viewer->lastMenuHandler;
    viewer->focusLost (juce::Component::focusChangedDirectly);
    ASSERT_EQ (viewer.getComponent(), nullptr);
    // Id 1 would have linked the LFO. The handler has to find out that its viewer is gone before
    // it uses it.
    handler (1);
    EXPECT_EQ (lfo->getNumLinks(), 0);
}

TEST (LinkViewer, ClosesWhenItsProcessorGoes)
{
    EditorShowing showing;
    auto processor = std::make_unique<ViewerProcessor>();
    auto* viewer = new RecordingViewer (processor.get(), &processor->param());
    viewer->setVisible (true);
    viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    // The raw pointer dangles once the viewer deletes itself in the tick below, so the check goes
    // through this one.
    const juce::Component::SafePointer<ModLinkViewer> safe (viewer);
    // The processor goes while the viewer still shows its parameter, so the tick must notice that
    // before it touches either.
    processor.reset();
    viewer->timerCallback();
    EXPECT_EQ (safe.getComponent(), nullptr);
}

TEST (LinkViewer, AnAmountSliderShowsTheLiveOutputAsTwoBars)
{
    EditorShowing showing;
    AutoMod::Ptr mod (new AutoMod());
    mod->colour = juce::Colour (0, 0, 255);
    ModSlider slider (mod);
    slider.setSize (25, 120);
    const auto paintWithOutput = [&] (float o)
    {
        // Builds a state whose latest output is o. The pointer holds it until the slider has been
        // rendered.
        AutoMod::ModState::Ptr state = stateEndingIn (o);
        mod->setModState (state.get(), false);
        return render (slider);
    };
    // Two renderings that differ just in the output, so comparing them cancels out whatever the
    // slider draws in both.
    const auto still = paintWithOutput (0.0f), half = paintWithOutput (0.5f);

    // Both bars rise from the middle (y 60) to H / 4 (y 30), under whatever the slider draws.
    for (const int x : {2, 22})
    {
        // An output of 0.5 covers half of the upper 60 px, from y 60 up to 30. These rows lie
        // inside that stretch; the rows in the next loop lie above or below it and must not
        // change.
        for (const int y : {33, 45, 57})
            EXPECT_NE (half.getPixelAt (x, y), still.getPixelAt (x, y)) << x << ", " << y;
        for (const int y : {5, 26, 64, 90})
            EXPECT_EQ (half.getPixelAt (x, y), still.getPixelAt (x, y)) << x << ", " << y;
    }
}
