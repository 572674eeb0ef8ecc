#pragma once

#include "framework/SharedTicker.h"
#include "modulation/AutoModUI.h"
#include "ui/KeptShapes.h"
#include "ui/SharedDrawing.h"
#include "ui/SyncRepaintComponent.h"

class SeqMod;

// The editor of a step sequencer: the sequence drawn as a curve that the mouse draws on, the play position, a
// clear button in the graph's corner and one control per sequencer parameter.
class SeqModUI : public AutoModUI
{
public:
    // The drawing surface: a stroke writes the steps it passes; the marker shows the play position and, while
    // the mouse is over it, one bar per step.
    class ModGraph : public SyncRepaintComponent, public SharedTimer
    {
    public:
        explicit ModGraph (SeqMod& sequencer);
        ~ModGraph() override;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void timerCallback() override { repaint(); }

        // The marker's colour for the sequencer's recording and drawing state.
        static juce::Colour markerColour (bool recording, bool drawing);

        SeqMod& seqMod;

    private:
        void write (const juce::MouseEvent&);
        // What paint draws, into the edge fade's layer.
        void paintPicture (juce::Graphics&);

        juce::Path curve;
        GraphCurvePainter curvePainter;
        KeptShapes shapes;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModGraph)
    };

    explicit SeqModUI (SeqMod* sequencer);
    ~SeqModUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    SeqMod& seqMod;
    QL_Slider lengthSlider, stepsSlider, destSlider, amountSlider, shapeSlider, skewSlider, syncSlider, rangeSlider;
    juce::TextButton clearButton{"X", "Clear Automation: Reset all sequence steps to zero."};
    ModGraph graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqModUI)
};
