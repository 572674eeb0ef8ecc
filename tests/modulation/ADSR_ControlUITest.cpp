// The envelope graph and the "Envelope" strip: stage widths, hover column, dragging slopes and sustain, the
// position marker and the strip's layout.
#include "ModulationTestSupport.h"
#include "ui/ControlTestSupport.h"

#include "modulation/ADSR_ControlUI.h"
#include "modulation/ADSRMod.h"
#include "ui/StyleSheet.h"

#include <cmath>

using namespace ql::test;

namespace
{
// An envelope with equal attack, decay and release times.
struct EqualEnvelope
{
    EqualEnvelope()
    {
        for (auto* p : {&env.attackParam, &env.decayParam, &env.releaseParam})
            p->setPlainValue (200.0f);
        // Brings the new times into the envelope at once, without waiting for a change message.
        env.updateStageTimes();
    }
    ADSRMod env;
};

// The graph's own picture, without its edge fade.
juce::Image paintOf (ADSR_GenGraph& graph)
{
    // The fade is off only while this guard lives, so pixels near the edges can be compared like
    // the others.
    const EdgeFadeFilter::ScopedStraightPainting withoutFade;
    juce::Image image (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
    juce::Graphics g (image);
    graph.paint (g);
    return image;
}

bool differs (juce::Colour a, juce::Colour b)
{
    return a.getARGB() != b.getARGB();
}

void move (ADSR_GenGraph& graph, float x, float y)
{
    graph.mouseMove (mouseAt (graph, {x, y}, {x, y}, {}));
}

// Presses and drags without moving first. The stage is the one the last move() chose, so a test
// has to call that before dragging.
void drag (ADSR_GenGraph& graph, juce::Point<float> from, juce::Point<float> to)
{
    graph.mouseDown (mouseAt (graph, from, from));
    graph.mouseDrag (mouseAt (graph, to, from, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), true));
}
} // namespace

