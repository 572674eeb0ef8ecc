/*
 * Shows an envelope follower's input level and envelope as two scrolling curves above its knobs. A
 * 40 ms timer asks for a repaint, and paint() itself empties the processor's two queues into
 * fixed-size rings before building the curves from them, so the queues are drained only while the
 * graph is being painted. The panel passes no threshold to its graph, so there the mouse changes
 * nothing and the level floor stays at -100 dB.
 */
#include "editors/EnvFollowerUI.h"

#include "effects/dynamics/EnvFollowerProcessor.h"
#include "framework/MidiParam.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>

EnvGraph::EnvGraph (EnvFollowerProcessor* p, MidiParam* t) : processor (p), threshold (t)
{
    // The rings are filled to full length up front because later code overwrites and reads them by
    // index and does not grow them.
    levels.insertMultiple (0, 0.0f, ringSize);
    envelope.insertMultiple (0, 0.0f, ringSize);
    startTimer (40);
}

EnvGraph::~EnvGraph()
{
    stopTimer();
}

void EnvGraph::setThresholdFrom (const juce::MouseEvent& e)
{
    // The top of the graph is 1 and the bottom 0: y = 50 in a height of 200 sets 0.75.
    if (threshold != nullptr && getHeight() > 0)
        threshold->setNormalisedValue (1.0f - (float)e.y / (float)getHeight(), true, 0.0);
}

void EnvGraph::mouseDown (const juce::MouseEvent& e)
{
    setThresholdFrom (e);
}

void EnvGraph::mouseDrag (const juce::MouseEvent& e)
{
    setThresholdFrom (e);
}

void EnvGraph::readQueues()
{
    if (processor == nullptr)
        return;
    auto read = [] (LockFreeQueue* queue, juce::Array<float>& ring, int& writeIndex, bool toDecibels)
    {
        if (queue == nullptr || queue->getNumReady() <= 0)
            return;
        // At most one ring's worth is taken, so a single read cannot lap itself; the rest waits
        // for the next paint.
        const int n = queue->readIntoRing (ring, writeIndex, juce::jmin (queue->getNumReady(), ringSize));
        for (int i = 0; i < n; ++i)
        {
            // Only the n new values are converted, as older ones are in dB already. With
            // writeIndex 290 and n = 20 these are places 290 to 299 and 0 to 9, and the next write
            // starts at 10.
            auto& v = ring.getReference ((writeIndex + i) % ringSize);
            if (!std::isfinite (v))
                v = 0.0f;
            // 0.1 becomes -20 dB. The test for a positive value keeps log10 away from zero and
            // negative input.
            if (toDecibels)
                v = v > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (v)) : -100.0f;
        }
        writeIndex = (writeIndex + n) % ringSize;
    };
    read (processor->levelQueue.get(), levels, levelWriteIndex, true);
    read (processor->envelopeQueue.get(), envelope, envelopeWriteIndex, false);
}

std::pair<juce::Path, juce::Path> EnvGraph::makeCurves (float w, float h) const
{
    // The floor lies 15 below the threshold: a threshold of -20 gives t = -35 and a floor of 35.
    const float t = threshold != nullptr ? juce::jlimit (-100.0f, 0.0f, threshold->getPlainValue() - 15.0f) : -100.0f;
    const float floor = -t;

    juce::Path level, env;
    // This lone start point draws nothing but keeps 0 within the bounds, so a quiet signal is not
    // stretched to fill the area when the path is scaled to fit.
    level.startNewSubPath (0.0f, 0.0f);
    level.startNewSubPath (0.0f, floor);
    env.startNewSubPath (0.0f, 0.0f);
    env.startNewSubPath (0.0f, 1.0f);
    for (int i = 0; i < ringSize; ++i)
    {
        // Both rings are read at the level ring's positions, oldest first.
        const int k = (levelWriteIndex + i + 1) % ringSize;
        // Levels are negated because y grows downwards; with a floor of 35, a level of -50 is held
        // at 35.
        level.lineTo ((float)i, juce::jmin (-levels[k], floor));
        env.lineTo ((float)i, envelope[k]);
    }
    level.lineTo ((float)(ringSize - 1), floor);
    level.closeSubPath();
    env.lineTo ((float)(ringSize - 1), 1.0f);

    // Scaling to fit divides by the height, so a flat curve has to be caught first.
    if (level.getBounds().getHeight() < 0.01f || env.getBounds().getHeight() < 0.01f)
        return {};
    level.applyTransform (level.getTransformToScaleToFit (4.0f, h / 3.0f, w - 8.0f, 2.0f * h / 3.0f - 8.0f, false));
    env.applyTransform (env.getTransformToScaleToFit (4.0f, 8.0f, w - 8.0f, h / 3.0f, false));
    return { level, env };
}

void EnvGraph::paint (juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    g.fillAll (findColour (StyleSheet::trackColourId, true));
    readQueues();
    const auto [level, env] = makeCurves (w, h);
    if (level.isEmpty() || env.isEmpty())
        return;
    const juce::PathStrokeType thin (0.7f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    g.setColour (findColour (StyleSheet::textColourId, true).withBrightness (0.4f));
    g.strokePath (level, thin);
    g.setColour (findColour (StyleSheet::accentColourId, true).withBrightness (0.4f));
    g.strokePath (env, juce::PathStrokeType (1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    g.setColour (juce::Colour (0xffd3d3d3).withAlpha (0.77f));
    const int bottom = 2 * getHeight() / 3 + getHeight() / 3;
    g.drawLine (0.0f, (float)bottom, w, (float)bottom);
    drawSheenOverlay (g, *this);
}

//==============================================================================
EnvFollowerUI::EnvFollowerUI (EnvFollowerProcessor* p) : processor (p), graph (p, nullptr)
{
    for (auto* param : processor->params)
    {
        auto slider = std::make_unique<QL_Slider> (param);
        addAndMakeVisible (*slider);
        sliders.push_back (std::move (slider));
    }
    // The children must exist before setSize, which runs resized() at once.
    addAndMakeVisible (graph);
    // A size of its own, so that the panel also shows where no editor frame sizes it (inside an effect row).
    setSize (450, 200);
}

void EnvFollowerUI::resized()
{
    const int w = getWidth(), h = getHeight(), n = (int)sliders.size();
    graph.setBounds (0, 0, w, h / 2);
    if (n == 0)
        return;
    for (int i = 0; i < n; ++i)
    {
        // Integer shares leave spare pixels at the right: 450 over four knobs gives 112 each and 2
        // left.
        sliders[(size_t)i]->setBounds (i * (w / n), h / 2, w / n, h / 2);
        sliders[(size_t)i]->setVisible (true);
    }
}
