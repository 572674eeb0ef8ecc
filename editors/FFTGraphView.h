#pragma once

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class FFTProcessor;

// The spectrum display that graphs and panels embed: not a component but a render thread that draws one
// analyser's spectrum as a curve over a fading, drifting trail into half-size images. The owner forwards its
// size from resized and lets the view blit the newest picture from its paint.
class FFTGraphView : public juce::Thread
{
public:
    // The options panel: display type ("Out", "In/Out", "Diff"), colour style ("Spectrum", "Mono", "Highlight")
    // and analysis length ("S", "M", "L"). The length row acts on the analyser; the other two report to the
    // owner through onOptionChange.
    class GraphOptions : public ColorShiftingComponent
    {
    public:
        explicit GraphOptions (FFTProcessor* processor);

        void updateButtons();
        void resized() override;
        void paint (juce::Graphics&) override;

        std::function<void (int type, int colour)> onOptionChange;
        int type = 0, colour = 0, length = 0;

        juce::TextButton outButton { "Out" }, inOutButton { "In/Out" }, diffButton { "Diff" };
        juce::DrawableButton spectrumButton { "Spectrum", juce::DrawableButton::ImageFitted },
            monoButton { "Mono", juce::DrawableButton::ImageFitted },
            highlightButton { "Highlight", juce::DrawableButton::ImageFitted };
        juce::TextButton shortButton { "S" }, mediumButton { "M" }, longButton { "L" };

    private:
        std::array<juce::Button*, 9> buttons() noexcept;
        FFTProcessor* processor;
        JUCE_DECLARE_NON_COPYABLE (GraphOptions)
    };

    explicit FFTGraphView (FFTProcessor& processor);
    ~FFTGraphView() override;

    void setSize (int width, int height);
    void paint (juce::Graphics&);
    void setTrailDecay (float decay) noexcept { trailDecay.store (decay); }
    void setGradient (const juce::ColourGradient& gradient);
    void setHighlight (juce::Colour c, float centre, float halfWidth);
    void setDifferenceRange (float bottom, float top) noexcept
    {
        diffBottom.store (bottom);
        diffTop.store (top);
    }

    int getImageWidth() const noexcept { return imageWidth.load(); }
    int getImageHeight() const noexcept { return imageHeight.load(); }
    int getNumPoints() const noexcept { return numPoints; }
    float getTrailDecay() const noexcept { return trailDecay.load(); }
    std::pair<float, float> getDifferenceRange() const noexcept { return { diffBottom.load(), diffTop.load() }; }
    juce::ColourGradient getScreenGradient() const;

    static juce::ColourGradient makeRainbowGradient();

    void run() override;

    std::atomic<bool> diffMode { false };
    std::atomic<bool> recentlyActive { true };
    GraphOptions options;

private:
    // One render cycle; false when nothing new was drawn.
    bool renderCycle();

    FFTProcessor& processor;
    juce::CriticalSection lock;
    juce::Image trailImage;
    std::array<juce::Image, 2> snapshots;
    std::array<juce::Path, 2> curves;
    std::atomic<int> frontIndex { 0 };
    std::vector<float> newestValues, heldValues;
    int numPoints = 0;
    std::atomic<int> ownerWidth { 300 }, ownerHeight { 300 }, imageWidth { 150 }, imageHeight { 150 };
    juce::ColourGradient imageGradient, screenGradient;
    float activity = 0.0f;
    static constexpr float activityMaximum = 100.0f;
    std::atomic<float> trailDecay { 0.9f }, diffBottom { -24.0f }, diffTop { 24.0f };
    std::atomic<bool> stopRequested { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (FFTGraphView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTGraphView)
};
