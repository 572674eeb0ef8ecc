// The instrument's window shows what is going on: a fader that a modulator moves shows the movement, the empty
// favourites read as empty, an effect's own window grows with its modulation rack, and what a closed tooltip or
// menu covered is painted again. Pictures come from the window's surface on the X server where a fault would hide
// in what reaches the screen.
#include "app/QL_PluginStandaloneApp.h"
#include "effects/dynamics/GainProcessor.h"
#include "modulation/MetaMod.h"
#include "framework/SharedTicker.h"
#include "modulation/MetaModPanel.h"
#include "modulation/ModRow.h"
#include "rack/CollapsingRowUI.h"
#include "rack/ControlsContainer.h"
#include "rack/EffectsHost.h"
#include "rack/PluginWindow.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ui/PaintPacer.h"
#include "ui/PresetQuickLaunch.h"
#include "support/ChildProcesses.h"
#include "support/ScreenPicture.h"
#include "MainWindowRig.h"
#include "ModulationByMouse.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace windowShowsItsState
{
// The pixels of two pictures of one size that differ by more than a few levels in a colour.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight();
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > 8 || std::abs (p.getGreen() - q.getGreen()) > 8
                || std::abs (p.getBlue() - q.getBlue()) > 8)
                ++count;
        }
    return count;
}

// What the screen shows over an area of the window.
juce::Image onScreen (juce::Component& window, juce::Rectangle<int> area)
{
    return screenPicture (window.localAreaToGlobal (area));
}

// Two pictures of one area alike in all but 1 % of their pixels.
bool alike (const juce::Image& a, const juce::Image& b)
{
    return differingPixels (a, b) <= a.getWidth() * a.getHeight() / 100;
}

// The standalone master prepared at 48 kHz in 512-sample blocks, its first loads over.
std::unique_ptr<QuillonProcessor> preparedStandaloneMaster()
{
    auto processor = rack::makeStandaloneMaster();
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    EXPECT_TRUE (pumpUntil ([&] { return ! processor->isBusy(); }, 120000));
    return processor;
}

AP_Editor& frameOf (EditorOnScreen& screen)
{
    return *dynamic_cast<AP_Editor*> (screen.editor.get());
}
} // namespace windowShowsItsState

using namespace windowShowsItsState;

// The deck's "Volume" fader linked by mouse to "Meta 1": turning the knob up, the blocks move the volume and the
// fader in the window draws the modulated position, repainted by itself; the knob back at 0, the drawing returns.
// Both pictures at rest are taken with the fader's label showing its name again (a moved value shows there for a
// moment).
TEST (WindowShowsItsState, ALinkedVolumeFaderDrawsTheModulatedValueAsTheBlocksRun)
{
    Instrument instrument;
    EditorOnScreen screen (*instrument.processor);
    auto& frame = frameOf (screen);
    auto& layout = frame.getLayout();
    auto& row = dynamic_cast<ModRow&> (layout.getModRow());
    auto& volume = instrument.processor->getDeck().getOutputStrip().getVolume();
    auto* fader = sliderOf (frame, volume);
    ASSERT_NE (fader, nullptr);
    volume.setNormalisedValue (0.5f, true, 0.0);

    clickThroughPeer (frame, layout.getAutomationButton());
    ASSERT_TRUE (pumpUntil ([&] { return row.isShowing() && row.getMetaPanel().knobs.size() >= 1; }));
    auto& panel = row.getMetaPanel();
    auto* meta = panel.metaMods[0].get();
    clickThroughPeer (frame, *panel.knobs[0]);
    clickThroughPeer (frame, panel.linkButton);
    ASSERT_TRUE (screen.showing.shared->linkMode);
    ASSERT_TRUE (fader->isShowing());
    clickThroughPeer (frame, *fader);
    ASSERT_EQ (meta->getNumLinks(), 1);
    ASSERT_EQ (meta->getLink (0).target.get(), &volume);

    const auto drawn = [&] { return fader->createComponentSnapshot (fader->getLocalBounds(), false); };
    const auto showsName = [&] { return fader->getLabel().getText() == fader->getLabel().displayName; };
    instrument.run (4, 1);
    ASSERT_TRUE (pumpUntil (showsName));
    const auto atRest = drawn();
    auto* clock = PaintPacer::attachClock (*fader);
    ASSERT_NE (clock, nullptr);

    meta->metaParam.setPlainValue (100.0f);
    const auto paintsBefore = clock->getNumPaints();
    ASSERT_TRUE (pumpUntil ([&]
    {
        instrument.run (1, 1);
        return clock->getNumPaints() > paintsBefore && differingPixels (drawn(), atRest) > 20;
    }, 20000)) << "the fader neither repaints nor draws the volume the modulation set";
    EXPECT_GT (volume.getValueObject()->getMaxRange().convertTo0to1 (volume.getValueObject()->getValue()), 0.9f);

    meta->metaParam.setPlainValue (0.0f);
    EXPECT_TRUE (pumpUntil ([&]
    {
        instrument.run (1, 1);
        return differingPixels (drawn(), atRest) == 0;
    }, 20000)) << differingPixels (drawn(), atRest) << " pixels differ; volume "
               << volume.getValueObject()->getValue() << " (host " << volume.getValue() << ", plain " << volume.getPlainValue() << "), meta " << meta->metaParam.getValue();
}

