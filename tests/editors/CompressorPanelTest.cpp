// The compressor's panel on a desktop window under Xvfb: the three views and the flags that keep them, the mode,
// routing and detector buttons clicked through the window, the small layout, and what the first refresh on
// screen changes.
#include "EditorTestSupport.h"

#include "editors/CompressorUI.h"
#include "effects/dynamics/CompressorTestSupport.h"
#include "ui/StyleSheet.h"

#include <memory>

using namespace ql::test;
using namespace edtest;

namespace
{
using Index = CompressorProcessor::ParameterIndex;

// Each test drives the panel through this fixture. A test sets the view flags or the processor
// first, calls open(), and then clicks or reads the panel, because open() builds the panel and
// refreshes it from the state it finds.
struct CompressorPanel : comptest::CompressorFixture
{
    // The panel is built on the base fixture's compressor, so it is taken down here, before the
    // base class and its members go.
    ~CompressorPanel() override { close(); }

    // Opens the panel on a desktop window at its own size; the refresh on screen comes on request.
    CompressorUI& open()
    {
        // A second open() in one test starts from nothing. References returned by an earlier
        // open() are dead from this line on.
        close();
        // Change messages still on their way would refresh the new panel as soon as it is on screen.
        pump (100);
        ui = std::make_unique<CompressorUI> (compressor.get());
        // The window gets the panel's own size of 715 by 520. A width of 714 would already bring
        // the small layout.
        screen = std::make_unique<OnScreen> (*ui, juce::Rectangle<int> (50, 50, 715, 520));
        mouse = std::make_unique<PeerMouse> (*ui);
        // The refresh is called by hand, so a test sees a settled panel as soon as open() returns
        // and need not wait for a message.
        ui->refreshControls();
        return *ui;
    }
    // Ends the objects in the reverse of the order open() made them: the mouse and the window both
    // refer to the panel, so the panel goes last. Resetting an empty pointer does nothing, so
    // calling this twice, or before any open(), is harmless.
    void close()
    {
        mouse.reset();
        screen.reset();
        ui.reset();
    }

    // Clicks the middle of a child component through the window, so the click lands on whatever
    // lies in front at that point. A hidden or covered button therefore does not get it.
    void click (juce::Component& c)
    {
        // The mouse works in the panel's coordinates, so the child's centre is converted from the
        // child's own space first.
        const auto at = ui->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
        mouse->click (at.x, at.y);
        // The messages that the click leaves behind are run here, so the checks after a click see
        // their effect.
        pump (20);
    }

    // The reference is taken without a null check: the index must be one for which the panel has a
    // slider.
    QL_Slider& knob (int index) { return *ui->sliderFor (index); }
    // Writes the two stored view flags without undo. Both false means the history view. Called
    // before open(), it decides which view the new panel starts in.
    void setView (bool response, bool input)
    {
        compressor->settings.setProperty ("viewRespOpts", response, nullptr);
        compressor->settings.setProperty ("viewInOpts", input, nullptr);
    }

    // The members are destroyed from the last to the first, which is the same order that close()
    // uses.
    EditorShowing showing;
    std::unique_ptr<CompressorUI> ui;
    std::unique_ptr<OnScreen> screen;
    std::unique_ptr<PeerMouse> mouse;
};
} // namespace

