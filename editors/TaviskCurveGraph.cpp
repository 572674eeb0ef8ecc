/*
 * Turns mouse and key input into changes to the points of one of the processor's two curve banks,
 * and draws the resulting transfer curve over a trail of recent levels. An edit takes the bank's
 * lock, changes the points, releases the lock, then calls refreshCurve, which sorts the points,
 * has the processor rebuild its gain table and rebuilds the path. Painting takes new samples from
 * the processor's two trace queues, so the trail and histograms advance with the paints of an
 * enabled graph. The selection is a raw pointer into the bank and goes through validSelection
 * before use.
 */
#include "editors/TaviskCurveGraph.h"

#include "effects/dynamics/TaviskAP.h"
#include "framework/MidiParam.h"
#include "ui/KeptShapes.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
constexpr int traceRingSize = 512;
constexpr int histogramBins = 60;
// Must stay in ascending order: drawLevelGrid stops at the first level beyond its maximum and
// finds the major lines by doubling the one before.
const float gridLevels[] = { 0.0f, 1.0f, 3.0f, 6.0f, 9.0f, 12.0f, 18.0f, 24.0f, 36.0f, 48.0f, 60.0f };

// Zero and negative input give -100 dB instead of reaching the logarithm, and very small values
// are held at -100 too. For example, 0.5 gives about -6 dB.
float traceLevelDb (float linear) noexcept
{
    return linear > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (linear)) : -100.0f;
}
} // namespace

void drawPanelSheen (juce::Graphics& g, juce::Component& c)
{
    drawSheenOverlay (g, c);
}

void drawLevelGrid (juce::Graphics& g, const juce::Component& c, float width, const std::function<float (float)>& toY,
                    float maxLevel, KeptShapes* shapes)
{
    const auto colour = c.findColour (StyleSheet::controlColourId);
    float lastMajor = 0.0f;
    for (const auto value : gridLevels)
    {
        if (value > maxLevel)
            break;
        // Above 3 dB a line is major only when it doubles the last major one: 6 follows 3 and 12
        // follows 6, while 9, 18, 36 and 60 fail the test.
        const auto major = value <= 3.0f || value == 2.0f * lastMajor;
        if (major)
            lastMajor = value;
        g.setColour (colour.withAlpha (major ? 0.2f : 0.1f));
        const auto y = toY (-value);
        if (shapes != nullptr)
            shapes->drawLine (g, { 4.0f, y, width - 4.0f, y }, 1.0f);
        else
            g.drawLine (4.0f, y, width - 4.0f, y);
    }
}

// The rings and histograms get their full size here because later code writes to them by index.
// The graph registers as its own key listener, so keys arrive through the two-argument keyPressed.
CurveGraph::CurveGraph (TaviskAP& processorToShow) : processor (&processorToShow)
{
    inputTraceRing.insertMultiple (0, 0.0f, traceRingSize);
    outputTraceRing.insertMultiple (0, 0.0f, traceRingSize);
    inputHistogram.insertMultiple (0, 0.0f, histogramBins);
    outputHistogram.insertMultiple (0, 0.0f, histogramBins);
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    processor->addChangeListener (this);
}

// The processor is used here to unregister, so it must outlive the graph.
CurveGraph::~CurveGraph()
{
    processor->removeChangeListener (this);
    removeKeyListener (this);
}

//==============================================================================
float CurveGraph::warp (float db) const noexcept
{
    // Dividing by the negative floor gives 0 at 0 dB and 1 at the floor. The exponent then gives
    // the loud end more room: -15 dB is 0.25, warped to about 0.4, so in a graph 400 wide it lies
    // near x = 241 instead of 300.
    auto t = juce::jlimit (0.0f, 1.0f, juce::jlimit (floorDb, 0.0f, db) / floorDb);
    if (warpExponent != 1.0f)
        t = std::pow (t, 1.0f / warpExponent);
    return t;
}

float CurveGraph::dbToX (float db) const noexcept
{
    return (float) getWidth() * (1.0f - warp (db));
}

float CurveGraph::dbToY (float db) const noexcept
{
    return (float) getHeight() * warp (db);
}

float CurveGraph::xToDb (float x) const noexcept
{
    // Inverse of dbToX: the position is limited to the graph first, so a mouse dragged outside
    // still gives a level between the floor and 0 dB. The exponent here must remain the reciprocal
    // of the one in warp.
    const auto u = juce::jlimit (0.0f, 1.0f, 1.0f - x / (float) getWidth());
    return floorDb * std::pow (u, warpExponent);
}

