#pragma once

#include "editors/ScrollingHistoryGraph.h"

#include <array>
#include <optional>
#include <tuple>

class TaviskAP;

// Scrolls Tavisk's recent input level, output level and band gain from right to left, one pixel column per history
// step. The gain strip sits on top, the level area below it on the curve graph's warped scale, split by a separator
// that the "i" button lets the user drag; the zoom control sets how fast history steps come.
class HistoryGraph : public ScrollingHistoryGraph
{
public:
    // Right and up make the steps shorter, 50 steps per second per pixel.
    using ZoomButton = ScrollingHistoryGraph::ZoomButton;

    explicit HistoryGraph (TaviskAP& processorToShow);
    ~HistoryGraph() override = default;

    void mouseMove (const juce::MouseEvent&) override;

    float levelToY (float db) const noexcept override;
    float gainToY (float db) const noexcept override;

    // The separator as a settings file may hold it: 0.15 for anything that is not a finite number, else within
    // 0.1 .. 0.7.
    static float separatorFromSetting (const juce::var& value);

    TaviskAP* processor;

private:
    void drawLevelLayers (juce::Graphics&, float height) override;
    const std::optional<juce::ColourGradient>& backgroundGradient() override;
    void paintOverlay (juce::Graphics&) override;
    bool showsReadout() const override;
    // The scale strip is 22 pixels wide and its labels 20.
    int leftEdgeColumns() const override { return 24; }

    // The background glow and what it was made for: glow colour, height and separator.
    std::optional<juce::ColourGradient> background;
    std::optional<std::tuple<juce::uint32, float, float>> backgroundMadeFor;

    // What the glows of the level layers were made for: height, trace level and the track, control and section
    // colours.
    struct GlowKey
    {
        float height, u;
        juce::uint32 track, control, section;
        bool operator== (const GlowKey&) const = default;
    };
    std::optional<GlowKey> glowsMadeFor;
    std::array<juce::FillType, 4> glows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryGraph)
};
