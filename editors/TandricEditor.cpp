/*
 * Builds the equaliser's editor: a frequency graph, a floating strip for the selected band and a
 * side column with mix, output meter and limiter. The processor's selectedBand is the shared
 * state. A change message from the graph or the processor leads to followSelectedBand(), which
 * compares it with shownBand and moves the graph and strip to the new band. In the other
 * direction, the strip's controls write to the processor and then have the response curve
 * recomputed. refresh() copies the engine's state back into the strip, so it has to avoid sending
 * that state out again as an edit.
 */
#include "editors/TandricEditor.h"

#include "editors/FilterGraph.h"
#include "effects/dynamics/TandricEQAP.h"
#include "ui/StyleSheet.h"

namespace
{
// Labels in menu order with their combo box ids. An id is the topology plus 1, since JUCE reserves
// id 0 for no selection; "Analog" with id 2 stands for topology 1.
constexpr std::pair<const char*, int> stripTopologies[] = {
    { "Modern", 14 },         { "Analog", 2 },         { "Warm", 3 },    { "Dark", 8 },
    { "Vintage Ladder", 12 }, { "Modern Ladder", 13 }, { "Formant", 16 }, { "Comb", 10 },
    { "Robot", 11 },          { "Chord", 9 },          { "Quorran", 15 }, { "Mirror", 17 }
};

// refresh() sets colours under these ids and drawToggleBackground() looks up the first two, so
// both have to use the same numbers.
constexpr int buttonColourId = 0x1000100, buttonOnColourId = 0x1000101, textOffColourId = 0x1000102,
              textOnColourId = 0x1000103;
} // namespace

// Paints a button's backdrop as a gradient that fades out downwards. The button's "alwaysOn"
// property forces the lit colour and "square" drops the rounded corners; a property that isn't set
// counts as false.
void drawToggleBackground (juce::Graphics& g, juce::Button& b, bool on)
{
    const float w = (float)b.getWidth(), h = (float)b.getHeight();
    // The limit also keeps the corner radius h / 3 - 2 positive: a height of 10 gives about 1.3.
    if (w < 10.0f || h < 10.0f)
        return;
    auto c = on || (bool)b.getProperties()["alwaysOn"] ? b.findColour (buttonOnColourId)
                                                       : b.findColour (buttonColourId);
    if (!on && !(bool)b.getProperties()["alwaysOn"])
        c = c.withSaturation (juce::jmin (c.getSaturation(), 0.33f));
    if (b.isOver() || b.isDown())
        c = c.brighter (0.2f);
    if (!b.isEnabled())
        c = c.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.33f).withMultipliedBrightness (0.25f);
    // Shifts the hue slightly with the button's position in its parent, so neighbours differ a
    // little. A button at (300, 75) is turned by 375 / 15000 = 0.025 of the colour circle.
    c = c.withRotatedHue ((float)(b.getX() + b.getY()) / 15000.0f);
    c = c.withAlpha (juce::jmin (c.getFloatAlpha(), 0.45f));
    g.setGradientFill (juce::ColourGradient (c, w * 0.5f, 0.0f, c.withAlpha (0.0f), w * 0.5f, juce::jmax (h, w / 2.0f), false));
    if ((bool)b.getProperties()["square"])
        g.fillRect (1.0f, 1.0f, w - 2.0f, h - 2.0f);
    else
        g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, h / 3.0f - 2.0f);
}

//==============================================================================
TandricEditor::FilterBandControls::ChannelModeButton::ChannelModeButton (FilterBandControls& owner)
    : juce::Button ("channelMode"), strip (owner)
{
}

