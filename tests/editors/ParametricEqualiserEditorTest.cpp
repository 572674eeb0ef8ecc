/*
 * Works the equaliser's band graph, band strip and whole panel with made-up mouse events, button
 * clicks and direct calls to drawGraph, then reads back parameters, band flags, bounds and pixels.
 * In each band, parameter 0 places the handle horizontally and parameter 1 vertically; edits made
 * in the graph land there, and edits made there move the handle. The graph draws into a pair of
 * images and bufferFlag tells which one holds the latest frame, so a test must draw first and then
 * choose the image. Button clicks and changes the panel picks up from the equaliser arrive through
 * the message loop, so those tests pump before they check.
 */
#include "../ui/ControlTestSupport.h"

#include "editors/FilterGraph.h"
#include "editors/TandricEditor.h"
#include "effects/dynamics/TandricEQAP.h"
#include "framework/CommonConstants.h"
#include "modulation/AutoMod.h"

using namespace ql::test;

namespace
{
// A band graph of a fresh equaliser on screen, the pointer parked away from it.
struct BandGraphOnScreen
{
    // The members are declared in the order equaliser, graph, screen. Each is built from the one
    // before it, and destruction runs backwards, so the graph leaves the screen before it dies and
    // dies before the equaliser it refers to.
    BandGraphOnScreen (int w, int h) : graph (std::make_unique<ParaFreqGraph> (eq)), screen (*graph, { 60, 60, w, h })
    {
        // Well outside the graph, whose window starts at (60, 60), so hovering can't affect what
        // is drawn or selected. The pump lets the move be delivered.
        juce::Desktop::setMousePosition ({ 1500, 1100 });
        pump (50);
    }
    // A band's parameters are consecutive: k = 0 is the frequency, k = 1 the second one, which
    // sets the handle's height.
    MidiParam& param (int band, int k) { return *eq.getParam (TandricEQAP::firstParamOfBand (band) + k); }
    bool isSet (int band) { return eq.bands[band]->bandSet.load(); }

    TandricEQAP eq;
    std::unique_ptr<ParaFreqGraph> graph;
    OnScreen screen;
};

juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> at, bool right = false)
{
    // The point is passed twice, as the current position and as the place where the press began,
    // so the event carries no drag distance.
    return mouseAt (c, at, at, juce::ModifierKeys (right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier));
}
} // namespace

TEST (BandGraph, HandlesSitOnTheSharedFrequencyAxis)
{
    EditorShowing editor;
    BandGraphOnScreen shown (300, 200);
    auto& graph = *shown.graph;

    // A fresh band 3 sits at its initial frequency, on the grid's own axis.
    EXPECT_NEAR (shown.param (3, 0).getPlainValue(), 4940.2f, 0.5f);
    // 240 of 300 px is four fifths of the width. The drag below checks the same axis at a second
    // point, 75 px.
    EXPECT_NEAR (graph.getHandlePosition (3, true).x, 240.0f, 0.5f);

    // A relabelled band: a press at a quarter of the width sets the grid's frequency there, and the dot follows.
    shown.eq.refreshBandParameters (0);
    // Read after the refresh, so the press lands on the handle where it now stands.
    const auto at = graph.getHandlePosition (0, true);
    graph.mouseDown (pressAt (graph, at));
    ASSERT_EQ (graph.getSelectedBand(), 0);
    // The drag keeps the handle's own height, so only the frequency should move.
    graph.mouseDrag (mouseAt (graph, { 75.0f, at.y }, at, juce::ModifierKeys::leftButtonModifier, true));
    graph.mouseUp (mouseAt (graph, { 75.0f, at.y }, at, juce::ModifierKeys()));
    EXPECT_NEAR (shown.param (0, 0).getPlainValue(), 145.3f, 0.5f);
    EXPECT_NEAR (graph.getHandlePosition (0, false).x, 75.0f, 0.5f);
}

