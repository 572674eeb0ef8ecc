/*
 * Stacks a live spectrum above four gain sliders of equal width. A 50 ms timer repaints the panel,
 * and paint draws the spectrum itself, since it is never added as a child.
 */
#include "editors/MultiBandEQ_UI.h"

#include "effects/dynamics/MultiBandEQProcessor.h"

MultiBandEQ_UI::MultiBandEQ_UI (MultiBandEQProcessor& p) : processor (p), spectrum (p.analyser)
{
    const int indices[] = { MultiBandEQProcessor::lowIndex, MultiBandEQProcessor::midIndex,
                            MultiBandEQProcessor::midHiIndex, MultiBandEQProcessor::hiIndex };
    for (size_t i = 0; i < gainSliders.size(); ++i)
    {
        gainSliders[i] = std::make_unique<QL_Slider> (processor.params[indices[i]]);
        addAndMakeVisible (*gainSliders[i]);
    }
    setName ("MultiBand EQ");
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // setSize runs resized at once, and that dereferences all four sliders, so they must exist by
    // now.
    setSize (450, 250);
    startTimer (50);
}

MultiBandEQ_UI::~MultiBandEQ_UI()
{
    stopTimer();
}

void MultiBandEQ_UI::paint (juce::Graphics& g)
{
    spectrum.paint (g);
}

void MultiBandEQ_UI::resized()
{
    const int w = getWidth(), h = getHeight();
    // At a height of 250 the sliders start at 137.
    const int top = (int)(0.55f * (float)h);
    spectrum.setSize (w, (int)(0.55f * (float)h));
    const float quarter = (float)w / 4.0f;
    for (size_t i = 0; i < gainSliders.size(); ++i)
        gainSliders[i]->setBounds ((int)((float)i * quarter), top, (int)quarter, h - top);
}