void TandricEditor::FilterBandControls::ChannelModeButton::paintButton (juce::Graphics& g, bool, bool)
{
    const float w = (float)getWidth(), height = (float)getHeight();
    if (w < 6.0f || height < 6.0f)
        return;
    drawToggleBackground (g, *this, false);
    const float h = 0.3f * height;
    const auto base = findColour (StyleSheet::textColourId, true);
    // Mode 0 lights the left circle, 1 the right and 2 both.
    const bool lit[] = { strip.channelMode == 0 || strip.channelMode == 2, strip.channelMode == 1 || strip.channelMode == 2 };
    // The circles are 2h wide and overlap by half. On a 20 x 20 button h is 6, so they span x 1 to
    // 13 and 7 to 19.
    const float xs[] = { w / 2.0f - 1.5f * h, w / 2.0f - 0.5f * h };
    for (int i = 0; i < 2; ++i)
    {
        const float f = lit[i] ? 1.0f : 0.25f;
        const auto circle = juce::Rectangle<float> (xs[i], height / 2.0f - h, 2.0f * h, 2.0f * h);
        g.setColour (base.withMultipliedBrightness (1.1f).withAlpha (0.2f * f));
        g.fillEllipse (circle);
        g.setColour (base.brighter (0.5f).withAlpha (0.6f * f));
        g.drawEllipse (circle, 1.0f);
    }
}

//==============================================================================
TandricEditor::FilterBandControls::FilterBandControls (TandricEQAP& p) : eq (p), sheet (std::make_unique<StyleSheet>())
{
    setLookAndFeel (sheet.get());
    const char* const names[] = { "Freq", "Res", "Drive", "Slope" };
    for (int k = 0; k < 4; ++k)
    {
        // The knobs start on parameters 2 to 5; refresh() rebinds them to the four parameters of
        // the selected band.
        knobs[(size_t)k] = std::make_unique<QL_Slider> (eq.getParam (2 + k));
        knobs[(size_t)k]->setName (names[k]);
        knobs[(size_t)k]->fixedStyle = true;
        addAndMakeVisible (*knobs[(size_t)k]);
    }

    enableButton.setClickingTogglesState (true);
    enableButton.setImages (&sheet->powerIcon, nullptr, nullptr, nullptr, &sheet->powerOnIcon);
    enableButton.onClick = [this]
    {
        if (band() < 0)
            return;
        eq.setBandEnabled (band(), enableButton.getToggleState());
        recomputeCurves (getWidth());
    };
    addAndMakeVisible (enableButton);

    removeButton.onClick = [this]
    {
        const int a = band();
        if (a < 0)
            return;
        eq.setBandPlaced (a, false);
        // The band's four parameters also lose their links, so nothing stays connected to the
        // knobs of a band that has been taken off the graph.
        eq.removeLinksToParams (TandricEQAP::firstParamOfBand (a), 4);
        recomputeCurves (getWidth());
    };
    addAndMakeVisible (removeButton);

    for (int i = 0; i < 7; ++i)
        modeSelector.addItem (juce::DrawablePath(), i + 1, {});
    fillFilterModeSelector (modeSelector, false, false);
    modeSelector.onChange = [this]
    {
        const int a = band();
        if (a < 0)
            return;
        eq.setBandFilterMode (a, modeSelector.getSelectedId());
        // The band is marked dirty before the curves are recomputed. The point count is taken from
        // the right edge of the present overall response, so the new curve keeps its extent.
        eq.bands.getUnchecked (a)->displayDirty = true;
        recomputeCurves ((int)eq.getResponsePath (-1).getBounds().getRight());
    };
    addAndMakeVisible (modeSelector);

    for (const auto& [label, id] : stripTopologies)
        topologySelector.addItem (label, id);
    topologySelector.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    topologySelector.onChange = [this]
    {
        const int a = band();
        if (a < 0)
            return;
        eq.setBandTopology (a, topologySelector.getSelectedId() - 1, false);
        eq.bands.getUnchecked (a)->displayDirty = true;
        recomputeCurves ((int)eq.getResponsePath (-1).getBounds().getRight());
    };
    addAndMakeVisible (topologySelector);

    channelButton.onClick = [this]
    {
        const int a = band();
        if (a < 0)
            return;
        // Cycles 0, 1, 2, 0, which is left, right, both. One side is on in each of the three
        // modes, so a click can't leave the band without a channel.
        channelMode = (channelMode + 1) % 3;
        eq.setBandChannels (a, channelMode == 0 || channelMode == 2, channelMode == 1 || channelMode == 2);
        channelButton.repaint();
        recomputeCurves (getWidth());
    };
    addAndMakeVisible (channelButton);

    // While the strip is dragged, at least 20 pixels stay visible past the top, left and bottom
    // edges and 50 past the right.
    constrainer.setMinimumOnscreenAmounts (20, 20, 20, 50);
    refresh();
    eq.addChangeListener (this);
}

