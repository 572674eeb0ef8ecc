/*
 * Turns mouse and key input into edits of a curve and paints the result. A press decides what the
 * following drag does: move the selected points, bend the segment under the press, or stretch a
 * rubber band; the release then settles the selection. These handlers share selection, dragStart
 * and pressedPoint, and drop stale pointers under the curve's lock before using them. Painting
 * first copies points and path under that lock, then draws them from the copy, with value 1 at the
 * top.
 */
#include "modulation/CurveEditor.h"

#include "ui/ColourLightness.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
juce::Colour withLightnessTimes (juce::Colour c, float factor)
{
    return withLightnessKeepingAlpha (c, juce::jlimit (0.0f, 1.0f, c.getLightness() * factor));
}

// Distance from p to the line piece a..b.
float distanceToPiece (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b)
{
    const auto d = b - a;
    const auto lengthSquared = d.x * d.x + d.y * d.y;
    if (lengthSquared <= 0.0f)
        return p.getDistanceFrom (a);
    // t is how far along the piece the foot of the perpendicular from p falls. For a = (0, 0), b =
    // (10, 0) and p = (4, 3), t is 40 / 100 = 0.4, the foot is (4, 0) and the distance 3. Outside
    // 0..1 the nearer end counts.
    const auto t = ((p.x - a.x) * d.x + (p.y - a.y) * d.y) / lengthSquared;
    if (t <= 0.0f)
        return p.getDistanceFrom (a);
    if (t >= 1.0f)
        return p.getDistanceFrom (b);
    return p.getDistanceFrom (a + d * t);
}
} // namespace

CurveEditor::CurveEditor (Curve* curveToEdit) : curve (curveToEdit)
{
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    viewStart = 0.0f;
    viewEnd = 1.0f;
    drawnPoints.ensureStorageAllocated (32);
    staleKeys.ensureStorageAllocated (8);
}

CurveEditor::~CurveEditor()
{
    removeKeyListener (this);
    // The curve is not owned, so it has to outlive the editor: this call reaches into it.
    if (curve != nullptr)
        curve->removeChangeListener (this);
}

void CurveEditor::setCurve (Curve* newCurve)
{
    if (newCurve == nullptr || newCurve == curve)
        return;
    if (curve != nullptr)
        curve->removeChangeListener (this);
    curve = newCurve;
    // The kept pointers belong to the old curve's points, so they are forgotten here. The
    // clipboard holds copies by value and survives, which lets points be copied from one curve to
    // another.
    selection.clear();
    dragStart.clear();
    pressedPoint = nullptr;
    rubberBandActive = false;
    lastPress = {-1.0f, -1.0f};
    curve->rebuildPath (viewStart, viewEnd);
    curve->addChangeListener (this);
}

//==============================================================================
float CurveEditor::xToPixel (float x) const noexcept
{
    const auto span = viewEnd - viewStart;
    return span <= 0.0f ? 0.0f : (x - viewStart) * (float) getWidth() / span;
}

float CurveEditor::valueToPixel (float y) const noexcept
{
    return (1.0f - y) * (float) getHeight();
}

float CurveEditor::pixelToX (float px) const noexcept
{
    return getWidth() <= 0 ? 0.0f : viewStart + (viewEnd - viewStart) * px / (float) getWidth();
}

float CurveEditor::pixelToValue (float py) const noexcept
{
    return getHeight() <= 0 ? 0.0f : 1.0f - py / (float) getHeight();
}

// Tests a square around each point and returns the first match in list order. Mouse handlers that
// already hold the lock may call this, as juce::CriticalSection lets the same thread enter twice.
// The result can be relied on only while the caller holds the lock; mouseMove, which does not,
// just compares it with null.
CurvePoint* CurveEditor::hitPoint (juce::Point<float> at) const
{
    if (curve == nullptr)
        return nullptr;
    const juce::ScopedLock lock (curve->getLock());
    for (auto* p : curve->points)
        if (std::abs (xToPixel (p->x) - at.x) <= 10.0f && std::abs (valueToPixel (p->y) - at.y) <= 10.0f)
            return p;
    return nullptr;
}

