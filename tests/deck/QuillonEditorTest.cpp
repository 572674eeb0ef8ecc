// The instrument's editor content: where its children sit, the values it sets when built, the curve graph's drag
// through the editor (the crossfader covers the graph's lower two thirds), the header buttons and the screens they
// open, and the small views beside the strip.
#include "DeckViewTestSupport.h"

#include "deck/FreqBarDisplay.h"
#include "deck/MidiControlUI.h"
#include "deck/PlaySpeedControl.h"
#include "deck/QD_VinylControlPanel.h"
#include "deck/QuillonEditor.h"
#include "deck/TurntableManager.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"

using namespace ql::test;

namespace
{
// Looks a parameter up by its display name, with room for 100 characters. An unknown name marks
// the test as failed but does not stop it, so the first parameter is returned to give the caller a
// valid reference.
MidiParam& hostParam (QuillonProcessor& processor, const juce::String& name)
{
    for (auto* p : processor.getParameters())
        if (p->getName (100) == name)
            return *dynamic_cast<MidiParam*> (p);
    ADD_FAILURE() << "no parameter " << name;
    return *dynamic_cast<MidiParam*> (processor.getParameters()[0]);
}

// The member order matters: the editor is built from the processor, so the processor is declared
// before it, and destruction in reverse order removes the editor first.
struct EditorRig
{
    EditorRig() : processor (makePluginProcessor()), editor (*processor) {}

    EditorShowing showing;
    std::unique_ptr<QuillonProcessor> processor;
    QuillonEditor editor;
};

void closeAllScreens()
{
    // The list is gathered once, before the first delete, so screens leaving the desktop do not
    // disturb the loop.
    for (auto* screen : onDesktop<Screen>())
        delete screen;
}
} // namespace

TEST (QuillonEditor, LaysOutItsChildrenAndSetsTheFaders)
{
    EditorRig rig;
    auto& e = rig.editor;
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 1100, 370));
    expectContentLayout (e);

    // The header shows the parameter's display name, not its key.
    EXPECT_EQ (e.syncButton.getName(), "Sync");
    EXPECT_EQ (e.syncButton.getTooltip(), "Sync\nResync loops to the DAW");
    EXPECT_EQ (e.syncButton.getWidth(), 50);
    EXPECT_EQ (e.slipButton.getTooltip(), "Slip Mode\nAutomatically resync this turntable whenever not scratching or looping");
    EXPECT_EQ (e.slipButton.getWidth(), 20);
    EXPECT_EQ (e.midiButton.getTooltip(), "Control the turntable with a midi platter");
    EXPECT_TRUE (e.vinylButton.getToggleState());
    EXPECT_TRUE (e.midiButton.getToggleState());
    EXPECT_TRUE (e.controlLabel.getFont().isItalic());
    EXPECT_FLOAT_EQ (e.controlLabel.getFont().getHeight(), 12.0f);
    EXPECT_EQ (e.vinylMeter.getName(), "vinyl");
    EXPECT_FLOAT_EQ (e.vinylMeter.minDb, -80.0f);

    // Nothing has been pumped or painted yet, so both values must be in place as soon as the
    // editor exists.
    EXPECT_FLOAT_EQ (hostParam (*rig.processor, "Crossfade").getPlainValue(), 0.5f);
    EXPECT_FLOAT_EQ (rig.processor->getDeck().getParam (Turntable::playSpeedParam).getPlainValue(), 0.0f);
}