TEST (BandGraph, APressSelectsTheFirstBandWithinReachAndMovesItToThePointer)
{
    EditorShowing editor;
    BandGraphOnScreen shown (800, 400);
    auto& graph = *shown.graph;
    // Bands 2 and 5 are then stacked on exactly the same spot, which leaves the search order to
    // decide between them.
    shown.eq.setBandPlaced (5, true);
    for (const int b : { 2, 5 })
    {
        shown.param (b, 0).setNormalisedValue (0.5f, false, 0.0);
        shown.param (b, 1).setNormalisedValue (0.5f, false, 0.0);
    }
    const auto handle = graph.getHandlePosition (2, true);
    ASSERT_EQ (handle, graph.getHandlePosition (5, true));

    GestureCounter freqGestures (shown.param (2, 0)), secondGestures (shown.param (2, 1));
    // 8 px each way is about 11.3 px from the handle's centre, off the dot but still within reach.
    const auto at = handle + juce::Point<float> (8.0f, 8.0f);
    graph.mouseDown (pressAt (graph, at));
    EXPECT_EQ (graph.getSelectedBand(), 2);
    EXPECT_EQ (shown.eq.selectedBand, 2);
    // One press opens a gesture on both parameters, because a handle moves in two directions. Each
    // must be closed exactly once on release, or a host would go on recording the parameter as
    // held.
    EXPECT_EQ (freqGestures.begins, 1);
    EXPECT_EQ (secondGestures.begins, 1);
    // The handle jumps to the pointer on the press itself; no drag has been sent yet.
    EXPECT_NEAR (graph.getHandlePosition (2, true).x, at.x, 0.5f);
    EXPECT_NEAR (graph.getHandleY (2), at.y, 0.5f);
    graph.mouseUp (mouseAt (graph, at, at, juce::ModifierKeys()));
    EXPECT_EQ (freqGestures.ends, 1);
    EXPECT_EQ (secondGestures.ends, 1);

    // A press on empty space selects nothing and ends no gesture it did not begin.
    graph.mouseDown (pressAt (graph, { 5.0f, 5.0f }));
    EXPECT_EQ (graph.getSelectedBand(), -1);
    graph.mouseUp (mouseAt (graph, { 5.0f, 5.0f }, { 5.0f, 5.0f }, juce::ModifierKeys()));
    // Still 1: the release after a press that selected nothing must not close the earlier gesture
    // a second time.
    EXPECT_EQ (freqGestures.ends, 1);
}

TEST (BandGraph, DoubleClickOnEmptySpacePlacesTheFirstFreeBand)
{
    EditorShowing editor;
    BandGraphOnScreen shown (800, 400);
    auto& graph = *shown.graph;
    // Frees band 3 while band 2 stays set, so the double click has to skip occupied bands and
    // settle on 3.
    shown.eq.setBandPlaced (3, false);
    ASSERT_TRUE (shown.isSet (2));

    const juce::Point<float> at (600.0f, 100.0f);
    graph.mouseDoubleClick (pressAt (graph, at));
    // Placing a band does four things at once: it is set, switched on, selected in both the graph
    // and the equaliser, and moved to the point clicked.
    EXPECT_TRUE (shown.isSet (3));
    EXPECT_TRUE (shown.eq.bands[3]->bandEnabled.load());
    EXPECT_EQ (graph.getSelectedBand(), 3);
    EXPECT_EQ (shown.eq.selectedBand, 3);
    EXPECT_NEAR (graph.getHandlePosition (3, true).x, 600.0f, 0.5f);
    EXPECT_NEAR (graph.getHandleY (3), 100.0f, 0.5f);

    // With every band placed there is none left to hand out, and a double click must then leave
    // all parameters exactly as they were.
    for (int b = 0; b < TandricEQAP::numBands; ++b)
        shown.eq.setBandPlaced (b, true);
    std::vector<float> before;
    for (int i = 0; i < shown.eq.params.size(); ++i)
        before.push_back (shown.eq.params[i]->getValue());
    graph.mouseDoubleClick (pressAt (graph, { 20.0f, 380.0f }));
    for (int i = 0; i < shown.eq.params.size(); ++i)
        EXPECT_EQ (shown.eq.params[i]->getValue(), before[(size_t)i]) << i;
}