// Measures to the straight line between neighbouring points, not to the bent curve that is drawn.
int CurveEditor::hitSegment (juce::Point<float> at) const
{
    if (curve == nullptr)
        return -1;
    const juce::ScopedLock lock (curve->getLock());
    for (int i = 0; i + 1 < curve->points.size(); ++i)
    {
        const auto* a = curve->points.getUnchecked (i);
        const auto* b = curve->points.getUnchecked (i + 1);
        if (distanceToPiece (at, {xToPixel (a->x), valueToPixel (a->y)}, {xToPixel (b->x), valueToPixel (b->y)}) <= 12.0f)
            return i;
    }
    return -1;
}

bool CurveEditor::isListed (const CurvePoint* point) const
{
    // Compares addresses only and never reads through the pointer, so it may be asked about a
    // point that has been deleted.
    return point != nullptr && curve != nullptr && curve->points.contains (point);
}

void CurveEditor::dropStalePoints()
{
    for (int i = selection.size(); --i >= 0;)
        if (! isListed (selection.getUnchecked (i)))
            selection.remove (i);

    // Stale keys are collected first and removed afterwards, because removing entries from a
    // juce::HashMap while iterating over it would upset the iterator.
    staleKeys.clearQuick();
    for (juce::HashMap<CurvePoint*, juce::Point<float>>::Iterator it (dragStart); it.next();)
        if (! isListed (it.getKey()))
            staleKeys.add (it.getKey());
    for (auto* key : staleKeys)
        dragStart.remove (key);

    if (! isListed (pressedPoint))
        pressedPoint = nullptr;
}