// The favourites bar opened from the top bar of a fresh instrument: every button is unset (it reads " - set - "),
// and closing the window keeps the favourites empty instead of storing a name nobody chose.
TEST (WindowShowsItsState, TheFavouritesBarsEmptySlotsStayUnset)
{
    auto processor = rack::makeStandaloneMaster();
    for (int i = 0; i < InternalPlugin::numQuickLaunchNames; ++i)
        processor->setPresetListEntry (i, {});
    processor->setPresetListEntry (3, "Baby Scratch");
    {
        EditorOnScreen screen (*processor);
        auto& layout = frameOf (screen).getLayout();
        clickThroughPeer (*screen.editor, layout.getFavouritesButton());
        auto& bar = layout.getQuickLaunch();
        ASSERT_TRUE (pumpUntil ([&] { return bar.isShowing(); }));
        ASSERT_EQ (bar.buttons.size(), PresetQuickLaunch::numButtons);
        for (int i = 0; i < bar.buttons.size(); ++i)
            EXPECT_EQ (bar.buttons[i]->presetName, i == 3 ? "Baby Scratch" : "") << i;
    }
    for (int i = 0; i < InternalPlugin::numQuickLaunchNames; ++i)
        EXPECT_EQ (processor->quickLaunchNames[i], i == 3 ? "Baby Scratch" : "") << i;
}

// An effect's own window: "Automation Tools" in its top bar opens the modulation rack under the panel, and the
// window grows to show all of it.
TEST (WindowShowsItsState, AnEffectsWindowGrowsWithItsModulationRack)
{
    auto processor = rack::makeStandaloneMaster();
    EditorOnScreen screen (*processor);
    auto slot = processor->getEffectsHost()->getSlot (0);
    rack::loadBuiltIn (*slot, GainProcessor::typeId);
    ASSERT_TRUE (pumpUntil ([&] { return slot->isLoaded(); }));
    slot->openEditor();
    ASSERT_EQ (PluginWindow::activeWindows.size(), 1);
    const std::unique_ptr<PluginWindow> window (PluginWindow::activeWindows[0]);
    auto* frame = dynamic_cast<AP_Editor*> (window->getContentComponent());
    ASSERT_NE (frame, nullptr);
    const auto closedHeight = window->getHeight();
    const auto contentArea = [&] { return window->getContentComponentBorder().subtractedFrom (window->getLocalBounds()); };

    auto& row = dynamic_cast<ModRow&> (frame->getLayout().getModRow());
    clickThroughPeer (*window, frame->getLayout().getAutomationButton());
    ASSERT_TRUE (pumpUntil ([&] { return row.isShowing(); }));
    EXPECT_TRUE (pumpUntil ([&] { return window->getHeight() > closedHeight + 100 && frame->getBounds() == contentArea(); }))
        << window->getBounds().toString() << " " << frame->getBounds().toString();
    const auto rowArea = frame->getLocalArea (&row, row.getLocalBounds());
    EXPECT_TRUE (frame->getLocalBounds().contains (rowArea)) << rowArea.toString();

    // Closed again: the window shrinks back.
    clickThroughPeer (*window, frame->getLayout().getAutomationButton());
    EXPECT_TRUE (pumpUntil ([&] { return window->getHeight() == closedHeight && frame->getBounds() == contentArea(); }))
        << window->getBounds().toString();
}

