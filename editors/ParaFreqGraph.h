#pragma once

#include "editors/FFTGraphView.h"
#include "editors/FrequencyAxisGraph.h"

#include <array>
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

    // How many times the bands and the combined curve were drawn: once, then again only when a band, the range,
    // the size or the curve colour changed.
    int getBandLayerDraws() const noexcept { return bandLayerDraws; }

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
    // A band's fill colour: its own colour, dimmed unless it is the selected band.
    juce::Colour bandFill (int band) const;

    // What the band layer shows, reduced to what changes it.
    struct BandLayerKey
    {
        struct Band
        {
            bool set = false, enabled = false;
            juce::Point<float> dot, ring;
            bool operator== (const Band&) const = default;
        };
        int imageWidth = 0, imageHeight = 0, width = 0, height = 0;
        float rangeTop = 0.0f, rangeBottom = 0.0f;
        int selectedBand = -2, responseVersion = -1;
        juce::uint32 curveColour = 0;
        std::array<Band, 10> bands;
        bool operator== (const BandLayerKey&) const = default;
    };
    BandLayerKey currentBandLayerKey (const juce::Image& image) const;
    // Draws the placed bands (handles, and the curves of those switched on) and the combined curve into the
    // layer, transparent elsewhere.
    void drawBandLayer (juce::Image& layer, const juce::AffineTransform& toScreen);
    juce::Image bandLayer;
    BandLayerKey bandLayerKey;
    int bandLayerDraws = 0;

    int selectedBand = 0;
    bool gestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaFreqGraph)
};