TEST_F (CompressorPanel, OpensInTheHistoryViewAndTheFirstRefreshHidesTheSaturationRow)
{
    {
        // Before the first refresh on screen the saturation row and its indicator show on the view's last row.
        CompressorUI offScreen (compressor.get());
        // This panel never reaches a window, so even the explicit refresh below leaves the
        // saturation row visible. The same call in open(), with the panel on screen, hides it.
        EXPECT_TRUE ((bool) offScreen.getProperties()["miniview"]);
        EXPECT_EQ (offScreen.getBounds(), juce::Rectangle<int> (0, 0, 715, 520));
        offScreen.refreshControls();
        for (auto* c : std::initializer_list<juce::Component*>{ &offScreen.softButton, &offScreen.tradButton,
                                                                &offScreen.tapeButton, &offScreen.shaperLed })
            EXPECT_TRUE (c->isVisible());
        EXPECT_EQ (offScreen.softButton.getY(), offScreen.sliderFor (Index::releaseIndex)->getBottom() - 15);
        EXPECT_EQ (offScreen.shaperLed.getBounds(), juce::Rectangle<int> (703, offScreen.softButton.getY() - 13, 9, 9));
    }

    auto& panel = open();
    for (auto* c : std::initializer_list<juce::Component*>{ &panel.softButton, &panel.tradButton, &panel.tapeButton, &panel.shaperLed })
        EXPECT_FALSE (c->isVisible());

    // The history view keeps five knobs on show; knee, lookahead and stereo link belong to other
    // layouts and stay hidden.
    for (auto index : { Index::thresholdIndex, Index::ratioIndex, Index::attackIndex, Index::releaseIndex, Index::mixIndex })
        EXPECT_TRUE (knob (index).isVisible()) << index;
    for (auto index : { Index::kneeIndex, Index::lookaheadIndex, Index::stereoLinkIndex })
        EXPECT_FALSE (knob (index).isVisible()) << index;
    for (auto* c : std::initializer_list<juce::Component*>{ &panel.compressButton, &panel.expandButton, &panel.upButton,
                                                            &panel.downButton, &panel.peakButton, panel.transferCurve.get(),
                                                            &panel.sidechainSelector })
        EXPECT_FALSE (c->isVisible());

    // u = 715 / 12; the graph spans the middle, the knob row sits under its bottom.
    EXPECT_EQ (panel.historyGraph.getBounds(), juce::Rectangle<float> (715.0f / 12.0f, 0.0f, 715.0f * 10.0f / 12.0f, 520.0f).toNearestInt());
    // The knob size in numbers: 715 * 10 / 12 rounds to a graph width of 596, and (596 + 520) / 12
    // = 93. The threshold knob is then 93 pixels square, starts two knob widths left of the centre
    // line at 357.5, and has its top at 520 - 93 - 4 = 423.
    const auto k = (panel.historyGraph.getWidth() + 520) / 12;
    EXPECT_EQ (knob (Index::thresholdIndex).getBounds(), juce::Rectangle<float> (357.5f - 2.0f * (float) k, (float) (520 - k - 4), (float) k, (float) k).toNearestInt());
    // Before rounding this is x 29.86 and width 24.72, so the button ends up at (30, 476) with a
    // size of 25 by 20.
    EXPECT_EQ (panel.responseViewButton.getBounds(), juce::Rectangle<float> (715.0f / 36.0f + 10.0f, 476.0f, 715.0f / 18.0f - 15.0f, 20.0f).toNearestInt());
}

