/*
 * Draws a step sequence as a curve that can be edited with the mouse, and lays out the parameter
 * controls below it. A press or drag becomes a phase and a value that go straight into the
 * sequencer; nothing of the stroke is kept here. A timer repaints the graph, and each paint
 * samples the sequencer again, so the picture follows edits and playback alike. The graph and the
 * editor hold references to the sequencer, which must therefore outlive both.
 */
#include "modulation/SeqModUI.h"

#include "modulation/SeqMod.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

SeqModUI::ModGraph::ModGraph (SeqMod& sequencer) : seqMod (sequencer)
{
    setOpaque (false);
    // A line segment takes three floats in a juce::Path, so this makes room for about 300 points,
    // or 600 pixels at one point per two pixels.
    curve.preallocateSpace (3 * 300);
}

SeqModUI::ModGraph::~ModGraph() = default;

void SeqModUI::ModGraph::write (const juce::MouseEvent& e)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The size is a divisor below, so an empty component writes nothing.
    if (w <= 0.0f || h <= 0.0f)
        return;
    // Raised on each press and drag and dropped in mouseUp; paintPicture reads the state back to
    // pick the marker's colour.
    seqMod.setInterpolateWrites (true);
    const auto p = juce::jlimit (0.0f, 1.0f, e.position.x / w);
    // Screen y grows downwards, so it is flipped: a quarter of the way down gives 0.75, written as
    // 0.5. The limits pin a drag that leaves the component to its nearest edge.
    const auto v = juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / h);
    seqMod.writeValue (p, v * 2.0f - 1.0f);
}

void SeqModUI::ModGraph::mouseDown (const juce::MouseEvent& e)
{
    write (e);
}

void SeqModUI::ModGraph::mouseDrag (const juce::MouseEvent& e)
{
    write (e);
}

void SeqModUI::ModGraph::mouseUp (const juce::MouseEvent&)
{
    seqMod.setInterpolateWrites (false);
}

juce::Colour SeqModUI::ModGraph::markerColour (bool recording, bool drawing)
{
    // Drawing changes the colour only while recording.
    if (! recording)
        return juce::Colours::orange.withAlpha (0.55f);
    return drawing ? juce::Colours::red.withAlpha (0.75f) : juce::Colours::orangered.withAlpha (0.66f);
}

void SeqModUI::ModGraph::paint (juce::Graphics& g)
{
    edgeFade.paintFaded (g, getWidth(), getHeight(), [this] (juce::Graphics& layer) { paintPicture (layer); });
}