//==============================================================================
void CurveEditor::mouseMove (const juce::MouseEvent& e)
{
    if (hitPoint (e.position) != nullptr)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else if (hitSegment (e.position) >= 0)
        setMouseCursor (selection.size() < 2 ? juce::MouseCursor::UpDownResizeCursor
                                              : juce::MouseCursor::DraggingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

// Settles the selection before a drag can begin. Shift toggles the pressed point; a plain press on
// an unselected point selects it alone; a plain press on a selected one keeps the group, so the
// group can be dragged.
void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    if (curve == nullptr)
        return;
    const juce::ScopedLock lock (curve->getLock());
    dropStalePoints();

    rubberBandActive = false;
    lastPress = e.position;
    pressedPoint = hitPoint (e.position);

    if (pressedPoint != nullptr)
    {
        if (e.mods.isShiftDown())
        {
            if (selection.contains (pressedPoint))
                selection.removeFirstMatchingValue (pressedPoint);
            else
                selection.add (pressedPoint);
        }
        else if (! selection.contains (pressedPoint))
        {
            selection.clearQuick();
            selection.add (pressedPoint);
        }
    }
    else if (! (selection.size() >= 2 && hitSegment (e.position) >= 0))
    {
        // Reached by a press on empty ground, or on a segment with fewer than two points selected.
        // The emptied selection is what makes mouseDrag bend or draw a rubber band instead of
        // moving points.
        selection.clearQuick();
    }

    // Drags are computed from these starting places, not added up step by step, so clamping loses
    // nothing: a point at value 0.9 dragged up by 0.3 stops at 1.0, and with the pointer back at
    // +0.05 it sits at 0.95.
    dragStart.clear();
    for (auto* p : selection)
        dragStart.set (p, {p->x, p->y});
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (curve == nullptr)
        return;
    const juce::ScopedLock lock (curve->getLock());
    dropStalePoints();

    const auto press = e.getMouseDownPosition().toFloat();
    const auto h = (float) getHeight();

    if (! selection.isEmpty())
    {
        const auto dx = pixelToX (e.position.x) - pixelToX (press.x);
        const auto dy = h > 0.0f ? (press.y - e.position.y) / h : 0.0f;
        for (auto* p : selection)
        {
            const auto start = dragStart.contains (p) ? dragStart[p] : juce::Point<float>();
            p->x = juce::jlimit (0.0f, viewEnd, start.x + dx);
            p->y = juce::jlimit (0.0f, 1.0f, start.y + dy);
        }
        // While a button is down, paintCurve shows the handles of the segment around lastPress. An
        // x of -1 lies left of any segment starting at pixel 0 or later, so their handles stay
        // hidden during the move.
        lastPress = {-1.0f, -1.0f};
        curve->rebuildPath (viewStart, viewEnd);
        return;
    }

    if (pressedPoint != nullptr || hitSegment (press) >= 0)
    {
        // The press chooses the segment, not the current pointer, so a drag keeps bending the same
        // one after the pointer leaves it. Both ends count: a press exactly at the x of a shared
        // point bends the segments on either side.
        for (int i = 0; i + 1 < curve->points.size(); ++i)
        {
            auto* a = curve->points.getUnchecked (i);
            const auto* b = curve->points.getUnchecked (i + 1);
            const auto xa = xToPixel (a->x), xb = xToPixel (b->x);
            if (press.x < xa || press.x > xb)
                continue;
            const auto ya = valueToPixel (a->y), yb = valueToPixel (b->y);
            // The pointer's place between the ends becomes the bend: ends at pixels 100 and 300
            // with the pointer at 150 give 0.25. Ends at the same x would divide by zero, so the
            // old bend stays.
            if (xb - xa > 0.0f)
                a->curve_x = juce::jlimit (0.0f, 1.0f, (e.position.x - xa) / (xb - xa));
            // Ends at one height leave no vertical fraction to take: the bend stays.
            if (std::abs (yb - ya) >= 1.0f)
                a->curve_y = juce::jlimit (0.0f, 1.0f, (e.position.y - ya) / (yb - ya));
            lastPress = {-1.0f, -1.0f};
            curve->rebuildPath (viewStart, viewEnd);
        }
        return;
    }

    rubberBandActive = true;
    rubberBand = juce::Rectangle<float> (press, e.position);
    repaint();
}

void CurveEditor::mouseUp (const juce::MouseEvent& e)
{
    if (curve == nullptr)
        return;
    const juce::ScopedLock lock (curve->getLock());
    dropStalePoints();

    if (rubberBandActive)
    {
        // The band replaces the old selection. Its left and top edges count as inside, its right
        // and bottom ones do not, so a band without width or height selects nothing.
        selection.clearQuick();
        for (auto* p : curve->points)
        {
            const auto px = xToPixel (p->x), py = valueToPixel (p->y);
            if (px >= rubberBand.getX() && px < rubberBand.getRight() && py >= rubberBand.getY()
                && py < rubberBand.getBottom())
                selection.add (p);
        }
        rubberBandActive = false;
        repaint();
    }
    else if (! e.mouseWasDraggedSinceMouseDown() && pressedPoint != nullptr && ! e.mods.isShiftDown()
             && selection.size() >= 2)
    {
        // A plain click on one point of a group narrows the selection to it. mouseDown could not
        // do so, as a drag of the whole group might have followed.
        selection.clearQuick();
        selection.add (pressedPoint);
        repaint();
    }

    dragStart.clear();
    pressedPoint = nullptr;
}

void CurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (curve == nullptr)
        return;
    const juce::ScopedLock lock (curve->getLock());
    dropStalePoints();

    if (auto* p = hitPoint (e.position))
    {
        // The kept pointers to the point go first, because removeObject deletes it.
        selection.removeFirstMatchingValue (p);
        dragStart.remove (p);
        if (pressedPoint == p)
            pressedPoint = nullptr;
        curve->points.removeObject (p);
        curve->rebuildPath (0.0f, 1.0f);
        return;
    }

    auto* added = curve->addPoint (pixelToX (e.position.x), pixelToValue (e.position.y));
    added->curve_x = 0.5f;
    added->curve_y = 0.5f;
    added->curveType = 1;
    added->active = false;
    selection.clearQuick();
    selection.add (added);
    lastPress = {-1.0f, -1.0f};
    curve->rebuildPath (viewStart, viewEnd);
}

