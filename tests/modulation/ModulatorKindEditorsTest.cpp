// The editors of the LFO, envelope, envelope-follower and curve modulators: their layouts, the follower's history
// and the curve's play position.
#include "ModulationTestSupport.h"
#include "ui/PeerPressSupport.h"

#include "modulation/ADSRMod.h"
#include "modulation/ADSRModUI.h"
#include "modulation/CurveMod.h"
#include "modulation/CurveModUI.h"
#include "modulation/EnvFollMod.h"
#include "modulation/EnvFollModUI.h"
#include "modulation/WaveGenMod.h"
#include "modulation/WaveGenModUI.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <tuple>

using namespace ql::test;

namespace
{
using Rect = juce::Rectangle<int>;

// A component's own picture (no children, no effect or edge fade).
juce::Image ownPaint (juce::Component& c, juce::Image::PixelFormat format = juce::Image::ARGB)
{
    const EdgeFadeFilter::ScopedStraightPainting withoutFade;
    // The picture starts out cleared. In the default ARGB format a pixel that paint leaves alone
    // keeps alpha 0, which lets a test tell whether anything was drawn at a place.
    juce::Image image (format, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paint (g);
    return image;
}

// Sums the differences of red, green and blue, so 0 is an exact match and 765 is black against
// white. Alpha is left out.
int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

// Makes the editor through the modulator's own createModUI, so the tests also check that the kind
// hands out the expected editor type. Any other type makes the cast give null, which the tests
// assert against before using it. The members' order matters: mod is bound from held, and the
// editor, declared last, is destroyed before the modulator it shows.
template <typename Kind, typename Editor> struct EditorOf
{
    EditorOf() : held (new Kind()), mod (dynamic_cast<Kind&> (*held))
    {
        editor.reset (dynamic_cast<Editor*> (held->createModUI()));
        if (editor != nullptr)
            editor->setSize (242, 126);
    }
    AutoMod::Ptr held;
    Kind& mod;
    std::unique_ptr<Editor> editor;
};
} // namespace

//==============================================================================
TEST (WaveGenModEditor, LaysOutTheGraphAndKnobsAndTheGraphDragsFreqAndAmp)
{
    EditorShowing showing;
    EditorOf<WaveGenMod, WaveGenModUI> lfo;
    ASSERT_NE (lfo.editor, nullptr);
    auto& ui = *lfo.editor;
    // The graph keeps 4 px free on either side: 242 - 8 = 234. The four knobs below end at 161 +
    // 53 = 214, and the two small controls stand one above the other from x = 217.
    EXPECT_EQ (ui.graph.getBounds(), Rect (4, 0, 234, 75));
    EXPECT_EQ (ui.graph.generator, lfo.mod.generator);
    const int xs[] = {0, 53, 107, 161};
    QL_Slider* row[] = {&ui.freqSlider, &ui.ampSlider, &ui.skewSlider, &ui.phaseSlider};
    MidiParam* params[] = {&lfo.mod.freqParam, &lfo.mod.ampParam, &lfo.mod.skewParam, &lfo.mod.phaseParam};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (row[k]->getBounds(), Rect (xs[k], 79, 53, 47)) << k;
        EXPECT_EQ (row[k]->getParam(), params[k]);
        EXPECT_TRUE (row[k]->getName().isEmpty());
    }
    EXPECT_EQ (ui.syncSlider.getBounds(), Rect (217, 79, 24, 23));
    EXPECT_EQ (ui.rangeSlider.getBounds(), Rect (217, 102, 24, 23));
    EXPECT_EQ (ui.freqSlider.getTooltip(), "Frequency\nAdjust the speed of the LFO.");
    EXPECT_EQ (ui.rangeSlider.getTooltip(), "Range\nAdjust the vertical range of the modulation.");
    // Children of other types give a null cast and are passed over.
    for (auto* child : ui.getChildren())
    {
        if (auto* slider = dynamic_cast<QL_Slider*> (child))
        {
            EXPECT_NE (slider->getParam(), &lfo.mod.offsetParam) << "\"Offset\" has no knob";
        }
    }

