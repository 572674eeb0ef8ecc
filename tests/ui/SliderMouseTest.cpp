/*
 * Presses, drags and clicks are sent to sliders, and the tests check the parameter's normalised
 * value, the gestures reported to the host, and the menus or windows that follow. Most tests call
 * the mouse handlers directly with built events, in the order down, drag, up; one goes through a
 * real window to cover hit testing as well. An EditorShowing comes first in each test and gives
 * access to shared state such as link mode and the last touched parameter. The processor is
 * declared before the slider that uses its parameter, so it is destroyed after it. The parameter
 * starts at 0.2, which is the value expected wherever a press must change nothing.
 */
#include "ControlTestSupport.h"
#include "PeerPressSupport.h"

#include "effects/dynamics/GainProcessor.h"
#include "modulation/ModLinkViewer.h"
#include "ui/AP_Editor.h"
#include "ui/DisplayWindow.h"

using namespace ql::test;

namespace
{
constexpr auto shift = juce::ModifierKeys::shiftModifier;
// Shift above stays a bare flag so it can be or'ed with a button flag before both are wrapped;
// this one is ready to pass as it is.
const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

// One press with its drags. Positions are in the slider's own coordinates and may lie outside it,
// as a drag may. The expected list needs exactly one entry more than the drags, since the loop
// reads entry i + 1 after drag i.
struct DragCase
{
    const char* name;
    int w, h, style;
    // Makes a long slider follow the knob's rules: the 200 x 40 case with this set keeps 0.2 on
    // the press instead of jumping to the pointer.
    bool alwaysKnob;
    int heldKeys;
    juce::Point<float> down;
    std::vector<juce::Point<float>> drags;
    std::vector<float> expected; // after the press, then after each drag
};
} // namespace

