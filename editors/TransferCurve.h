#pragma once

#include "framework/LockFreeQueue.h"
#include "ui/ShrinkingTrail.h"
#include "ui/StrokeOutline.h"
#include "ui/SyncRepaintComponent.h"

#include <array>
#include <optional>

class CompressorProcessor;

// The compressor's static input-to-output curve with a fading, slowly shrinking trail of its recent (input,
// output) level pairs, level histograms along both edges, a marker on the newest pair and the threshold line.
// Pressing and dragging sets the threshold (height) and the ratio (across). Levels run on a power scale from
// -60 dB (left, bottom) to 0 dB (right, top).
class TransferCurve : public SyncRepaintComponent
{
public:
    static constexpr int ringLength = 512;
    static constexpr int histogramBins = 60;

    explicit TransferCurve (CompressorProcessor* processorToShow);
    ~TransferCurve() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Output level (dB) to y: 0 dB at the top, -60 dB at the bottom.
    float dbToY (float db) const noexcept;
    // The share of the scale below 0 dB that a level lies, 0 at 0 dB and 1 at -60 dB or below.
    float levelFraction (float db) const noexcept;

    // The static curve, one point per pixel column, for the current threshold, ratio, knee and mode.
    void rebuildCurve();

    CompressorProcessor* processor;
    std::array<juce::Image, 2> trailImages;
    bool frontImage = false;
    juce::Array<float> inputLevels, outputLevels;
    int readPosition = 0;
    std::array<float, histogramBins> inputHistogram{}, outputHistogram{};
    juce::ColourGradient inputStripGradient, outputStripGradient;
    float floorDb = -60.0f;
    float scalePower = 1.5f;
    juce::Path curvePath;

    // The newest pair read so far (linear levels); no marker before the first.
    bool hasMarker = false;
    float markerInput = 0.0f, markerOutput = 0.0f;

    // False draws every frame straight through JUCE, the curve built and stroked anew: the pixels the kept curve,
    // its kept outline and the trail step must give.
    bool keepCurve = true;

private:
    // What the curve was built from: any change builds it and its outline again.
    struct CurveKey
    {
        int w = 0, h = 0;
        float threshold = 0.0f, ratio = 0.0f, knee = 0.0f;
        int mode = 0;
        bool operator== (const CurveKey&) const;
    };
    CurveKey curveKey() const;

    void setFromPointer (juce::Point<float> position);
    void drawTrailPoints (juce::Graphics&, int count, float thresholdY);
    void drawMarker (juce::Graphics&);
    // Builds the curve again when what it depends on changed since the last build.
    void rebuildCurveOnChange();

    ShrinkingTrail shrinker;
    std::optional<CurveKey> curveBuiltWith;
    StrokeOutline curveOutline;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransferCurve)
};

// A transfer-curve view bound to the compressor; the caller owns it.
TransferCurve* createTransferCurve (CompressorProcessor& compressor);
