// The editor frame: sizing and scaling of the bar, the live-mode gate, keys and the stored settings.
#include "ControlTestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace
{
// A processor with a panel of a given size, optionally declaring "miniview", and its own settings section.
struct FrameProcessor : public PlainProcessor
{
    FrameProcessor (int w, int h, bool mini, const juce::String& sectionName)
        : width (w), height (h), miniView (mini), name (sectionName)
    {
    }
    const juce::String getName() const override { return name; }
    // The panel gets its size and its "miniview" flag before it is returned, because AP_Editor
    // receives it in its constructor and the tests read the finished layout straight after that.
    ColorShiftingComponent* createUI() override
    {
        auto* panel = new ColorShiftingComponent();
        panel->setSize (width, height);
        // The property is set in both cases, so the frame has to look at its value; its mere
        // presence says nothing about a mini view.
        panel->getProperties().set ("miniview", miniView);
        return panel;
    }
    int width, height;
    bool miniView;
    juce::String name;
};

// A fresh settings section for each test.
juce::String freshSection (EditorShowing& editor, const juce::String& base)
{
    // The random suffix from 0 to 999999 keeps runs apart, but a number can come up twice, so the
    // section is also emptied before use.
    const auto name = base + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    editor.shared->changeSettings (name, [&] (juce::ValueTree& section) { section.removeAllProperties (nullptr); });
    return name;
}

// Reads the horizontal scale factor from the bar's transform, where 1.0 means natural size.
float barScale (AP_Editor& frame)
{
    return frame.getLayout().getTransform().mat00;
}
} // namespace

TEST (EditorFrame, SizesScalesAndSnapsBack)
{
    EditorShowing editor;
    const auto section = freshSection (editor, "FrameSizing");
    const auto change = [&] (const std::function<void (juce::ValueTree&)>& f) { editor.shared->changeSettings (section, f); };

    {
        // The section is still empty, so the frame opens at its natural size: 400 + 8 = 408 wide
        // and 251 + 29 = 280 high.
        FrameProcessor p (400, 251, false, section);
        AP_Editor frame (p.createUI(), &p);
        EXPECT_EQ (frame.getLayout().getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 408, 280));
        auto* c = frame.getConstrainer();
        EXPECT_EQ (c->getMinimumWidth(), 408);
        EXPECT_EQ (c->getMinimumHeight(), 280);
        // The upper limit is 2.5 times the natural size: 408 * 2.5 = 1020 and 280 * 2.5 = 700.
        EXPECT_EQ (c->getMaximumWidth(), 1020);
        EXPECT_EQ (c->getMaximumHeight(), 700);
        EXPECT_EQ (frame.getWidth(), 408);
        EXPECT_EQ (frame.getHeight(), 280);
        EXPECT_FLOAT_EQ (barScale (frame), 1.0f);

        // 400 is below the minimum width of 408 and 400 x 300 does not have the 408:280 shape, so
        // the frame returns to its natural size.
        frame.setSize (400, 300);
        EXPECT_EQ (frame.getWidth(), 408);
        EXPECT_EQ (frame.getHeight(), 280);
    }
    {
        FrameProcessor p (400, 251, true, freshSection (editor, "FrameMini"));
        AP_Editor frame (p.createUI(), &p);
        // A mini view may shrink to a quarter of the natural size: 408 / 4 = 102 and 280 / 4 = 70.
        EXPECT_EQ (frame.getConstrainer()->getMinimumWidth(), 102);
        EXPECT_EQ (frame.getConstrainer()->getMinimumHeight(), 70);
        EXPECT_EQ (frame.getWidth(), 400);
        // The height follows the width of 400: 400 * 280 / 408 is about 274.5, and the tolerance
        // of 1 allows rounding either way.
        EXPECT_NEAR (frame.getHeight(), 274, 1);
        EXPECT_TRUE (frame.getLayout().isMiniView());
        EXPECT_EQ (frame.getPanel()->getBounds(), frame.getLocalBounds());
    }
    {
        // This must come after the first frame has closed, because a closing frame writes its own
        // width and height into the section. 612 is 1.5 times 408.
        change ([] (juce::ValueTree& kept) { kept.setProperty ("width", 612, nullptr).setProperty ("height", 999, nullptr); });
        FrameProcessor p (400, 251, false, section);
        AP_Editor frame (p.createUI(), &p);
        EXPECT_EQ (frame.getWidth(), 612);
        // The height is worked out from the width, 612 * 280 / 408 = 420, plus 4. The stored 999
        // plays no part.
        EXPECT_EQ (frame.getHeight(), 424);
        EXPECT_FLOAT_EQ (barScale (frame), 1.5f);
    }
    {
        change ([] (juce::ValueTree& kept) { kept.setProperty ("width", 2000, nullptr); });
        FrameProcessor p (400, 251, false, section);
        AP_Editor frame (p.createUI(), &p);
        // The limit comes from the tallest user area among all displays, not from the display the
        // frame is on. A user area 1000 high gives 950 + 4 = 954.
        double d = 0.0;
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            d = juce::jmax (d, (double)display.userArea.getHeight());
        EXPECT_NEAR (frame.getHeight(), 0.95 * d + 4.0, 1.0);
        // The extra 4 is taken off the height before the shape is compared, and one percent is
        // left for rounding to whole pixels.
        EXPECT_NEAR ((double)frame.getWidth() / (frame.getHeight() - 4.0), 408.0 / 280.0, 0.01 * 408.0 / 280.0);
    }
    // Stands outside the blocks so that the last frame is already gone; clearing earlier would be
    // undone when that frame stores its settings.
    change ([] (juce::ValueTree& kept) { kept.removeAllProperties (nullptr); });
}