TEST_F (CompressorPanel, ModeButtonsSetTheModeAndLightOnlyFromTheRefresh)
{
    // The flags must be set before open(): the mode buttons and the transfer curve show only in
    // the response view.
    setView (true, false);
    auto& panel = open();
    ASSERT_TRUE (panel.compressButton.isVisible());
    ASSERT_TRUE (panel.transferCurve->isVisible());
    ASSERT_EQ (compressor->compressorMode.load(), 0);

    struct Step
    {
        // A reference, since components cannot be copied; the steps live only as long as the loop
        // below.
        juce::TextButton& button;
        int mode;
    };
    // The mode holds two choices in one number: expand adds 2 and up adds 1. From 0 the steps give
    // 1 (compress, up), 3 (expand, up), 2 (expand, down) and 0 (compress, down), so each click
    // changes one choice and must leave the other as it was.
    for (const auto& step : { Step{ panel.upButton, 1 }, Step{ panel.expandButton, 3 }, Step{ panel.downButton, 2 },
                              Step{ panel.compressButton, 0 } })
    {
        click (step.button);
        EXPECT_EQ (compressor->compressorMode.load(), step.mode) << step.button.getButtonText();
        // Modes 0 and 1 are the compressing ones, 2 and 3 the expanding ones, so exactly one
        // button of this pair is lit at each step.
        EXPECT_EQ (panel.compressButton.getToggleState(), step.mode < 2);
        EXPECT_EQ (panel.expandButton.getToggleState(), step.mode >= 2);
        // The odd modes light the up button and the even ones the down button.
        EXPECT_EQ (panel.upButton.getToggleState(), step.mode == 1 || step.mode == 3);
        EXPECT_EQ (panel.downButton.getToggleState(), step.mode == 0 || step.mode == 2);
    }

    // A lit button clicked again stays lit: it sets the same mode.
    click (panel.compressButton);
    EXPECT_EQ (compressor->compressorMode.load(), 0);
    EXPECT_TRUE (panel.compressButton.getToggleState());

    // The detector buttons.
    click (panel.rmsButton);
    // The detector choice is a single parameter: 0 stands for RMS and 1 for peak, and the two
    // buttons show its opposite states.
    EXPECT_EQ (param (Index::usePeakIndex).getValue(), 0.0f);
    EXPECT_TRUE (panel.rmsButton.getToggleState());
    EXPECT_FALSE (panel.peakButton.getToggleState());
    click (panel.peakButton);
    EXPECT_EQ (param (Index::usePeakIndex).getValue(), 1.0f);
    EXPECT_TRUE (panel.peakButton.getToggleState());

    // The ratio's slider shows it as a ratio.
    param (Index::ratioIndex).setNormalisedValue (0.5f, true, 0.0);
    // The expected text includes the space after the ratio, so the comparison fails if the label
    // drops it.
    EXPECT_EQ (knob (Index::ratioIndex).getLabel().getValueText(), "2.2:1 ");
}

TEST_F (CompressorPanel, InputViewRoutesTheDetectorAndPicksTheTrigger)
{
    // Set before the panel opens, so its first refresh already shows the routing matrix in place
    // of the stereo link knob.
    compressor->useMidSideMode = true;
    setView (false, true);
    auto& panel = open();
    ASSERT_TRUE (panel.midToMidButton.isVisible());
    EXPECT_FALSE (knob (Index::stereoLinkIndex).isVisible());
    EXPECT_FALSE (knob (Index::thresholdIndex).isVisible());
    EXPECT_EQ (panel.stereoModeButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("Mid \xe2\x80\xa2 Side")));
    EXPECT_TRUE (panel.midToMidButton.getToggleState());
    EXPECT_FALSE (panel.midToSideButton.getToggleState());

    // This route is lit, and clicking a lit route switches it off: midCompBy becomes 2, which
    // lights neither of the two mid buttons. The mode buttons behave differently, as a lit one
    // stays lit.
    click (panel.midToMidButton);
    EXPECT_EQ (compressor->midCompBy.load(), 2);
    EXPECT_FALSE (panel.midToMidButton.getToggleState());
    EXPECT_FALSE (panel.midToSideButton.getToggleState());
    click (panel.sideToSideButton);
    // The value 1 routes the side signal as the trigger. Only the button for the chosen source is
    // lit, so the mid route for the side goes dark.
    EXPECT_EQ (compressor->sideCompBy.load(), 1);
    EXPECT_TRUE (panel.sideToSideButton.getToggleState());
    EXPECT_FALSE (panel.sideToMidButton.getToggleState());

    // Back to left/right: the matrix goes, the stereo link knob comes.
    click (panel.stereoModeButton);
    EXPECT_FALSE (compressor->useMidSideMode.load());
    EXPECT_EQ (panel.stereoModeButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("Left \xe2\x80\xa2 Right")));
    EXPECT_FALSE (panel.midToMidButton.isVisible());
    EXPECT_TRUE (knob (Index::stereoLinkIndex).isVisible());

    click (panel.auditionButton);
    EXPECT_TRUE (compressor->audition.load());

    // The synchronous notification runs the selector's handler before the call returns, so the
    // parameter can be read on the next line without pumping messages.
    panel.sidechainSelector.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (param (Index::sidechainIndex).getValue(), 1.0f);
    panel.sidechainSelector.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (param (Index::sidechainIndex).getValue(), 0.0f);
}

