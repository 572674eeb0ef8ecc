#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Slider.h"

#include <memory>
#include <vector>

class EnvFollowerProcessor;
class MidiParam;

// The envelope follower's graph: the recent input level (dB, 0 dB at the top of the lower two thirds, the
// floor at the bottom) and the follower's envelope (0 at the top of the upper third, 1 at its bottom).
class EnvGraph : public ColorShiftingComponent, private juce::Timer
{
public:
    static constexpr int ringSize = 300;

    EnvGraph (EnvFollowerProcessor* processor, MidiParam* threshold);
    ~EnvGraph() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    // Moves what waits in the two queues into the rings; levels arrive linear and are kept in dB (-100 at or
    // below 0), a sample that is not finite counts as 0.
    void readQueues();
    // The two curves in graph coordinates for a graph of the given size (empty when either is flat).
    std::pair<juce::Path, juce::Path> makeCurves (float width, float height) const;

    juce::Array<float> levels, envelope;
    int levelWriteIndex = 0, envelopeWriteIndex = 0;

private:
    void timerCallback() override { repaint(); }
    void setThresholdFrom (const juce::MouseEvent&);

    EnvFollowerProcessor* processor;
    MidiParam* threshold;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvGraph)
};

// The envelope follower's panel: the graph over one knob per parameter.
class EnvFollowerUI : public ColorShiftingComponent
{
public:
    explicit EnvFollowerUI (EnvFollowerProcessor* processor);

    void resized() override;

    EnvFollowerProcessor* processor;
    EnvGraph graph;
    std::vector<std::unique_ptr<QL_Slider>> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerUI)
};