// The knobs go while the style sheet still exists, and the strip lets go of the sheet before the
// sheet itself is destroyed, since JUCE requires a look-and-feel to outlive its use.
TandricEditor::FilterBandControls::~FilterBandControls()
{
    eq.removeChangeListener (this);
    for (auto& k : knobs)
        k.reset();
    setLookAndFeel (nullptr);
}

// The selected band, or -1 for an index outside the equaliser's bands. Callers test for a negative
// result before they touch eq.bands, because getUnchecked() does no range check.
int TandricEditor::FilterBandControls::band() const
{
    const int a = eq.selectedBand;
    return a >= 0 && a < TandricEQAP::numBands ? a : -1;
}

void TandricEditor::FilterBandControls::recomputeCurves (int points)
{
    eq.computeResponseCurve (points);
}

void TandricEditor::FilterBandControls::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

bool TandricEditor::FilterBandControls::followSelectedBand (ParaFreqGraph& graph, int& shownBand)
{
    const int a = eq.selectedBand;
    if (a == shownBand)
        return false;
    // Stored before the two selectBand() calls, so a change message that comes back because of
    // them finds the bands equal and stops at the test above. The raw index is passed on, so a
    // cleared selection reaches the graph too.
    shownBand = a;
    graph.selectBand (a);
    eq.selectBand (a);
    refresh();
    return true;
}

// Refills the mode list to suit the band's topology while keeping the chosen mode where the new
// list still has it; otherwise the first entry is taken.
void TandricEditor::FilterBandControls::rebuildModeSelector()
{
    const int a = band();
    if (a < 0)
        return;
    auto& engine = *eq.bands.getUnchecked (a);
    // Read before the refill, which may discard the current selection.
    const int remembered = modeSelector.getNumItems() > 0 ? modeSelector.getSelectedId() : 0;
    fillFilterModeSelector (modeSelector, engine.offersMorphingModes(), false);
    const int id = remembered > 0 && selectorOffersId (modeSelector, remembered) ? remembered : modeSelector.getItemId (0);
    modeSelector.setSelectedId (id);
    // The engine is given a new mode when the list forced a different one. If the mode is
    // unchanged, just the band's parameters are refreshed.
    if (id != engine.filterMode.load())
        eq.setBandFilterMode (a, id);
    else
        eq.refreshBandParameters (a);
}

