#pragma once

#include "editors/ScrollingHistoryGraph.h"

class CompressorProcessor;

// Scrolls a picture of the compressor's recent past, one pixel column per history point with the newest at the
// right edge: the gain reduction in a strip on top, the input and output levels below it as filled curves over
// a background whose colour shows how strongly the compressor acts at each input level. The info button adds a
// grid, scales and (while paused) a readout under the mouse; the threshold line and the separator under the strip
// can be dragged, and the zoom control sets how many history points the compressor makes per second.
class CompHistGraph : public ScrollingHistoryGraph
{
public:
    static constexpr float defaultSeparator = 0.33f;

    // Right and up make more points per second, 200 per pixel.
    using ZoomButton = ScrollingHistoryGraph::ZoomButton;

    explicit CompHistGraph (CompressorProcessor* processorToShow);
    ~CompHistGraph() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // Level (dB) to y in the level area, 0 dB at its top and -60 dB at its bottom, and back.
    float dbToY (float db) const noexcept;
    float yToDb (float y) const noexcept;
    // Gain reduction (dB, negative) to y in the strip: none at y = 4, 1.5 times the threshold (at least 3 dB)
    // at the strip's bottom less 16.
    float gainReductionToY (float db) const noexcept;

    float levelToY (float db) const noexcept override { return dbToY (db); }
    float gainToY (float db) const noexcept override { return gainReductionToY (db); }

    // The separator as a settings file may hold it: within 0.1..0.7, and the default for anything that is not a
    // finite number.
    static float separatorFromSetting (const juce::var& value);

    CompressorProcessor* processor;
    float thresholdDragStart = -1.0f;

private:
    float threshold() const;
    bool nearThresholdLine (juce::Point<float>) const;
    void drawLevelLayers (juce::Graphics&, float height) override;
    const std::optional<juce::ColourGradient>& backgroundGradient() override;
    void paintOverlay (juce::Graphics&) override;
    bool showsReadout() const override;
    float overlayState() const override { return threshold(); }

    // The last background made (made again every frame: it follows the compressor's curve).
    std::optional<juce::ColourGradient> background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompHistGraph)
};
