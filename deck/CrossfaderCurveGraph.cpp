/*
 * Draws both decks' attenuation curves and lets a drag reshape them. The parameters hold all the
 * state: mouseDrag() writes curve and offset, a change in any of the three queues a repaint, and
 * paint() reads the values afresh. The crossfader is only read, for the highlight and the
 * orientation.
 */
#include "deck/CrossfaderCurveGraph.h"

#include "framework/MidiParam.h"
#include "ui/StyleSheet.h"

#include <cmath>

// The pointers are used unchecked, here and in the destructor, so they must be non-null and
// outlive the graph.
CrossfaderCurveGraph::CrossfaderCurveGraph (MidiParam* crossfaderParam, MidiParam* curveParam, MidiParam* offsetParam)
    : crossfader (crossfaderParam), curve (curveParam), offset (offsetParam)
{
    for (auto* p : { crossfader, curve, offset })
        p->addChangeListener (this);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    repaint();
}

CrossfaderCurveGraph::~CrossfaderCurveGraph()
{
    for (auto* p : { crossfader, curve, offset })
        p->removeChangeListener (this);
}

void CrossfaderCurveGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The graph may be deleted before the queued call runs; the pointer is then null and nothing
    // happens.
    juce::Component::SafePointer<CrossfaderCurveGraph> self (this);
    juce::MessageManager::callAsync ([self]
                                     {
                                         if (auto* graph = self.getComponent())
                                             graph->repaint();
                                     });
}

void CrossfaderCurveGraph::mouseDrag (const juce::MouseEvent& e)
{
    const auto dy = std::abs (e.getDistanceFromDragStartY());
    const auto dx = std::abs (e.getDistanceFromDragStartX());

    // Below 20 pixels the curve keeps its value, so a sideways drag can set the offset alone. 20
    // pixels give 0.4, and 300 or more give 6.
    if (dy >= 20)
        curve->setPlainValue (juce::jmin ((float) dy / 50.0f, 6.0f));
    offset->setPlainValue (juce::jmin ((float) dx / 500.0f, 1.0f));
    repaint();
}

void CrossfaderCurveGraph::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const bool inverted = crossfader->isOrientationInverted();
    const auto g0 = offset->getPlainValue() * w;
    const auto p = curve->getPlainValue();

    const auto base = findColour (StyleSheet::accentColourId);
    auto a = base.withRotatedHue (0.3f).withMultipliedSaturation (1.7f);
    auto b = base.withRotatedHue (-0.3f).withMultipliedSaturation (1.7f);
    if (inverted)
        std::swap (a, b);

    juce::Path left, right;
    left.startNewSubPath (0.0f, 0.0f);
    right.startNewSubPath (0.0f, h);
    const auto span = w - g0;
    for (int ix = 0; (float) ix <= w; ix += 2)
    {
        const auto x = (float) ix;
        // With w = 200, g0 = 50 and p = 2, x = 125 gives (75 / 150)^2 = 0.25, a quarter of the way
        // down. At offset 1 span is 0, but each x then takes the 0 branch, so nothing is divided
        // by it.
        const auto fl = x <= g0 ? 0.0f : std::pow ((x - g0) / span, p);
        const auto fr = g0 >= w - x ? 0.0f : std::pow ((w - x - g0) / span, p);
        left.lineTo (x, fl * h + 1.0f);
        right.lineTo (x, fr * h + 1.0f);
    }

    g.setColour (a);
    g.strokePath (left, juce::PathStrokeType (1.0f));
    g.setColour (b);
    g.strokePath (right, juce::PathStrokeType (1.0f));

    // Closed only after stroking, so the closing edges bound the fill without being drawn as
    // lines.
    left.lineTo (0.0f, h);
    left.closeSubPath();
    right.lineTo (w, h);
    right.closeSubPath();
    g.setColour (a.withMultipliedAlpha (0.2f));
    g.fillPath (left);
    g.setColour (b.withMultipliedAlpha (0.2f));
    g.fillPath (right);

    auto v = crossfader->getNormalisedValue();
    if (inverted)
        v = 1.0f - v;
    juce::ColourGradient highlight (juce::Colours::transparentWhite, 0.0f, 0.0f, juce::Colours::transparentWhite, w, 0.0f, false);
    highlight.addColour (juce::jlimit (0.01f, 0.99f, v - 0.1f), juce::Colours::transparentWhite);
    highlight.addColour (juce::jlimit (0.01f, 0.99f, v), juce::Colours::white.withAlpha (0.6f));
    highlight.addColour (juce::jlimit (0.01f, 0.99f, v + 0.1f), juce::Colours::transparentWhite);
    g.setGradientFill (highlight);
    g.fillAll();
}
