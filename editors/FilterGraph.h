#pragma once

#include "editors/FFTGraphView.h"
#include "ui/QL_ComboBox.h"
#include "ui/QL_IconComboBox.h"
#include "editors/FrequencyAxisGraph.h"

class KestroProcessor;

// Fills a mode selector with the plain modes (1 "LP", 2 "HP", 3 "BP", 4 "Notch", 7 "Peak", 5 "LS", 6 "HS") or
// the morphing ones (9 "LP-BP-HP", 10 "LP-Notch-HP", 11 "LS-Peak-HS"), each with its icon. longShelfNames
// writes "LShelf" and "HShelf".
void fillFilterModeSelector (QL_IconComboBox& selector, bool morphing, bool longShelfNames);
bool selectorOffersId (const QL_IconComboBox& selector, int itemId);

// The frequency and level grid with labels of the frequency graphs, over the range bottom..top dB.
void drawFrequencyGrid (juce::Graphics&, float width, float height, float rangeBottom, float rangeTop, juce::Colour text);

// The magnitude response of a filter effect's engine over its spectrum, with a handle that sets cutoff and
// resonance and selectors for the filter model and mode.
class FilterGraph : public FrequencyAxisGraph, public juce::ChangeListener
{
public:
    explicit FilterGraph (KestroProcessor& processor);
    ~FilterGraph() override;

    // Brings the selectors in line with the processor; only while ready to paint.
    void updateFromProcessor();
    void rebuildModeSelector();
    // Points the handle at another processor's parameters (an owner that mirrors the filter's).
    void setHandleLinks (InternalPlugin* owner, int xIndex, int yIndex);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void resized() override;
    void drawGraph() override;
    void drawOverlay (juce::Graphics&) override;
    float valueToY (float v) const override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    KestroProcessor& filter;
    FFTGraphView spectrum;
    QL_ComboBox topologySelector { "topology" };
    QL_IconComboBox modeSelector { "mode" };
    juce::ComponentAnimator animator;
    int shownTopology = -1;
    bool fadeSelectorsOnHover = true;
    bool showInfoButton = true;
    bool gridShown = true;
    int rangeHold = 10;
    // The target of the last redraw's range.
    float targetTop = 24.0f, targetBottom = -24.0f;

private:
    void topologyChosen();
    void modeChosen();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterGraph)
};

// A graph of the filter's response bound to the filter effect; the caller owns it.
FilterGraph* createFilterGraph (KestroProcessor& filter);