    const auto before = ui.freqSlider.getBounds();
    // 44 is the widest size below the limit. The graph follows with 44 - 8 = 36, while the knobs
    // keep the bounds of the earlier, wider layout.
    ui.setSize (44, 126);
    EXPECT_EQ (ui.graph.getBounds(), Rect (4, 0, 36, 75));
    EXPECT_EQ (ui.freqSlider.getBounds(), before) << "below 45 px only the graph moves";

    // A drag in the graph moves "Freq" (across) and "Amp" (up).
    ui.setSize (242, 126);
    // Needs the full width restored just above, since the points are fractions of 234 x 75. The
    // press is at a quarter of both axes and the drag ends at (175.5, 37.5), so three quarters
    // across gives 0.75 for "Freq" and half the height gives 0.5 for "Amp".
    ui.graph.mouseDown (mouseAt (ui.graph, {234.0f * 0.25f, 75.0f * 0.25f}, {234.0f * 0.25f, 75.0f * 0.25f}));
    ui.graph.mouseDrag (mouseAt (ui.graph, {234.0f * 0.75f, 75.0f * 0.5f}, {234.0f * 0.25f, 75.0f * 0.25f},
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), true));
    ui.graph.mouseUp (mouseAt (ui.graph, {234.0f * 0.75f, 75.0f * 0.5f}, {234.0f * 0.25f, 75.0f * 0.25f}, {}, true));
    EXPECT_NEAR (lfo.mod.freqParam.getNormalisedValue(), 0.75f, 1e-4f);
    EXPECT_NEAR (lfo.mod.ampParam.getNormalisedValue(), 0.5f, 1e-4f);
}

//==============================================================================
TEST (ADSRModEditor, LaysOutMeterGraphAndKnobs)
{
    EditorShowing showing;
    EditorOf<ADSRMod, ADSRModUI> adsr;
    ASSERT_NE (adsr.editor, nullptr);
    auto& ui = *adsr.editor;
    EXPECT_EQ (ui.triggerLevel.getBounds(), Rect (2, 22, 12, 100));
    EXPECT_EQ (ui.graph.getBounds(), Rect (22, 0, 220, 75));
    EXPECT_EQ (ui.graph.envelope, &adsr.mod);
    // Four columns of 55 px fill the space to the right of the meter exactly: 22 + 4 * 55 = 242.
    const int xs[] = {22, 77, 132, 187};
    const char* names[] = {"A", "D", "S", "R"};
    QL_Slider* row[] = {&ui.attackSlider, &ui.decaySlider, &ui.sustainSlider, &ui.releaseSlider};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (row[k]->getBounds(), Rect (xs[k], 79, 55, 47)) << k;
        EXPECT_EQ (row[k]->getName(), names[k]);
    }
    EXPECT_EQ (ui.sustainSlider.getTooltip(), "Sustain Level\nhow loud this is when held");
    EXPECT_EQ (ui.triggerLevel.getTooltip(), "Input Trigger Threshold: Adjust the level required to trigger the envelope.");

    // "Hit" is drawn in the box above the meter.
    const auto picture = ownPaint (ui);
    // The box spans x 2 to 13 and y 0 to 19, clear of the meter, which starts at y = 22. ownPaint
    // leaves out child components, so a pixel with alpha here was drawn by the editor itself.
    bool drawn = false;
    for (int y = 0; y < 20; ++y)
        for (int x = 2; x < 14; ++x)
            drawn = drawn || picture.getPixelAt (x, y).getAlpha() > 0;
    EXPECT_TRUE (drawn);
}

