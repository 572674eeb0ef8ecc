#pragma once

#include "ui/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class TaviskAP;

// Scrolls Tavisk's recent input level, output level and band gain from right to left, one pixel column per history
// step. The gain strip sits on top, the level area below it on the curve graph's warped scale, split by a separator
// that the "i" button lets the user drag; the zoom control sets how fast history steps come.
class HistoryGraph : public SyncRepaintComponent
{
public:
    explicit HistoryGraph (TaviskAP& processorToShow);
    ~HistoryGraph() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    float levelToY (float db) const noexcept;
    float gainToY (float db) const noexcept;

    // Scrolls in what the queues hold and draws the new columns (or everything after a layout change).
    void updateHistoryImage();

    // The separator as a settings file may hold it: 0.15 for anything that is not a finite number, else within
    // 0.1 .. 0.7.
    static float separatorFromSetting (const juce::var& value);

    // Drags the processor's history rate: right and up make the steps shorter.
    class ZoomButton : public juce::Component
    {
    public:
        explicit ZoomButton (TaviskAP& processorToEdit) : processor (&processorToEdit) {}
        ~ZoomButton() override = default;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        TaviskAP* processor;
        float rateAtMouseDown = 0.0f;
    };

    std::shared_ptr<MySharedData> sharedData;
    TaviskAP* processor;
    juce::Image historyImage{ juce::Image::ARGB, 400, 400, true, juce::NativeImageType() };
    juce::Array<float> inputLevels;
    juce::Array<float> outputLevels;
    juce::Array<float> gainLevels;
    int historyLength = 500;
    int writeIndex = 0;
    float lastInputY = 100.0f, lastOutputY = 100.0f, lastGainY = 100.0f;
    bool needsFullRedraw = true;
    float floorDb = -60.0f;
    float separator = 0.15f;
    bool draggingSeparator = false;
    ZoomButton zoomButton;
    juce::TextButton infoButton{ "i", "info" };

private:
    bool inSeparatorZone (juce::Point<int> position) const noexcept;
    void drawInfoAndScales (juce::Graphics&);
    void drawReadout (juce::Graphics&);

    // Reused every frame.
    juce::Path inputPath, outputPath, gainPath, inputArea, outputArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryGraph)
};
