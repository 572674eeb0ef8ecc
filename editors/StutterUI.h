#pragma once

#include "ui/AudioLevelIndicator.h"
#include "ui/ColorShiftingComponent.h"

#include <memory>
#include <vector>

class MidiParam;
class QL_Slider;
class StutterProcessor;

// The stutter's panel: the recorded measure (which is also the pad that plays the stutter), the "Thru" and
// "Stutters" meters, the "Gate" and "Dynamics" switches and the grain knobs.
class StutterUI : public ColorShiftingComponent, public juce::Value::Listener, public juce::Button::Listener
{
public:
    // The recorded measure as a mirrored envelope that grows as the audio comes in, with the grain, the record
    // head and the window and grain grids over it. A press engages the stutter; x picks the grain position and y
    // its size while the mouse is held.
    class MeasureViewer : public ColorShiftingComponent, public juce::Timer, public juce::ChangeListener
    {
    public:
        explicit MeasureViewer (StutterProcessor& processorToShow);
        ~MeasureViewer() override;

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void timerCallback() override { renderNewAudio(); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

        // Draws the audio recorded since the last call into the image; restarts from the left after a wrap.
        void renderNewAudio();
        // The same on a given buffer and record position (the measure buffer and the write position).
        void renderNewAudio (const juce::AudioBuffer<float>* buffer, int recordPosition);

        StutterProcessor* processor = nullptr;
        int drawnPosition = 0;
        juce::Image image;
        juce::Point<float> lastPoint;
        MidiParam* positionParam = nullptr;
        MidiParam* sizeParam = nullptr;
        MidiParam* enableParam = nullptr;

    private:
        bool isLive() const;
        void setPadValues (const juce::MouseEvent&);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeasureViewer)
    };

    // The size of the full layout; a smaller panel lays itself out compact.
    static constexpr int fullWidth = 700, fullHeight = 250;

    explicit StutterUI (StutterProcessor& processorToShow);
    ~StutterUI() override;

    void resized() override;
    void valueChanged (juce::Value&) override {}
    void buttonClicked (juce::Button*) override {}

    StutterProcessor* processor = nullptr;
    std::vector<std::unique_ptr<QL_Slider>> sliders;
    AudioLevelIndicator thruMeter, stutterMeter;
    MeasureViewer viewer;
    juce::TextButton gateButton{"Gate"}, dynamicsButton{"Dynamics"};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterUI)
};
