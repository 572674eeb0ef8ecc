/*
 * Shows a filter's response curve over its spectrum and lets the user pick the filter's model and
 * mode. Choices in the two selectors are written to the filter, while the filter's change messages
 * lead to updateFromProcessor, which brings the selectors back in line and repaints. shownTopology
 * ties both directions together: it records the model whose modes are listed, so a rebuild happens
 * only when the filter reports another. drawGraph fetches the curve, eases the vertical range and
 * draws into an image; drawOverlay adds the spectrum and grid, using that same range.
 */
#include "editors/FilterGraph.h"

#include "effects/time/KestroProcessor.h"
#include "framework/CommonConstants.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

namespace
{
// A menu entry and the number the filter knows it by; the array order is the menu order and is
// independent of the numbers.
struct TopologyItem
{
    const char* label;
    int topology;
};

constexpr TopologyItem topologyItems[] = { { "Clean", 13 },   { "Analog", 1 },          { "Morph", 18 },
                                           { "Quorran", 14 }, { "Warm", 2 },            { "Harsh", 7 },
                                           { "Vintage Ladder", 11 }, { "Fat Ladder", 12 }, { "Metallic", 10 },
                                           { "Mirror", 16 },  { "Harmonic", 8 },        { "Formant", 15 } };

const StyleSheet* sheetOf (juce::Component& c)
{
    return dynamic_cast<const StyleSheet*> (&c.getLookAndFeel());
}
} // namespace

// The item ids are the filter's own mode numbers, so a selected id can go to setFilterMode
// unconverted. The two lists share no id (1 to 7 against 9 to 11), which is how
// rebuildModeSelector notices that a mode does not fit the new model.
void fillFilterModeSelector (QL_IconComboBox& selector, bool morphing, bool longShelfNames)
{
    selector.clear();
    const auto* sheet = sheetOf (selector);
    // Takes a pointer to member so that the null check happens before the sheet is touched;
    // without a StyleSheet the items still appear, with empty icons.
    auto icon = [sheet] (const StyleIcon StyleSheet::* member)
    { return sheet != nullptr ? juce::DrawablePath (sheet->*member) : juce::DrawablePath(); };

    if (morphing)
    {
        selector.addItem (icon (&StyleSheet::lpBpHpIcon), 9, "LP-BP-HP");
        selector.addItem (icon (&StyleSheet::lpNotchHpIcon), 10, "LP-Notch-HP");
        selector.addItem (icon (&StyleSheet::lsPeakHsIcon), 11, "LS-Peak-HS");
        return;
    }
    selector.addItem (icon (&StyleSheet::lowPassIcon), 1, "LP");
    selector.addItem (icon (&StyleSheet::highPassIcon), 2, "HP");
    selector.addItem (icon (&StyleSheet::bandPassIcon), 3, "BP");
    selector.addItem (icon (&StyleSheet::notchIcon), 4, "Notch");
    selector.addItem (icon (&StyleSheet::peakIcon), 7, "Peak");
    selector.addItem (icon (&StyleSheet::lowShelfIcon), 5, longShelfNames ? "LShelf" : "LS");
    selector.addItem (icon (&StyleSheet::highShelfIcon), 6, longShelfNames ? "HShelf" : "HS");
}

bool selectorOffersId (const QL_IconComboBox& selector, int itemId)
{
    for (int i = 0; i < selector.getNumItems(); ++i)
        if (selector.getItemId (i) == itemId)
            return true;
    return false;
}

void drawFrequencyGrid (juce::Graphics& g, float w, float h, float bottom, float top, juce::Colour text)
{
    // Keeps the division below away from a zero or tiny range. With bottom -24, top 24 and h 240,
    // level 0 lands on y = (1 - 24 / 48) * 240 = 120.
    const float span = top - bottom < 1.0f ? 48.0f : top - bottom;
    g.setFont (fontWithKerning (12.0f, 0.0f));
    for (const int hz : { 50, 200, 500, 1000, 2000, 5000, 10000, 15000 })
    {
        const float x = w * melFrequencyRange.convertTo0to1 ((float)hz);
        if (x <= 0.0f || x >= w)
            continue;
        g.setColour (text.withAlpha (0.1f));
        g.drawVerticalLine ((int)x, 0.0f, h);
        g.setColour (text.withAlpha (0.45f));
        const auto label = hz >= 1000 ? juce::String (hz / 1000) + "k" : juce::String (hz);
        g.drawText (label, juce::Rectangle<float> (x + 2.0f, h - 14.0f, 40.0f, 12.0f), juce::Justification::centredLeft, true);
    }
    if (top < -24.0f)
        return;
    // Starts at -24 whatever the bottom is; lines on or beyond an edge are skipped. With bottom
    // -24 the -24 line falls on y = h, so -18 is the first one drawn.
    for (int level = -24; (float)level <= top; level += 6)
    {
        const float y = (1.0f - ((float)level - bottom) / span) * h;
        if (y <= 0.0f || y >= h)
            continue;
        g.setColour (text.withAlpha (0.1f));
        g.drawHorizontalLine ((int)y, 0.0f, w);
        g.setColour (text.withAlpha (0.45f));
        g.drawText (juce::String (level), juce::Rectangle<float> (0.0f, y - 14.0f, 18.0f, 12.0f),
                    juce::Justification::centredRight, true);
    }
}