TEST (BandGraph, RangeJumpsUpAtOnceAndEasesBackAfterItsHold)
{
    EditorShowing editor;
    BandGraphOnScreen shown (800, 400);
    auto& graph = *shown.graph;
    // The second parameter of every band goes to its middle so that the range starts from a common
    // state before the curves below are put in.
    for (int b = 0; b < TandricEQAP::numBands; ++b)
        shown.param (b, 1).setNormalisedValue (0.5f, false, 0.0);
    shown.eq.computeResponseCurve (800);
    graph.drawGraph();
    graph.drawGraph();

    // A hand-made curve stands in for the computed one, so no filter has to produce the peak. Its
    // heights are in the units of the range, not in pixels: 30 is the level at the top.
    juce::Path peak;
    peak.startNewSubPath (0.0f, 0.0f);
    peak.lineTo (400.0f, 30.0f);
    peak.lineTo (799.0f, 0.0f);
    shown.eq.combinedPath = peak;
    graph.drawGraph();
    // A single redraw is enough to take in the peak, with 5.4 of headroom above it, while the
    // bottom stays at -24.
    EXPECT_NEAR (graph.rangeTop, 35.4f, 1.0e-3f);
    EXPECT_FLOAT_EQ (graph.rangeBottom, -24.0f);

    juce::Path flat;
    flat.startNewSubPath (0.0f, 0.0f);
    flat.lineTo (799.0f, 0.0f);
    shown.eq.combinedPath = flat;
    // The hold is counted in redraws, not in time: the loop doesn't wait, yet the top stays put
    // through all thirty.
    for (int redraw = 1; redraw <= 30; ++redraw)
    {
        graph.drawGraph();
        EXPECT_NEAR (graph.rangeTop, 35.4f, 1.0e-3f) << redraw;
    }
    graph.drawGraph();
    // The 31st redraw starts the descent with a small step, 35.4 to 34.74, instead of dropping
    // straight to the range of the flat curve.
    EXPECT_NEAR (graph.rangeTop, 34.74f, 1.0e-3f);
    // The difference view has to follow the same range, or its curve would be drawn to another
    // scale than the bands.
    EXPECT_EQ (graph.diffView.getDifferenceRange(), std::make_pair (graph.rangeBottom, graph.rangeTop));
}

TEST (BandGraph, BandMenuRoutesEachChoiceToItsOwnParameter)
{
    EditorShowing editor;
    BandGraphOnScreen shown (800, 400);
    auto& graph = *shown.graph;
    auto& freq = shown.param (1, 0);
    auto& second = shown.param (1, 1);
    // Both parameters need the beat mode, since without it their menus offer no rhythms to choose.
    freq.setModeRange (ParameterValueObject::BEAT, juce::NormalisableRange<float> (0.015625f, 4.0f));
    second.setModeRange (ParameterValueObject::BEAT, juce::NormalisableRange<float> (0.015625f, 4.0f));

    const auto menu = graph.buildBandMenu (1);
    const auto entries = entriesOf (menu);
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].text, freq.getName (10));
    // A menu returns a single number, so the second parameter's ids are shifted by
    // secondParamMenuOffset. That keeps the same rhythm apart in the two submenus.
    const auto secondIds = allIdsOf (*findSubMenu (menu, second.getName (10)));
    EXPECT_NE (std::find (secondIds.begin(), secondIds.end(), 50002 + ParaFreqGraph::secondParamMenuOffset), secondIds.end());

    graph.handleBandMenuResult (50002, 1);
    EXPECT_EQ (freq.getValueObject()->getBeatQuantisation(), 2);
    EXPECT_EQ (second.getValueObject()->getBeatQuantisation(), 0);
    // The offset is taken off again and leaves 50003, so the second parameter gets type 3 and the
    // frequency keeps its 2.
    graph.handleBandMenuResult (50003 + ParaFreqGraph::secondParamMenuOffset, 1);
    EXPECT_EQ (second.getValueObject()->getBeatQuantisation(), 3);
    // 0 means the menu was dismissed, and nothing may change.
    graph.handleBandMenuResult (0, 1);
    EXPECT_EQ (freq.getValueObject()->getBeatQuantisation(), 2);
}

