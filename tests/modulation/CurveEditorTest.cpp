// The curve editor: its gestures on a 200 x 100 view, its picture, and its edits while the audio thread plays the
// same curve.
#include "ModulationTestSupport.h"
#include "ui/ControlTestSupport.h"

#include "modulation/ModulatorHost.h"
#include "modulation/CurveEditor.h"
#include "modulation/CurveMod.h"
#include "ui/StyleSheet.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace ql::test;

namespace
{
// At this size a pixel is 0.005 of the curve's x and 0.01 of its value, and y runs downward: pixel
// (50, 25) is the point (0.25, 0.75). The positions in the tests are worked out this way.
constexpr int width = 200, height = 100;
const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys shiftLeft (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

// Replaces all points and rebuilds the path under one hold of the curve's lock, so another thread
// that takes the lock cannot find the curve empty or its path out of date. Callers pass the points
// in ascending x.
void setPoints (Curve& curve, std::initializer_list<juce::Point<float>> points)
{
    const juce::ScopedLock lock (curve.getLock());
    curve.deleteAllPoints();
    for (auto p : points)
        curve.addPoint (p.x, p.y);
    curve.rebuildPath();
}

// Copies the coordinates out under the lock. The result holds values, not pointers, so it can be
// compared after the points themselves have been moved or deleted.
std::vector<juce::Point<float>> pointsOf (const Curve& curve)
{
    const juce::ScopedLock lock (curve.getLock());
    std::vector<juce::Point<float>> out;
    for (auto* p : curve.points)
        out.push_back ({p->x, p->y});
    return out;
}

// Drives the editor by calling its mouse and key handlers directly. press() remembers where the
// button went down and drag() marks the gesture as moved; release() hands both to mouseUp() and
// clears the mark, so a gesture has to go press, drag, release.
struct CurveEditing : public ::testing::Test
{
    CurveEditing() { editor.setSize (width, height); }

    void press (float x, float y, juce::ModifierKeys mods = left)
    {
        editor.mouseDown (mouseAt (editor, {x, y}, {x, y}, mods));
        down = {x, y};
    }
    void drag (float x, float y, juce::ModifierKeys mods = left)
    {
        editor.mouseDrag (mouseAt (editor, {x, y}, down, mods, true));
        dragged = true;
    }
    void release (float x, float y, juce::ModifierKeys mods = juce::ModifierKeys())
    {
        editor.mouseUp (mouseAt (editor, {x, y}, down, mods, dragged));
        dragged = false;
    }
    // The release drops the button but keeps the other modifiers, so a shift-click still carries
    // shift in mouseUp().
    void click (float x, float y, juce::ModifierKeys mods = left)
    {
        press (x, y, mods);
        release (x, y, mods.withoutMouseButtons());
    }
    void doubleClick (float x, float y)
    {
        click (x, y);
        editor.mouseDoubleClick (mouseAt (editor, {x, y}, {x, y}));
    }
    bool key (juce::KeyPress k) { return editor.keyPressed (k, &editor); }

    std::vector<float> selectedXs()
    {
        std::vector<float> xs;
        for (auto* p : editor.selection)
            xs.push_back (p->x);
        return xs;
    }

    EditorShowing showing;
    Curve curve;
    CurveEditor editor{&curve};
    juce::Point<float> down;
    bool dragged = false;
};
} // namespace

TEST_F (CurveEditing, DoubleClickAddsASelectedPointUnderTheMouseAndRemovesItAgain)
{
    // A new curve has the points (0, 0) and (1, 1), so the added one lands between them at index
    // 1. The same gesture on an existing point deletes it and empties the selection.
    doubleClick (50.0f, 25.0f);
    ASSERT_EQ (curve.points.size(), 3);
    const auto* added = curve.points[1];
    EXPECT_FLOAT_EQ (added->x, 0.25f);
    EXPECT_FLOAT_EQ (added->y, 0.75f);
    EXPECT_EQ (added->curve_x, 0.5f);
    EXPECT_EQ (added->curve_y, 0.5f);
    EXPECT_EQ (added->curveType, 1);
    EXPECT_EQ (editor.selection.size(), 1);
    EXPECT_EQ (editor.selection[0], added);
    EXPECT_EQ (editor.lastPress, juce::Point<float> (-1.0f, -1.0f));

    doubleClick (50.0f, 25.0f);
    EXPECT_EQ (pointsOf (curve), (std::vector<juce::Point<float>>{{0.0f, 0.0f}, {1.0f, 1.0f}}));
    EXPECT_TRUE (editor.selection.isEmpty());
}

TEST_F (CurveEditing, AGroupMovesTogetherAndStopsAtTheEdges)
{
    // The first round moves the group by 20 pixels each way, +0.1 in x and -0.2 in value: 0.25
    // becomes 0.35 and 0.75 becomes 0.55. The second moves it by a whole width, where each point
    // stops at 1 by itself and the spacing within the group is lost.
    for (const auto farX : {70.0f, 250.0f})
    {
        setPoints (curve, {{0.0f, 0.0f}, {0.25f, 0.75f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
        editor.selection.clear();
        click (50.0f, 25.0f, shiftLeft);
        click (100.0f, 50.0f, shiftLeft);
        ASSERT_EQ (editor.selection.size(), 2);
        press (50.0f, 25.0f);
        EXPECT_EQ (editor.selection.size(), 2) << "a press on a selected point keeps the group";
        drag (farX, 45.0f);
        release (farX, 45.0f);

        const auto points = pointsOf (curve);
        ASSERT_EQ (points.size(), 4u);
        if (farX == 70.0f)
        {
            EXPECT_NEAR (points[1].x, 0.35f, 1e-5f);
            EXPECT_NEAR (points[1].y, 0.55f, 1e-5f);
            EXPECT_NEAR (points[2].x, 0.6f, 1e-5f);
            EXPECT_NEAR (points[2].y, 0.3f, 1e-5f);
        }
        else
        {
            EXPECT_EQ (points[1].x, 1.0f);
            EXPECT_EQ (points[2].x, 1.0f);
            EXPECT_EQ (points[3].x, 1.0f);
        }
        for (size_t i = 1; i < points.size(); ++i)
            EXPECT_LE (points[i - 1].x, points[i].x) << "a move leaves the points sorted";
    }
}

TEST_F (CurveEditing, ASegmentDragBendsItTowardEitherEnd)
{
    struct Case
    {
        float toY, bend, middle;
    };
    // The middle values fit a quadratic with its control point halfway along: 0.25 x 0 + 0.5 x
    // bend + 0.25 x 1 is 0.25 for bend 0 and 0.75 for bend 1. Pixel y 100 is value 0, so a drag
    // down bends toward the lower end.
    for (const auto& c : {Case{100.0f, 0.0f, 0.25f}, Case{0.0f, 1.0f, 0.75f}})
    {
        setPoints (curve, {{0.0f, 0.0f}, {1.0f, 1.0f}});
        press (100.0f, 50.0f);
        drag (100.0f, c.toY);
        release (100.0f, c.toY);
        EXPECT_EQ (curve.points[0]->curve_y, c.bend);
        EXPECT_EQ (curve.points[0]->curve_x, 0.5f);
        EXPECT_NEAR (curve.getValueAt (0.5f), c.middle, 1e-6f);
        EXPECT_TRUE (editor.selection.isEmpty());
    }
}

TEST_F (CurveEditing, AFlatSegmentKeepsItsBendAndStaysFinite)
{
    // Both ends have the same height, so a vertical drag has no height difference to be measured
    // against, and dividing by it would give infinities or NaN. The bend keeps its 0.5 wherever
    // the mouse goes.
    setPoints (curve, {{0.0f, 0.5f}, {1.0f, 0.5f}});
    press (100.0f, 50.0f);
    for (const auto y : {0.0f, 100.0f, 20.0f, 80.0f})
        drag (100.0f, y);
    release (100.0f, 80.0f);
    EXPECT_EQ (curve.points[0]->curve_y, 0.5f);
    for (int i = 0; i <= 20; ++i)
        EXPECT_TRUE (std::isfinite (curve.getValueAt ((float) i / 20.0f)));
}

TEST_F (CurveEditing, RubberBandSelectsThePointsInsideAndCopyPasteLandsAtTheClick)
{
    // The points are at pixels 40, 80, 120 and 160, all at y 50, so the band from (30, 30) to (90,
    // 70) takes in the first two.
    setPoints (curve, {{0.2f, 0.5f}, {0.4f, 0.5f}, {0.6f, 0.5f}, {0.8f, 0.5f}});
    press (30.0f, 30.0f);
    drag (90.0f, 70.0f);
    EXPECT_TRUE (editor.rubberBandActive);
    release (90.0f, 70.0f);
    EXPECT_FALSE (editor.rubberBandActive);
    EXPECT_EQ (selectedXs(), (std::vector<float>{0.2f, 0.4f}));

    EXPECT_TRUE (key (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0)));
    // Pixel 130 is x 0.65. The first copied point lands there and the second keeps its distance of
    // 0.2, at 0.85. The old point at 0.8 lies between the two and is gone afterwards, which is why
    // five points remain and not six. The pasted points become the selection.
    click (130.0f, 90.0f);
    EXPECT_TRUE (key (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0)));

    std::vector<float> xs;
    for (auto p : pointsOf (curve))
        xs.push_back (p.x);
    ASSERT_EQ (xs.size(), 5u);
    const float expected[] = {0.2f, 0.4f, 0.6f, 0.65f, 0.85f};
    for (size_t i = 0; i < xs.size(); ++i)
        EXPECT_NEAR (xs[i], expected[i], 1e-5f);
    const auto selected = selectedXs();
    ASSERT_EQ (selected.size(), 2u);
    EXPECT_NEAR (selected[0], 0.65f, 1e-5f);
    EXPECT_NEAR (selected[1], 0.85f, 1e-5f);
}

TEST_F (CurveEditing, AClickOnOnePointOfAGroupKeepsOnlyThatPoint)
{
    setPoints (curve, {{0.2f, 0.5f}, {0.4f, 0.5f}, {0.6f, 0.5f}});
    click (40.0f, 50.0f, shiftLeft);
    click (80.0f, 50.0f, shiftLeft);
    click (120.0f, 50.0f, shiftLeft);
    ASSERT_EQ (editor.selection.size(), 3);
    press (100.0f, 50.0f); // on the segment between two selected points: the group stays
    EXPECT_EQ (editor.selection.size(), 3);
    release (100.0f, 50.0f);
    // A press on a selected point leaves the group alone, since a drag of the whole group may
    // follow. The selection narrows to that point when the button is released without a move.
    click (80.0f, 50.0f);
    EXPECT_EQ (selectedXs(), (std::vector<float>{0.4f}));
}

TEST_F (CurveEditing, EveryKeyIsConsumedAndUnknownKeysChangeNothing)
{
    setPoints (curve, {{0.0f, 0.0f}, {0.5f, 0.2f}, {1.0f, 1.0f}});
    const auto before = pointsOf (curve);
    for (const auto& k : {juce::KeyPress ('a'), juce::KeyPress (juce::KeyPress::spaceKey),
                          juce::KeyPress (juce::KeyPress::deleteKey), juce::KeyPress (juce::KeyPress::backspaceKey)})
        EXPECT_TRUE (key (k));
    EXPECT_EQ (pointsOf (curve), before);

    click (100.0f, 80.0f);
    ASSERT_EQ (editor.selection.size(), 1);
    EXPECT_TRUE (key (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (pointsOf (curve), (std::vector<juce::Point<float>>{{0.0f, 0.0f}, {1.0f, 1.0f}}));
}

TEST_F (CurveEditing, PaintsTheGraphColourTheStrokeOnTheFixedMappingAndTheSelectedPoint)
{
    OnScreen screen (editor, {100, 100, width, height});
    setPoints (curve, {{0.0f, 0.25f}, {0.5f, 0.5f}, {1.0f, 0.75f}});
    editor.setCurve (&curve); // the same curve: nothing changes
    click (100.0f, 50.0f);
    ASSERT_EQ (editor.selection.size(), 1);

    const auto image = render (editor);
    const auto graph = editor.findColour (StyleSheet::trackColourId);
    const auto close = [] (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    };
    // This pixel is well below the curve, so it shows the graph's background alone.
    EXPECT_TRUE (close (image.getPixelAt (30, 85), graph, 14)) << hex (image.getPixelAt (30, 85));

    // Where a drawn point lands: the fixed mapping, scaled by the paint's 4-pixel margin about the centre.
    const auto drawn = [&] (float x, float value)
    {
        // For a 200 x 100 view the scale is 0.96 across and 0.92 down. Value 0.375 at x 0.25 is
        // pixel (50, 62.5) before scaling and (52, 61.5) after it.
        const auto px = x * width, py = (1.0f - value) * height;
        return juce::Point<float> ((px - width / 2.0f) * (1.0f - 8.0f / width) + width / 2.0f,
                                   (py - height / 2.0f) * (1.0f - 8.0f / height) + height / 2.0f);
    };
    const auto accent = editor.findColour (StyleSheet::accentColourId);
    const auto centre = drawn (0.5f, 0.5f).roundToInt();
    EXPECT_TRUE (close (image.getPixelAt (centre.x, centre.y), accent.withMultipliedBrightness (0.75f), 12))
        << hex (image.getPixelAt (centre.x, centre.y)) << " " << hex (accent.withMultipliedBrightness (0.75f));

    // On a straight curve from 0.25 to 0.75 the stroke passes a quarter of the way at value 0.375: the column
    // there is marked within 1.5 pixels of that height and not where a fit to the path's bounds would put it.
    setPoints (curve, {{0.0f, 0.25f}, {1.0f, 0.75f}});
    curve.points[0]->curveType = 0;
    curve.rebuildPath();
    const auto line = render (editor);
    const auto at = drawn (0.25f, 0.375f);
    auto nearest = 100.0f;
    for (int y = 0; y < height; ++y)
        if (! close (line.getPixelAt ((int) std::round (at.x), y), graph, 14))
            nearest = juce::jmin (nearest, std::abs ((float) y + 0.5f - at.y));
    EXPECT_LE (nearest, 1.5f);
    // A fit to the path's bounds would stretch 0.25 to 0.75 over the full height and put the
    // quarter point at value 0.25, near y 73. That pixel must still be background.
    const auto fitted = drawn (0.25f, 0.25f);
    EXPECT_TRUE (close (line.getPixelAt ((int) std::round (fitted.x), (int) fitted.y), graph, 14));
}

// The message thread drags a point back and forth across its neighbour and paints, while blocks of a running
// master play the curve on their own thread: every value stays finite and in range. Then a load with fewer points
// while two are selected: the next drag and Delete leave the deleted points alone.
TEST (CurveEditorAgainstTheAudioThread, EditsNeverHandTheBlocksAnUnsortedCurve)
{
    EditorShowing showing;
    GainTarget processor (true);
    constexpr int blockSize = 256;
    processor.prepareToPlay (44100.0, blockSize);
    auto created = processor.createModulator (modTypeCurve);
    auto* mod = dynamic_cast<CurveMod*> (created.get());
    ASSERT_NE (mod, nullptr);
    mod->loopModeParam.setPlainValue (1.0f);
    mod->lengthParam.setNormalisedValue (0.0f, true, 0.0);
    linkModToParam (processor.gain, mod, juce::ModifierKeys());
    const auto index = findModulatorIndex (processor.getModulatorHost().getModulators(), mod);
    ASSERT_GE (index, 0);
    setPoints (mod->curve, {{0.0f, 0.0f}, {0.3f, 1.0f}, {0.6f, 0.0f}, {1.0f, 1.0f}});

    std::atomic<bool> stop{false};
    // Bad values are counted on the audio thread and checked on the test thread after the join,
    // together with proof that blocks ran at all.
    std::atomic<int> blocks{0}, bad{0};
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        while (! stop)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            auto& states = processor.getModulatorHost().getSnapshot (ModulatorHost::ordinary).states;
            if (auto* state = states[index].get())
                for (auto v : state->output)
                    if (! std::isfinite (v) || v < -1.0f || v > 1.0f)
                        ++bad;
            ++blocks;
        }
    });

    CurveEditor editor (&mod->curve);
    editor.setSize (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);
    // This is the second point, (0.3, 1), at pixel (60, 0). The drags below take it to x 0.75 and
    // 0.15 in turn, so its order with the point at 0.6 flips each time and the points have to be
    // sorted again before a block reads them.
    const auto pointX = 0.3f * width, pointY = 0.0f;
    editor.mouseDown (mouseAt (editor, {pointX, pointY}, {pointX, pointY}));
    for (int i = 0; i < 1000; ++i)
    {
        const auto x = (i % 2 == 0) ? 150.0f : 30.0f; // past the point at 0.6, then back
        editor.mouseDrag (mouseAt (editor, {x, 10.0f}, {pointX, pointY}, left, true));
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }
    editor.mouseUp (mouseAt (editor, {30.0f, 10.0f}, {pointX, pointY}, juce::ModifierKeys(), true));
    EXPECT_TRUE (pumpUntil ([&] { return blocks.load() > 50; }));

    // Two points selected, then a load leaves only one point behind.
    editor.mouseDown (mouseAt (editor, {0.0f, 100.0f}, {0.0f, 100.0f}));
    editor.mouseUp (mouseAt (editor, {0.0f, 100.0f}, {0.0f, 100.0f}, juce::ModifierKeys()));
    const auto last = juce::Point<float> (200.0f, 0.0f);
    // The button stays down here: the load below comes in the middle of a gesture, and the drag
    // that follows belongs to this press.
    editor.mouseDown (mouseAt (editor, last, last, shiftLeft));
    ASSERT_EQ (editor.selection.size(), 2);
    juce::ValueTree stored ("curve");
    stored.setProperty ("numPts", 1, nullptr);
    juce::ValueTree pt ("pt0");
    pt.setProperty ("x", 0.5, nullptr);
    pt.setProperty ("y", 0.5, nullptr);
    stored.appendChild (pt, nullptr);
    // Joining at once means that the load has finished, and the selected points are gone, before
    // the next drag.
    std::thread loader ([&] { mod->curve.loadFromTree (stored); });
    loader.join();

    editor.mouseDrag (mouseAt (editor, {50.0f, 50.0f}, last, shiftLeft, true));
    editor.mouseUp (mouseAt (editor, {50.0f, 50.0f}, last, juce::ModifierKeys(), true));
    // Delete leaves the curve with no points at all, and the audio thread goes on playing it until
    // stop is set.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &editor));
    EXPECT_EQ (mod->curve.points.size(), 0) << "the survivor of the load was selected";
    EXPECT_TRUE (editor.selection.isEmpty());

    // The audio thread has to end before releaseResources(), so that no processBlock() runs at the
    // same time.
    stop = true;
    audio.join();
    EXPECT_EQ (bad.load(), 0);
    EXPECT_GT (blocks.load(), 0);
    processor.releaseResources();
}
