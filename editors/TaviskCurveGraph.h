#pragma once

#include "ui/GradientLayer.h"
#include "ui/ShrinkingTrail.h"
#include "ui/StrokeOutline.h"
#include "ui/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KeptShapes;
class TaviskAP;
struct CurvePoint;

// The panel light of Tavisk's views: the shared sheen fading to black at alpha 0.05.
void drawPanelSheen (juce::Graphics&, juce::Component&);

// The level grid of Tavisk's graphs: lines from x = 4 to width - 4 at 0, 1, 3, 6, 9, 12, 18, 24, 36, 48 and 60 dB
// below full scale (toY maps a level in dB to y), the major ones (0, 1, 3, 6, 12, 24, 48) in the control colour at
// alpha 0.2, the others at 0.1. Levels beyond maxLevel are left out. With `shapes` the lines are drawn through its
// kept path (the same pixels, nothing built).
void drawLevelGrid (juce::Graphics&, const juce::Component&, float width, const std::function<float (float)>& toY,
                    float maxLevel = 60.0f, KeptShapes* shapes = nullptr);

// Shows and edits the transfer curve of one of Tavisk's two curve banks: input level along x, output level along y,
// both -60..0 dB on a warped scale (0 dB right and top). Points are added by double-click, moved by dragging, bent
// by dragging between them and deleted by a second double-click or Delete/Backspace. Every edit rebuilds the bank's
// gain table at once. Behind the curve: a fading trail of (input, output) level dots, the level distributions in
// the edge strips and, while morphing, the other bank's curve and the blended one.
class CurveGraph : public SyncRepaintComponent,
                   public juce::ChangeListener,
                   public juce::AsyncUpdater,
                   public juce::KeyListener
{
public:
    explicit CurveGraph (TaviskAP& processorToShow);
    ~CurveGraph() override;

    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    bool keyStateChanged (bool, juce::Component*) override { return false; }

    // Shows bank 0 (A) or 1 (B); the curve shown so far becomes the other bank's path.
    void setBank (int index);
    int getBank() const noexcept { return bankIndex; }
    // Sorts the shown bank, rebuilds its gain table and the curve path.
    void refreshCurve();

    float dbToX (float db) const noexcept;
    float dbToY (float db) const noexcept;
    float xToDb (float x) const noexcept;
    float yToDb (float y) const noexcept;

    // The selected point when it still belongs to the shown bank (cleared otherwise). Caller holds the bank's lock.
    CurvePoint* validSelection();

    TaviskAP* processor;
    CurvePoint* selectedPoint = nullptr;
    int bankIndex = -1;
    juce::Point<float> mouseDownPosition;
    juce::Image traceImage{ juce::Image::ARGB, 400, 400, true, juce::NativeImageType() };
    juce::Path curvePath;
    juce::Path otherBankPath;
    juce::Path morphPreviewPath;
    juce::Array<float> inputTraceRing;
    juce::Array<float> outputTraceRing;
    int traceWriteIndex = 0;
    juce::Array<float> inputHistogram;
    juce::Array<float> outputHistogram;
    juce::ColourGradient inputHistogramGradient;
    juce::ColourGradient outputHistogramGradient;
    float floorDb = -60.0f;
    float warpExponent = 1.5f;
    // False fills the background, strokes the curves and fades the trail through JUCE every frame: the pixels the
    // kept background and outlines and the trail step must give.
    bool keepOutlines = true;

private:
    void strokeKept (juce::Graphics&, const juce::Path&, float thickness, StrokeOutline&);

    float warp (float db) const noexcept;
    float pointX (int index) const noexcept;
    float pointY (int index) const noexcept;
    juce::Point<float> pointValuesAt (juce::Point<float> position) const noexcept;
    int pointIndexAt (juce::Point<int> position) const;
    void removeSelection();
    void fadeTrail();
    void drawNewTraceDots();
    void drawPointsAndHandles (juce::Graphics&);
    void drawMorphPreview (juce::Graphics&);
    static void rebuildHistogramGradient (juce::ColourGradient&, float height);

    // The trail's second image: each frame draws the faded trail into it and the two swap.
    juce::Image spareTraceImage;
    ShrinkingTrail shrinker;
    StrokeOutline curveOutline, otherBankOutline;
    GradientLayer backgroundLayer;
    // Where the selected point was last put, to tell it from a point a restore created at the same address.
    juce::Point<float> selectedValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveGraph)
};