TEST (EditorFrame, LiveModeMakesEnabledMomentaryAndPlainKeysAreSwallowed)
{
    EditorShowing editor;
    FrameProcessor p (400, 251, false, freshSection (editor, "FrameLive"));
    AP_Editor frame (p.createUI(), &p);
    OnScreen screen (frame, {100, 100, frame.getWidth(), frame.getHeight()});
    auto* control = frame.getPanel();
    const auto centre = control->getLocalBounds().getCentre().toFloat();

    auto& enabled = p.getEnabledParam();
    p.getLiveParam().setPlainValue (1.0f);
    enabled.setPlainValue (0.0f);
    // The event names the panel as its component but is handed directly to the frame, whose
    // handler decides whether the press switches the parameter.
    frame.mouseDown (mouseAt (*control, centre, centre));
    EXPECT_EQ (enabled.getPlainValue(), 1.0f);
    EXPECT_TRUE (enabled.isInGesture());
    frame.mouseUp (mouseAt (*control, centre, centre));
    EXPECT_EQ (enabled.getPlainValue(), 0.0f);
    EXPECT_FALSE (enabled.isInGesture());

    // With live mode off, the same press must leave the parameter at 0.
    p.getLiveParam().setPlainValue (0.0f);
    enabled.setPlainValue (0.0f);
    frame.mouseDown (mouseAt (*control, centre, centre));
    EXPECT_EQ (enabled.getPlainValue(), 0.0f);
    frame.mouseUp (mouseAt (*control, centre, centre));

    // True means the key is used up; false lets JUCE offer it further. A plain letter is kept
    // here, while F1 and a letter with shift are passed on.
    EXPECT_TRUE (frame.keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (frame.keyPressed (juce::KeyPress (juce::KeyPress::F1Key)));
    EXPECT_FALSE (frame.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::shiftModifier, 0)));
}

