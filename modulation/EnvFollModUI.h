#pragma once

#include "modulation/AutoModUI.h"
#include "ui/KeptShapes.h"
#include "ui/SyncRepaintComponent.h"

#include <memory>

class EnvFollMod;

// The envelope follower's editor: the input meter with the follower's window on the left, the scrolling history
// of its input and output on top, and the time knobs under it.
class EnvFollModUI : public AutoModUI
{
public:
    // The input level, -60 dB to 0 dB, with the follower's window as two thumbs. Pressing or dragging a thumb sets
    // that bound; thumbs that meet are kept 1 dB apart in the stored window (the thumbs themselves stay put).
    class RangeTrigger : public juce::Slider, public juce::Timer
    {
    public:
        explicit RangeTrigger (EnvFollMod& follower);
        ~RangeTrigger() override;

        void paint (juce::Graphics&) override;
        void valueChanged() override;
        void timerCallback() override { repaint(); }

        EnvFollMod& envFollMod;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RangeTrigger)
    };

    // The follower's history: each paint scrolls the picture 2 px to the left and draws the newest input (the
    // state's held level) and output (its smoothed level) at the right edge.
    class HistGraph : public SyncRepaintComponent
    {
    public:
        explicit HistGraph (EnvFollMod& follower);
        ~HistGraph() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        // The row of a value in the picture.
        float rowOf (float value) const noexcept;

        EnvFollMod& envFollMod;
        juce::Image image{juce::Image::RGB, 100, 50, true};
        float previousIn = 0.0f, previousOut = 0.0f;

    private:
        // What paint draws, into the edge fade's layer.
        void paintPicture (juce::Graphics&);
        // A context on the picture, kept while the picture is the same image, so a frame makes none.
        juce::Graphics& pictureContext();

        juce::Image contextImage;
        std::unique_ptr<juce::Graphics> imageContext;
        KeptShapes shapes;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistGraph)
    };

    explicit EnvFollModUI (EnvFollMod* follower);
    ~EnvFollModUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    EnvFollMod* envFollMod;
    QL_Slider attackSlider, releaseSlider, holdSlider, attackSlopeSlider, releaseSlopeSlider, syncSlider;
    RangeTrigger rangeTrigger;
    HistGraph histGraph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollModUI)
};