// The input view holds the detector's equaliser: its band graph over the bottom third and the selected band's
// controls below it; a double-click on the graph places a band, which graph, equaliser and controls then share.
TEST_F (CompressorPanel, InputViewHoldsTheDetectorEqualiserGraphAndBandControls)
{
    setView (false, true);
    auto& panel = open();
    auto& eq = compressor->detectorEq;
    // Addresses are compared, not contents: the graph and the controls must work on the
    // processor's own equaliser, or a band placed in one would be missing from the others.
    EXPECT_EQ (&panel.detectorEqGraph.eq, &eq);
    EXPECT_EQ (&panel.detectorEqControls.eq, &eq);
    ASSERT_TRUE (panel.detectorEqGraph.isVisible());
    ASSERT_TRUE (panel.detectorEqControls.isVisible());

    // u = 715 / 12, t = 2 H / 3 + 18 = 364.
    const float u = 715.0f / 12.0f;
    // In numbers, the left edge is 3u + 4 = 182.75 and the width 8u - 8 = 468.67. One pixel of
    // tolerance covers the rounding to whole pixels, while the vertical positions are exact.
    const auto graph = panel.detectorEqGraph.getBounds();
    EXPECT_NEAR (graph.getX(), 3.0f * u + 4.0f, 1.0f);
    EXPECT_EQ (graph.getY(), 364);
    EXPECT_NEAR (graph.getWidth(), 8.0f * u - 8.0f, 1.0f);
    EXPECT_EQ (graph.getBottom(), 520 - 15);
    const auto controls = panel.detectorEqControls.getBounds();
    EXPECT_NEAR (controls.getX(), 3.0f * u + 4.0f, 1.0f);
    EXPECT_EQ (controls.getY(), 520 - 19);
    EXPECT_NEAR (controls.getWidth(), 8.0f * u - 4.0f, 1.0f);
    EXPECT_EQ (controls.getHeight(), 15);
    EXPECT_EQ (panel.detectorEqButton.getPosition(), graph.getPosition() + juce::Point<int> (5, 5));

    // Bands may already be set when the panel opens, so the test counts them before and after and
    // compares the difference.
    int placedBefore = 0;
    for (auto* band : eq.bands)
        placedBefore += band->bandSet ? 1 : 0;
    // With every band in use the double-click would have no free one to place, and the count below
    // could not rise.
    ASSERT_LT (placedBefore, TandricEQAP::numBands);
    // The point lies at 60 percent of the graph's width and half its height, converted to the
    // panel's coordinates for the mouse. The fixture's click() would aim at the graph's centre
    // instead.
    const auto at = panel.getLocalPoint (&panel.detectorEqGraph,
                                         juce::Point<float> (0.6f * (float) graph.getWidth(), 0.5f * (float) graph.getHeight()));
    // Two clicks on the same spot in direct succession make the double-click.
    mouse->click (at.x, at.y);
    mouse->click (at.x, at.y);
    // The sign is tested first, since a negative selectedBand means no selection and must not be
    // used as an index.
    ASSERT_TRUE (pumpUntil ([&] { return eq.selectedBand >= 0 && eq.bands[eq.selectedBand]->bandSet; }));
    EXPECT_EQ (panel.detectorEqGraph.getSelectedBand(), eq.selectedBand);
    int placedAfter = 0;
    for (auto* band : eq.bands)
        placedAfter += band->bandSet ? 1 : 0;
    EXPECT_EQ (placedAfter, placedBefore + 1);

    // The other views hide the equaliser.
    click (panel.inputViewButton);
    // The input view's button was lit, so the click closed that view and brought back the history
    // view.
    EXPECT_FALSE (panel.detectorEqGraph.isVisible());
    EXPECT_FALSE (panel.detectorEqControls.isVisible());
}