float CurveGraph::yToDb (float y) const noexcept
{
    const auto u = juce::jlimit (0.0f, 1.0f, y / (float) getHeight());
    return floorDb * std::pow (u, warpExponent);
}

// Converts a position to the 0..1 values stored in a point, with 0 at the floor and 1 at 0 dB; -15
// dB becomes 45 / 60 = 0.75. The result needs no further limiting, as xToDb and yToDb have already
// done it.
juce::Point<float> CurveGraph::pointValuesAt (juce::Point<float> p) const noexcept
{
    return { (xToDb (p.x) - floorDb) / -floorDb, (yToDb (p.y) - floorDb) / -floorDb };
}

// Needs a valid bankIndex and at least one point. An index past the end gives the last point,
// which lets callers ask for i + 1 on the final point. The fixed 60 matches pointValuesAt as long
// as floorDb is -60.
float CurveGraph::pointX (int index) const noexcept
{
    const auto& points = processor->curveBanks[(size_t) bankIndex].points;
    const auto* point = points.getUnchecked (juce::jmin (index, points.size() - 1));
    return dbToX (point->x * 60.0f - 60.0f);
}

float CurveGraph::pointY (int index) const noexcept
{
    const auto& points = processor->curveBanks[(size_t) bankIndex].points;
    const auto* point = points.getUnchecked (juce::jmin (index, points.size() - 1));
    return dbToY (point->y * 60.0f - 60.0f);
}

// Gives the first point whose centre is within 10 pixels both across and down, or -1. The bank's
// lock is re-entrant, so callers that already hold it, such as mouseDown, can call this.
int CurveGraph::pointIndexAt (juce::Point<int> position) const
{
    if (! juce::isPositiveAndBelow (bankIndex, 2))
        return -1;
    const auto& bank = processor->curveBanks[(size_t) bankIndex];
    const juce::ScopedLock lock (bank.getLock());
    for (int i = 0; i < bank.points.size(); ++i)
        if (std::abs (pointX (i) - (float) position.x) <= 10.0f && std::abs (pointY (i) - (float) position.y) <= 10.0f)
            return i;
    return -1;
}

// The coordinate check works only if selectedValues is updated whenever the selected point is
// moved, as mouseDrag does; otherwise the selection would be lost at the next call.
CurvePoint* CurveGraph::validSelection()
{
    if (selectedPoint == nullptr || ! juce::isPositiveAndBelow (bankIndex, 2))
        return selectedPoint = nullptr;
    const auto& points = processor->curveBanks[(size_t) bankIndex].points;
    // A restore deletes every point: a pointer that is no longer in the bank, or that now names a new point at a
    // reused address, is dropped without being read through.
    if (! points.contains (selectedPoint) || selectedPoint->x != selectedValues.x || selectedPoint->y != selectedValues.y)
        selectedPoint = nullptr;
    return selectedPoint;
}

// The caller must have checked bankIndex. The point is deleted along with its array entry, so the
// pointer is cleared before the lock is released.
void CurveGraph::removeSelection()
{
    auto& bank = processor->curveBanks[(size_t) bankIndex];
    const juce::ScopedLock lock (bank.getLock());
    if (auto* point = validSelection())
        bank.points.removeObject (point, true);
    selectedPoint = nullptr;
}

//==============================================================================
void CurveGraph::setBank (int index)
{
    if (index == bankIndex || ! juce::isPositiveAndBelow (index, 2))
        return;
    bankIndex = index;
    selectedPoint = nullptr;
    // An empty path means the last refresh had nothing to show, so the previous path of the other
    // bank is kept.
    if (! curvePath.isEmpty())
        otherBankPath = curvePath;
    refreshCurve();
}

