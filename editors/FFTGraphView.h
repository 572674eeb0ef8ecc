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
        // Called with the new length in milliseconds after the analyser given at construction took it; an owner
        // whose view shows more analysers hands it to the others.
        std::function<void (float lengthMs)> onLengthChange;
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

    // Message thread. These only leave a request that the render thread applies at the start of its next
    // cycle: the trail image, the value arrays and the gradients belong to the render thread.
    void setSize (int width, int height);
    void setTrailDecay (float decay) noexcept { trailDecay.store (decay); }
    void setGradient (const juce::ColourGradient& gradient);
    void setHighlight (juce::Colour c, float centre, float halfWidth);
    void setDifferenceRange (float bottom, float top) noexcept
    {
        diffBottom.store (bottom);
        diffTop.store (top);
    }

    // Message thread, from the owner's paint: blits the newest snapshot and strokes the newest curve.
    void paint (juce::Graphics&);

    int getImageWidth() const noexcept { return imageWidth.load(); }
    int getImageHeight() const noexcept { return imageHeight.load(); }
    int getNumPoints() const noexcept { return requestedPoints.load(); }
    int getFrontIndex() const noexcept { return frontIndex.load(); }
    float getTrailDecay() const noexcept { return trailDecay.load(); }
    std::pair<float, float> getDifferenceRange() const noexcept { return { diffBottom.load(), diffTop.load() }; }
    // The gradient the curve is stroked with on screen (the newest one asked for).
    juce::ColourGradient getScreenGradient() const;

    static juce::ColourGradient makeRainbowGradient();

    // Peak hold of one point: the held value o after a new value m. Normal mode keeps the larger and lets the
    // hold fall 0.25 per cycle to 0; difference mode keeps the larger magnitude and lets it fall 0.25 towards 0.
    // A non-finite m is never held: the hold only falls.
    static float holdPeak (float o, float m, bool difference) noexcept;

    void run() override;

    // One render cycle as the thread runs it: applies pending requests, asks the analyser for a spectrum when a
    // quarter of a transform of new audio waits, and draws. False when nothing was flipped. Render thread only
    // (tests call it while the thread is not running).
    bool renderCycle();
    // Steps from the peak hold on, with the given values in place of the analyser's (render thread only).
    bool renderValues (const std::vector<float>& values);

    // Render-thread state, for tests that drive cycles themselves while the thread is not running.
    const juce::Image& getTrailImage() const noexcept { return trailImage; }
    const std::vector<float>& getHeldValues() const noexcept { return heldValues; }
    juce::Path getFrontCurve() const;
    float getActivity() const noexcept { return activity; }

    std::atomic<bool> diffMode { false };
    std::atomic<bool> recentlyActive { true };
    GraphOptions options;

private:
    void applyRequests();

    FFTProcessor& processor;
    juce::Random random;

    // Guards only the snapshots, their curves and the front index.
    juce::CriticalSection lock;
    std::array<juce::Image, 2> snapshots;
    std::array<juce::Path, 2> curves;
    std::atomic<int> frontIndex { 0 };

    // Requests from the message thread, under requestLock.
    juce::CriticalSection requestLock;
    bool sizeRequested = false, gradientRequested = false;
    // The gradient's colours and geometry in unit x (0 .. 1 of the width); stretched over the image by the
    // render thread and over the owner by paint.
    juce::ColourGradient unitGradient;

    // Render thread only.
    juce::Image trailImage;
    std::vector<float> newestValues, heldValues;
    std::vector<char> skipped;
    int numPoints = 0;
    juce::ColourGradient imageGradient;
    float activity = 0.0f;

    std::atomic<int> ownerWidth { 300 }, ownerHeight { 300 }, imageWidth { 150 }, imageHeight { 150 };
    std::atomic<int> requestedPoints { 0 };
    static constexpr float activityMaximum = 100.0f;
    std::atomic<float> trailDecay { 0.9f }, diffBottom { -24.0f }, diffTop { 24.0f };
    std::atomic<bool> stopRequested { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (FFTGraphView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTGraphView)
};