TEST_F (CompressorPanel, AutomaticReleaseAndMakeupDisableTheirKnobs)
{
    auto& panel = open();
    // The makeup slider sits inside the output meter; the pointer is checked once here and then
    // used freely below.
    ASSERT_NE (panel.outMeter.getSlider(), nullptr);
    EXPECT_TRUE (knob (Index::releaseIndex).isEnabled());
    EXPECT_TRUE (panel.outMeter.getSlider()->isEnabled());

    // Setting the parameter alone is not relied on to update the panel. The synchronous change
    // message calls the panel's listener before it returns, so the enabled state can be checked at
    // once.
    set (Index::autoReleaseIndex, 1.0f);
    compressor->sendSynchronousChangeMessage();
    EXPECT_FALSE (knob (Index::releaseIndex).isEnabled());
    // The two automatic modes are independent: automatic release leaves the makeup slider enabled,
    // and automatic makeup disables it later.
    EXPECT_TRUE (panel.outMeter.getSlider()->isEnabled());
    set (Index::autoMakeupIndex, 1.0f);
    compressor->sendSynchronousChangeMessage();
    EXPECT_FALSE (panel.outMeter.getSlider()->isEnabled());
    set (Index::autoReleaseIndex, 0.0f);
    compressor->sendSynchronousChangeMessage();
    EXPECT_TRUE (knob (Index::releaseIndex).isEnabled());
}

TEST_F (CompressorPanel, ViewFlagsOutliveThePanelAndOneViewIsOpenAtATime)
{
    auto& panel = open();
    click (panel.responseViewButton);
    EXPECT_TRUE (panel.responseViewButton.getToggleState());
    click (panel.inputViewButton);
    EXPECT_TRUE (panel.inputViewButton.getToggleState());
    EXPECT_FALSE (panel.responseViewButton.getToggleState());
    click (panel.responseViewButton);
    EXPECT_FALSE (panel.inputViewButton.getToggleState());
    close();
    // The flags live in the processor's settings and not in the panel, so they can be read after
    // the panel is gone and are what the next open() starts from.
    EXPECT_TRUE ((bool) compressor->settings.getProperty ("viewRespOpts"));
    EXPECT_FALSE ((bool) compressor->settings.getProperty ("viewInOpts"));
    EXPECT_FALSE ((bool) compressor->settings.getProperty ("viewHistFull"));

    // A new reference is needed, because the object behind the earlier one was destroyed by
    // close().
    auto& reopened = open();
    EXPECT_TRUE (reopened.responseViewButton.getToggleState());
    auto& graph = reopened.historyGraph;
    auto& curve = *reopened.transferCurve;
    EXPECT_TRUE (curve.isVisible());
    // The curve covers the graph's range from 0 down to -60 dB. dbToY counts from the graph's own
    // top, so the graph's position is added for the top edge but cancels out in the height.
    EXPECT_NEAR (curve.getY(), graph.getY() + graph.dbToY (0.0f), 1.0f);
    EXPECT_NEAR (curve.getHeight(), graph.dbToY (-60.0f) - graph.dbToY (0.0f), 1.0f);
    EXPECT_EQ (curve.getX(), graph.getX() + 20);

    // A lit view button clicked again returns to the history view.
    click (reopened.responseViewButton);
    EXPECT_FALSE (reopened.responseViewButton.getToggleState());
    EXPECT_FALSE (curve.isVisible());
    EXPECT_EQ (graph.getHeight(), 520);
}