void CurveGraph::refreshCurve()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    curvePath.clear();
    // These two lone moves draw nothing but stretch the path's bounds to the whole graph. Without
    // them, scaleToFit would blow the curve's own extent up to the full size when this path later
    // serves as the other bank's.
    curvePath.startNewSubPath (0.0f, 0.0f);
    curvePath.startNewSubPath (w, h);
    if (! otherBankPath.isEmpty() && w > 0.0f && h > 0.0f)
        otherBankPath.scaleToFit (0.0f, 0.0f, w, h, false);

    // The path is left empty here, and paint calls refreshCurve again whenever it finds it empty,
    // so the curve appears once the processor is free.
    if (processor->isBusyOrSaving() || ! juce::isPositiveAndBelow (bankIndex, 2))
    {
        curvePath.clear();
        return;
    }

    auto& bank = processor->curveBanks[(size_t) bankIndex];
    const juce::ScopedLock lock (bank.getLock());
    if (bank.points.isEmpty())
    {
        curvePath.clear();
        return;
    }

    // The sort can change indices during a drag, which is why the selection is held as a pointer.
    // Bending and the handles pair point i with i + 1 and count on this left-to-right order.
    bank.sortPoints();
    processor->rebuildGainTable (bankIndex);

    const auto n = processor->tableSize;
    float lastX = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // Table position i / n runs from the floor towards 0 dB, and the bank's value is mapped
        // the same way: halfway is -30 dB in, and a value of 0.75 is -15 dB out.
        const auto x = dbToX (floorDb - floorDb * (float) i / (float) n);
        const auto v = bank.getValueAt ((float) i / (float) n, false);
        const auto y = dbToY (floorDb - floorDb * v);
        // Samples no more than a pixel beyond the last one drawn are skipped to keep the path
        // short. The final sample is always added so the curve reaches its right end.
        if (i == 0)
            curvePath.startNewSubPath (x, y);
        else if (x > lastX + 1.0f || i == n - 1)
        {
            curvePath.lineTo (x, y);
            lastX = x;
        }
    }
}

// Changes that arrive close together are merged into one handleAsyncUpdate, so the gain table is
// not rebuilt for each of them.
void CurveGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    triggerAsyncUpdate();
}

void CurveGraph::handleAsyncUpdate()
{
    // A loaded state may have replaced every point of the bank.
    selectedPoint = nullptr;
    refreshCurve();
    repaint();
}

//==============================================================================
void CurveGraph::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (pointIndexAt (e.getPosition()) >= 0 ? juce::MouseCursor::DraggingHandCursor
                                                        : juce::MouseCursor::NormalCursor);
}

void CurveGraph::mouseDown (const juce::MouseEvent& e)
{
    mouseDownPosition = e.position;
    selectedPoint = nullptr;
    if (! juce::isPositiveAndBelow (bankIndex, 2))
        return;
    const auto& bank = processor->curveBanks[(size_t) bankIndex];
    const juce::ScopedLock lock (bank.getLock());
    const auto index = pointIndexAt (e.getPosition());
    if (index >= 0)
    {
        selectedPoint = bank.points.getUnchecked (index);
        selectedValues = { selectedPoint->x, selectedPoint->y };
    }
}

// Moves the selected point, or bends the segment under the press when no point was pressed. The
// segment is found from the press position, not the current one, so it stays the same when the
// mouse strays sideways.
void CurveGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (bankIndex, 2))
        return;
    auto& bank = processor->curveBanks[(size_t) bankIndex];
    {
        const juce::ScopedLock lock (bank.getLock());
        // A press on a point that a restore has since deleted moves nothing and bends nothing.
        const auto pressedOnPoint = selectedPoint != nullptr;
        if (auto* point = validSelection())
        {
            const auto values = pointValuesAt (e.position);
            point->x = values.x;
            point->y = values.y;
            selectedValues = values;
        }
        else if (! pressedOnPoint)
        {
            for (int i = 0; i + 1 < bank.points.size(); ++i)
            {
                if (! (pointX (i) <= mouseDownPosition.x && mouseDownPosition.x <= pointX (i + 1)))
                    continue;
                auto& point = *bank.points.getUnchecked (i);
                point.curve_x = 0.5f;
                const auto y0 = pointY (i), y1 = pointY (i + 1);
                // The bend is the mouse's height as a fraction of the way from the left point to
                // the right one: with y0 = 300, y1 = 100 and the mouse at 250, it is -50 / -200 =
                // 0.25. A level segment would divide by zero, so it takes 1 below the line and 0
                // above it.
                if (y0 != y1)
                    point.curve_y = juce::jlimit (0.0f, 1.0f, (e.position.y - y0) / (y1 - y0));
                else if (e.position.y > y0)
                    point.curve_y = 1.0f;
                else if (e.position.y < y0)
                    point.curve_y = 0.0f;
            }
        }
    }
    refreshCurve();
    repaint();
}

void CurveGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (bankIndex, 2))
        return;
    auto& bank = processor->curveBanks[(size_t) bankIndex];
    {
        const juce::ScopedLock lock (bank.getLock());
        auto* selected = validSelection();
        const auto index = pointIndexAt (e.getPosition());
        // The mouseDown of the same double-click has normally selected the point under the mouse
        // already, so double-clicking an existing point deletes it.
        if (index >= 0 && bank.points.getUnchecked (index) == selected)
            removeSelection();
        else if (index >= 0)
        {
            selectedPoint = bank.points.getUnchecked (index);
            selectedValues = { selectedPoint->x, selectedPoint->y };
        }
        else
        {
            const auto values = pointValuesAt (e.position);
            auto* point = bank.addPoint (values.x, values.y);
            point->active = false;
            point->curve_x = point->curve_y = 0.5f;
            point->curveType = 1;
            selectedPoint = point;
            selectedValues = values;
        }
    }
    refreshCurve();
    repaint();
}

bool CurveGraph::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if ((key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey)
        && juce::isPositiveAndBelow (bankIndex, 2))
    {
        // Records the removal so that the curve is rebuilt after this lock is released. The check
        // and the removal share one lock, so the point cannot vanish between them.
        bool removed = false;
        {
            const juce::ScopedLock lock (processor->curveBanks[(size_t) bankIndex].getLock());
            if (validSelection() != nullptr)
            {
                removeSelection();
                removed = true;
            }
        }
        if (removed)
        {
            refreshCurve();
            repaint();
        }
    }
    // Every key stays with the graph while it has the focus.
    return true;
}

//==============================================================================
void CurveGraph::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (w < 30 || h < 30)
        return;

    // On the first usable size, bank 1 is shown briefly so that switching to bank 0 leaves its
    // curve in otherBankPath. This has to wait for a size, since the paths are in pixels.
    if (bankIndex == -1)
    {
        setBank (1);
        setBank (0);
    }
    refreshCurve();

    // Rescaling keeps the trail drawn so far. The gradients are rebuilt because their end points
    // hold the height.
    traceImage = traceImage.rescaled (w, h);
    spareTraceImage = juce::Image (juce::Image::ARGB, w, h, true, juce::NativeImageType());
    rebuildHistogramGradient (inputHistogramGradient, (float) h);
    rebuildHistogramGradient (outputHistogramGradient, (float) h);
}

void CurveGraph::rebuildHistogramGradient (juce::ColourGradient& gradient, float height)
{
    // Runs from the bottom up, so stop 0 is the quietest level. The two ends and the 59 stops
    // between them make 61, one more than the bins; paint gives the last stop zero weight.
    gradient = juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, height, juce::Colours::transparentBlack,
                                     0.0f, 0.0f, false);
    for (int c = 1; c < histogramBins; ++c)
        gradient.addColour ((double) c / histogramBins, juce::Colours::transparentBlack);
}

void CurveGraph::fadeTrail()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (spareTraceImage.getBounds() != traceImage.getBounds())
        spareTraceImage = juce::Image (juce::Image::ARGB, traceImage.getWidth(), traceImage.getHeight(), true,
                                       juce::NativeImageType());
    // Shrinks towards a point low in the middle of the graph: a dot 200 pixels to the side of it
    // drifts inwards by 1 pixel a frame.
    const auto shrink = juce::AffineTransform::scale (0.995f, 0.995f, w * 0.5f, h * 0.9f);
    if (keepOutlines)
        shrinker.fadeInto (traceImage, spareTraceImage, 0.9f, shrink);
    else
        ShrinkingTrail::fadeIntoDirectly (traceImage, spareTraceImage, 0.9f, shrink);
    std::swap (traceImage, spareTraceImage);
}

void CurveGraph::strokeKept (juce::Graphics& g, const juce::Path& path, float thickness, StrokeOutline& outline)
{
    if (keepOutlines)
        outline.fill (g, path, thickness);
    else
        g.strokePath (path, juce::PathStrokeType (thickness));
}