// A tooltip and a menu over the idle standalone window: once either closes, the screen shows the window's own
// painting again where it lay, without the pointer passing there.
TEST (WindowShowsItsState, WhatAClosedTooltipOrMenuCoveredIsPaintedAgain)
{
    auto processor = preparedStandaloneMaster();
    // The standalone program's window: opaque, so that the X server keeps no picture of what an overlay hides.
    EditorShowing showing;
    QL_Plugin_Standalone_Window window (*processor, MySharedData::getInstance());
    auto* frame = dynamic_cast<AP_Editor*> (window.getContentComponent());
    ASSERT_NE (frame, nullptr);
    auto& layout = frame->getLayout();

    // Each overlay: what brings the window to the state it is in under the overlay, then what opens and closes it.
    struct Overlay
    {
        const char* name;
        std::function<void()> prepare;
        std::function<juce::Component*()> open;
        std::function<void()> close;
    };
    juce::TooltipWindow tip (nullptr, 700);
    int beats = 0;
    const SharedTicker::Subscription beat (33, [&beats] { ++beats; });
    const Overlay overlays[] = {
        { "tooltip",
          // A tip shown by hand stays while the pointer rests on the window: here on the top bar, away from the
          // tip, which lies over the still part of the details row.
          [&] { hoverThroughPeer (window, { (float) window.getWidth() * 0.7f, 12.0f }); },
          [&]() -> juce::Component*
          {
              tip.displayTip (window.localPointToGlobal (juce::Point<int> (window.getWidth() / 2, window.getHeight() - 120)),
                              "A tip over the details row\nwith two lines");
              return &tip;
          },
          [&] { tip.hideTip(); } },
        { "menu",
          [] {},
          [&]() -> juce::Component*
          {
              clickThroughPeer (window, layout.getMenuButton());
              pumpUntil ([] { return openPopupMenu() != nullptr; });
              return openPopupMenu();
          },
          [] { juce::PopupMenu::dismissAllActiveMenus(); } },
    };

    for (const auto& overlay : overlays)
    {
        SCOPED_TRACE (overlay.name);
        // The window's own painting, once the screen shows it. (Painting the window for a picture may itself
        // ask for a repaint, which would hide the fault: it is not asked again once the overlay has closed.)
        overlay.prepare();
        juce::Image painted;
        ASSERT_TRUE (pumpUntil ([&]
        {
            painted = window.createComponentSnapshot (window.getLocalBounds(), false);
            return alike (onScreen (window, window.getLocalBounds()), painted);
        }));

        auto* shown = overlay.open();
        ASSERT_NE (shown, nullptr);
        const juce::Component::SafePointer<juce::Component> safe (shown);
        const auto area = window.getLocalArea (nullptr, shown->getScreenBounds()).getIntersection (window.getLocalBounds());
        ASSERT_FALSE (area.isEmpty());
        const auto under = painted.getClippedImage (area);
        ASSERT_TRUE (pumpUntil ([&] { return ! alike (onScreen (window, area), under); }))
            << "the overlay shows on the screen";
        // It stays up a little, as any tooltip or menu a user reads does: two beats of the controls' shared timer.
        const auto seen = beats;
        ASSERT_TRUE (pumpUntil ([&] { return beats >= seen + 2; }));

        overlay.close();
        ASSERT_TRUE (pumpUntil ([&] { return safe == nullptr || ! safe->isOnDesktop(); }));
        EXPECT_TRUE (pumpUntil ([&] { return alike (onScreen (window, area), under); }, 10000))
            << "the screen still shows the closed " << overlay.name << " in " << area.toString();
    }
    processor->releaseResources();
}

