#pragma once

#include "framework/LockFreeQueue.h"
#include "modulation/WaveGeneratorGraph.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/SyncRepaintComponent.h"
#include "ui/XY_Graph.h"

#include <array>
#include <memory>
#include <vector>

class QL_Slider;
class RingModProcessor;

// The ring modulator's backdrop: each frame plots the newest output samples around a turning circle and lays the
// previous frame under it, slightly turned, zoomed and faded, so the picture leaves trails. Its drift settles on
// the first beat of each bar, or at any time while the transport is stopped.
class CircleScope : public SyncRepaintComponent
{
public:
    static constexpr int numSamples = 512;
    static constexpr int maxImageWidth = 1280, maxImageHeight = 720;

    explicit CircleScope (RingModProcessor& processorToShow);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The samples of one frame (at most numSamples) from the output's channel 0 feed, non-finite ones as 0.
    int readSamples();

    RingModProcessor* processor = nullptr;
    LockFreeQueue::Ptr queue;
    // The transport whose first beat lets the picture drift: the shared one.
    const juce::AudioPlayHead* transport = nullptr;
    float angle = 0.0f;
    juce::Point<float> lastPoint;
    juce::Colour colour = juce::Colours::darkblue;
    std::array<float, numSamples> samples{};
    juce::AffineTransform transform;
    float hueDrift = 0.0f, saturation = 0.3f, rotation = 0.03f, fade = 0.75f, zoom = 0.03f, angleStep = 0.2f;
    float centreX = 0.5f, centreY = 0.5f;
    std::array<juce::Image, 2> images;
    bool front = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircleScope)
};

// The ring modulator's panel: the pad for the carrier frequency (x) and the mix (y) over the circle scope, the
// carrier's wave graph and shape knobs, and the switches and knobs of the flanger, chorus and widener that follow.
class RingModUI : public ColorShiftingComponent, public juce::Button::Listener, public juce::ChangeListener
{
public:
    // The carrier pad: a transparent frame over the scope; the point and the dragging are the graph's own.
    class ModGraph : public XY_Graph
    {
    public:
        explicit ModGraph (RingModProcessor& processorToShow);
        void drawGraph() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModGraph)
    };

    explicit RingModUI (RingModProcessor& processorToShow);
    ~RingModUI() override;

    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    // Brings the wave graph and the three switches in line with the processor; only while ready to paint.
    void refreshFromProcessor();

    QL_Slider& slider (int index) const { return *sliders[(size_t) index]; }

    WaveGeneratorGraph waveGraph;
    CircleScope scope;
    ModGraph pad;
    juce::TextButton flangerButton, chorusButton, stereoButton;
    std::vector<std::unique_ptr<QL_Slider>> sliders;
    RingModProcessor* processor = nullptr;

private:
    void enableKnobs (std::initializer_list<int> indices, bool on);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModUI)
};