void CurveGraph::drawNewTraceDots()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const LockFreeQueue::Ptr inputQueue = processor->envelopeTrace;
    const LockFreeQueue::Ptr outputQueue = processor->outputTrace;
    // Input and output samples are drawn in pairs, so only as many as both queues have ready are
    // used. Both rings share one write index, so the same slot holds both halves of a pair.
    const auto n = juce::jmin (outputQueue->getNumReady(), inputQueue->getNumReady());
    inputQueue->readIntoRing (inputTraceRing, traceWriteIndex);
    outputQueue->readIntoRing (outputTraceRing, traceWriteIndex);

    const auto accent = findColour (StyleSheet::accentColourId);
    juce::Graphics g (traceImage);
    for (int i = 0; i < n; ++i)
    {
        // Wraps around the ring: with the write index at 510, the fourth new sample is in slot 1.
        const auto k = (i + traceWriteIndex) % traceRingSize;
        for (auto* histogram : { &inputHistogram, &outputHistogram })
            for (auto& weight : *histogram)
                weight *= 0.995f;

        const auto inWarp = warp (traceLevelDb (inputTraceRing[k]));
        const auto outWarp = warp (traceLevelDb (outputTraceRing[k]));
        // The warped level lies in 0..1, so the bin is always 0 to 59. For example, -15 dB gives
        // 59 * 0.6, bin 35.
        inputHistogram.set ((int) (59.0f * (1.0f - inWarp)), 1.0f);
        outputHistogram.set ((int) (59.0f * (1.0f - outWarp)), 1.0f);

        const auto x = (1.0f - inWarp) * w, y = outWarp * h;
        // Newer dots are slightly stronger, from 0.27 up to 0.3. The jmax avoids dividing by zero
        // when there is a single sample.
        const auto alpha = (0.9f + 0.1f * (float) i / (float) juce::jmax (n - 1, 1)) * 0.3f;
        g.setColour (accent.withAlpha (alpha).withRotatedHue ((x / 300.0f + y / 300.0f) * 0.05f));
        g.fillEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f);
    }
    traceWriteIndex = (traceWriteIndex + juce::jmax (0, n)) % traceRingSize;
}

void CurveGraph::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto track = findColour (StyleSheet::trackColourId);
    const auto control = findColour (StyleSheet::controlColourId);
    const auto accent = findColour (StyleSheet::accentColourId);

    const juce::ColourGradient background (track.withAlpha (0.85f), 0.2f * w, 0.0f, track.withAlpha (0.55f), w, 0.0f,
                                           false);
    // The kept layer is sized in component units, so it is used only when one unit is one physical
    // pixel; at other scales the gradient is filled directly.
    if (keepOutlines && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
    {
        g.setColour (juce::Colours::black); // the layer laid at full strength
        backgroundLayer.fill (g, background, getWidth(), getHeight());
    }
    else
    {
        g.setGradientFill (background);
        g.fillAll();
    }

    if (curvePath.isEmpty())
        refreshCurve();

    juce::Path below;
    // Shades the side where output is below input. Both axes share the same warp, so equal input
    // and output form the straight diagonal. The gradient's direction (h, w) is at right angles to
    // that diagonal, so the shade fades evenly away from it.
    below.addTriangle (0.0f, h, w, 0.0f, w, h);
    g.setGradientFill (juce::ColourGradient (control.withAlpha (0.25f), w * 0.5f, h * 0.5f, control.withAlpha (0.0f),
                                             w * 0.5f + 0.05f * h, h * 0.5f + 0.05f * w, false));
    g.fillPath (below);

    // A disabled graph shows only its background and shading; its trace queues are not read and
    // the trail stands still.
    if (! isEnabled())
        return;

    fadeTrail();
    drawNewTraceDots();

    for (auto [histogram, gradient] : { std::pair (&inputHistogram, &inputHistogramGradient),
                                        std::pair (&outputHistogram, &outputHistogramGradient) })
        for (int j = 0; j < gradient->getNumColours() && j <= histogramBins; ++j)
        {
            const auto weight = j < histogramBins ? (*histogram)[j] : 0.0f;
            gradient->setColour (j, accent.withAlpha (weight).withRotatedHue (-0.1f * weight));
        }
    g.setGradientFill (inputHistogramGradient);
    g.fillRect (0.0f, 0.0f, 4.0f, h);
    g.setGradientFill (outputHistogramGradient);
    g.fillRect (w - 4.0f, 0.0f, 4.0f, h);

    // The image is drawn with the current opacity, so it is reset after the gradient fills.
    g.setOpacity (1.0f);
    g.drawImage (traceImage, juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::RectanglePlacement::stretchToFit);

    if ((bool) processor->getStateProperty ("morphEnabled", false))
    {
        g.setColour (control.withAlpha (0.33f));
        strokeKept (g, otherBankPath, 1.5f, otherBankOutline);
    }
    g.setColour (control);
    strokeKept (g, curvePath, 1.85f, curveOutline);

    drawMorphPreview (g);
    drawPointsAndHandles (g);
    drawLevelGrid (g, *this, w, [this] (float db) { return dbToY (db); });
    drawPanelSheen (g, *this);
}