//==============================================================================
TEST (CurveModEditor, LaysOutAndMarksThePlayPosition)
{
    EditorShowing showing;
    EditorOf<CurveMod, CurveModUI> curve;
    ASSERT_NE (curve.editor, nullptr);
    auto& ui = *curve.editor;
    EXPECT_EQ (ui.curveEditor.getBounds(), Rect (4, 0, 234, 75));
    EXPECT_EQ (ui.curveEditor.getCurve(), &curve.mod.curve);
    EXPECT_EQ (ui.lengthSlider.getBounds(), Rect (0, 79, 47, 47));
    EXPECT_EQ (ui.loopModeSlider.getBounds(), Rect (148, 79, 47, 47));
    EXPECT_EQ (ui.syncSlider.getBounds(), Rect (195, 79, 47, 23));
    EXPECT_EQ (ui.rangeSlider.getBounds(), Rect (195, 102, 47, 23));
    EXPECT_TRUE (ui.lengthSlider.labelOnly);
    EXPECT_TRUE (ui.syncSlider.getName().isEmpty());
    EXPECT_EQ (ui.rangeSlider.getTooltip(), "Mode: +/- for bipolar output, + for unipolar output.");
    EXPECT_TRUE (ui.isTimerRunning());
    EXPECT_EQ (ui.getTimerInterval(), 33);

    const auto before = ui.lengthSlider.getBounds();
    // One pixel below the limit: the curve editor shrinks to 39 - 8 = 31 and the knobs stay as
    // they were laid out before.
    ui.setSize (39, 126);
    EXPECT_EQ (ui.curveEditor.getBounds(), Rect (4, 0, 31, 75));
    EXPECT_EQ (ui.lengthSlider.getBounds(), before) << "below 40 px only the curve editor moves";
    ui.setSize (242, 126);

    // One-shot, a quarter through the sweep.
    ui.stopTimer();
    curve.mod.loopModeParam.setPlainValue (0.0f);
    curve.mod.syncParam.setPlainValue (0.0f);
    auto state = curve.mod.getCurrentState();
    // Finds the cycle length by probing: at position 100 the phase is 100 / cycle, so the cycle is
    // 100 / phase. A phase of 0.1 would mean a cycle of 1000 and a quarter position of 250. The
    // assertion after it confirms that the phase really grows in proportion to the position.
    state->position = 100.0f;
    const auto cycleMs = 100.0f / curve.mod.getPhase();
    state->position = 0.25f * cycleMs;
    ASSERT_NEAR (curve.mod.getPhase(), 0.25f, 1e-5f);
    // Position 0 paints no marker, so this picture serves as the ground to compare with. The
    // callback then copies the modulator's phase into the curve.
    curve.mod.curve.position = 0.0f;
    const auto unmarked = ownPaint (ui.curveEditor);
    ui.timerCallback();
    EXPECT_NEAR (curve.mod.curve.position, 0.25f, 1e-5f);
    const auto marked = ownPaint (ui.curveEditor);
    // Start values outside the picture: the first differing pixel replaces both, and right stays
    // at -1 if the two pictures are equal, which the assertion below catches before the columns
    // are compared.
    int left = 1000, right = -1;
    for (int y = 0; y < marked.getHeight(); ++y)
        for (int x = 0; x < marked.getWidth(); ++x)
            if (marked.getPixelAt (x, y) != unmarked.getPixelAt (x, y))
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
            }
    const auto column = 0.25f * 234.0f;
    ASSERT_GE (right, 0) << "a marker is drawn";
    EXPECT_NEAR ((float) left, column, 3.0f);
    EXPECT_NEAR ((float) right, column, 3.0f);
}