TEST (BandGraph, DamagedSpectrumOptionsReadAsDefaults)
{
    EditorShowing editor;
    TandricEQAP eq;
    // Three kinds of damage: a number too high, a negative one and a text. A plain conversion to
    // int would turn "x" into 0, but the default expected for the length is 1.
    eq.settings.setProperty ("fft_display", 7, nullptr);
    eq.settings.setProperty ("fft_color", -1, nullptr);
    eq.settings.setProperty ("fft_length", "x", nullptr);
    // Supplies the expected transform size for 100 ms, so the test needs no fixed number of
    // samples.
    FFTProcessor reference;
    reference.setFFTLengthMs (100.0f);
    {
        ParaFreqGraph graph (eq);
        EXPECT_EQ (graph.options.type, 1);
        EXPECT_EQ (graph.options.colour, 2);
        EXPECT_EQ (graph.options.length, 1);
        for (auto* analyser : { &eq.inputAnalyser, &eq.outputAnalyser, &eq.differenceAnalyser })
            EXPECT_EQ (analyser->fftSize.load(), reference.fftSize.load());
    }
    // The defaults also replace the damaged values in the settings, so the next graph reads good
    // ones.
    EXPECT_EQ ((int)eq.settings["fft_display"], 1);
    EXPECT_EQ ((int)eq.settings["fft_color"], 2);
    EXPECT_EQ ((int)eq.settings["fft_length"], 1);
}

// The options' length buttons reach the input, output and difference analysers alike, so the views they show
// side by side always cover the same stretch of time.
TEST (BandGraph, TheLengthButtonsSetEveryAnalyser)
{
    EditorShowing editor;
    TandricEQAP eq;
    ParaFreqGraph graph (eq);
    // Medium comes last, so each click asks for a length other than the one before it and an
    // ignored click can't pass unnoticed.
    const std::pair<juce::Button*, float> choices[] = { { &graph.options.longButton, 250.0f },
                                                        { &graph.options.shortButton, 50.0f },
                                                        { &graph.options.mediumButton, 100.0f } };
    for (const auto& [button, ms] : choices)
    {
        SCOPED_TRACE (button->getButtonText());
        FFTProcessor reference;
        reference.setFFTLengthMs (ms);
        // triggerClick only posts the click, hence the wait. It watches the output analyser alone;
        // once that has changed, the other two must already agree.
        button->triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return eq.outputAnalyser.fftSize.load() == reference.fftSize.load(); }));
        for (auto* analyser : { &eq.inputAnalyser, &eq.outputAnalyser, &eq.differenceAnalyser })
            EXPECT_EQ (analyser->fftSize.load(), reference.fftSize.load());
    }
}

TEST (BandGraph, OptionsButtonOnlyOnTallGraphs)
{
    EditorShowing editor;
    BandGraphOnScreen shown (800, 400);
    EXPECT_TRUE (shown.graph->optionsButton.isVisible());
    // The change of size alone must hide the button; nothing is drawn or pumped in between.
    shown.graph->setSize (800, 100);
    EXPECT_FALSE (shown.graph->optionsButton.isVisible());
}

TEST (BandGraph, SelectedBandsRingIsPaintedInItsColour)
{
    EditorShowing editor;
    BandGraphOnScreen shown (800, 400);
    auto& graph = *shown.graph;
    graph.selectBand (1);
    graph.drawGraph();
    // Chosen after drawGraph, since bufferFlag then points at the frame just finished.
    const auto& image = graph.images[graph.bufferFlag ? 1 : 0];
    const auto ring = graph.getHandlePosition (1, true);
    const auto expected = ParaFreqGraph::bandColourOf (1).withRotatedHue (0.07f);
    // 6 px above the handle's centre, where the ring runs.
    const auto pixel = image.getPixelAt ((int)ring.x, (int)(ring.y - 6.0f));
    const auto background = image.getPixelAt (790, 390);
    EXPECT_NE (pixel, background);
    // The tolerance of 0.06 is smaller than the 0.07 by which the ring's hue is turned, so the
    // band's own colour would not pass for the ring.
    EXPECT_NEAR (pixel.getHue(), expected.getHue(), 0.06f) << hex (pixel);
}