void CurveGraph::drawMorphPreview (juce::Graphics& g)
{
    auto& morph = *processor->params[TaviskAP::morphIndex];
    const auto m = morph.getNormalisedValue();
    // At either end of the morph range there is no blend to show.
    if (! morph.isEnabled() || m == 0.0f || m == 1.0f)
        return;

    const auto w = getWidth(), h = getHeight();
    morphPreviewPath.clear();
    morphPreviewPath.startNewSubPath (0.0f, 0.0f);
    morphPreviewPath.startNewSubPath ((float) w, (float) h);
    for (int x = 0; x < w; x += 2)
    {
        const auto in = xToDb ((float) x);
        const auto linear = in > -100.0f ? std::pow (10.0f, in * 0.05f) : 0.0f;
        // The gain is in dB, so adding the input level gives the output level: -20 dB in with -6
        // dB of gain is drawn at -26 dB.
        const auto y = dbToY (processor->computeGainDb (linear, m) + in);
        if (x == 0)
            morphPreviewPath.startNewSubPath ((float) x, y);
        else
            morphPreviewPath.lineTo ((float) x, y);
    }
    const auto control = findColour (StyleSheet::controlColourId);
    g.setColour (control.withAlpha (0.5f).withSaturation (control.getSaturation() * 0.5f));
    g.strokePath (morphPreviewPath, juce::PathStrokeType (1.25f));
}

void CurveGraph::drawPointsAndHandles (juce::Graphics& g)
{
    if (! juce::isPositiveAndBelow (bankIndex, 2))
        return;
    const auto& bank = processor->curveBanks[(size_t) bankIndex];
    const auto accent = findColour (StyleSheet::accentColourId);
    const auto text = findColour (StyleSheet::textColourId);
    const auto h = getHeight();
    const auto buttonDown = isMouseButtonDown();
    const auto over = isMouseOver();
    const auto mouse = getMouseXYRelative();

    // Held for the whole loop, so that no point is deleted between validSelection and its drawing.
    const juce::ScopedLock lock (bank.getLock());
    auto* selected = validSelection();
    for (int i = 0; i < bank.points.size(); ++i)
    {
        // For the last point, i + 1 gives the same point again, so its segment has no width and
        // hovering shows no handle there.
        const auto x0 = pointX (i), y0 = pointY (i), x1 = pointX (i + 1), y1 = pointY (i + 1);
        const auto colour = bank.points.getUnchecked (i) == selected ? accent : text;
        g.setColour (colour);
        g.fillEllipse (x0 - 3.0f, y0 - 3.0f, 6.0f, 6.0f);
        g.setColour (colour.withAlpha (0.66f));
        g.drawEllipse (x0 - 3.0f, y0 - 3.0f, 6.0f, 6.0f, 2.0f);

        // While a button is down the handle stays on the segment that was pressed; otherwise it
        // follows the mouse.
        const auto handle = buttonDown ? (x0 <= mouseDownPosition.x && mouseDownPosition.x <= x1)
                                       : (over && (int) x0 <= mouse.x && mouse.x < (int) x0 + (int) (x1 - x0)
                                          && mouse.y >= 0 && mouse.y < h);
        if (! handle)
            continue;
        // Reverses the bend formula in mouseDrag, so the handle sits at the height it was dragged
        // to: 300 + (100 - 300) * 0.25 = 250.
        const juce::Point<float> at (x0 + (x1 - x0) * 0.5f, y0 + (y1 - y0) * bank.points.getUnchecked (i)->curve_y);
        g.setColour (accent.withAlpha (0.25f));
        g.drawLine (at.x, at.y, x0, y0, 1.5f);
        g.drawLine (at.x, at.y, x1, y1, 1.5f);
        g.setColour (accent.withBrightness (0.75f).withSaturation (accent.getSaturation() * 0.5f));
        g.drawEllipse (at.x - 2.0f, at.y - 2.0f, 4.0f, 4.0f, 1.5f);
    }
}