TEST (QuillonEditor, CurveGraphDragsThroughTheEditor)
{
    EditorRig rig;
    OnScreen screen (rig.editor, { 0, 0, 1100, 370 });
    PeerMouse mouse (rig.editor);
    auto& manager = rig.processor->getDeckManager();

    struct Case
    {
        int dx, dy;
        float curve, offset;
    };
    // The offsets follow |dx| / 500, at most 1: 250 to either side gives 0.5 and 600 gives 1. From
    // the second row on, the curves fit |dy| / 50 held between 1 and 6: 30 gives 1, 100 gives 2,
    // 150 gives 3 and 400 gives 6. The first row, with a dy of 10, expects 4.5 instead.
    const Case cases[] = { { 250, 10, 4.5f, 0.5f }, { 0, 30, 1.0f, 0.0f }, { 0, -100, 2.0f, 0.0f },
                           { -250, 150, 3.0f, 0.5f }, { 600, 400, 6.0f, 1.0f } };
    const auto fader = hostParam (*rig.processor, "Crossfade").getPlainValue();
    for (const auto& c : cases)
    {
        // The press has to land on the part of the graph that the crossfader leaves free. After
        // that JUCE sends the whole drag to the pressed component, even for the last case, which
        // ends at (1593, 547), outside the 1100 x 370 editor.
        mouse.press (993.0f, 147.0f);
        mouse.drag (993.0f + (float) c.dx, 147.0f + (float) c.dy);
        // The release repeats the drag's last position, so it adds no movement of its own.
        mouse.release (993.0f + (float) c.dx, 147.0f + (float) c.dy);
        EXPECT_FLOAT_EQ (manager.getCurveParam().getPlainValue(), c.curve) << c.dx << ", " << c.dy;
        EXPECT_FLOAT_EQ (manager.getOffsetParam().getPlainValue(), c.offset) << c.dx << ", " << c.dy;
    }
    // The drags pass over the crossfader's area, and its value must be the one read before the
    // first press.
    EXPECT_FLOAT_EQ (hostParam (*rig.processor, "Crossfade").getPlainValue(), fader);
}

TEST (QuillonEditor, VinylAndMidiOpenTheirPanelsOnScreens)
{
    EditorRig rig;
    OnScreen screen (rig.editor, { 0, 0, 1100, 370 });
    PeerMouse mouse (rig.editor);

    struct Case
    {
        juce::TextButton* button;
        const char* title;
    };
    for (auto c : { Case { &rig.editor.vinylButton, "Vinyl Control" }, Case { &rig.editor.midiButton, "Midi Control" } })
    {
        // The header controls live in the frame; here they sit on the editor for the click.
        rig.editor.addAndMakeVisible (c.button);
        // The button covers 300 to 360 across and 250 to 270 down, so the click at (310, 260)
        // falls inside it.
        c.button->setBounds (300, 250, 60, 20);
        mouse.click (310.0f, 260.0f);
        pump (50);

        const auto screens = onDesktop<Screen>();
        // Exactly one screen may be open, since each case closes its own at the end. The assertion
        // also guards the access to the first element below.
        ASSERT_EQ (screens.size(), 1u) << c.title;
        // The nesting runs from the screen to a settings window, which carries the title, and from
        // there to the panel itself.
        auto* window = dynamic_cast<SettingsWindow*> (screens[0]->getContent());
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getTitle(), c.title);
        if (c.button == &rig.editor.vinylButton)
            EXPECT_NE (dynamic_cast<QD_VinylControlPanel*> (window->getContent()), nullptr);
        else
            EXPECT_NE (dynamic_cast<MidiControlUI*> (window->getContent()), nullptr);
        // Both cases use the same spot, so this button is taken off the editor before the next one
        // is placed there.
        rig.editor.removeChildComponent (c.button);
        closeAllScreens();
    }
}