//==============================================================================
FilterGraph::FilterGraph (KestroProcessor& p)
    : FrequencyAxisGraph (&p, KestroProcessor::freqIndex, KestroProcessor::resIndex), filter (p), spectrum (p.analyser)
{

    // A combo box uses id 0 for no selection, hence the plus one: topology 8 becomes id 9, and
    // topologyChosen subtracts it again.
    for (const auto& item : topologyItems)
        topologySelector.addItem (item.label, item.topology + 1);
    topologySelector.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    topologySelector.onChange = [this] { topologyChosen(); };
    addAndMakeVisible (topologySelector);
    // Asynchronous, so topologyChosen runs from the message loop once construction is over, and
    // fills the mode list for the filter's model.
    topologySelector.setSelectedId (filter.getTopology() + 1, juce::sendNotificationAsync);

    fillFilterModeSelector (modeSelector, false, true);
    modeSelector.onChange = [this] { modeChosen(); };
    // Starts hidden; the fadeIn in mouseEnter makes it visible where fadeSelectorsOnHover is set.
    addChildComponent (modeSelector);

    // JUCE 7.0.5 builds the Linux dragging-hand cursor from GIF data whose decoding reads out of bounds: the
    // pointing hand stands in for it, as in the base.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    filter.addChangeListener (this);
    infoButton.setVisible (true);
    updateFromProcessor();
}

FilterGraph::~FilterGraph()
{
    filter.removeChangeListener (this);
    // False leaves the selectors as they are instead of jumping them to the end of their fade.
    animator.cancelAllAnimations (false);
}

// Redirects only the handle; the curve and the selectors stay with filter. A null owner clears
// both links, and drawGraph then returns before drawing.
void FilterGraph::setHandleLinks (InternalPlugin* owner, int xIndex, int yIndex)
{
    processor = owner;
    xParam = owner != nullptr ? owner->getParam (xIndex) : nullptr;
    yParam = owner != nullptr ? owner->getParam (yIndex) : nullptr;
}

void FilterGraph::topologyChosen()
{
    // Set before the filter is told, so a change message that arrives with the new model finds
    // nothing to rebuild.
    shownTopology = topologySelector.getSelectedId() - 1;
    filter.setTopology (shownTopology);
    rebuildModeSelector();
    updateFromProcessor();
}

void FilterGraph::modeChosen()
{
    if (filter.getTopology() != shownTopology)
        return; // another model is still being applied
    filter.setFilterMode (modeSelector.getSelectedId());
    updateFromProcessor();
}

void FilterGraph::rebuildModeSelector()
{
    // Read before the refill, which clears the list. The filter's own mode is preferred, then this
    // one, then the first item: going from BP (3) to a morphing model, neither 3 is offered, so 9
    // is selected.
    const int remembered = modeSelector.getNumItems() > 0 ? modeSelector.getSelectedId() : 0;
    fillFilterModeSelector (modeSelector, filter.engine.offersMorphingModes(), false);

    const int engineMode = filter.getFilterMode();
    int id = modeSelector.getItemId (0);
    if (selectorOffersId (modeSelector, engineMode))
        id = engineMode;
    else if (remembered > 0 && selectorOffersId (modeSelector, remembered))
        id = remembered;
    modeSelector.setSelectedId (id);

    // The filter's mode was not on offer, so the filter is moved to the one now shown.
    if (id >= 1 && id != engineMode)
        filter.setFilterMode (id);
}

void FilterGraph::updateFromProcessor()
{
    if (!isReadyToPaint())
        return;

    const int topology = filter.getTopology();
    if (topology != shownTopology)
    {
        shownTopology = topology;
        // Sends no notification, since topologyChosen would write the filter's own model back to
        // it.
        topologySelector.setSelectedId (topology + 1, juce::dontSendNotification);
        rebuildModeSelector();
    }

    const int engineMode = filter.getFilterMode();
    if (modeSelector.getSelectedId() != engineMode && selectorOffersId (modeSelector, engineMode))
    {
        modeSelector.setSelectedId (engineMode);
        modeSelector.repaint();
    }

    // The selectors are synchronised even while the filter is disabled; only the repaint is saved.
    if (filter.getEnabledParam().getValue() != 0.0f)
        repaint();
}

void FilterGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateFromProcessor();
}

//==============================================================================
float FilterGraph::valueToY (float v) const
{
    // Maps 0 .. 1 to -24 .. 24 and flips it, as y grows downwards: 0.5 is level 0, the middle of a
    // -24 .. 24 range.
    return (1.0f - (v * 48.0f - 24.0f - rangeBottom) / span()) * (float)getHeight();
}