bool CurveEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (curve == nullptr)
        return true;
    const juce::ScopedLock lock (curve->getLock());
    dropStalePoints();

    const auto code = key.getKeyCode();
    const auto command = key.getModifiers().isCommandDown();

    if (command && (code == 'C' || code == 'c'))
    {
        clipboard.clearQuick();
        for (auto* p : selection)
            clipboard.add (*p);
    }
    else if (command && (code == 'V' || code == 'v') && ! clipboard.isEmpty())
    {
        // The paste begins at the x of the last press. Copies from 0.2, 0.3 and 0.5 pasted at 0.6
        // replace whatever lies in 0.6..0.9 and land at 0.6, 0.7 and 0.9.
        const auto anchor = pixelToX (lastPress.x);
        auto lo = clipboard.getReference (0).x, hi = lo;
        for (const auto& c : clipboard)
        {
            lo = juce::jmin (lo, c.x);
            hi = juce::jmax (hi, c.x);
        }
        for (int i = curve->points.size(); --i >= 0;)
        {
            const auto x = curve->points.getUnchecked (i)->x;
            if (x >= anchor && x <= anchor + (hi - lo))
            {
                dragStart.remove (curve->points.getUnchecked (i));
                curve->points.remove (i);
            }
        }
        pressedPoint = nullptr;
        selection.clearQuick();
        for (const auto& c : clipboard)
        {
            auto* p = curve->points.add (new CurvePoint (c));
            p->x = c.x - lo + anchor;
            selection.add (p);
        }
        // The copies were added at the end, while evaluation works on points in rising x, so they
        // are sorted before the lock is let go.
        curve->sortPoints();
        curve->rebuildPath (0.0f, 1.0f);
    }
    else if ((key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey))
             && ! selection.isEmpty())
    {
        for (auto* p : selection)
        {
            dragStart.remove (p);
            if (pressedPoint == p)
                pressedPoint = nullptr;
            curve->points.removeObject (p);
        }
        selection.clearQuick();
        curve->rebuildPath (0.0f, 1.0f);
    }
    return true;
}

//==============================================================================
void CurveEditor::paint (juce::Graphics& g)
{
    // The picture starts filled with the track colour.
    edgeFade.paintFaded (g, getWidth(), getHeight(), findColour (StyleSheet::trackColourId),
                         [this] (juce::Graphics& layer) { paintPicture (layer); });
}

void CurveEditor::paintPicture (juce::Graphics& g)
{
    paintUnderlay (g);
    paintCurve (g);

    if (rubberBandActive)
    {
        const auto accent = findColour (StyleSheet::accentColourId);
        g.setColour (accent.withAlpha (0.15f));
        g.fillRect (rubberBand);
        g.setColour (accent.withAlpha (0.5f));
        shapes.drawRect (g, rubberBand, 1.0f);
    }

    paintOverlay (g);
    drawAmbientShading (g, *this);
    shapes.drawRect (g, getLocalBounds().toFloat(), 2.5f);
}

void CurveEditor::copyForPainting()
{
    drawnPoints.clearQuick();
    strokePath.clear();
    if (curve == nullptr)
        return;

    const juce::ScopedLock lock (curve->getLock());
    for (const auto* p : curve->points)
        drawnPoints.add ({p->x, p->y, p->curve_x, p->curve_y, selection.contains (const_cast<CurvePoint*> (p))});

    // The copy is needed because paintCurve scales it to pixels, while displayPath has to stay in
    // curve units.
    for (juce::Path::Iterator it (curve->displayPath); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            strokePath.startNewSubPath (it.x1, it.y1);
        else if (it.elementType == juce::Path::Iterator::lineTo)
            strokePath.lineTo (it.x1, it.y1);
        else if (it.elementType == juce::Path::Iterator::quadraticTo)
            strokePath.quadraticTo (it.x1, it.y1, it.x2, it.y2);
        else if (it.elementType == juce::Path::Iterator::cubicTo)
            strokePath.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
        else
            strokePath.closeSubPath();
    }
}

