#pragma once

#include "framework/LockFreeQueue.h"
#include "ui/XY_Graph.h"

// The stereo scope: left against right samples from two audio-to-interface queues drawn as a Lissajous path
// over a faded, slightly rotated and zoomed copy of the previous frame.
class Goniometer : public XY_Graph
{
public:
    static constexpr int minimumSamples = 20;

    Goniometer (LockFreeQueue::Ptr leftQueue, LockFreeQueue::Ptr rightQueue);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    // Draws when the scope is ready to paint and at least minimumSamples wait in the left queue.
    void drawGraph() override;
    // One frame from whatever waits in the queues: the faded, turned and zoomed previous frame, one dot per
    // sample and the stroked path. drawGraph's checks come first.
    void drawFrame();

    // A sample that is NaN or infinite counts as silence.
    static float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

    LockFreeQueue::Ptr left, right;
    juce::Array<float> leftSamples, rightSamples;
    float level = 0.0f;
    float zoom = 1.05f;
    float rotation = 0.0f;
    float feedback = 0.75f;

    // The transport whose first beat of the bar lets the picture drift (the shared play head).
    juce::AudioPlayHead* playHead = nullptr;
    // The drift's random source (replaceable by tests).
    juce::Random random;

private:
    void drift();
    void setFromMouse (const juce::MouseEvent&, bool clamp);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Goniometer)
};
