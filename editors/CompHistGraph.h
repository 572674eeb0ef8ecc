#pragma once

#include "ui/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CompressorProcessor;

// Scrolls a picture of the compressor's recent past, one pixel column per history point with the newest at the
// right edge: the gain reduction in a strip on top, the input and output levels below it as filled curves over
// a background whose colour shows how strongly the compressor acts at each input level. The info button adds a
// grid, scales and (while paused) a readout under the mouse; the threshold line and the separator under the strip
// can be dragged, and the zoom control sets how many history points the compressor makes per second.
class CompHistGraph : public SyncRepaintComponent
{
public:
    static constexpr float defaultSeparator = 0.33f;

    explicit CompHistGraph (CompressorProcessor* processorToShow);
    ~CompHistGraph() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Level (dB) to y in the level area, 0 dB at its top and -60 dB at its bottom, and back.
    float dbToY (float db) const noexcept;
    float yToDb (float y) const noexcept;
    // Gain reduction (dB, negative) to y in the strip: none at y = 4, 1.5 times the threshold (at least 3 dB)
    // at the strip's bottom less 16.
    float gainReductionToY (float db) const noexcept;

    // Reads what the queues hold and draws the new columns (everything on a full redraw). Nothing while paused.
    void renderHistory();
    // True while a mouse button is held on the graph or the transport is not playing.
    bool isPaused() const;

    // The separator as a settings file may hold it: within 0.1..0.7, and the default for anything that is not a
    // finite number.
    static float separatorFromSetting (const juce::var& value);

    // Drags the compressor's history rate: right and up make more points per second.
    class ZoomButton : public juce::Component
    {
    public:
        explicit ZoomButton (CompressorProcessor* processorToEdit) : processor (processorToEdit) {}
        ~ZoomButton() override = default;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        CompressorProcessor* processor;
        float rateAtMouseDown = 0.0f;
    };

    CompressorProcessor* processor;
    juce::Image historyImage{ juce::Image::ARGB, 400, 400, true, juce::NativeImageType() };
    juce::Array<float> inputHistory, outputHistory, gainReductionHistory;
    int historyLength = 500;
    int writePosition = 0;
    float lastInputY = 100.0f, lastOutputY = 100.0f, lastReductionY = 100.0f;
    bool fullRedraw = true;
    float floorDb = -60.0f;
    float thresholdDragStart = -1.0f;
    float separatorProportion = defaultSeparator;
    bool draggingSeparator = false;
    juce::TextButton infoButton{ "i", "info" };
    ZoomButton zoomButton;

private:
    float threshold() const;
    float separatorY() const noexcept { return (float) getHeight() * separatorProportion; }
    bool nearThresholdLine (juce::Point<float>) const;
    bool inSeparatorGrip (juce::Point<float>) const;
    void refillRings (int length);
    void drawHistoryPaths (int columns);
    void paintBackground (juce::Graphics&);
    void paintOverlay (juce::Graphics&);
    void paintReadout (juce::Graphics&);

    // Reused by every render.
    juce::Path inputPath, outputPath, reductionPath, inputArea, outputArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompHistGraph)
};
