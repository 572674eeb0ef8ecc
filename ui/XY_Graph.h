#pragma once

#include "framework/MidiParam.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class InternalPlugin;

// The base of every graph whose picture is computed on the message thread into a double buffer of at most
// 1280 x 720 pixels and shown stretched by an inner canvas at most 40 times a second. Optionally linked to two
// parameters of a processor: a drag moves both, and markers show their values and modulation trail.
class XY_Graph : public ColorShiftingComponent
{
public:
    static constexpr int maxBufferWidth = 1280, maxBufferHeight = 720;
    static constexpr int trailLength = 48;

    // The child that paints the buffer, the markers, the overlay and the sheen. Paints only with a peer.
    class GraphCanvas : public SyncRepaintComponent
    {
    public:
        explicit GraphCanvas (XY_Graph& owner);
        void paint (juce::Graphics&) override;

    private:
        XY_Graph& graph;
        JUCE_DECLARE_NON_COPYABLE (GraphCanvas)
    };

    // The processor may be null; an index of -1 (or past the processor's parameters) leaves the links empty.
    XY_Graph (InternalPlugin* processor, int xParamIndex, int yParamIndex);
    ~XY_Graph() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // Draws the picture into images[0] or images[1] through a Graphics of its own.
    virtual void drawGraph() = 0;
    virtual bool needsRepaint();
    virtual void drawOverlay (juce::Graphics&) {}
    virtual float xToValue (float x) const;
    virtual float yToValue (float y) const;
    virtual float valueToX (float v) const;
    virtual float valueToY (float v) const;

    // Both links set and alive.
    bool isLinked() const { return xParam != nullptr && yParam != nullptr; }

    // One entry of the modulation trail: where it sits in the history ring, its centre, size and alpha factors.
    struct TrailDot
    {
        int ringIndex;
        juce::Point<float> centre;
        float size, alpha;
    };
    // The trail around the modulated point (mx, my), oldest first; empty unless both links have value objects
    // and a history.
    std::vector<TrailDot> trailDots (float mx, float my) const;
    juce::Colour trailColour() const;

    // The base and modulated markers of the two parameters with their modulation trail.
    void drawParameterMarkers (juce::Graphics&);

    // The canvas's picture: redraws the buffer when needed (or copies the shown one), blits it stretched over
    // the canvas, adds markers and overlay and the sheen. The canvas calls it only while it has a peer.
    void paintCanvas (juce::Graphics&, juce::Component& canvasComponent);

    juce::WeakReference<InternalPlugin> processor;
    juce::WeakReference<MidiParam> xParam, yParam;
    std::array<juce::Image, 2> images;
    bool bufferFlag = false;
    bool imageValid = false;
    bool drawMarkers = true;
    bool showOverlay = true;
    juce::TextButton infoButton;
    std::unique_ptr<GraphCanvas> canvas;
    double lastPaintTime = 0.0;
    float fps = 0.0f;

    // The clock of the frames-per-second readout, in seconds (replaceable by tests).
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };

private:
    void drawTrail (juce::Graphics&, float mx, float my);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_Graph)
};

// The colour a parameter's markers take: its own tint, or the tint at the end of its mirror chain.
juce::Colour effectiveTint (const MidiParam&);