TEST_F (CompressorPanel, DamagedFlagsOpenTheInputViewOnly)
{
    // Both flags at once is a state that clicking cannot produce, since opening one view closes
    // the other. The input view wins, and the checks after close() show that the stored flags are
    // corrected too.
    setView (true, true);
    auto& panel = open();
    EXPECT_TRUE (panel.inputViewButton.getToggleState());
    EXPECT_FALSE (panel.responseViewButton.getToggleState());
    EXPECT_FALSE (panel.transferCurve->isVisible());
    EXPECT_TRUE (panel.sidechainSelector.isVisible());
    close();
    EXPECT_FALSE ((bool) compressor->settings.getProperty ("viewRespOpts"));
    EXPECT_TRUE ((bool) compressor->settings.getProperty ("viewInOpts"));
}

TEST_F (CompressorPanel, SmallLayoutMovesOnlyTheGraphAndTheCurve)
{
    auto& panel = open();
    const auto meter = panel.inMeter.getBounds();
    const auto threshold = knob (Index::thresholdIndex).getBounds();
    // One pixel less than the full width of 715 is enough to switch to the small layout.
    panel.setSize (714, 520);
    // The graph starts 17 pixels left of the panel and is 731 wide, so its right edge falls on
    // 714. Its height of 464 leaves 56 pixels for the knob strip.
    EXPECT_EQ (panel.historyGraph.getBounds(), juce::Rectangle<int> (-17, 0, 731, 464));
    auto& curve = *panel.transferCurve;
    EXPECT_TRUE (curve.isVisible());
    EXPECT_EQ (curve.getY(), (int) panel.historyGraph.dbToY (0.0f));
    // The vertical position was checked above, so it is set to 0 here to compare only the left
    // edge, width and height. The curve runs from the 0 dB line down to the graph's bottom at 464.
    EXPECT_EQ (curve.getBounds().withY (0), juce::Rectangle<int> (0, 0, 714, 464 - curve.getY()));
    // A higher child index is drawn further in front. The seven strip knobs take the last seven
    // places, the curve comes just behind them and the graph behind the curve.
    EXPECT_EQ (panel.getIndexOfChildComponent (&curve), panel.getNumChildComponents() - 8);
    EXPECT_EQ (panel.getIndexOfChildComponent (&panel.historyGraph), panel.getNumChildComponents() - 9);
    EXPECT_EQ (panel.inMeter.getBounds(), meter);
    EXPECT_NE (knob (Index::thresholdIndex).getBounds(), threshold);
    // The principal knobs stay within reach in a strip along the bottom, in front of everything.
    const int strip[] = { Index::thresholdIndex, Index::ratioIndex, Index::attackIndex, Index::releaseIndex,
                          Index::kneeIndex, Index::postGainIndex, Index::mixIndex };
    for (int k = 0; k < 7; ++k)
    {
        // Seven knobs of 102 pixels fill the width exactly, 7 * 102 = 714, and 464 + 56 = 520
        // reaches the bottom edge. The last knob, k = 6, starts at 612.
        EXPECT_EQ (knob (strip[k]).getBounds(), juce::Rectangle<int> (102 * k, 464, 102, 56)) << k;
        EXPECT_TRUE (knob (strip[k]).isVisible()) << k;
        EXPECT_EQ (panel.getIndexOfChildComponent (&knob (strip[k])), panel.getNumChildComponents() - 7 + k) << k;
    }

    // The threshold change redraws the history in full.
    panel.historyGraph.fullRedraw = false;
    // The listener decides by the sender: a message from the processor itself leaves the flag
    // alone, and one from the threshold parameter sets it.
    panel.changeListenerCallback (compressor.get());
    EXPECT_FALSE (panel.historyGraph.fullRedraw);
    panel.changeListenerCallback (&param (Index::thresholdIndex));
    EXPECT_TRUE (panel.historyGraph.fullRedraw);
}
