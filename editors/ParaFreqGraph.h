#pragma once

#include "editors/FFTGraphView.h"
#include "editors/FrequencyAxisGraph.h"

#include <functional>

class TandricEQAP;

// The picture of the ten-band equaliser: the combined response, each placed band's own response in its colour,
// a handle per band to drag its frequency and second knob, a right-click menu per band and the equaliser's
// input, output or difference spectrum on top.
class ParaFreqGraph : public FrequencyAxisGraph, public juce::ChangeBroadcaster
{
public:
    static constexpr float hitRadius = 16.0f;
    // Band menu ids of the second parameter's submenu are offset by this.
    static constexpr int secondParamMenuOffset = 100000;

    explicit ParaFreqGraph (TandricEQAP& processor);
    ~ParaFreqGraph() override;

    void selectBand (int band);
    int getSelectedBand() const noexcept { return selectedBand; }

    // Where a band's handle sits: from its host values (the ring) or from its values with modulation (the dot).
    juce::Point<float> getHandlePosition (int band, bool fromHostValues) const;
    float getHandleY (int band) const;

    void applySpectrumOptions (int type, int colour);

    // The menu of a band's two parameters and the routing of its result (0 does nothing).
    juce::PopupMenu buildBandMenu (int band);
    void handleBandMenuResult (int result, int band);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void resized() override;
    void drawGraph() override;
    void drawOverlay (juce::Graphics&) override;

    static juce::Colour bandColourOf (int band);

    TandricEQAP& eq;
    std::function<void()> onBandSelected;
    juce::TextButton optionsButton { "fft" };
    FFTGraphView::GraphOptions options;
    FFTGraphView inputView, outputView, diffView;
    juce::Path combinedCurve;
    int rangeHold = 30;

private:
    float frequencyPosition (int band, bool fromHostValues) const;
    bool bandIsSet (int band) const;

    int selectedBand = 0;
    bool gestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaFreqGraph)
};
