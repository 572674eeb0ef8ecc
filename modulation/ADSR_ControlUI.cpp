/*
 * Draws an envelope as a curve that can be dragged, and lays out a strip with that graph above
 * four knobs. Parameter changes, resizes and drags only mark the path as stale; the next paint or
 * mouse move rebuilds it. The rebuild sets the stage fractions, the sustain height and the fitting
 * transform, which the marker, the sustain line and the hit tests then share. A mouse move picks
 * the stage, a press stores the starting values, and a drag writes one parameter relative to them.
 */
#include "modulation/ADSR_ControlUI.h"

#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

namespace
{
// A quadratic Bezier, the same curve that Path::quadraticTo draws, so a point computed here lies
// on the drawn line. At t = 0.5 it weighs a, c and b by 0.25, 0.5 and 0.25.
juce::Point<float> quadraticAt (juce::Point<float> a, juce::Point<float> c, juce::Point<float> b, float t) noexcept
{
    const auto u = 1.0f - t;
    return a * (u * u) + c * (2.0f * t * u) + b * (t * t);
}
} // namespace

ADSR_GenGraph::ADSR_GenGraph (ADSRMod* envelopeToShow) : envelope (envelopeToShow)
{
    setName ("Envelope");
    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    // The graph registers itself through a raw pointer and deregisters through it in the
    // destructor, so a non-null envelope must outlive the graph.
    if (envelope != nullptr)
        envelope->addChangeListener (this);
    setSize (150, 200);
}

ADSR_GenGraph::~ADSR_GenGraph()
{
    if (envelope != nullptr)
        envelope->removeChangeListener (this);
}

void ADSR_GenGraph::resized()
{
    needsRebuild = true;
}

void ADSR_GenGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Only marks the path, so several changes before the next paint cost a single rebuild.
    needsRebuild = true;
    repaint();
}

//==============================================================================
float ADSR_GenGraph::stageTime (int stage) const
{
    if (envelope == nullptr)
        return 0.0f;
    // A stage other than attack or decay reads the release time, so callers must rule out sustain
    // first, as markerPoint does.
    const auto& param = stage == ADSRMod::attack ? envelope->attackParam
                      : stage == ADSRMod::decay  ? envelope->decayParam
                                                 : envelope->releaseParam;
    // A time in measures is drawn at the length the envelope runs it for.
    if (param.getUnits() == "meas")
        return (stage == ADSRMod::attack ? envelope->attackTime : stage == ADSRMod::decay ? envelope->decayTime
                                                                                         : envelope->releaseTime).load();
    return param.getPlainValue();
}

void ADSR_GenGraph::rebuildPath()
{
    // Cleared first, so the early returns below also count as done and leave both paths empty.
    needsRebuild = false;
    envelopePath.clear();
    displayPath.clear();
    if (envelope == nullptr)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    attackMs = stageTime (ADSRMod::attack);
    decayMs = stageTime (ADSRMod::decay);
    releaseMs = stageTime (ADSRMod::release);
    attackSlope = envelope->attackSlopeParam.getNormalisedValue();
    decaySlope = envelope->decaySlopeParam.getNormalisedValue();
    releaseSlope = envelope->releaseSlopeParam.getNormalisedValue();
    // y grows downwards: a sustain of 0.75 in a height of 120 lies 30 px from the top.
    sustainHeight = (1.0f - envelope->sustainParam.getNormalisedValue()) * h;
    totalMs = attackMs + decayMs + releaseMs;
    // With all times at zero the shares below would divide by zero. paintPicture and markerPoint
    // test totalMs as well and draw no curve or marker.
    if (totalMs <= 0.0f)
    {
        fractions[0] = fractions[1] = fractions[3] = 0.0f;
        return;
    }
    // Sustain has no length of its own and takes a fixed fifth of the width; the three timed
    // stages split the other 0.8. Times of 100, 300 and 400 ms give shares of 0.1, 0.3 and 0.4,
    // which with the 0.2 add up to 1.
    fractions[0] = attackMs * 0.8f / totalMs;
    fractions[1] = decayMs * 0.8f / totalMs;
    fractions[2] = 0.2f;
    fractions[3] = releaseMs * 0.8f / totalMs;

    envelopePath.startNewSubPath (0.0f, h);
    for (int stage : {1, 2})
    {
        juce::Point<float> a, c, b;
        stageCurve (stage, a, c, b);
        envelopePath.quadraticTo (c, b);
    }
    envelopePath.lineTo (w * (fractions[0] + fractions[1] + fractions[2]), sustainHeight);
    {
        juce::Point<float> a, c, b;
        stageCurve (4, a, c, b);
        envelopePath.quadraticTo (c, b);
    }

    // Stretches the curve, without keeping its proportions, into the area inset by 4 px at the
    // sides and 8 px at top and bottom. The transform is kept because whatever is placed on the
    // curve later must pass through it too.
    fitting = envelopePath.getTransformToScaleToFit ({4.0f, 8.0f, w - 8.0f, h - 16.0f}, false);
    displayPath = envelopePath;
    displayPath.applyTransform (fitting);
}

