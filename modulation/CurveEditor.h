#pragma once

#include "modulation/Curve.h"
#include "ui/KeptShapes.h"
#include "ui/StrokeOutline.h"
#include "ui/SyncRepaintComponent.h"

// The interactive view of a Curve: draws the curve, its points and bend handles, and adds, deletes, selects,
// moves, bends, copies and pastes points with the mouse and the keyboard. It does not own the curve.
//
// Every edit holds the curve's lock for the whole step and leaves the points sorted before it lets go, so the
// audio thread (which evaluates under a try-lock) never sees a half-made edit. Painting copies what it draws
// under the lock and draws from the copy. The point pointers the editor keeps (selection, drag starts, pressed
// point) are checked against the curve before each use: a load elsewhere may have deleted the points.
class CurveEditor : public SyncRepaintComponent, public juce::ChangeListener, public juce::KeyListener
{
public:
    explicit CurveEditor (Curve* curveToEdit);
    ~CurveEditor() override;

    // Draws curve, points, handles and position marker.
    virtual void paintCurve (juce::Graphics&);
    virtual void paintUnderlay (juce::Graphics&) {}
    virtual void paintOverlay (juce::Graphics&) {}

    // Shows another curve (a null one and the one already shown are ignored).
    void setCurve (Curve* newCurve);
    Curve* getCurve() const noexcept { return curve; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    // Pixel mapping of curve positions and values, and its inverse.
    float xToPixel (float x) const noexcept;
    float valueToPixel (float y) const noexcept;
    float pixelToX (float px) const noexcept;
    float pixelToValue (float py) const noexcept;

    // The first point within 10 pixels each way of the position, or null (under the curve's lock).
    CurvePoint* hitPoint (juce::Point<float> at) const;
    // The start index of the first segment within 12 pixels of the position, or -1 (under the curve's lock).
    int hitSegment (juce::Point<float> at) const;

    //==============================================================================
    Curve* curve = nullptr;
    juce::Array<CurvePoint*> selection;
    juce::HashMap<CurvePoint*, juce::Point<float>> dragStart{101};
    CurvePoint* pressedPoint = nullptr;
    juce::Point<float> lastPress{-1.0f, -1.0f};
    juce::Rectangle<float> rubberBand;
    bool rubberBandActive = false;
    juce::Array<CurvePoint> clipboard;
    float viewStart = 0.0f;
    float viewEnd = 1.0f;

private:
    // What one paint draws of a point, copied under the lock.
    struct DrawnPoint
    {
        float x, y, bendX, bendY;
        bool selected;
    };

    // Under the lock: forgets every kept point pointer the curve no longer holds.
    void dropStalePoints();
    bool isListed (const CurvePoint* point) const;
    void copyForPainting();
    // What paint draws, into the edge fade's layer.
    void paintPicture (juce::Graphics&);

    juce::Array<DrawnPoint> drawnPoints;
    juce::Path strokePath;
    // What a frame draws with, kept so that a frame builds no path, outline or gradient of its own.
    StrokeOutline strokeOutline;
    KeptShapes shapes;
    KeptGradientFill markerFill;
    juce::Array<CurvePoint*> staleKeys;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
};