// With all ten bands placed and switched on, a frame draws the bands and the combined curve again only when
// something they show changed: a still equaliser's frames lay down what was drawn and add the spectra, and a band
// the user moves shows at its new place in the next frame.
TEST (BandGraph, BandsAreDrawnAgainOnlyWhenTheyChange)
{
    EditorShowing editor;
    BandGraphOnScreen shown (800, 400);
    auto& graph = *shown.graph;
    for (int b = 0; b < TandricEQAP::numBands; ++b)
    {
        shown.eq.setBandPlaced (b, true);
        shown.eq.setBandEnabled (b, true);
        // Spreads the handles evenly, from 0.05 for band 0 to 0.95 for band 9. The alternating
        // heights below keep neighbours further apart.
        shown.param (b, 0).setNormalisedValue (((float)b + 0.5f) / (float)TandricEQAP::numBands, false, 0.0);
        shown.param (b, 1).setNormalisedValue (b % 2 == 0 ? 0.7f : 0.3f, false, 0.0);
    }
    graph.selectBand (3);
    pump (20);
    // The frames up to here may draw the bands; the count is taken only afterwards, and ten more
    // frames must not raise it.
    graph.drawGraph();
    graph.drawGraph();

    const auto drawn = graph.getBandLayerDraws();
    EXPECT_GE (drawn, 1);
    for (int frame = 0; frame < 10; ++frame)
        graph.drawGraph();
    EXPECT_EQ (graph.getBandLayerDraws(), drawn) << "the bands of a still equaliser were drawn again in every frame";

    // Band 3 goes to a fifth of the width and lowers its second knob: the next frame shows its ring there.
    const auto before = graph.getHandlePosition (3, true);
    shown.param (3, 0).setNormalisedValue (0.2f, false, 0.0);
    shown.param (3, 1).setNormalisedValue (0.2f, false, 0.0);
    pump (20);
    graph.drawGraph();
    EXPECT_GT (graph.getBandLayerDraws(), drawn);
    const auto ring = graph.getHandlePosition (3, true);
    // The band moves from 0.35 to 0.2 of its range. Checking the distance makes sure that the
    // pixel read below can't belong to the ring at its old place.
    ASSERT_GT (before.getDistanceFrom (ring), 20.0f);
    const auto& image = graph.images[graph.bufferFlag ? 1 : 0];
    const auto expected = ParaFreqGraph::bandColourOf (3).withRotatedHue (0.07f);
    const auto pixel = image.getPixelAt ((int)ring.x, (int)(ring.y - 6.0f));
    EXPECT_NEAR (pixel.getHue(), expected.getHue(), 0.06f) << hex (pixel);
}