// A tip lies beside the pointer, over the controls below it. A user who rests on the deck's Control row, reads its
// tip and then clicks the panel button under the tip, in one quick move (the real pointer, through the X server),
// opens that panel with the first click.
TEST (WindowShowsItsState, TheFirstClickOnAButtonUnderATipReachesTheButton)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the test needs an X display (run under xvfb-run)";
    ASSERT_FALSE (runTool ("xdotool version").isEmpty()) << "the test drives the pointer with xdotool";
    auto processor = preparedStandaloneMaster();
    EditorShowing showing;
    QL_Plugin_Standalone_Window window (*processor, MySharedData::getInstance());
    window.toFront (true);
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing() && juce::Process::isForegroundProcess(); }));
    auto* editor = findChild<QuillonEditor> (window);
    ASSERT_NE (editor, nullptr);
    auto* row = findChild<ControlsContainer> (editor->detailRow.getStrip());
    ASSERT_TRUE (pumpUntil ([&] { return (row = findChild<ControlsContainer> (editor->detailRow.getStrip())) != nullptr
                                         && row->isShowing() && row->getNumPanelButtons() > 2; }));
    auto* button = row->getPanelButton (1);
    const auto buttonName = button->getButtonText();

    // Resting on the row beside its first button, level with it: the row's own tip shows below and right of it.
    const auto first = row->getPanelButton (0)->getScreenBounds();
    const auto rest = juce::Point<int> (first.getX() - 8, first.getCentreY());
    const auto moveTo = [] (juce::Point<int> at) { return "xdotool mousemove " + juce::String (at.x) + " " + juce::String (at.y); };
    runTool (moveTo (rest + juce::Point<int> (-4, 0)));
    runTool (moveTo (rest));
    juce::TooltipWindow* tip = nullptr;
    ASSERT_TRUE (pumpUntil ([&] {
        const auto shown = showingAnywhere<juce::TooltipWindow>();
        tip = shown.empty() ? nullptr : shown.front();
        return tip != nullptr;
    }, 20000)) << "the row's tip shows";
    // A tip on a window of its own is on the screen before the press: the X server places presses by it.
    if (tip->isOnDesktop())
    {
        const auto tipWindow = "0x" + juce::String::toHexString ((juce::pointer_sized_int) tip->getPeer()->getNativeHandle());
        ASSERT_TRUE (pumpUntil ([&] { return runTool ("xwininfo -id " + tipWindow).contains ("IsViewable"); }));
    }
    // The middle of what the tip covers of the button.
    const auto covered = tip->getScreenBounds().getIntersection (button->getScreenBounds());
    ASSERT_FALSE (covered.isEmpty()) << tip->getScreenBounds().toString() << " " << button->getScreenBounds().toString();
    const auto target = covered.getCentre();

    // Onto the button and a click, in one move: the window has no time to take the tip away before the press.
    runTool (moveTo (target) + " click 1");
    EXPECT_TRUE (pumpUntil ([&] { return row->getOpenPanel() != nullptr; }, 10000))
        << "the first click on \"" << buttonName << "\" opened no panel";
    runTool (moveTo (window.getScreenBounds().getBottomRight() + juce::Point<int> (50, 50)));
    processor->releaseResources();
}