//==============================================================================
TEST (EnvFollModEditor, TheHistoryKeepsItsPictureWhenSmallClearsWhenLargeAndDrawsTheNewestLevels)
{
    EditorShowing showing;
    AutoMod::Ptr held (new EnvFollMod());
    auto& mod = dynamic_cast<EnvFollMod&> (*held);
    EnvFollModUI ui (&mod);
    ui.setSize (242, 126);
    auto& graph = ui.histGraph;
    ASSERT_EQ (graph.image.getBounds(), Rect (0, 0, 197, 63));
    EXPECT_EQ (graph.image.getFormat(), juce::Image::RGB);

    auto state = mod.getCurrentState();
    ASSERT_NE (state, nullptr);
    state->heldLevel = 0.5f;
    state->phase = 0.25f;
    // Each paint scrolls the picture and adds a segment that starts at the previous levels. With
    // constant levels only the first one slopes; the newest is flat, so one column is enough to
    // find its row.
    for (int frame = 0; frame < 6; ++frame)
        ownPaint (graph);

    // The newest segment runs from x iw - 3 to iw - 1: its pixels are the columns iw - 3 and iw - 2.
    const auto& image = graph.image;
    const auto last = image.getWidth() - 2;
    const auto accent = graph.findColour (StyleSheet::accentColourId);
    // The segment stops at iw - 1, so the last column stays plain background, and row 2 lies above
    // both lines.
    const auto background = image.getPixelAt (image.getWidth() - 1, 2);
    // The input line is drawn at 60 percent opacity, so the colour to look for is the blend with
    // the background rather than the control colour itself.
    const auto input = background.overlaidWith (graph.findColour (StyleSheet::controlColourId).withAlpha (0.6f));
    // Searches rows from "from" up to, but not including, "to". The ranges passed in are narrow so
    // that each search stays around its own line; on a tie the upper row wins.
    const auto nearestRow = [&] (juce::Colour target, int from, int to)
    {
        int best = -1, distance = 1 << 30;
        for (int y = from; y < to; ++y)
            if (const auto d = channelDistance (image.getPixelAt (last, y), target); d < distance)
            {
                distance = d;
                best = y;
            }
        return best;
    };
    // The expected rows follow from (1 - level) * (63 - 8) + 4: level 0.5 gives 31.5 and level
    // 0.25 gives 45.25. Adding 0.5 turns a row index into the centre of that row.
    EXPECT_NEAR ((float) nearestRow (input, 20, 40) + 0.5f, 31.5f, 1.0f);
    EXPECT_NEAR ((float) nearestRow (accent, 38, 55) + 0.5f, 45.25f, 1.0f);
    EXPECT_LT (channelDistance (image.getPixelAt (last, 45), accent), 60);

    // Smaller than 100 x 50 the picture stays; larger, it is cleared to the track colour.
    const auto kept = image.createCopy();
    graph.setSize (90, 40);
    EXPECT_TRUE (samePixels (graph.image, kept));
    graph.setSize (300, 100);
    ASSERT_EQ (graph.image.getBounds(), Rect (0, 0, 300, 100));
    // The track colour is taken by way of a one-pixel RGB picture, so it goes through the same
    // conversion to the pixel format as the graph's own picture before the two are compared.
    juce::Image cleared (juce::Image::RGB, 1, 1, true);
    cleared.clear (cleared.getBounds(), graph.findColour (StyleSheet::trackColourId));
    for (int y = 0; y < 100; y += 9)
        for (int x = 0; x < 300; x += 13)
            ASSERT_EQ (graph.image.getPixelAt (x, y), cleared.getPixelAt (0, 0)) << x << "," << y;
}

//==============================================================================
namespace
{
// An editor of the given kind in a window of its own at the rack slot's editor size, pressed through the
// window's peer.
template <typename Kind, typename Editor> struct EditorWindow
{
    // The default initialisers of held, mod and editor have already run here, since members are
    // initialised in declaration order, so *editor is valid.
    EditorWindow() : screen (*editor, {60, 60, 242, 126}), mouse (*editor) {}

    void drag (juce::Component& child, juce::Point<float> from, juce::Point<float> to)
    {
        dragThroughPeer (mouse, child, from, to);
    }

    AutoMod::Ptr held{new Kind()};
    Kind& mod{dynamic_cast<Kind&> (*held)};
    std::unique_ptr<Editor> editor{std::make_unique<Editor> (&mod)};
    OnScreen screen;
    PeerMouse mouse;
};

// The row of a column of a picture whose colour is nearest to the target.
int nearestRowTo (const juce::Image& image, int x, juce::Colour target)
{
    // Starts with a distance larger than any channelDistance, so the first row is always taken;
    // equal distances keep the upper row.
    int best = -1, distance = 1 << 30;
    for (int y = 0; y < image.getHeight(); ++y)
        if (const auto d = channelDistance (image.getPixelAt (x, y), target); d < distance)
        {
            distance = d;
            best = y;
        }
    return best;
}
} // namespace