// Loads the selected band's state into the strip's controls. Until the component is ready to
// paint, or while no band is selected, the controls keep what they have and the strip is just laid
// out and repainted.
void TandricEditor::FilterBandControls::refresh()
{
    if (isReadyToPaint())
    {
        if (const int a = band(); a >= 0)
        {
            auto& engine = *eq.bands.getUnchecked (a);
            const auto colour = ParaFreqGraph::bandColourOf (a);
            sheet->setSeedColour (colour);

            enableButton.setColour (buttonColourId, colour.withMultipliedBrightness (0.5f));
            enableButton.setColour (buttonOnColourId, colour);
            enableButton.setColour (textOffColourId, colour);
            enableButton.setColour (textOnColourId, colour.withMultipliedBrightness (2.5f));
            enableButton.setToggleState (engine.bandEnabled.load (std::memory_order_relaxed), juce::dontSendNotification);

            const bool left = engine.useLeft.load (std::memory_order_relaxed), right = engine.useRight.load (std::memory_order_relaxed);
            // With neither side in use, this also gives 1.
            channelMode = left && right ? 2 : left ? 0 : 1;
            channelButton.repaint();

            const int topology = engine.getTypeInEffect();
            const int mode = engine.filterMode.load();
            if (topology != shownTopology || modeSelector.getSelectedId() != mode)
            {
                shownTopology = topology;
                // No notification here: the value comes from the engine, and onChange would write
                // it straight back.
                topologySelector.setSelectedId (topology + 1, juce::dontSendNotification);
                // Has to precede rebuildModeSelector(), which carries over whatever the selector
                // shows. Otherwise the previous band's mode would be remembered and written into
                // this band.
                if (modeSelector.getSelectedId() != mode)
                    modeSelector.setSelectedId (mode);
                rebuildModeSelector();
            }

            for (int k = 0; k < 4; ++k)
            {
                auto* p = eq.getParam (TandricEQAP::firstParamOfBand (a) + k);
                if (p == nullptr)
                    continue;
                const auto name = engine.getKnobName (k);
                if (name.isNotEmpty())
                    p->setParamName (name);
                knobs[(size_t)k]->setParameter (p, true);
            }

            for (auto id : { juce::ComboBox::backgroundColourId, juce::ComboBox::textColourId })
                if (isColourSpecified (id))
                    modeSelector.setColour (id, findColour (id));
        }
    }
    resized();
    repaint();
}

void TandricEditor::FilterBandControls::paint (juce::Graphics& g)
{
    const int a = band();
    auto c = a >= 0 ? ParaFreqGraph::bandColourOf (a) : juce::Colour (85, 85, 85);
    c = c.withMultipliedSaturation (0.5f);
    const auto area = getLocalBounds().toFloat();
    const auto top = c.withMultipliedBrightness (0.5f);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, top.withMultipliedAlpha (0.5f), 0.0f, area.getHeight(), false));
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (c);
    g.drawRoundedRectangle (area.reduced (0.75f), 8.0f, 1.5f);
}

void TandricEditor::FilterBandControls::resized()
{
    // At the strip's width of 220, the topology box covers x 28 to 116, the mode box 120 to 150,
    // the channel button 154 to 174 and the remove button 200 to 217. The knobs below end at x =
    // 192.
    const int W = getWidth();
    enableButton.setBounds (4, 6, 20, 20);
    topologySelector.setBounds (enableButton.getRight() + 4, 6, (int)(0.4f * (float)W), 20);
    modeSelector.setBounds (topologySelector.getRight() + 4, 6, 30, 20);
    channelButton.setBounds (modeSelector.getRight() + 4, 6, 20, 20);
    removeButton.setBounds (W - 20, 3, 17, 17);
    int x = 4;
    for (auto& k : knobs)
    {
        k->setBounds (x, 28, 44, 44);
        x = k->getRight() + 4;
    }
}

void TandricEditor::FilterBandControls::mouseDown (const juce::MouseEvent& e)
{
    dragger.startDraggingComponent (this, e);
}

void TandricEditor::FilterBandControls::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, &constrainer);
}