//==============================================================================
void FilterGraph::drawGraph()
{
    if (!isReadyToPaint() || processor.get() == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    updateShiftedColours();
    auto& image = images[bufferFlag ? 1 : 0];
    if (!image.isValid())
        return;

    image.clear (image.getBounds(), findColour (StyleSheet::trackColourId, true).withAlpha (0.33f));

    const float w = (float)getWidth(), h = (float)getHeight();
    filter.refreshResponseCurve (getWidth() / 2);
    const auto& curve = filter.engine.responseCurve;
    const int n = curve.size();

    float top = 24.0f, bottom = -24.0f;
    for (int i = 0; i < n; ++i)
    {
        // The curve stores levels with the sign turned: a stored -6 is drawn at +6.
        const auto d = (float)-curve[i];
        top = juce::jmax (top, d);
        bottom = juce::jmin (bottom, d);
    }
    if (yParam != nullptr)
    {
        // Same -24 .. 24 scale as valueToY, with modulation included; the margin of 3 keeps the
        // handle off the edge, so a value of 1 asks for a top of at least 27.
        const float handle = juce::jlimit (0.0f, 1.0f, yParam->getValue() + yParam->getPublishedModulation()) * 48.0f - 24.0f;
        top = juce::jmax (top, handle + 3.0f);
        bottom = juce::jmin (bottom, handle - 3.0f);
    }
    top += (top - bottom) * 0.1f;
    if (top - bottom < 24.0f)
    {
        const float mean = 0.5f * (top + bottom);
        top = mean + 12.0f;
        bottom = mean - 12.0f;
    }
    targetTop = top;
    targetBottom = bottom;

    // A redraw either counts the hold down or moves the range, never both.
    if (isMouseOverOrDragging (true) || (rangeTop == top && rangeBottom == bottom))
        rangeHold = 10;
    else if (rangeHold > 5)
        --rangeHold;
    else
    {
        // Reached once five redraws have counted the hold from 10 to 5; a pointer over the graph
        // resets it, so the scale rests while the user works. Each step covers a tenth of the way:
        // from 24 towards 34 gives 25, then 25.9.
        rangeTop = 0.9f * rangeTop + 0.1f * top;
        // Easing alone would only creep closer; the snap lets the equality test that renews the
        // hold succeed.
        if (std::abs (rangeTop - top) < 0.01f)
            rangeTop = top;
    }

    // The image is already cleared, so an empty curve leaves a plain background, not an old curve.
    if (n <= 0)
        return;
    const float s = span();
    juce::Path path;
    for (int i = 0; i < n; ++i)
    {
        // With i + 1 the last point sits exactly on the right edge and the first one step in: 150
        // points over 300 pixels start at x = 2.
        const juce::Point<float> point (w * (float)(i + 1) / (float)n, (1.0f - ((float)-curve[i] - rangeBottom) / s) * h);
        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }

    juce::Graphics g (image);
    // The path is in component coordinates; scaling here lets the image have a different
    // resolution.
    g.addTransform (juce::AffineTransform::scale ((float)image.getWidth() / w, (float)image.getHeight() / h));
    drawGraphCurve (g, *this, path, (1.0f - (0.0f - rangeBottom) / s) * h);
}

void FilterGraph::drawOverlay (juce::Graphics& g)
{
    spectrum.paint (g);
    if (!gridShown)
        return;
    const float w = (float)getWidth(), h = (float)getHeight();
    drawFrequencyGrid (g, w, h, rangeBottom, rangeTop, findColour (StyleSheet::textColourId, true));
    g.setColour (findColour (StyleSheet::trackColourId, true));
    g.fillRoundedRectangle (infoButton.getBounds().toFloat(), 8.0f);
}

//==============================================================================
void FilterGraph::mouseEnter (const juce::MouseEvent&)
{
    modeSelector.toFront (false);
    if (fadeSelectorsOnHover)
    {
        animator.fadeIn (&topologySelector, 250);
        animator.fadeIn (&modeSelector, 250);
    }
}

void FilterGraph::mouseExit (const juce::MouseEvent&)
{
    // The pointer also leaves the graph when it moves onto a child; isMouseOver (true) counts
    // children, so the selectors stay while in use.
    if (fadeSelectorsOnHover && !isMouseOver (true))
    {
        animator.fadeOut (&topologySelector, 1000);
        animator.fadeOut (&modeSelector, 1000);
    }
}

void FilterGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    gridShown = showInfoButton && w >= 150 && h >= 150 && infoButton.getToggleState();
    spectrum.setSize (w, h);
    // Placed first because the model selector is measured from its left edge: at w 300 that is x
    // 265, giving 120 wide at 145; at w 100 only 65 remain.
    modeSelector.setBounds (w - 35, 2, 35, 24);
    // The model's name keeps to the graph: narrower than 120 where the graph has less room.
    const auto topologyWidth = juce::jlimit (0, 120, modeSelector.getX());
    topologySelector.setBounds (modeSelector.getX() - topologyWidth, 2, topologyWidth, 24);
    XY_Graph::resized();
    infoButton.setVisible (showInfoButton);
}

FilterGraph* createFilterGraph (KestroProcessor& filter)
{
    // The caller owns the graph, and the filter must outlive it because the destructor still
    // unregisters from it.
    return new FilterGraph (filter);
}