// "In/Out" paints the input spectrum and then the output one over it; "Diff" paints only the difference. The views'
// render threads are stopped and each view is handed the same level in a colour of its own, with no band placed.
TEST (BandGraph, InOutPaintsInputThenOutputAndDiffOnlyTheDifference)
{
    EditorShowing editor;
    BandGraphOnScreen shown (800, 400);
    auto& graph = *shown.graph;
    // Without bands no handle or band curve can colour the pixels that are compared.
    for (int b = 0; b < TandricEQAP::numBands; ++b)
        shown.eq.setBandPlaced (b, false);
    const std::pair<FFTGraphView*, juce::Colour> views[] = { { &graph.inputView, juce::Colours::red },
                                                             { &graph.outputView, juce::Colour (0xff00ff00) },
                                                             { &graph.diffView, juce::Colours::blue } };
    for (auto [view, colour] : views)
    {
        // A thread is stopped only once it is seen running; otherwise it could start later and
        // overwrite the values given below. The lambda copies the pointer under its own name
        // because C++17 can't capture a structured binding directly.
        ASSERT_TRUE (pumpUntil ([view = view] { return view->isThreadRunning(); }));
        view->stopThread (2000);
    }
    graph.applySpectrumOptions (1, 1);
    // The same flat level for all three views puts their curves in the same row, so input and
    // output overlap and their order can be judged at one pixel.
    const std::vector<float> level (graph.inputView.getNumPoints(), 6.0f);
    for (auto [view, colour] : views)
    {
        // Both ends of the gradient have the same colour, so a view paints in one hue whatever the
        // level.
        view->setGradient (juce::ColourGradient (colour, 0.0f, 0.0f, colour, 1.0f, 0.0f, false));
        for (int cycle = 0; cycle < 2; ++cycle)
            ASSERT_TRUE (view->renderValues (level));
    }

    const auto pictureOfType = [&graph] (int type)
    {
        graph.options.type = type;
        graph.drawGraph();
        // A juce::Image shares its pixels when copied, so without createCopy a later frame could
        // overwrite the picture already taken.
        return graph.images[graph.bufferFlag ? 1 : 0].createCopy();
    };
    // Type 1 shows input and output, type 0 the output alone and type 2 the difference.
    const auto inOut = pictureOfType (1), out = pictureOfType (0), diff = pictureOfType (2);
    ASSERT_EQ (inOut.getWidth(), 800);

    // The row of the output curve in the middle column: the greenest pixel.
    const int x = 400;
    int row = 0;
    for (int y = 0; y < inOut.getHeight(); ++y)
        if (inOut.getPixelAt (x, y).getGreen() > inOut.getPixelAt (x, row).getGreen())
            row = y;
    const auto both = inOut.getPixelAt (x, row), outputOnly = out.getPixelAt (x, row);
    EXPECT_GT (both.getGreen(), 150) << hex (both);
    EXPECT_GT (both.getGreen(), both.getRed()) << "the output is painted over the input: " << hex (both);
    // The output is partly transparent. In the combined picture the input's red comes through it,
    // which the picture of the output alone can't have.
    EXPECT_GT (both.getRed(), outputOnly.getRed() + 8) << "the input shows under it: " << hex (both) << " " << hex (outputOnly);

    const auto background = diff.getPixelAt (x, 2);
    int bluest = 0;
    for (int y = 0; y < diff.getHeight(); ++y)
    {
        const auto c = diff.getPixelAt (x, y);
        // Grey parts such as the background have about equal red and green. A clear excess of
        // green would betray the output, an excess of red the input.
        EXPECT_LE (c.getGreen(), c.getRed() + 20) << "no output: " << y << " " << hex (c);
        EXPECT_LE (c.getRed(), c.getGreen() + 20) << "no input: " << y << " " << hex (c);
        // Measured against the background's own blue, so that a bluish background can't pass for
        // the curve.
        bluest = juce::jmax (bluest, c.getBlue() - background.getBlue());
    }
    EXPECT_GT (bluest, 100) << "the difference curve";
}