TEST (QuillonEditor, DawButtonHandsTheDeckToTheHostAndDisablesTheOtherSources)
{
    auto processor = makePluginProcessor();
    // Before any frame has painted nothing follows the processor.
    QuillonEditor early (*processor);
    processor->setDeckInputChannel (0, 1);
    early.updateControls();
    EXPECT_TRUE (early.vinylButton.getToggleState());
    // This 0 stays in the processor, and it is what the second editor shows further down as an
    // unlit vinyl button.
    processor->setDeckInputChannel (0, 0);
    early.updateControls();
    EXPECT_TRUE (early.vinylButton.getToggleState());

    // The first editor was built before this object and the second is built after it; the checks
    // expect the second one to follow the processor.
    EditorShowing showing;
    QuillonEditor editor (*processor);
    OnScreen screen (editor, { 0, 0, 1100, 370 });
    editor.updateControls();
    EXPECT_FALSE (editor.vinylButton.getToggleState());

    // A triggered click is posted as a message and not carried out at once, so the pump has to
    // come before the checks.
    editor.dawButton.triggerClick();
    pump (50);
    EXPECT_TRUE (processor->isDebugTimecode());
    EXPECT_FALSE (editor.vinylButton.isEnabled());
    EXPECT_FALSE (editor.midiButton.isEnabled());

    // The deck follows "freqTarget" exactly.
    TestPlayHead head;
    processor->setPlayHead (&head);
    processor->prepareToPlay (48000.0, 480);
    processor->getDeck().getParam (Turntable::freqTargetParam).setPlainValue (-2.0f);
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    // 50 blocks of 480 samples are 24000 samples, half a second at 48 kHz, in which the deck's
    // speed has to arrive at the target. The check afterwards is exact and allows no remainder.
    for (int b = 0; b < 50; ++b)
    {
        // The block is processed in place, so without clearing, the output of one pass would be
        // the input of the next.
        buffer.clear();
        processor->processBlock (buffer, midi);
        head.advance (480, 48000.0);
    }
    EXPECT_EQ (processor->getDeck().getLastSpeed(), -2.0f);

    editor.dawButton.triggerClick();
    pump (50);
    EXPECT_FALSE (processor->isDebugTimecode());
    EXPECT_TRUE (editor.vinylButton.isEnabled());
    EXPECT_TRUE (editor.midiButton.isEnabled());
}

//==============================================================================
TEST (Screen, CentresItsContentAndGoesWithIt)
{
    EditorShowing showing;
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    // A content of width 0 gets 300 x 450, centred; a press on the backdrop deletes both.
    auto* content = new juce::Component();
    juce::Component::SafePointer<juce::Component> contentAlive (content);
    // Safe pointers turn null when their component is deleted, so the test can ask whether the
    // screen and the content still exist without touching freed memory.
    juce::Component::SafePointer<Screen> screen (new Screen (content, {}));
    EXPECT_EQ (screen->getName(), "Screen");
    EXPECT_EQ (content->getWidth(), 300);
    EXPECT_EQ (content->getHeight(), 450);
    EXPECT_EQ (content->getScreenBounds(), juce::Rectangle<int> (300, 450).withCentre (area.getCentre()));
    // The point near the corner lies on the backdrop, well away from the 300 x 450 content in the
    // middle.
    PeerMouse (*screen).click (10.0f, 10.0f);
    pump (50);
    EXPECT_EQ (screen.getComponent(), nullptr);
    EXPECT_EQ (contentAlive.getComponent(), nullptr);

    // Hiding the content closes the screen too.
    content = new juce::Component();
    content->setSize (200, 100);
    // The first content is gone, so the pointer is aimed at the new one; otherwise it would be
    // null already and the last check would prove nothing.
    contentAlive = content;
    screen = new Screen (content, {});
    content->setVisible (false);
    pump (50);
    EXPECT_EQ (screen.getComponent(), nullptr);
    EXPECT_EQ (contentAlive.getComponent(), nullptr);

    // A content deleted from outside closes its screen, and is not deleted twice.
    content = new juce::Component();
    content->setSize (200, 100);
    screen = new Screen (content, {});
    // The screen has to notice that its content is gone. A second delete would not fail an
    // expectation here but corrupt the heap or crash.
    delete content;
    pump (50);
    EXPECT_EQ (screen.getComponent(), nullptr);
}