void CurveEditor::paintCurve (juce::Graphics& g)
{
    copyForPainting();
    const auto position = curve != nullptr ? curve->position : 0.0f;

    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    // Shrinks the drawing about its centre by 4 pixels on each side, which leaves room for points
    // at the borders: at a width of 200 the factor is 0.96, so pixel 0 moves to 4 and 200 to 196.
    // The hit tests ignore this shift, which is smaller than their reach.
    g.addTransform (juce::AffineTransform::scale (1.0f - 8.0f / w, 1.0f - 8.0f / h, w * 0.5f, h * 0.5f));

    const auto accent = findColour (StyleSheet::accentColourId);
    const auto c = withLightnessTimes (findColour (StyleSheet::controlColourId), 1.5f).withAlpha (0.75f);

    // The display path lies in curve positions and 1 - value; the fixed mapping puts it where the points are.
    const auto span = viewEnd - viewStart;
    if (span > 0.0f)
    {
        // Scaled before stroking so that the unequal factors do not distort the line's thickness.
        // With the view at 0..1 and 200 by 100 pixels, path point (0.5, 0.25) lands on (100, 25),
        // just where valueToPixel puts value 0.75.
        strokePath.applyTransform (juce::AffineTransform::translation (-viewStart, 0.0f).scaled (w / span, h));
        g.setColour (c);
        strokeOutline.fill (g, strokePath, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    for (const auto& p : drawnPoints)
    {
        const auto colour = p.selected ? accent : c;
        const auto area = juce::Rectangle<float> (6.0f, 6.0f).withCentre ({xToPixel (p.x), valueToPixel (p.y)});
        g.setColour (colour.withMultipliedBrightness (0.75f));
        shapes.fillEllipse (g, area);
        g.setColour (colour);
        shapes.drawCircle (g, area, 2.0f);
    }

    const auto handleColour = withLightnessTimes (accent, 1.5f);
    const auto buttonDown = isMouseButtonDown();
    // The pointer's position is a round trip to the display server: asked for only when the hover can show.
    const auto over = ! buttonDown && isMouseOver() && drawnPoints.size() > 1;
    const auto mouse = over ? getMouseXYRelative() : juce::Point<int>();
    for (int i = 0; i + 1 < drawnPoints.size(); ++i)
    {
        const auto& a = drawnPoints.getReference (i);
        const auto& b = drawnPoints.getReference (i + 1);
        const auto xa = xToPixel (a.x), xb = xToPixel (b.x);
        const auto ya = valueToPixel (a.y), yb = valueToPixel (b.y);
        // With a button down the press chooses the segment, so the handle stays shown wherever the
        // pointer goes. When hovering, the right end is left out so that two neighbours do not
        // both show theirs.
        const auto show = buttonDown ? (xa <= lastPress.x && lastPress.x <= xb)
                                     : (over && (int) xa <= mouse.x && mouse.x < (int) xb && mouse.y >= 0 && mouse.y < (int) h);
        if (! show)
            continue;
        // Reverses the fractions mouseDrag stores, so the handle follows the pointer: bendX 0.25
        // between pixels 100 and 300 gives 150.
        const juce::Point<float> handle (xa + a.bendX * (xb - xa), ya + a.bendY * (yb - ya));
        g.setColour (handleColour.withAlpha (0.66f));
        shapes.drawCircle (g, juce::Rectangle<float> (4.0f, 4.0f).withCentre (handle), 1.5f);
        g.setColour (handleColour.withAlpha (0.33f));
        shapes.drawLine (g, {handle, {xa, ya}}, 1.5f);
        shapes.drawLine (g, {handle, {xb, yb}}, 1.5f);
    }

    if (position > 0.0f)
    {
        const auto x = xToPixel (position);
        g.setFillType (markerFill.set (handleColour.withAlpha (0.75f), {0.0f, 0.0f}, accent.withAlpha (0.33f), {0.0f, h}, false));
        g.fillRect (juce::Rectangle<float> (x, 0.0f, 1.0f, h));
    }
}