TEST (EditorFrame, ClosingStoresTheSettingsAndOnlyTheMasterRestoresTheSeed)
{
    EditorShowing editor;
    auto& sheet = defaultStyleSheet();
    // The style sheet is shared, so its seed is remembered here and put back at the end for later
    // tests.
    const auto originalSeed = sheet.findColour (StyleSheet::seedColourId);
    const auto section = freshSection (editor, "FrameKeys");
    const auto change = [&] (const std::function<void (juce::ValueTree&)>& f) { editor.shared->changeSettings (section, f); };

    {
        // Opening and closing is all that is needed: the settings are read only after the block
        // has destroyed the frame.
        FrameProcessor p (400, 251, false, section);
        AP_Editor frame (p.createUI(), &p);
    }
    const auto settings = editor.shared->getSettings (section);
    const auto stored = settings.getProperty ("UISeedColor").toString();
    EXPECT_EQ (stored, sheet.findColour (StyleSheet::seedColourId).toString().toLowerCase());
    // Eight hex digits hold alpha, red, green and blue, two for each.
    EXPECT_EQ (stored.length(), 8);
    for (const auto* key : {"contrast", "sat", "width", "height"})
        EXPECT_TRUE (settings.hasProperty (key)) << key;
    EXPECT_EQ ((int)settings.getProperty ("width"), 408);
    EXPECT_EQ ((int)settings.getProperty ("height"), 280);

    change ([] (juce::ValueTree& kept) { kept.setProperty ("UISeedColor", "ff336699", nullptr).setProperty ("width", 0, nullptr); });
    {
        FrameProcessor p (400, 251, false, section);
        AP_Editor frame (p.createUI(), &p);
        EXPECT_EQ (sheet.findColour (StyleSheet::seedColourId), originalSeed);
    }
    // Written again because the frame that just closed has stored its own seed and width over
    // these values.
    change ([] (juce::ValueTree& kept) { kept.setProperty ("UISeedColor", "ff336699", nullptr).setProperty ("width", 0, nullptr); });
    {
        FrameProcessor p (400, 251, false, section);
        p.setAsMasterProcessor (true);
        AP_Editor frame (p.createUI(), &p);
        EXPECT_EQ (sheet.findColour (StyleSheet::seedColourId).getARGB(), 0xff336699u);
        // A stored width of 0 falls back to the natural 408.
        EXPECT_EQ (frame.getWidth(), 408);
        // The frame is destroyed before the processor at the end of the block, so it closes with
        // the master flag already off.
        p.setAsMasterProcessor (false);
    }
    sheet.setSeedColour (originalSeed);
    change ([] (juce::ValueTree& kept) { kept.removeAllProperties (nullptr); });
}

TEST (EditorFrame, KeyTriggersLearnPressAndRelease)
{
    EditorShowing editor;
    FrameProcessor p (400, 251, false, freshSection (editor, "FrameKeyTrigger"));
    AP_Editor frame (p.createUI(), &p);
    auto& param = p.getMixParam();
    param.setNormalisedValue (0.0f, true, 0.0);

    clearShownDisplayMessages();
    // Puts the parameter into learning, so the next key press is mapped to it and does not trigger
    // it yet.
    param.handleLearnMenuResult (MidiLearner::addKeyboardTriggerId);
    EXPECT_TRUE (frame.keyPressed (juce::KeyPress ('k')));
    EXPECT_EQ (param.getMappedKey().getTextDescription(), "K");
    EXPECT_TRUE (getShownDisplayMessages().contains ("Mapped Key: K"));
    // Releases the learning press before the key is tried as a trigger.
    frame.keyStateChanged (false);

    // Once mapped, the key acts as a momentary switch: 1 while held and 0 after release.
    EXPECT_TRUE (frame.keyPressed (juce::KeyPress ('k')));
    EXPECT_FLOAT_EQ (param.getValue(), 1.0f);
    frame.keyStateChanged (false);
    EXPECT_FLOAT_EQ (param.getValue(), 0.0f);

    // While a text editor has the focus, no release is reported.
    juce::TextEditor text;
    OnScreen screen (text, {0, 0, 100, 20});
    // Other test processes on the same X server may take the focus for a moment: ask again until it is ours.
    bool focused = false;
    for (int attempt = 0; attempt < 100 && !focused; ++attempt)
    {
        text.grabKeyboardFocus();
        pump (20);
        focused = juce::Component::getCurrentlyFocusedComponent() == &text;
    }
    // Without the focus the remaining checks would test the ordinary release again, so the test
    // stops here.
    ASSERT_TRUE (focused);
    frame.keyPressed (juce::KeyPress ('k'));
    ASSERT_FLOAT_EQ (param.getValue(), 1.0f);
    EXPECT_FALSE (frame.keyStateChanged (false));
    EXPECT_FLOAT_EQ (param.getValue(), 1.0f);
    param.setMappedKey (juce::KeyPress());
    clearShownDisplayMessages();
}