// Works in the coordinates before fitting and relies on the fractions and sustain height of the
// last rebuild. The control point sits midway across the stage, and the slope moves it vertically:
// 0.5 puts it on the straight line between the ends, and larger values pull the curve down. A
// stage that is neither attack nor decay is treated as release.
void ADSR_GenGraph::stageCurve (int stage, juce::Point<float>& start, juce::Point<float>& control,
                                juce::Point<float>& end) const
{
    const auto w = (float) getWidth(), h = (float) getHeight(), s = sustainHeight;
    const auto attackEnd = w * fractions[0];
    const auto decayEnd = attackEnd + w * fractions[1];
    const auto sustainEnd = decayEnd + w * fractions[2];
    if (stage == ADSRMod::attack)
    {
        start = {0.0f, h};
        control = {attackEnd * 0.5f, h * attackSlope};
        end = {attackEnd, 0.0f};
    }
    else if (stage == ADSRMod::decay)
    {
        start = {attackEnd, 0.0f};
        control = {(attackEnd + decayEnd) * 0.5f, s * decaySlope};
        end = {decayEnd, s};
    }
    else
    {
        start = {sustainEnd, s};
        control = {(sustainEnd + w) * 0.5f, (h - s) * releaseSlope + s};
        end = {w, h};
    }
}

//==============================================================================
int ADSR_GenGraph::stageAt (float x) const noexcept
{
    const auto w = (float) getWidth();
    auto edge = 0.0f;
    // Walks the right edges from left to right. With shares 0.1, 0.3, 0.2 and 0.4 at a width of
    // 200 the edges are 20, 80, 120 and 200, so x = 70 is stage 2. An x on an edge belongs to the
    // earlier stage, so a decay of zero length can't be picked.
    for (int stage = 1; stage <= 4; ++stage)
    {
        edge += fractions[stage - 1];
        if (x <= edge * w)
            return stage;
    }
    return 0;
}

juce::Range<float> ADSR_GenGraph::columnOf (int stage) const noexcept
{
    // Stage 0, the value before the first hover, gives an empty range, which paintPicture skips.
    if (stage < 1 || stage > 4)
        return {};
    auto before = 0.0f;
    for (int i = 0; i < stage - 1; ++i)
        before += fractions[i];
    // Repeats the horizontal part of the fitting, so the column lines up with the drawn curve. At
    // a width of 208 and the shares 0.1 and 0.3, decay spans 24 to 84.
    const auto span = (float) getWidth() - 8.0f;
    return {4.0f + span * before, 4.0f + span * (before + fractions[stage - 1])};
}

bool ADSR_GenGraph::markerPoint (juce::Point<float>& centre, float& radius) const
{
    if (envelope == nullptr || totalMs <= 0.0f)
        return false;
    // A counted reference for this paint: the list may drop the state meanwhile.
    const auto state = envelope->getCurrentState();
    if (state == nullptr)
        return false;
    const auto stage = state->stage;
    // Sustain gets no marker, since paintPicture highlights the whole held section instead.
    if (stage != ADSRMod::attack && stage != ADSRMod::decay && stage != ADSRMod::release)
        return false;
    const auto time = stageTime (stage);
    // Written as a negated comparison so that a NaN time is refused along with zero, before the
    // division below.
    if (! (time > 0.0f))
        return false;

    juce::Point<float> a, c, b;
    stageCurve (stage, a, c, b);
    // With the control point midway across, the marker moves evenly in x as time passes: position
    // 50 of 200 gives t = 0.25, a quarter of the way along the stage. The limit holds it at the
    // end if the position runs past the time.
    centre = quadraticAt (a, c, b, juce::jlimit (0.0f, 1.0f, state->position / time)).transformedBy (fitting);
    // The radius follows the output, from 4 px at 0 to 11 px at 1.
    radius = juce::jlimit (0.0f, 1.0f, state->getLastOutput()) * 7.0f + 4.0f;
    return true;
}

//==============================================================================
void ADSR_GenGraph::paint (juce::Graphics& g)
{
    edgeFade.paintFaded (g, getWidth(), getHeight(), [this] (juce::Graphics& layer) { paintPicture (layer); });
}

void ADSR_GenGraph::paintPicture (juce::Graphics& g)
{
    updateShiftedColours();
    // Must come before the totalMs test and all drawing below, which read what the rebuild
    // computes.
    if (needsRebuild)
        rebuildPath();
    if (envelope == nullptr || totalMs <= 0.0f)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    curvePainter.draw (g, *this, displayPath, h * 0.9f);

    const auto accent = findColour (StyleSheet::accentColourId);
    const auto state = envelope->getCurrentState();
    if (state != nullptr && state->stage == ADSRMod::sustain)
    {
        const auto decayEnd = w * (fractions[0] + fractions[1]);
        const auto sustainEnd = decayEnd + w * fractions[2];
        const auto from = juce::Point<float> (decayEnd, sustainHeight).transformedBy (fitting);
        const auto to = juce::Point<float> (sustainEnd, sustainHeight).transformedBy (fitting);
        g.setColour (accent);
        shapes.drawLine (g, {from, to}, 1.0f);
    }
    else
    {
        juce::Point<float> centre;
        if (float r = 0.0f; markerPoint (centre, r))
        {
            g.setFillType (markerFill.set (accent, centre, accent.withAlpha (0.0f), centre.translated (0.0f, r), true));
            shapes.fillEllipse (g, juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (centre));
        }
    }

    if (hovering || isMouseButtonDown())
    {
        if (const auto column = columnOf (dragStage); ! column.isEmpty())
        {
            g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.13f));
            g.fillRect (juce::Rectangle<float> (column.getStart(), 4.0f, column.getLength(), h - 8.0f));
        }
    }

    drawAmbientShading (g, *this);
}