TEST (SliderMouse, DragAndClickRules)
{
    EditorShowing editor;
    // A knob ignores where it is pressed and moves by 1 per 300 pixels, up and right counting as
    // positive: 150 up gives 0.2 + 0.5, and 90 right with 30 down gives 0.2 + 60 / 300 = 0.4.
    // Shift takes a tenth, so 150 up adds 0.05. A bar jumps to the pointer, 50 / 200 = 0.25, or
    // with Shift goes a tenth of the way, 0.2 + (0.75 - 0.2) / 10 = 0.255. Upright ones count from
    // the bottom: 1 - 150 / 200 = 0.25. Results stop at 1.
    const std::vector<DragCase> cases = {
        { "knob 150 up", 100, 100, 7, false, 0, { 50, 50 }, { { 50, -100 } }, { 0.2f, 0.7f } },
        { "knob 150 up, Shift", 100, 100, 7, false, shift, { 50, 50 }, { { 50, -100 } }, { 0.2f, 0.25f } },
        { "knob 600 up", 100, 100, 7, false, 0, { 50, 50 }, { { 50, -550 } }, { 0.2f, 1.0f } },
        { "knob right and down", 100, 100, 7, false, 0, { 50, 50 }, { { 140, 80 } }, { 0.2f, 0.4f } },
        { "bar", 200, 40, 7, false, 0, { 50, 20 }, { { 150, 20 } }, { 0.25f, 0.75f } },
        { "bar, Shift", 200, 40, 7, false, shift, { 150, 20 }, {}, { 0.255f } },
        { "bar as knob", 200, 40, 7, true, 0, { 50, 20 }, { { 50, -130 } }, { 0.2f, 0.7f } },
        { "vertical bar", 40, 200, 7, false, 0, { 20, 150 }, {}, { 0.25f } },
        { "vertical fader", 40, 40, 1, false, 0, { 20, 10 }, {}, { 0.75f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ControlProcessor processor;
        auto& p = processor.param();
        GestureCounter gestures (p);
        TestSlider slider (&p);
        slider.style = c.style;
        slider.alwaysKnob = c.alwaysKnob;
        slider.setSize (c.w, c.h);

        // The same keys are given as held and in each event, so the result does not depend on
        // which of the two the slider reads.
        HeldModifiers held (juce::ModifierKeys (c.heldKeys | juce::ModifierKeys::leftButtonModifier));
        const auto mods = juce::ModifierKeys (c.heldKeys | juce::ModifierKeys::leftButtonModifier);
        slider.mouseDown (mouseAt (slider, c.down, c.down, mods));
        // The press alone already tells the kinds apart: a knob keeps its value, a bar or fader
        // takes the one under the pointer.
        EXPECT_NEAR (p.getValue(), c.expected[0], 1.0e-4f);
        for (size_t i = 0; i < c.drags.size(); ++i)
        {
            slider.mouseDrag (mouseAt (slider, c.drags[i], c.down, mods, true));
            EXPECT_NEAR (p.getValue(), c.expected[i + 1], 1.0e-4f);
        }
        slider.mouseUp (mouseAt (slider, c.drags.empty() ? c.down : c.drags.back(), c.down, mods, !c.drags.empty()));

        // Exactly one begin and one end are due even for a click without a drag; an unmatched
        // begin would leave the host believing that the control is still held.
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_FALSE (p.isInGesture());

        // After a drag the pointer is asked back to where the press was.
        const auto expectedReturns = c.drags.empty() ? std::vector<juce::Point<float>>()
                                                     : std::vector<juce::Point<float>> { slider.localPointToGlobal (c.down) };
        // Bars return the pointer as knobs do: the drag from (50, 20) gives one return to that
        // point in screen coordinates, a plain click none.
        EXPECT_EQ (slider.pointerReturns, expectedReturns);
    }
}

// A user's press comes through the window: whatever the slider shows over itself (its name and value label lies
// over the whole of a bar) must leave the press and the drag to the slider.
TEST (SliderMouse, ABarTakesAPressAndADragThroughItsWindow)
{
    EditorShowing editor;
    for (const auto size : { juce::Point<int> (200, 40), juce::Point<int> (40, 200), juce::Point<int> (100, 100) })
    {
        SCOPED_TRACE (size.toString());
        ControlProcessor processor;
        auto& p = processor.param();
        // The middle of the range is also what a press in the middle of a bar sets, so the growth
        // measured below comes from the drag and not from the press.
        p.setValueNotifyingHost (0.5f);
        TestSlider slider (&p);
        slider.style = 7;
        OnScreen shown (slider, { 100, 100, size.x, size.y });
        // The hit test must find the slider itself; if a child covered the centre, the press below
        // would go to that child.
        ASSERT_EQ (slider.getComponentAt (slider.getLocalBounds().getCentre()), &slider);

        PeerMouse mouse (slider);
        const auto w = (float) size.x, h = (float) size.y;
        const auto before = p.getValue();
        // Along a bar's length; up a knob.
        const auto from = juce::Point<float> (w * 0.5f, h * 0.5f);
        const auto to = size.x > size.y ? juce::Point<float> (w * 0.9f, h * 0.5f)
                                        : juce::Point<float> (w * 0.5f, h * 0.1f);
        dragThroughPeer (mouse, slider, from, to);
        // The bars end at 0.9 of their length. The knob moves up 40 pixels, which is 40 / 300,
        // about 0.13, so a margin of 0.1 holds for all three shapes.
        EXPECT_GT (p.getValue(), before + 0.1f);
    }
}

TEST (SliderMouse, FineControlFollowsTheKeysHeldNow)
{
    EditorShowing editor;
    ControlProcessor processor;
    auto& p = processor.param();
    TestSlider slider (&p);
    slider.setSize (100, 100);

    // Shift pressed at mouse down but released before the drag: the drag is at full speed.
    slider.mouseDown (mouseAt (slider, { 50, 50 }, { 50, 50 }, juce::ModifierKeys (shift | juce::ModifierKeys::leftButtonModifier)));
    // From here only the left button is held. Were the Shift of the press still counted, the same
    // 150 pixels would end at 0.25.
    HeldModifiers held (left);
    slider.mouseDrag (mouseAt (slider, { 50, -100 }, { 50, 50 }, left, true));
    EXPECT_NEAR (p.getValue(), 0.7f, 1.0e-4f);
    slider.mouseUp (mouseAt (slider, { 50, -100 }, { 50, 50 }, left, true));
}

TEST (SliderMouse, TwoStateParametersToggleWithoutAGesture)
{
    EditorShowing editor;
    ControlProcessor processor;
    auto& p = processor.param();
    p.setPlainValue (0.0f);
    // Whole steps are switched on in the value object once the value is at 0, so the first click
    // below has to go up to 1.
    p.getValueObject()->integerSteps = true;
    GestureCounter gestures (p);
    TestSlider slider (&p);
    slider.setSize (40, 40);

    // Each round is a full click: the first turns the parameter on, the second turns it off again.
    for (const auto expected : { 1.0f, 0.0f })
    {
        slider.mouseDown (mouseAt (slider, { 20, 20 }, { 20, 20 }));
        slider.mouseUp (mouseAt (slider, { 20, 20 }, { 20, 20 }));
        EXPECT_EQ (p.getValue(), expected);
    }
    EXPECT_EQ (gestures.begins, 0);
    EXPECT_EQ (gestures.ends, 0);
}

TEST (SliderMouse, PressesThatChangeNothing)
{
    EditorShowing editor;

    {
        SCOPED_TRACE ("link mode");
        ControlProcessor processor;
        auto& p = processor.param();
        TestSlider slider (&p);
        slider.setSize (100, 100);
        // Link mode belongs to the shared state, not to this slider, so it has to be switched off
        // again before the next block uses the same editor.
        editor.shared->linkMode = true;
        slider.mouseDown (mouseAt (slider, { 50, 50 }, { 50, 50 }));
        slider.mouseDrag (mouseAt (slider, { 50, -100 }, { 50, 50 }, left, true));
        slider.mouseUp (mouseAt (slider, { 50, -100 }, { 50, 50 }, left, true));
        editor.shared->linkMode = false;
        EXPECT_FLOAT_EQ (p.getValue(), 0.2f);
        // The value stays, yet the press still marks the parameter as the last touched one, unlike
        // the press on a disabled value object below.
        EXPECT_EQ (editor.shared->lastTouchedParam.get(), &p);
    }
    {
        SCOPED_TRACE ("waiting for MIDI");
        ControlProcessor processor;
        auto& p = processor.param();
        TestSlider slider (&p);
        slider.setSize (200, 40);
        p.startLearning();
        // Emptied first, so that the message found afterwards can only come from this press.
        clearShownDisplayMessages();
        // On a bar this position would otherwise set 150 / 200 = 0.75; a parameter that is
        // learning keeps its 0.2 and shows a message instead.
        slider.mouseDown (mouseAt (slider, { 150, 20 }, { 150, 20 }));
        slider.mouseUp (mouseAt (slider, { 150, 20 }, { 150, 20 }));
        EXPECT_FLOAT_EQ (p.getValue(), 0.2f);
        EXPECT_TRUE (getShownDisplayMessages().contains (" Waiting for Midi "));
    }
    {
        SCOPED_TRACE ("value object disabled");
        ControlProcessor processor;
        auto& p = processor.param();
        TestSlider slider (&p);
        slider.setSize (200, 40);
        // The blocks before may have left a parameter here. Starting from null makes the final
        // check show that a disabled control does not register as touched.
        editor.shared->lastTouchedParam = nullptr;
        p.getValueObject()->enabled = false;
        slider.mouseDown (mouseAt (slider, { 150, 20 }, { 150, 20 }));
        slider.mouseUp (mouseAt (slider, { 150, 20 }, { 150, 20 }));
        EXPECT_FLOAT_EQ (p.getValue(), 0.2f);
        EXPECT_EQ (editor.shared->lastTouchedParam.get(), nullptr);
    }
}

TEST (SliderMouse, AClickOnAParameterWithNamesOpensTheirMenu)
{
    EditorShowing editor;
    ControlProcessor processor;
    auto& p = processor.param();
    p.choices = { "Off", "Low", "High" };
    TestSlider slider (&p);
    slider.setSize (100, 100);

    slider.mouseDown (mouseAt (slider, { 50, 50 }, { 50, 50 }));
    slider.mouseUp (mouseAt (slider, { 50, 50 }, { 50, 50 }));

    // The test slider records its menus and their handlers, so the choice can be made by hand.
    // This has to stop the test on failure because the first entry is read next.
    ASSERT_EQ (slider.shownMenus.size(), 1u);
    const auto entries = entriesOf (slider.shownMenus[0]);
    ASSERT_EQ (entries.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        // Ids start at 1 because a JUCE popup menu reports 0 when it is dismissed without a
        // choice.
        EXPECT_EQ (entries[(size_t)i].id, i + 1);
        EXPECT_EQ (entries[(size_t)i].text, p.choices[i]);
    }
    // Id 3 stands for index 2, the last of three names, which is 2 / 2 = 1.0 in normalised terms.
    slider.handlers[0] (3, &slider);
    EXPECT_FLOAT_EQ (p.getValue(), 1.0f);

    // A drag shows no menu.
    slider.mouseDown (mouseAt (slider, { 50, 50 }, { 50, 50 }));
    slider.mouseDrag (mouseAt (slider, { 50, 80 }, { 50, 50 }, left, true));
    slider.mouseUp (mouseAt (slider, { 50, 80 }, { 50, 50 }, left, true));
    // The count is still the one from the first click, so the 30 pixel drag added none.
    EXPECT_EQ (slider.shownMenus.size(), 1u);
}

TEST (SliderMouse, AltClickResetsToTheDefaultInOneGesture)
{
    EditorShowing editor;
    ControlProcessor processor;
    auto& p = processor.param();
    // With a skew the default and its normalised value differ, so a reset that stored the default
    // without applying the skew would be noticed.
    p.setSkewFactor (0.5);
    p.setDefaultValue (0.64f, true);
    GestureCounter gestures (p);
    TestSlider slider (&p);
    slider.setSize (100, 100);

    const auto mods = juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
    slider.mouseDown (mouseAt (slider, { 50, 50 }, { 50, 50 }, mods));
    slider.mouseUp (mouseAt (slider, { 50, 50 }, { 50, 50 }, mods));

    EXPECT_NEAR (p.getValue(), p.applySkew (p.getDefaultValue()), 1.0e-5f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
}

TEST (SliderMouse, CtrlClickOpensTheLinkViewerUnderTheSliderInsideAnEditor)
{
    EditorShowing editor;
    GainProcessor gain;
    std::unique_ptr<juce::AudioProcessorEditor> frame (gain.createEditor());
    auto* apEditor = dynamic_cast<AP_Editor*> (frame.get());
    ASSERT_NE (apEditor, nullptr);
    // The frame has to be on screen, since the viewer's place is compared with the knob's in
    // screen coordinates.
    OnScreen screen (*frame, { 100, 100, frame->getWidth(), frame->getHeight() });
    auto* ui = dynamic_cast<GainUI*> (apEditor->getPanel());
    ASSERT_NE (ui, nullptr);
    auto& knob = *ui->getSliders().front();

    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
    // Counted beforehand so that the checks ask for one viewer more, whatever is already on the
    // desktop.
    const auto before = onDesktop<ModLinkViewer>().size();
    knob.mouseDown (mouseAt (knob, { 30, 30 }, { 30, 30 }, ctrl));
    knob.mouseUp (mouseAt (knob, { 30, 30 }, { 30, 30 }, ctrl));

    const auto viewers = onDesktop<ModLinkViewer>();
    ASSERT_EQ (viewers.size(), before + 1);
    auto* viewer = viewers.back();
    EXPECT_EQ (viewer->getProcessor(), &gain);
    EXPECT_EQ (viewer->getParam(), knob.getParam());
    EXPECT_EQ (viewer->getScreenBounds().getCentreX(), knob.getScreenBounds().getCentreX());
    EXPECT_EQ (viewer->getScreenBounds().getY(), knob.getScreenBounds().getBottom() + 2);
    // The test deletes the viewer itself, while the processor and knob it refers to still exist;
    // this also brings the count back for the last check.
    delete viewer;

    // Outside any editor frame the same click does nothing.
    ControlProcessor processor;
    TestSlider loose (&processor.param());
    loose.setSize (60, 60);
    loose.mouseDown (mouseAt (loose, { 30, 30 }, { 30, 30 }, ctrl));
    loose.mouseUp (mouseAt (loose, { 30, 30 }, { 30, 30 }, ctrl));
    EXPECT_EQ (onDesktop<ModLinkViewer>().size(), before);
    EXPECT_FLOAT_EQ (processor.param().getValue(), 0.2f);
}