void SeqModUI::ModGraph::paintPicture (juce::Graphics& g)
{
    updateShiftedColours();
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    curve.clear();
    for (int x = 0; (float) x < w; x += 2)
    {
        const juce::Point<float> p ((float) x, -seqMod.valueAt ((float) x / w));
        if (x == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }
    // Two lone points at 1 and -1 widen the path's bounds to the full value range. Without them
    // scaleToFit would stretch a quiet sequence to the full height.
    curve.startNewSubPath (0.0f, 1.0f);
    curve.startNewSubPath (0.0f, -1.0f);
    // At a height of 216 the value 1 lands at y 8 and -1 at 208; the marker below repeats this
    // mapping by hand, so the margins must change together.
    curve.scaleToFit (4.0f, 8.0f, w - 8.0f, h - 16.0f, false);
    curvePainter.draw (g, *this, curve, h);

    // A disabled sequencer shows its curve alone, without marker, step bars or shading.
    if (! seqMod.enabled.load())
        return;

    const auto p = seqMod.getPhase();
    const auto v = seqMod.valueAt (p);
    const auto marker = markerColour (seqMod.isRecording, seqMod.interpolateWrites);
    // The 2 taken off each coordinate centres the 4-pixel dot on the curve: value 0 at height 216
    // has its centre at y 108.
    const juce::Rectangle<float> dot ((w - 8.0f) * p + 4.0f - 2.0f, (0.5f - v * 0.5f) * (h - 16.0f) + 8.0f - 2.0f, 4.0f, 4.0f);
    g.setColour (marker);
    shapes.fillEllipse (g, dot);
    g.setColour (marker.withAlpha (1.0f));
    shapes.drawCircle (g, dot, 1.0f);

    if (isMouseOver())
    {
        // At least one step, since the count is a divisor.
        const auto n = juce::jmax (1, (int) seqMod.stepsParam.getPlainValue());
        const auto mouseX = (float) getMouseXYRelative().x;
        for (int t = 0; t < n; ++t)
        {
            // The bars use the whole width, without the curve's margins: 4 steps over 200 pixels
            // put step 1 at 50 to 100. The half-open test below gives a shared edge to the
            // right-hand bar.
            const auto left = (float) t / (float) n * w, width = w / (float) n;
            const auto top = (0.5f - seqMod.valueAt ((float) t / (float) n) * 0.5f) * h;
            const auto under = left <= mouseX && mouseX < left + width;
            g.setColour (juce::Colours::white.withAlpha (under ? 0.3f : 0.15f));
            g.fillRect (juce::Rectangle<float> (left, top, width, h - top));
        }
    }
    drawAmbientShading (g, *this);
}

//==============================================================================
SeqModUI::SeqModUI (SeqMod* sequencer)
    : AutoModUI (sequencer)
    , seqMod (*sequencer)
    , lengthSlider (&sequencer->lengthParam)
    , stepsSlider (&sequencer->stepsParam)
    , destSlider (&sequencer->destParam)
    , amountSlider (&sequencer->amountParam)
    , shapeSlider (&sequencer->slopeShapeParam)
    , skewSlider (&sequencer->skewParam)
    , syncSlider (&sequencer->syncParam)
    , rangeSlider (&sequencer->rangeParam)
    , graph (*sequencer)
{
    lengthSlider.setTooltip ("Sequence Length: Adjust the number of bars or beats.");
    stepsSlider.setTooltip ("Divisions: Adjust the number of steps per beat.");
    destSlider.setTooltip ("Slope Anchor: Adjust the timing of the slope inflection point.");
    amountSlider.setTooltip ("Slope Amount: Adjust the intensity of the slope curves.");
    shapeSlider.setTooltip ("Slope Shape: Choose the curve shape between steps.");
    skewSlider.setTooltip ("Shape Control: Modulate the step sequence shape.");
    syncSlider.setTooltip ("Sync: Lock the sequence to host tempo.");
    rangeSlider.setTooltip ("Range: Adjust the vertical range of the sequence.");
    syncSlider.setDisplayName ({});
    rangeSlider.setDisplayName ({});

    clearButton.setTooltip ("Clear Automation: Reset all sequence steps to zero.");
    clearButton.onClick = [this] { seqMod.fillAll (0.0f); };

    // 20 repaints a second keep the play marker moving without any call from the sequencer.
    graph.startTimer (50);
    for (auto* child : std::initializer_list<juce::Component*>{&lengthSlider, &stepsSlider, &destSlider, &amountSlider,
                                                               &shapeSlider, &skewSlider, &syncSlider, &rangeSlider,
                                                               &graph, &clearButton})
        addAndMakeVisible (child);
}

SeqModUI::~SeqModUI() = default;

void SeqModUI::paint (juce::Graphics&)
{
    updateShiftedColours();
}

void SeqModUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    graph.setBounds (4, 0, w - 8, (int) ((float) h * 0.6f));
    // Below 35 pixels of width only the graph is placed; the controls keep their earlier bounds.
    if ((float) w / 3.5f < 10.0f)
        return;

    // The clear button sits in the graph's top-right corner, in front of it.
    clearButton.setBounds (graph.getRight() - 20, 2, 18, 18);
    // Brought forward without taking the keyboard focus.
    clearButton.toFront (false);

    const auto y0 = graph.getBottom() + 4;
    const auto rowHeight = (float) (h - y0);
    // Six full columns and a half one: a width of 650 gives 100-pixel columns, with sync above
    // range in the 50 pixels from x 600.
    const auto c = (float) w / 6.5f;
    for (auto* labelled : {&lengthSlider, &destSlider, &shapeSlider})
        labelled->labelOnly = true;
    QL_Slider* row[] = {&lengthSlider, &stepsSlider, &destSlider, &amountSlider, &shapeSlider, &skewSlider};
    for (int k = 0; k < 6; ++k)
        row[k]->setBounds ((int) ((float) k * c), y0, (int) c, (int) rowHeight);

    const auto x6 = (int) (6.0f * c), w6 = (int) (c * 0.5f);
    syncSlider.setBounds (x6, y0, w6, (int) (rowHeight * 0.5f));
    rangeSlider.setBounds (x6, (int) ((float) y0 + rowHeight * 0.5f), w6, (int) (rowHeight * 0.5f));
}