//==============================================================================
void ADSR_GenGraph::mouseEnter (const juce::MouseEvent& e)
{
    hovering = true;
    mouseMove (e);
}

void ADSR_GenGraph::mouseExit (const juce::MouseEvent&)
{
    hovering = false;
    repaint();
}

void ADSR_GenGraph::mouseMove (const juce::MouseEvent& e)
{
    hovering = true;
    // stageAt reads the fractions, which may be stale if no paint has run since the last change.
    if (needsRebuild)
        rebuildPath();
    const auto stage = stageAt (e.position.x);
    // Beyond the last edge the previous stage stays selected.
    if (stage == 0)
        return;
    dragStage = stage;
    if (stage != hoverStage)
    {
        hoverStage = stage;
        repaint();
    }
}

void ADSR_GenGraph::mouseDown (const juce::MouseEvent&)
{
    if (envelope == nullptr)
        return;
    // The drag is measured from these values and the press position, so repeated drag events don't
    // accumulate.
    startAttackSlope = envelope->attackSlopeParam.getNormalisedValue();
    startDecaySlope = envelope->decaySlopeParam.getNormalisedValue();
    startSustain = envelope->sustainParam.getNormalisedValue();
    startReleaseSlope = envelope->releaseSlopeParam.getNormalisedValue();
}

void ADSR_GenGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (envelope == nullptr)
        return;
    // Positive when dragging down. Slopes add it because a larger slope bends the curve down;
    // sustain subtracts it because a higher level lies further up. Dragging up 25 px gives -0.25,
    // so a sustain of 0.5 becomes 0.75 and a slope of 0.5 becomes 0.25.
    const auto d = (e.position.y - e.mouseDownPosition.y) / 100.0f;
    const auto set = [] (MidiParam& param, float value) { param.setNormalisedValue (juce::jlimit (0.0f, 1.0f, value), true, 0.0); };
    // JUCE sends no mouseMove while a button is held, so the stage stays the one under the pointer
    // before the press, even if the drag leaves its column.
    switch (dragStage)
    {
        case ADSRMod::attack: set (envelope->attackSlopeParam, startAttackSlope + d); break;
        case ADSRMod::decay: set (envelope->decaySlopeParam, startDecaySlope + d); break;
        case ADSRMod::sustain: set (envelope->sustainParam, startSustain - d); break;
        case ADSRMod::release: set (envelope->releaseSlopeParam, startReleaseSlope + d); break;
        default: return;
    }
    needsRebuild = true;
    repaint();
}

//==============================================================================
ADSR_ControlUI::ADSR_ControlUI (ADSRMod& envelopeToShow) : graph (&envelopeToShow), envelope (envelopeToShow)
{
    setName ("Envelope");
    addAndMakeVisible (graph);
    setRepaintsOnMouseActivity (true);
    const std::pair<MidiParam*, const char*> table[] = {{&envelope.attackParam, "A"},
                                                        {&envelope.decayParam, "D"},
                                                        {&envelope.sustainParam, "S"},
                                                        {&envelope.releaseParam, "R"}};
    // The table's order fixes both the left-to-right placement in resized and the index that
    // getKnob takes.
    for (const auto& [param, name] : table)
    {
        auto* knob = knobs.add (new QL_Slider (param));
        knob->setDisplayName (name);
        addAndMakeVisible (knob);
    }
    // Comes last because it triggers resized, which can only place knobs that already exist.
    setSize (150, 200);
}

ADSR_ControlUI::~ADSR_ControlUI() = default;

void ADSR_ControlUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Above 110 px the graph gives up height to the knobs: 200 px is split into a graph of 120 and
    // knobs of 72, while 100 px leaves 80 and 12.
    const auto tall = h > 110;
    graph.setBounds (0, 0, w, (int) ((float) h * (tall ? 0.6f : 0.8f)));
    const auto y = graph.getBottom() + 4;
    // The 12 px are the three gaps of 4 between four knobs: a width of 150 gives 34.5 each,
    // starting at 0, 38, 77 and 115.
    const auto q = (float) (w - 12) / 4.0f;
    for (int k = 0; k < knobs.size(); ++k)
    {
        knobs[k]->alwaysKnob = tall;
        knobs[k]->setBounds ((int) ((float) k * q + 4.0f * (float) k), y, (int) q, h - y - 4);
    }
}