TEST (ADSRModEditor, APressAtTheTriggerMetersEndsSetsTheThresholdAndMovesItsLine)
{
    EditorShowing showing;
    EditorWindow<ADSRMod, ADSRModUI> on;
    auto& meter = on.editor->triggerLevel;
    ASSERT_EQ (meter.getBounds(), Rect (2, 22, 12, 100));
    const auto line = meter.findColour (StyleSheet::textColourId, true);
    const auto x = meter.getWidth() / 2;
    const auto h = (float) meter.getHeight();

    // Top: 0 dB.
    on.drag (meter, {6.0f, 0.0f}, {6.0f, -10.0f});
    // The threshold is stored as a linear gain: 0 dB is 1 and -60 dB is 10^(-60 / 20) = 0.001.
    // Both drags end outside the meter, so they also check that the value stops at the ends.
    EXPECT_NEAR (on.mod.triggerLevel.load(), 1.0f, 1e-6f);
    EXPECT_LE (nearestRowTo (ownPaint (meter), x, line), 2) << "the line at the top";

    // Bottom: -60 dB.
    on.drag (meter, {6.0f, h - 1.0f}, {6.0f, h + 3.0f});
    EXPECT_NEAR (on.mod.triggerLevel.load(), 0.001f, 1e-6f);
    EXPECT_GE (nearestRowTo (ownPaint (meter), x, line), meter.getHeight() - 3) << "the line at the bottom";

    // A level of 0 paints no bar: the meter's lower half is its ground alone, as with a level below -60 dB.
    on.mod.triggerLevel = 1.0f;
    on.mod.lastInputLevel = 0.0f;
    const auto silent = ownPaint (meter);
    on.mod.lastInputLevel = 1.0e-4f;
    EXPECT_TRUE (samePixels (silent, ownPaint (meter)));
    on.mod.lastInputLevel = 0.5f;
    EXPECT_FALSE (samePixels (silent, ownPaint (meter))) << "a level above -60 dB does paint a bar";

    // A value change without a press stores nothing.
    on.mod.triggerLevel = 0.25f;
    meter.setValue (meter.getMaximum(), juce::sendNotificationSync);
    EXPECT_EQ (on.mod.triggerLevel.load(), 0.25f);
}

TEST (EnvFollModEditor, LaysOutTheRangeControlHistoryAndKnobs)
{
    EditorShowing showing;
    EditorOf<EnvFollMod, EnvFollModUI> follower;
    ASSERT_NE (follower.editor, nullptr);
    auto& ui = *follower.editor;
    EXPECT_EQ (ui.rangeTrigger.getBounds(), Rect (5, 22, 20, 86));
    EXPECT_EQ (ui.histGraph.getBounds(), Rect (45, 0, 197, 63));
    // Each slope knob is centred under the large knob it belongs to: 35 + 25 = 60 = 48 + 12 for
    // the attack, and 89 + 25 = 114 = 102 + 12 for the release.
    const std::tuple<QL_Slider*, MidiParam*, Rect> knobs[] = {
        {&ui.attackSlider, &follower.mod.attackParam, Rect (35, 67, 50, 50)},
        {&ui.releaseSlider, &follower.mod.releaseParam, Rect (89, 67, 50, 50)},
        {&ui.holdSlider, &follower.mod.holdParam, Rect (143, 67, 50, 50)},
        {&ui.attackSlopeSlider, &follower.mod.attackSlopeParam, Rect (48, 121, 24, 24)},
        {&ui.releaseSlopeSlider, &follower.mod.releaseSlopeParam, Rect (102, 121, 24, 24)}};
    for (const auto& [slider, param, bounds] : knobs)
    {
        EXPECT_EQ (slider->getBounds(), bounds);
        EXPECT_EQ (slider->getParam(), param);
        EXPECT_TRUE (slider->isVisible());
    }
    EXPECT_EQ (ui.syncSlider.getParam(), &follower.mod.syncParam);
    EXPECT_FALSE (ui.syncSlider.isVisible()) << "the \"Sync\" knob exists and stays hidden";
    EXPECT_EQ (ui.attackSlider.getTooltip(), "Attack Time\nHow quickly the envelope follower responds to increasing volume");
    EXPECT_EQ (ui.holdSlider.getTooltip(), "Smooth\nAdditional smoothing for the envelope follower output");
}