//==============================================================================
TandricEditor::TandricEditor (TandricEQAP& p)
    : eq (p), graph (p), mixSlider (p.getParam (0)), limiterStrip (&p.limiter), bandControls (p),
      outputMeter (&p.getOutputStrip(), {})
{
    setName ("Para EQ UI");
    getProperties().set ("miniview", true);
    eq.addChangeListener (this);

    addAndMakeVisible (mixSlider);
    bandControls.setSize (220, 80);
    bandControls.setAlwaysOnTop (true);
    // The x of -1 marks the strip as not yet placed; update() tests for it and shows the strip
    // once a band is selected. Being always on top keeps it above the graph, which is added later.
    bandControls.setTopLeftPosition (-1, -1);
    addChildComponent (bandControls);
    addAndMakeVisible (graph);
    columnButton.setClickingTogglesState (true);
    columnButton.onClick = [this]
    {
        const bool on = columnButton.getToggleState();
        columnTarget = on ? 70.0f : 24.0f;
        columnButton.setButtonText (on ? ">>" : "<<");
        // The button just sets the target width; timerCallback() moves the column there step by
        // step.
        startTimer (60);
    };
    addAndMakeVisible (columnButton);
    addAndMakeVisible (outputMeter);
    outputMeter.attachGainSlider (p.getParam (TandricEQAP::postGainIndex), false);
    addAndMakeVisible (limiterStrip);
    graph.addChangeListener (this);
    setSize (800, 400);
    update();
}

// Both senders hold a pointer to this editor, so it unregisters from them while graph, a member,
// is still alive.
TandricEditor::~TandricEditor()
{
    stopTimer();
    graph.removeChangeListener (this);
    eq.removeChangeListener (this);
}

void TandricEditor::timerCallback()
{
    if (std::abs (columnTarget - columnWidth) < 0.5f)
    {
        columnWidth = columnTarget;
        stopTimer();
    }
    else
        columnWidth += (columnTarget - columnWidth) * 0.2f;
    resized();
}

void TandricEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (bandControls.followSelectedBand (graph, shownBand))
        update();
}

void TandricEditor::update()
{
    if (!isReadyToPaint())
        return;
    if (eq.selectedBand >= 0 && bandControls.getX() == -1)
    {
        bandControls.setTopLeftPosition (4, getHeight() - bandControls.getHeight() - 4);
        bandControls.setVisible (true);
    }
    // After a change message, followSelectedBand() has already refreshed the strip and matched
    // shownBand, so this serves a direct call such as the constructor's.
    if (eq.selectedBand != shownBand)
    {
        bandControls.refresh();
        limiterStrip.updateFromLimiter();
    }
    resized();
    repaint();
}

void TandricEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    if (W < 790 || H < 390)
    {
        // Compact: the graph beside a narrow column that keeps the mix and the output gain within reach.
        limiterStrip.setVisible (false);
        columnButton.setVisible (false);
        mixSlider.setVisible (true);
        outputMeter.setVisible (true);
        const int x0 = W - 22;
        graph.setBounds (0, 0, juce::jmax (0, x0 - 2), H);
        mixSlider.setBounds (x0, 0, 20, H / 3);
        outputMeter.setBounds (x0, H / 3 + 4, 20, juce::jmax (0, H - H / 3 - 4));
        return;
    }
    for (juce::Component* c : { (juce::Component*)&mixSlider, (juce::Component*)&outputMeter,
                                (juce::Component*)&limiterStrip, (juce::Component*)&columnButton })
        c->setVisible (true);

    // At 800 x 400 with a column of 24, the graph is 772 wide and the column's controls are 20
    // wide from x = 776. The mix slider ends at y = 80, the meter covers 84 to 244 and the limiter
    // 248 to 380. The 28 taken from the limiter's height is two gaps of 4 plus the 20-pixel
    // button, which fits exactly below it.
    const int c = (int)columnWidth;
    graph.setBounds (0, 0, W - c - 4, H);
    const int x0 = graph.getRight() + 4;
    const int w = W - x0 - 4;
    mixSlider.setBounds (x0, graph.getY(), w, graph.getHeight() / 5);
    outputMeter.setBounds (x0, mixSlider.getBottom() + 4, w, 2 * graph.getHeight() / 5);
    limiterStrip.setBounds (x0, outputMeter.getBottom() + 4, w, 2 * graph.getHeight() / 5 - 28);
    columnButton.setBounds (graph.getRight() + 4, graph.getBottom() - 20, 20, 20);
}