//==============================================================================
TEST (FreqBarDisplay, BarSpansFollowTheSpeed)
{
    EditorShowing showing;
    TurntableManager manager;
    manager.createTurntables (1);
    auto& speed = manager.getTurntable (0)->getParam (Turntable::freqTargetParam);
    FreqBarDisplay bar (&speed);
    bar.setSize (550, 20);

    struct Case
    {
        float b;
        int insideX, outsideLeftX, outsideRightX;
    };
    // The bar grows from normal speed, to the right for 2 and to the left for 0 and -4. The inside
    // points lie 5 or 6 pixels from the outside point beyond the bar's far end (318 and 323, 186
    // and 180, 95 and 90), which pins that end closely. The third point checks that nothing is
    // drawn on the other side.
    const Case cases[] = { { 2.0f, 318, 250, 323 }, { 0.0f, 186, 180, 280 }, { -4.0f, 95, 90, 280 } };
    for (const auto& c : cases)
    {
        speed.setPlainValueUnqueued (c.b);
        // Reading the value back shows that the parameter took it unchanged; a clamped speed would
        // make the pixel positions meaningless.
        ASSERT_FLOAT_EQ (speed.getPlainValue(), c.b);
        const auto image = render (bar);
        EXPECT_GT (image.getPixelAt (c.insideX, 10).getFloatAlpha(), 0.5f) << c.b;
        EXPECT_EQ (image.getPixelAt (c.outsideLeftX, 10).getAlpha(), 0) << c.b;
        EXPECT_EQ (image.getPixelAt (c.outsideRightX, 10).getAlpha(), 0) << c.b;
    }
    // At speed 1 the bar has no length, so the whole view stays transparent.
    speed.setPlainValueUnqueued (1.0f);
    EXPECT_TRUE (fullyTransparent (render (bar)));
}

TEST (QuillonEditor, MidiMeterLightsTheProcessorsInputLevelFromTheBottom)
{
    EditorRig rig;
    auto& meter = rig.editor.midiMeter;
    ASSERT_EQ (meter.getBounds().getWidth(), 5);
    ASSERT_EQ (meter.getBounds().getHeight(), 20);
    rig.processor->midiInLevel = 0.5f;
    const auto image = render (meter);

    // Four lights of 5 pixels: the lower two lit, the upper two dark.
    for (int y : { 17, 12 })
    {
        const auto c = image.getPixelAt (2, y);
        EXPECT_EQ (c.getAlpha(), 255) << y;
        EXPECT_GT (c.getRed(), 240) << y;
        EXPECT_GT (c.getGreen(), 240) << y;
        EXPECT_LT (c.getBlue(), 15) << y;
    }
    for (int y : { 7, 2 })
    {
        const auto c = image.getPixelAt (2, y);
        EXPECT_EQ (c.getAlpha(), 255) << y;
        EXPECT_EQ (c.withAlpha ((juce::uint8) 255), juce::Colours::black) << y;
    }
}

TEST (PlaySpeedControl, BarShowsOnlyWhenThePlatterLeavesNormalSpeed)
{
    EditorShowing showing;
    DeckRig rig (1, 48000.0, 480);
    auto& param = rig.deck->getParam (Turntable::playSpeedParam);
    PlaySpeedControl control (&param, rig.deck.get());
    // A plain slider on the same parameter, with the same size, serves as the reference: whatever
    // differs between the two pictures is what the control adds.
    QL_Slider plain (&param);
    plain.style = juce::Slider::LinearVertical;
    control.setSize (25, 132);
    plain.setSize (25, 132);

    rig.holdSpeed (1.0f);
    ASSERT_FLOAT_EQ (rig.deck->getLastSpeed(), 1.0f);
    EXPECT_TRUE (samePixels (render (control), render (plain)));

    rig.holdSpeed (2.0f);
    ASSERT_FLOAT_EQ (rig.deck->getLastSpeed(), 2.0f);
    const auto faster = render (control), reference = render (plain);
    // Column 12 is the middle of the 25 pixels. Each row from 100 to 121 must differ from the
    // plain slider, so a gap in the bar would fail.
    for (int y = 100; y <= 121; ++y)
        EXPECT_NE (faster.getPixelAt (12, y), reference.getPixelAt (12, y)) << y;
}