TEST (EnvFollModEditor, RangeThumbsStartAtTheWindowAndThumbsPressedTogetherStoreAOneDecibelWindow)
{
    EditorShowing showing;
    AutoMod::Ptr held (new EnvFollMod());
    auto& mod = dynamic_cast<EnvFollMod&> (*held);
    mod.envRangeMin = -40.0f;
    mod.envRangeMax = -10.0f;

    // "together" is the level in dB at which both thumbs end up; the other two are the window the
    // modulator must then hold. It is 1 dB wide and opens upwards, -30 to -29, except at 0 dB,
    // where there is no room above and it becomes -1 to 0.
    struct Case
    {
        float together, storedMin, storedMax;
    };
    for (const auto& c : {Case{0.0f, -1.0f, 0.0f}, Case{-30.0f, -30.0f, -29.0f}, Case{-60.0f, -60.0f, -59.0f}})
    {
        // The previous case stored its own window in the shared modulator, so the start values are
        // set again before the new editor reads them.
        mod.envRangeMin = -40.0f;
        mod.envRangeMax = -10.0f;
        EnvFollModUI ui (&mod);
        OnScreen screen (ui, {60, 60, 242, 126});
        auto& range = ui.rangeTrigger;
        EXPECT_EQ (range.getMinValue(), -40.0);
        EXPECT_EQ (range.getMaxValue(), -10.0);

        PeerMouse mouse (ui);
        // Presses on the thumb at its present value, "from" in dB, and drags it to a height in the
        // slider's pixels, along the middle of the control.
        const auto dragThumb = [&] (double from, float toY)
        {
            const auto x = (float) range.getWidth() * 0.5f;
            dragThroughPeer (mouse, range, {x, range.getPositionOfValue (from)}, {x, toY});
        };
        // Beyond the track's ends the thumbs stop at its ends; a thumb dragged past the other pushes it along.
        const auto yOf = [&] (float dB)
        {
            return dB >= 0.0f ? -10.0f : dB <= -60.0f ? (float) range.getHeight() + 3.0f : range.getPositionOfValue (dB);
        };
        // The order follows from the thumbs starting at -40 and -10. Towards 0 dB the upper thumb
        // goes first and the lower one joins it. At -60 dB one drag is enough, because the upper
        // thumb takes the lower one along. At -30 dB each is moved inwards in turn.
        if (c.together >= 0.0f)
        {
            dragThumb (range.getMaxValue(), yOf (0.0f));
            dragThumb (range.getMinValue(), yOf (0.0f));
        }
        else if (c.together <= -60.0f)
        {
            dragThumb (range.getMaxValue(), yOf (-60.0f));
        }
        else
        {
            dragThumb (range.getMaxValue(), yOf (c.together));
            dragThumb (range.getMinValue(), yOf (c.together));
        }
        EXPECT_EQ (range.getMinValue(), range.getMaxValue()) << c.together;
        // The one-decibel width exists in the stored window alone; the slider itself keeps both
        // thumbs at the same value.
        EXPECT_NEAR (range.getMinValue(), c.together, 1e-4) << "the thumbs stay where they were pressed";
        EXPECT_NEAR (mod.envRangeMin.load(), c.storedMin, 1e-4f) << c.together;
        EXPECT_NEAR (mod.envRangeMax.load(), c.storedMax, 1e-4f) << c.together;

        // A value change without a press stores nothing.
        range.setMinAndMaxValues (-50.0, -20.0, juce::sendNotificationSync);
        // Lets pending messages run before the check, so a store that arrived late would be
        // noticed too.
        pump (10);
        EXPECT_NEAR (mod.envRangeMin.load(), c.storedMin, 1e-4f);
        EXPECT_NEAR (mod.envRangeMax.load(), c.storedMax, 1e-4f);
    }
}
