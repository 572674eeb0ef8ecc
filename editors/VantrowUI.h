#pragma once

#include "editors/ChanceSequenceUI.h"
#include "editors/FilterGraph.h"
#include "modulation/ADSR_ControlUI.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/ColorShiftingComponent.h"

#include <memory>
#include <utility>
#include <vector>

class GlitchProcessor;
class QL_Slider;
class WaveGeneratorGraph;

// The glitch's view of its recorded input: the level of the two-bar ring as a mirrored envelope, the current
// slice (what lies outside it dimmed) and the read head. Repaints every 100 ms.
class StutterViewer : public ColorShiftingComponent, public juce::Timer
{
public:
    explicit StutterViewer (GlitchProcessor& processorToShow);
    ~StutterViewer() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override { repaint(); }

    // The envelope's level of one column: (log2 rms + 9) / 15, at least 0; NaN when the samples hold one.
    static float columnLevel (const juce::AudioBuffer<float>* ring, int length, int column, int width) noexcept;
    // The slice's start and end in a view of that width (the start may lie after the end); the bar length must
    // be above 0.
    static std::pair<float, float> sliceEdges (int sliceStart, int sliceEnd, int barSamples, float width) noexcept;

    GlitchProcessor* processor = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterViewer)
};

// The glitch's panel: the recorded input over the step chances, the dry and wet meters at the sides, the grain
// and pitch knobs below, and on the right the filter's LFO, its response and the slice envelope's controls.
class VantrowUI : public ColorShiftingComponent, public juce::SettableTooltipClient, public juce::ChangeListener
{
public:
    explicit VantrowUI (GlitchProcessor& processorToShow);
    ~VantrowUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    QL_Slider& slider (int index) const { return *sliders[(size_t) index]; }

    GlitchProcessor* processor = nullptr;
    StutterViewer stutterViewer;
    ChanceSequenceUI chanceView;
    std::vector<std::unique_ptr<QL_Slider>> sliders;
    AudioLevelIndicator dryMeter, wetMeter;
    FilterGraph filterGraph;
    // Null when the processor has no LFO of its own on the filter frequency (nothing is made for it here).
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;
    ADSR_ControlUI envelopeControls;

private:
    void showFilterSelectors();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantrowUI)
};