TEST (BandStrip, ChannelEnableAndRemoveGoThroughTheEqualiser)
{
    EditorShowing editor;
    TandricEQAP eq;
    TandricEditor panel (eq);
    OnScreen screen (panel, { 40, 40, 800, 400 });
    // The selection is made in the equaliser, not in the panel, which has to notice it and show
    // the strip for that band.
    eq.selectBand (2);
    ASSERT_TRUE (pumpUntil ([&] { return panel.shownBand == 2; }));
    auto& strip = panel.bandControls;
    EXPECT_TRUE (strip.isVisible());
    EXPECT_EQ (strip.getPosition(), juce::Point<int> (4, 400 - 80 - 4));

    ASSERT_EQ (strip.channelMode, 2);
    const int modes[] = { 0, 1, 2 };
    // The button steps from 2 to 0, then 1, then back to 2. Mode 0 uses the left channel alone, 1
    // the right alone and 2 both.
    for (const int mode : modes)
    {
        strip.channelButton.triggerClick();
        pump (20);
        EXPECT_EQ (strip.channelMode, mode);
        EXPECT_EQ (eq.bands[2]->useLeft.load(), mode != 1);
        EXPECT_EQ (eq.bands[2]->useRight.load(), mode != 0);
    }

    // The synchronous notification runs the handler before the call returns, so the flag can be
    // read without pumping.
    strip.enableButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (eq.bands[2]->bandEnabled.load());

    auto* freq = eq.getParam (TandricEQAP::firstParamOfBand (2));
    // Removing a band has to detach its modulators too. This gives the band one, and the assertion
    // proves that there is a link to lose.
    eq.getOrCreateModulatorFor (modTypeLfo, freq);
    ASSERT_TRUE (freq->getValueObject()->hasModLinks());
    const auto value = freq->getValue();
    strip.removeButton.triggerClick();
    pump (20);
    EXPECT_FALSE (eq.bands[2]->bandSet.load());
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE (eq.getParam (TandricEQAP::firstParamOfBand (2) + k)->getValueObject()->hasModLinks()) << k;
    // Removal clears the band's flag and links but leaves the parameter's value alone.
    EXPECT_EQ (freq->getValue(), value);
}

TEST (ParametricEqualiserEditor, ColumnLayoutOrOnlyTheGraph)
{
    EditorShowing editor;
    TandricEQAP eq;
    TandricEditor panel (eq);
    ASSERT_EQ (panel.getWidth(), 800);
    ASSERT_EQ (panel.getHeight(), 400);
    EXPECT_EQ (panel.getName(), "Para EQ UI");
    EXPECT_EQ (panel.columnButton.getButtonText(), "<<");
    // The graph takes 772 px, then come a 4 px gap, the 20 px column and 4 px at the right edge:
    // 800. The mix, meter and limiter strip are stacked with 4 px between them, and the button
    // fills the last 20 px.
    EXPECT_EQ (panel.graph.getBounds(), juce::Rectangle<int> (0, 0, 772, 400));
    EXPECT_EQ (panel.mixSlider.getBounds(), juce::Rectangle<int> (776, 0, 20, 80));
    EXPECT_EQ (panel.outputMeter.getBounds(), juce::Rectangle<int> (776, 84, 20, 160));
    EXPECT_EQ (panel.limiterStrip.getBounds(), juce::Rectangle<int> (776, 248, 20, 132));
    EXPECT_EQ (panel.columnButton.getBounds(), juce::Rectangle<int> (776, 380, 20, 20));
    EXPECT_FALSE (panel.bandControls.isVisible());

    // Compact: the graph beside a narrow column of the mix and the output gain.
    panel.setSize (789, 400);
    // 11 px less than the full width is enough to switch. The graph gets 765 px and the column
    // starts 2 px after it; the mix takes a third of the height, 400 / 3 = 133, and the meter the
    // rest after a 4 px gap.
    EXPECT_EQ (panel.graph.getBounds(), juce::Rectangle<int> (0, 0, 765, 400));
    EXPECT_EQ (panel.mixSlider.getBounds(), juce::Rectangle<int> (767, 0, 20, 133));
    EXPECT_EQ (panel.outputMeter.getBounds(), juce::Rectangle<int> (767, 137, 20, 263));
    EXPECT_TRUE (panel.mixSlider.isVisible());
    EXPECT_TRUE (panel.outputMeter.isVisible());
    EXPECT_FALSE (panel.limiterStrip.isVisible());

    // The column widens towards 70 px in steps.
    panel.setSize (800, 400);
    panel.columnButton.triggerClick();
    pump (20);
    EXPECT_EQ (panel.columnButton.getButtonText(), ">>");
    // The width is compared exactly: the steps must end on 70 itself and not just come near it.
    // The graph then has 726 px.
    ASSERT_TRUE (pumpUntil ([&] { return panel.columnWidth == 70.0f; }));
    EXPECT_EQ (panel.graph.getWidth(), 800 - 70 - 4);
}