TEST (ADSR_GenGraph, EqualTimesGiveFourFifteenthsAndAMoveChoosesTheStageUnderIt)
{
    EditorShowing showing;
    EqualEnvelope e;
    ADSR_GenGraph graph (&e.env);
    EXPECT_EQ (graph.getName(), "Envelope");
    EXPECT_EQ (graph.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    ASSERT_EQ (graph.getBounds(), juce::Rectangle<int> (0, 0, 150, 200));

    move (graph, 1.0f, 10.0f);
    // The sustain has a fixed fifth of the width; the other four fifths are shared in proportion
    // to the times. Three equal times get 0.8 / 3 = 4/15 each.
    EXPECT_NEAR (graph.fractions[0], 4.0f / 15.0f, 1e-5f);
    EXPECT_NEAR (graph.fractions[1], 4.0f / 15.0f, 1e-5f);
    EXPECT_NEAR (graph.fractions[2], 0.2f, 1e-6f);
    EXPECT_NEAR (graph.fractions[3], 4.0f / 15.0f, 1e-5f);

    // The stage under the mouse is found on the full width of 150, with borders at 40, 80 and 110.
    // That is why 41 already belongs to stage 2, although its column is drawn from 41.87. This
    // entry stands last so that stage 2 is left for the check after the loop.
    for (const auto& [x, stage] : std::vector<std::pair<float, int>>{{39.0f, 1}, {79.0f, 2}, {109.0f, 3}, {149.0f, 4}, {41.0f, 2}})
    {
        move (graph, x, 50.0f);
        EXPECT_EQ (graph.dragStage, stage) << x;
    }
    move (graph, 200.0f, 50.0f);
    EXPECT_EQ (graph.dragStage, 2) << "beyond the last stage the stage stays";

    // The hovered column of stage 2: the text colour at alpha 0.13 laid over the graph from x 41.87 to 79.73.
    move (graph, 60.0f, 50.0f);
    // Drawing uses the width inside a 4 px margin, 142 px: the column runs from 4 + 142 * 4/15 to
    // 4 + 142 * 8/15.
    const auto column = graph.columnOf (2);
    EXPECT_NEAR (column.getStart(), 41.87f, 0.01f);
    EXPECT_NEAR (column.getEnd(), 79.73f, 0.01f);
    const auto hovered = paintOf (graph);
    graph.hovering = false;
    const auto plain = paintOf (graph);
    for (int y : {5, 60, 150, 195})
    {
        for (int x = 0; x < 150; ++x)
        {
            // The pixels between the two ranges hold the column's edges, which are only partly
            // covered, so neither answer is demanded there.
            const auto inside = x >= 43 && x <= 78;
            const auto outside = x <= 40 || x >= 81;
            const auto a = hovered.getPixelAt (x, y), b = plain.getPixelAt (x, y);
            if (outside)
                EXPECT_FALSE (differs (a, b)) << x << "," << y;
            if (inside)
                EXPECT_TRUE (differs (a, b)) << x << "," << y;
        }
    }
    EXPECT_FALSE (differs (hovered.getPixelAt (60, 3), plain.getPixelAt (60, 3))) << "the column starts at y 4";
}

TEST (ADSR_GenGraph, VerticalDragsBendTheStageChosenBeforeThePress)
{
    EditorShowing showing;
    EqualEnvelope e;
    auto& env = e.env;
    ADSR_GenGraph graph (&env);

    move (graph, 20.0f, 100.0f);
    const auto attackSlope = env.attackSlopeParam.getNormalisedValue();
    // A drag of 100 px covers the whole normalised range, so 50 px down add 0.5 to the slope.
    drag (graph, {20.0f, 100.0f}, {20.0f, 150.0f});
    EXPECT_NEAR (env.attackSlopeParam.getNormalisedValue(), attackSlope + 0.5f, 1e-5f);
    drag (graph, {20.0f, 100.0f}, {140.0f, 100.0f});
    EXPECT_NEAR (env.attackSlopeParam.getNormalisedValue(), attackSlope + 0.5f, 1e-5f) << "horizontal motion changes nothing";
    EXPECT_EQ (graph.dragStage, 1) << "the stage stays the one chosen before the press";

    move (graph, 60.0f, 100.0f);
    env.decaySlopeParam.setNormalisedValue (0.4f, true, 0.0);
    // Up lowers a slope: 20 px take 0.2 from 0.4.
    drag (graph, {60.0f, 100.0f}, {60.0f, 80.0f});
    EXPECT_NEAR (env.decaySlopeParam.getNormalisedValue(), 0.2f, 1e-5f);

    move (graph, 100.0f, 100.0f);
    env.sustainParam.setNormalisedValue (0.3f, true, 0.0);
    // The sustain runs the other way from the slopes, because its plateau follows the mouse: 50 px
    // up add 0.5.
    drag (graph, {100.0f, 100.0f}, {100.0f, 50.0f});
    EXPECT_NEAR (env.sustainParam.getNormalisedValue(), 0.8f, 1e-5f) << "dragging up raises the sustain";
    env.sustainParam.setNormalisedValue (0.8f, true, 0.0);
    drag (graph, {100.0f, 100.0f}, {100.0f, 50.0f});
    EXPECT_FLOAT_EQ (env.sustainParam.getNormalisedValue(), 1.0f) << "values stop at 1";

    move (graph, 140.0f, 100.0f);
    env.releaseSlopeParam.setNormalisedValue (0.2f, true, 0.0);
    // 100 px up would give 0.2 - 1 = -0.8, which is held at 0.
    drag (graph, {140.0f, 100.0f}, {140.0f, 0.0f});
    EXPECT_FLOAT_EQ (env.releaseSlopeParam.getNormalisedValue(), 0.0f) << "values stop at 0";
}

TEST (ADSR_GenGraph, TheMarkerGrowsWithTheLevelAndTheSustainStageDrawsALine)
{
    EditorShowing showing;
    EqualEnvelope e;
    auto& env = e.env;
    ADSR_GenGraph graph (&env);
    auto state = env.getCurrentState();
    ASSERT_NE (state, nullptr);

    // An idle envelope shows no marker, so this picture is the bare curve against which the later
    // ones are compared.
    state->stage = ADSRMod::idle;
    const auto idle = paintOf (graph);
    EXPECT_FALSE (fullyTransparent (idle)) << "the curve is drawn";

    struct Case
    {
        int stage;
        float position, level, radius;
    };
    // The radius is 4 px plus 7 px times the level: 4 at silence, 11 at full level and 7.5
    // half-way.
    for (const auto& c : {Case{ADSRMod::attack, 100.0f, 0.0f, 4.0f}, Case{ADSRMod::decay, 50.0f, 1.0f, 11.0f},
                          Case{ADSRMod::release, 150.0f, 0.5f, 7.5f}})
    {
        state->stage = c.stage;
        state->position = c.position;
        state->setLastOutput (c.level);
        juce::Point<float> centre;
        float r = 0.0f;
        ASSERT_TRUE (graph.markerPoint (centre, r));
        EXPECT_FLOAT_EQ (r, c.radius);

        const auto marked = paintOf (graph);
        float farthest = 0.0f;
        for (int y = 0; y < marked.getHeight(); ++y)
            for (int x = 0; x < marked.getWidth(); ++x)
                if (differs (marked.getPixelAt (x, y), idle.getPixelAt (x, y)))
                    farthest = juce::jmax (farthest, centre.getDistanceFrom ({(float) x + 0.5f, (float) y + 0.5f}));
        // The disc is measured by the changed pixel farthest from its centre. The allowance is
        // wider inwards because soft edge pixels may not differ from the curve and background.
        EXPECT_LE (farthest, c.radius + 1.0f) << c.stage;
        EXPECT_GE (farthest, c.radius - 2.5f) << c.stage;
    }

    // The marker sits on the stage's curve: half-way through a straight attack lies half-way up the graph.
    env.attackSlopeParam.setNormalisedValue (0.5f, true, 0.0);
    // No messages are pumped in this test, so the graph is told of the slope change directly; the
    // source of the change may be null.
    graph.changeListenerCallback (nullptr);
    paintOf (graph);
    state->stage = ADSRMod::attack;
    state->position = 100.0f;
    juce::Point<float> centre;
    float r = 0.0f;
    ASSERT_TRUE (graph.markerPoint (centre, r));
    // The curve spans 184 px from y 8, so half-way up is 8 + 92 = 100. Across, half of the
    // attack's 4/15 of 142 px lies 18.93 px after the margin of 4.
    EXPECT_NEAR (centre.y, 100.0f, 0.5f);
    EXPECT_NEAR (centre.x, 4.0f + 142.0f * 2.0f / 15.0f, 0.5f);

    // Sustain: a 1 px accent line along the plateau instead of the disc.
    state->stage = ADSRMod::sustain;
    // At full level, so that a line drawn from the output instead of the sustain parameter would
    // miss the plateau.
    state->setLastOutput (1.0f);
    EXPECT_FALSE (graph.markerPoint (centre, r));
    const auto sustained = paintOf (graph);
    // The plateau stretches over the sustain's fifth, from x 79.73 to 108.13.
    const auto plateauY = 8.0f + (1.0f - env.sustainParam.getNormalisedValue()) * 184.0f;
    const auto from = 4.0f + 142.0f * 8.0f / 15.0f, to = 4.0f + 142.0f * (8.0f / 15.0f + 0.2f);
    int changed = 0;
    for (int y = 0; y < sustained.getHeight(); ++y)
        for (int x = 0; x < sustained.getWidth(); ++x)
            if (differs (sustained.getPixelAt (x, y), idle.getPixelAt (x, y)))
            {
                ++changed;
                EXPECT_NEAR ((float) y + 0.5f, plateauY, 1.5f) << x;
                EXPECT_GE ((float) x, from - 1.5f);
                EXPECT_LE ((float) x, to + 1.5f);
            }
    // Of 28.4 px at least 22 must have changed, which rules out a mere dot but leaves room for
    // pixels that already had a similar colour.
    EXPECT_GE (changed, (int) ((to - from) * 0.8f));
}

TEST (ADSR_GenGraph, WithoutAnEnvelopeItDrawsNothing)
{
    EditorShowing showing;
    ADSR_GenGraph graph (nullptr);
    EXPECT_TRUE (fullyTransparent (paintOf (graph)));
    // Moving and dragging without an envelope must simply do nothing; there is no parameter to
    // change.
    move (graph, 20.0f, 20.0f);
    drag (graph, {20.0f, 20.0f}, {20.0f, 90.0f});
}

TEST (ADSR_ControlUI, TheGraphTakesFourFifthsUpTo110PxAndThreeFifthsAboveWithLabelsForced)
{
    EditorShowing showing;
    ADSRMod env;
    ADSR_ControlUI strip (env);
    EXPECT_EQ (strip.getName(), "Envelope");
    const char* names[] = {"A", "D", "S", "R"};
    MidiParam* params[] = {&env.attackParam, &env.decayParam, &env.sustainParam, &env.releaseParam};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (strip.getKnob (k)->getName(), names[k]);
        EXPECT_EQ (strip.getKnob (k)->getParam(), params[k]);
    }
    EXPECT_EQ (strip.getGraph().envelope, &env);

    // 110 is the last height with the larger graph, 110 * 4/5 = 88. One pixel more gives 111 * 3/5
    // = 66.6, cut to 66, and the knobs are then forced to show as knobs.
    strip.setSize (150, 110);
    EXPECT_EQ (strip.getGraph().getBounds(), juce::Rectangle<int> (0, 0, 150, 88));
    EXPECT_FALSE (strip.getKnob (0)->alwaysKnob);
    strip.setSize (150, 111);
    EXPECT_EQ (strip.getGraph().getBounds(), juce::Rectangle<int> (0, 0, 150, 66));
    EXPECT_TRUE (strip.getKnob (0)->alwaysKnob);

    strip.setSize (150, 200);
    // Four columns with 4 px gaps in 150 px are 34.5 wide and 38.5 apart, cut to whole pixels. The
    // knobs start 4 px below the 120 px graph and end 4 px above the bottom.
    const int xs[] = {0, 38, 77, 115};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (strip.getKnob (k)->getBounds(), juce::Rectangle<int> (xs[k], 124, 34, 72)) << k;
}
