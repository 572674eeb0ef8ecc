// The audio follower's editor, the kind chooser, the meta panel with its link gesture and the sequencer's editor,
// on the X server.
#include "ModulationTestSupport.h"
#include "ui/PeerPressSupport.h"

#include "modulation/MetaMod.h"
#include "modulation/ModulatorHost.h"
#include "modulation/AudioMod.h"
#include "modulation/AutoModUI.h"
#include "modulation/LinkTargetPress.h"
#include "modulation/MetaModPanel.h"
#include "modulation/ModRow.h"
#include "modulation/SeqMod.h"
#include "modulation/SeqModUI.h"
#include "ui/StyleSheet.h"

#include <cmath>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace modulator_editors_test
{

using namespace ql::test;

namespace
{
// The button state passed with drag events; releases pass {} instead, because no button is down
// any more at that point.
const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
} // namespace

//==============================================================================
TEST (AudioModEditor, LaysOutItsChildrenAndShowsTheFallbackSources)
{
    EditorShowing showing;
    // The Ptr shares ownership of the modulator, and mod is a plain reference into it. The editor
    // is declared after both, so it is destroyed first and never outlives the modulator it was
    // given.
    AutoMod::Ptr held (new AudioMod());
    auto& mod = dynamic_cast<AudioMod&> (*held);
    AudioModUI ui (&mod);
    ui.setSize (242, 126);
    // The box and the meter share one 22 pixel column: the box ends at 4 + 24 = 28, where the
    // meter starts, and the meter ends at 28 + 94 = 122, 4 pixels above the bottom edge.
    EXPECT_EQ (ui.sourceBox.getBounds(), juce::Rectangle<int> (4, 4, 22, 24));
    EXPECT_EQ (ui.inputMeter.getBounds(), juce::Rectangle<int> (4, 28, 22, 94));
    EXPECT_TRUE (ui.holdSlider.labelOnly);
    EXPECT_TRUE (ui.transferSlider.labelOnly);
    EXPECT_EQ (ui.rangeSlider.getTooltip(), "Range\nFull-range (0, bipolar) or positive-only (1) modulation.");

    ASSERT_EQ (ui.sourceBox.getNumItems(), 2);
    EXPECT_EQ (ui.sourceBox.getItemName (0), "Input");
    EXPECT_EQ (ui.sourceBox.getItemId (0), 0);
    EXPECT_EQ (ui.sourceBox.getItemName (1), "Sidechain");
    EXPECT_EQ (ui.sourceBox.getItemId (1), 1);
    // Menu results count from 1 while item ids count from 0, so 2 picks "Sidechain" (id 1).
    ui.sourceBox.handleMenuResult (2);
    EXPECT_EQ (mod.getSourceIndex(), 0) << "a modulator without choices keeps its only source";

    const auto before = ui.depthSlider.getBounds();
    // The height of 200 is ample, so the width of 59 alone must be enough to stop the layout.
    ui.setSize (59, 200);
    EXPECT_EQ (ui.depthSlider.getBounds(), before) << "nothing is laid out below 60 x 60";
}

TEST (AudioModEditor, AProcessorsFollowerShowsItsStoredSourceAndTakesTheChoice)
{
    EditorShowing showing;
    GainTarget processor;
    auto created = processor.createModulator (modTypeAudio);
    auto* mod = dynamic_cast<AudioMod*> (created.get());
    ASSERT_NE (mod, nullptr);
    juce::ValueTree stored ("mod0");
    // 5 lies beyond the two choices; the box is expected to come up on the last one, "Sidechain".
    // The tree is loaded before the editor exists, so the editor has to pick up the stored source
    // while it is being built.
    stored.setProperty ("sourceIndex", 5, nullptr);
    mod->loadFromTree (stored);

    AudioModUI ui (mod);
    ASSERT_EQ (ui.sourceBox.getNumItems(), 2);
    EXPECT_EQ (ui.sourceBox.getItemName (ui.sourceBox.getSelectedIndex()), "Sidechain");
    ui.sourceBox.handleMenuResult (1); // "Input"
    EXPECT_EQ (mod->getSourceIndex(), 0);
}

TEST (AudioModEditor, ShapeLabelStepsThroughThePresetsAndADragSweepsTheRange)
{
    EditorShowing showing;
    AutoMod::Ptr held (new AudioMod());
    auto& mod = dynamic_cast<AudioMod&> (*held);
    AudioModUI ui (&mod);
    ui.setSize (242, 126);
    auto& shape = ui.shapeControl;
    auto& param = mod.shapeParamAudio;

    struct Case
    {
        float from, to;
    };
    // A click moves to the next preset of -100, 0 and 100 above the current value, and from 100
    // wraps to -100. Values between presets go up to the nearest one: 40 gives 100 and -50 gives
    // 0.
    for (const auto& c : {Case{0.0f, 100.0f}, Case{100.0f, -100.0f}, Case{40.0f, 100.0f}, Case{-50.0f, 0.0f}})
    {
        param.setPlainValue (c.from);
        shape.mouseDown (mouseAt (shape, {10.0f, 10.0f}, {10.0f, 10.0f}));
        // Press and release share one position with no drag event between them, which is what
        // makes this a click and not a sweep.
        shape.mouseUp (mouseAt (shape, {10.0f, 10.0f}, {10.0f, 10.0f}, {}));
        EXPECT_FLOAT_EQ (param.getPlainValue(), c.to) << "from " << c.from;
        EXPECT_FALSE (shape.dragging);
    }

    // The sweep starts at the bottom of the range, normalised 0, and at x = 0. The expected
    // normalised value is therefore simply x / w, limited to 0..1.
    param.setPlainValue (-100.0f);
    const auto w = (float) shape.getWidth();
    const juce::Point<float> start (0.0f, 40.0f);
    shape.mouseDown (mouseAt (shape, start, start));
    EXPECT_TRUE (shape.dragging);
    EXPECT_EQ (shape.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NoCursor));
    // Half the width gives 0.5 and the full width 1. Twice the width stays at 1 and a position
    // left of the start stays at 0, so travel past either end must not wrap or overshoot.
    for (const auto& [x, expected] : std::vector<std::pair<float, float>>{{w * 0.5f, 0.5f}, {w, 1.0f}, {w * 2.0f, 1.0f}, {-w, 0.0f}})
    {
        shape.mouseDrag (mouseAt (shape, {x, 40.0f}, start, left, true));
        EXPECT_NEAR (param.getNormalisedValue(), expected, 1e-5f) << x;
    }
    shape.mouseUp (mouseAt (shape, {0.0f, 40.0f}, start, {}, true));
    EXPECT_FALSE (shape.dragging);
    // The press hid the cursor for the sweep, so the release has to bring back the hand or the
    // pointer would stay invisible over the control.
    EXPECT_EQ (shape.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
}

TEST (AudioModEditor, IndicatorsDrawTheOutputSpanAndTheInputLevel)
{
    EditorShowing showing;
    AutoMod::Ptr held (new AudioMod());
    auto& mod = dynamic_cast<AudioMod&> (*held);
    AudioModUI ui (&mod);
    auto& out = ui.outputIndicator;
    // With a height of 100, positions in the bar read directly as percentages of the indicator.
    out.setSize (20, 100);

    mod.rangeParam.setPlainValue (1.0f);
    // With the range at 1 an output v lies at y = 50 - 50 * v: the low of -0.5 gives 75, the high
    // of 0.25 gives 37.5, and 0 gives the baseline at 50.
    mod.outputLow = -0.5f;
    mod.outputHigh = 0.25f;
    auto bar = out.computeBar();
    EXPECT_FLOAT_EQ (bar.top, 37.5f);
    EXPECT_FLOAT_EQ (bar.bottom, 75.0f);
    EXPECT_FLOAT_EQ (bar.baseline, 50.0f);
    const auto image = render (out);
    // The bar covers y from 37.5 to 75. Row 60 is inside it and row 20 above it; rows 40 and 80
    // below then check that the fill reaches close to both ends and stops there.
    const auto empty = image.getPixelAt (10, 20), filled = image.getPixelAt (10, 60);
    EXPECT_NE (empty, filled);
    EXPECT_EQ (image.getPixelAt (10, 40), filled);
    EXPECT_EQ (image.getPixelAt (10, 80), empty);

    // The outputs are left as they were, so the change of the bar to 50..100 comes from the range
    // parameter alone.
    mod.rangeParam.setPlainValue (0.0f);
    bar = out.computeBar();
    EXPECT_FLOAT_EQ (bar.top, 50.0f);
    EXPECT_FLOAT_EQ (bar.bottom, 100.0f);

    auto& meter = ui.inputMeter;
    meter.setSize (22, 100);
    mod.logModeParam.setPlainValue (0.0f);
    EXPECT_FLOAT_EQ (meter.fillFraction (1.0f), 1.0f);
    // 20 * log10 (0.0011) is about -59.17 dB. On a scale of 60 dB that leaves 0.83 / 60, or about
    // 0.0138.
    EXPECT_NEAR (meter.fillFraction (0.001f), (20.0f * std::log10 (0.0011f) + 60.0f) / 60.0f, 1e-5f);
    // The rounded literal checks the same result without relying on the formula above, which could
    // repeat a mistake of the code.
    EXPECT_NEAR (meter.fillFraction (0.001f), 0.014f, 0.0005f);
    mod.logModeParam.setPlainValue (1.0f);
    // With the parameter at 1 the level is used as the fraction directly, with no conversion to
    // decibels.
    EXPECT_FLOAT_EQ (meter.fillFraction (0.5f), 0.5f);
    mod.peakLevel = 0.5f;
    const auto level = render (meter);
    // A peak of 0.5 fills the lower half of the 100 pixel meter: row 25 is empty and row 75
    // filled. Rows 55 and 95 must match, so the fill has one colour from near its top to near its
    // bottom.
    EXPECT_NE (level.getPixelAt (10, 25), level.getPixelAt (10, 75));
    EXPECT_EQ (level.getPixelAt (10, 55), level.getPixelAt (10, 95));
}

//==============================================================================
TEST (KindChooser, ButtonsSitInAGridOverDarkIconAreas)
{
    EditorShowing showing;
    AutoMod::Ptr mod (new AutoMod());
    BlankModUI ui (mod.get());
    ui.setSize (245, 130);
    ASSERT_EQ (ui.buttons.size(), 6);
    const char* names[] = {"adsr", "lfo", "Audio", "env fol", "Seq", "Curve"};
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ (ui.buttons[k]->getButtonText(), names[k]);
        // The pitch is 67, a button of 63 plus a gap of 4. Button 4 is in column 1 of row 1, at x
        // = 24 + 67 = 91 and y = 67. The second row ends at 67 + 63 = 130, exactly the height of
        // the chooser.
        EXPECT_EQ (ui.buttons[k]->getBounds(), juce::Rectangle<int> (24 + (k % 3) * 67, (k / 3) * 67, 63, 63));
        const auto image = render (*ui.buttons[k]);
        EXPECT_EQ (image.getPixelAt (7, 28), juce::Colour::fromRGB (85, 85, 85)) << names[k];
        EXPECT_EQ (image.getPixelAt (55, 55), juce::Colour::fromRGB (85, 85, 85)) << names[k];
    }
}

TEST (KindChooser, AButtonTurnsTheListedModulatorIntoThatKindOnce)
{
    EditorShowing showing;
    GainTarget processor;
    // This is a reference to the host's own list, so list[1] read after a change of type gives the
    // new modulator.
    auto& list = processor.getModulatorHost().getModulators();
    processor.createModulator (modTypeNone);
    // The test works on index 1 throughout, so it must stop here if the list is too short.
    ASSERT_GE (list.size(), 2);

    ModRow row (&processor);
    OnScreen screen (row, {100, 100, 400, 200});
    const int expected[] = {modTypeAdsr, modTypeLfo, modTypeAudio, modTypeEnv, modTypeSeq, modTypeCurve};
    for (int k = 0; k < 6; ++k)
    {
        processor.setModulatorType (1, modTypeNone);
        // Keeping a Ptr to the blank modulator lets it survive its replacement in the list. The
        // chooser still on screen was made for it, and the later comparison of pointers cannot be
        // fooled by a new object at the same address.
        AutoMod::Ptr blank = list[1];
        ASSERT_EQ (blank->getModType(), modTypeNone);
        // The editor belongs to this pass of the loop. Its destructor takes it out of the row, so
        // the next pass starts without the old chooser.
        std::unique_ptr<juce::Component> editor (blank->createModUI());
        auto* chooser = dynamic_cast<BlankModUI*> (editor.get());
        ASSERT_NE (chooser, nullptr);
        row.addAndMakeVisible (*chooser);
        chooser->setBounds (130, 10, 245, 130);

        clickThroughPeer (row, *chooser->buttons[k]);
        AutoMod::Ptr chosen = list[1];
        EXPECT_EQ (chosen->getModType(), expected[k]) << chooser->buttons[k]->getButtonText();
        EXPECT_NE (chosen, blank);

        // The old chooser's modulator is gone from the list: a second click changes nothing.
        clickThroughPeer (row, *chooser->buttons[(k + 1) % 6]);
        // The second click goes to the neighbouring button, wrapping from 5 to 0, so it asks for a
        // different kind and a replacement would be noticed.
        EXPECT_EQ (list[1], chosen);
    }

    // Outside a rack row a chooser does nothing.
    processor.setModulatorType (1, modTypeNone);
    AutoMod::Ptr blank = list[1];
    BlankModUI loose (blank.get());
    // The chooser has no parent here and is called directly, without a click; list[1] must stay
    // the blank modulator.
    loose.chooseKind (modTypeSeq);
    EXPECT_EQ (list[1], blank);
}

//==============================================================================
namespace
{
// A processor with n meta knobs, its meta panel on screen and a second window holding a slider of a mirror
// parameter and a plain label.
struct MetaPanelOnScreen
{
    explicit MetaPanelOnScreen (int n, juce::Rectangle<int> panelBounds = {100, 100, 120, 150})
    {
        processor.getModulatorHost().setNumMetaMods (n);
        // The panel member was built before the meta modulators existed, so it needs a rebuild to
        // get its knobs before it goes on screen.
        panel.rebuild();
        panelScreen = std::make_unique<OnScreen> (panel, panelBounds);
        targets.addAndMakeVisible (slider);
        targets.addAndMakeVisible (label);
        slider.setBounds (10, 10, 60, 60);
        label.setBounds (80, 10, 60, 30);
        // The window starts at x = 400, clear of the panel's default bounds, which end at 220.
        // Presses on targets therefore arrive from outside the panel's own window.
        targetScreen = std::make_unique<OnScreen> (targets, juce::Rectangle<int> (400, 100, 200, 100));
    }

    // The pointer is borrowed and the index is not checked: i must be below the n given to the
    // constructor.
    MetaMod* meta (int i) { return panel.metaMods[i].get(); }
    // The press goes through the window that contains c, so one helper serves both the panel and
    // the targets.
    void press (juce::Component& c, juce::ModifierKeys mods = {})
    {
        auto& window = *c.getTopLevelComponent();
        pressThroughPeer (window, centreIn (window, c), mods);
    }

    // The order of the members matters. The processor must exist before the mirror, the panel and
    // the slider that refer to it, and the two screens come last so that they are destroyed before
    // the components they show.
    EditorShowing showing;
    GainTarget processor{true};
    MidiParam& mirror = *processor.params.add (new MidiParam ("Mirror", *processor.gain));
    MetaModPanel panel{&processor};
    juce::Component targets;
    QL_Slider slider{&mirror};
    juce::Label label{"plain", "plain"};
    // These are pointers because the windows can be opened only in the constructor's body, after
    // the panel has been rebuilt and the targets placed.
    std::unique_ptr<OnScreen> panelScreen, targetScreen;
};
} // namespace

TEST (MetaPanel, KnobsSitInTwoColumnsAndKeepTheirSize)
{
    EditorShowing showing;
    GainTarget processor;
    auto& host = processor.getModulatorHost();
    MetaModPanel panel (&processor);
    panel.setSize (120, 150);

    host.setNumMetaMods (0);
    panel.rebuild();
    EXPECT_EQ (panel.knobs.size(), 0);
    EXPECT_FALSE (panel.linkButton.isVisible());

    host.setNumMetaMods (2);
    panel.rebuild();
    ASSERT_EQ (panel.knobs.size(), 2);
    EXPECT_EQ (panel.knobs[0]->getName(), "Meta 1");
    EXPECT_EQ (panel.knobs[1]->getName(), "Meta 2");
    EXPECT_TRUE (panel.knobs[0]->alwaysKnob);
    // Two knobs of 48 with gaps of 8 fill the width: 8 + 48 + 8 + 48 + 8 = 120.
    EXPECT_EQ (panel.knobs[0]->getBounds(), juce::Rectangle<int> (8, 62, 48, 48));
    EXPECT_EQ (panel.knobs[1]->getBounds(), juce::Rectangle<int> (64, 62, 48, 48));

    host.setNumMetaMods (5);
    panel.rebuild();
    ASSERT_EQ (panel.knobs.size(), 5);
    // Five knobs need three rows, so they shrink to 32. The fifth stays centred on the left
    // column: 16 + 16 = 32, the same centre as 8 + 24 before.
    EXPECT_EQ (panel.knobs[4]->getBounds(), juce::Rectangle<int> (16, 110, 32, 32));

    // Three rows cannot fit into a height of 40; the knobs are expected to be 30 pixels here, even
    // though they then exceed the panel.
    panel.setSize (120, 40);
    EXPECT_EQ (panel.knobs[0]->getWidth(), 30);
    EXPECT_EQ (panel.knobs[0]->getHeight(), 30);

    // The same modulators keep their knobs; a list with other modulators of the same count gets new ones.
    auto* first = panel.knobs[0];
    // The selection is set directly, without a press, to show that a rebuild with unchanged
    // modulators leaves it alone.
    panel.selectedIndex = 1;
    panel.rebuild();
    EXPECT_EQ (panel.knobs[0], first);
    EXPECT_EQ (panel.selectedIndex, 1);

    // Holding the old modulator keeps its address in use, so the replacement must have another one
    // and comparing the pointers is meaningful.
    AutoMod::Ptr old = panel.metaMods[4].get();
    // Going down to 4 and back to 5 replaces the last modulator while the count ends up the same.
    // A rebuild that compared only counts would keep a knob for the removed one.
    host.setNumMetaMods (4);
    host.setNumMetaMods (5);
    panel.rebuild();
    EXPECT_NE (panel.metaMods[4].get(), old.get());
    EXPECT_EQ (panel.metaMods[4].get(), host.getModulators (ModulatorHost::meta)[4].get());
}

TEST (MetaPanel, APressSelectsAKnobAndTheLinkButtonLinksTheNextSlider)
{
    MetaPanelOnScreen s (2);
    auto& shared = *s.showing.shared;
    s.press (*s.panel.knobs[0]);
    EXPECT_EQ (s.panel.selectedIndex, 0);
    EXPECT_EQ (shared.getSelectedMod(), s.meta (0));
    EXPECT_TRUE (s.panel.linkButton.isVisible());
    EXPECT_FALSE (s.panel.linkButton.getToggleState());

    // The highlight lies behind the selected knob only.
    const auto image = render (s.panel);
    const auto k0 = s.panel.knobs[0]->getBounds(), k1 = s.panel.knobs[1]->getBounds();
    // One pixel left of a knob lies outside its bounds, so this samples what the panel paints
    // behind it. For the second knob, pixels 1 and 4 to the left must match, as there is no
    // highlight edge between them.
    EXPECT_NE (image.getPixelAt (k0.getX() - 1, k0.getCentreY()), image.getPixelAt (k1.getX() - 1, k1.getCentreY()));
    EXPECT_EQ (image.getPixelAt (k1.getX() - 1, k1.getCentreY()), image.getPixelAt (k1.getX() - 4, k1.getCentreY()));

    s.press (s.panel.linkButton);
    EXPECT_TRUE (shared.linkMode);
    EXPECT_TRUE (s.panel.linkButton.getToggleState());
    EXPECT_EQ (shared.linkColour, s.panel.findColour (StyleSheet::textColourId));

    s.press (s.label);
    EXPECT_TRUE (shared.linkMode) << "a press on a plain label links nothing";
    EXPECT_EQ (s.meta (0)->getNumLinks(), 0);

    s.press (s.slider);
    ASSERT_EQ (s.meta (0)->getNumLinks(), 1);
    // The slider shows the mirror parameter, but the link has to land on the gain that the mirror
    // was built from.
    EXPECT_EQ (s.meta (0)->getLink (0).target.get(), s.processor.gain);
    EXPECT_EQ (s.meta (0)->getLink (0).amount, 0.5f);
    EXPECT_FALSE (shared.linkMode);
    // Making a link without Shift ends the whole gesture: link mode goes off and the selection is
    // cleared. That is why the next part has to press a knob again before the link button.
    EXPECT_EQ (shared.getSelectedMod(), nullptr);
    EXPECT_FALSE (s.panel.linkButton.getToggleState());

    // With Shift held link mode stays for the next target.
    s.press (*s.panel.knobs[1]);
    s.press (s.panel.linkButton);
    s.press (s.slider, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (s.meta (1)->getNumLinks(), 1);
    EXPECT_TRUE (shared.linkMode);
    EXPECT_EQ (shared.getSelectedMod(), s.meta (1));
    // Pressing the button while link mode is on switches it off, which is the way out after
    // linking with Shift.
    s.press (s.panel.linkButton);
    EXPECT_FALSE (shared.linkMode);
}

TEST (MetaPanel, OnePressMakesOneLinkHoweverManyPanelsHearIt)
{
    MetaPanelOnScreen s (2);
    // Both panels belong to the same processor and are on screen together, so each could react to
    // one press on the slider.
    MetaModPanel second (&s.processor);
    second.rebuild();
    OnScreen secondScreen (second, {100, 300, 120, 150});
    auto& shared = *s.showing.shared;

    s.press (*s.panel.knobs[0]);
    s.press (s.panel.linkButton);
    ASSERT_TRUE (shared.linkMode);
    // A press on a linked target removes its link again. If both panels acted on this press, the
    // second would undo the first and the count would be 0.
    s.press (s.slider, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (s.meta (0)->getNumLinks(), 1);
    s.press (s.slider, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (s.meta (0)->getNumLinks(), 0) << "a second press with Shift removes the link";
    EXPECT_TRUE (shared.linkMode);
}

TEST (MetaPanel, AnAudioRateSourceSkipsParametersThatCannotTakeIt)
{
    MetaPanelOnScreen s (1);
    auto& shared = *s.showing.shared;
    // The follower is in no list of the processor, so this Ptr is what keeps it alive while it is
    // the selected modulator.
    AutoMod::Ptr follower (new AudioMod());
    ASSERT_FALSE (s.processor.gain->getValueObject()->acceptsAudioMod);

    s.press (*s.panel.knobs[0]);
    s.press (s.panel.linkButton);
    // Link mode is entered through a meta knob, then the selection is swapped. The link is made
    // from the shared selection at the time of the press, so the follower is now the source.
    shared.setSelectedMod (follower.get());
    s.press (s.slider);
    EXPECT_EQ (follower->getNumLinks(), 0);
    // A refused target does not end link mode, so the user can go on to another one.
    EXPECT_TRUE (shared.linkMode);

    // Link mode whose selected modulator is gone ends with the next press.
    shared.setSelectedMod (nullptr);
    // With a modulator selected, a press on this label leaves link mode on; here it must end,
    // because there is nothing left to link from.
    s.press (s.label);
    EXPECT_FALSE (shared.linkMode);
}

TEST (MetaPanel, CollapsesToAStripAndAnyPressExpandsIt)
{
    MetaPanelOnScreen s (2);
    // Selecting a knob shows the link button, so the later check that it is hidden really tests
    // the collapse.
    s.press (*s.panel.knobs[0]);
    s.press (s.panel.collapseButton);
    EXPECT_TRUE (s.panel.collapsed);
    EXPECT_EQ (s.panel.collapseButton.getButtonText(), ">>");
    for (auto* knob : s.panel.knobs)
        EXPECT_FALSE (knob->isVisible());
    EXPECT_FALSE (s.panel.linkButton.isVisible());

    // The label is in the other window, so the panel must notice presses outside itself to expand.
    s.press (s.label);
    EXPECT_FALSE (s.panel.collapsed);
    EXPECT_EQ (s.panel.collapseButton.getButtonText(), "<<");
    EXPECT_FALSE (s.panel.collapseButton.getToggleState());
    EXPECT_TRUE (s.panel.knobs[0]->isVisible());
}

//==============================================================================
namespace
{
struct SequencerEditor : public ::testing::Test
{
    // The members are initialised in the order of their declaration: held owns the modulator, mod
    // refers to it and ui takes its address. Moving a declaration would break this.
    SequencerEditor() : held (new SeqMod()), mod (dynamic_cast<SeqMod&> (*held)), ui (&mod) { ui.setSize (242, 126); }

    // The value of the step at each of the sequence's step starts.
    std::vector<float> steps()
    {
        std::vector<float> values;
        // Each step is read at its middle, (t + 0.5) / n, where rounding cannot slip into a
        // neighbour. With 4 steps the phases are 0.125, 0.375, 0.625 and 0.875.
        const auto n = (int) mod.stepsParam.getPlainValue();
        for (int t = 0; t < n; ++t)
            values.push_back (mod.getPoint (mod.stepIndexAt (((float) t + 0.5f) / (float) n)));
        return values;
    }

    EditorShowing showing;
    AutoMod::Ptr held;
    SeqMod& mod;
    SeqModUI ui;
};
} // namespace

TEST_F (SequencerEditor, PressesAndStrokesWriteTheStepsUnderTheMouse)
{
    auto& graph = ui.graph;
    ASSERT_EQ (graph.getBounds(), juce::Rectangle<int> (4, 0, 234, 75));
    EXPECT_TRUE (ui.lengthSlider.labelOnly);
    EXPECT_TRUE (ui.destSlider.labelOnly);
    EXPECT_TRUE (ui.shapeSlider.labelOnly);
    EXPECT_FALSE (ui.stepsSlider.labelOnly);
    EXPECT_EQ (ui.syncSlider.getName(), "");
    EXPECT_EQ (ui.rangeSlider.getName(), "");

    // The graph is 234 wide and 75 high, so x = 117 is phase 0.5. The top edge writes 1 and the
    // bottom edge -1.
    for (const auto& [y, value] : std::vector<std::pair<float, float>>{{0.0f, 1.0f}, {75.0f, -1.0f}})
    {
        graph.mouseDown (mouseAt (graph, {117.0f, y}, {117.0f, y}));
        EXPECT_TRUE (mod.interpolateWrites);
        graph.mouseUp (mouseAt (graph, {117.0f, y}, {117.0f, y}, {}));
        EXPECT_EQ (mod.getPoint (mod.stepIndexAt (0.5f)), value);
    }

    // Every step starts at the opposite extreme, so a step that the stroke misses shows up as -1.
    mod.fillAll (-1.0f);
    const juce::Point<float> start (0.0f, 0.0f);
    graph.mouseDown (mouseAt (graph, start, start));
    graph.mouseDrag (mouseAt (graph, {117.0f, 0.0f}, start, left, true));
    // Only three positions are sent, and x = 233 is the last pixel column. The steps between them
    // must be filled in by the interpolation that the press turned on and the release turns off.
    graph.mouseDrag (mouseAt (graph, {233.0f, 0.0f}, start, left, true));
    graph.mouseUp (mouseAt (graph, {233.0f, 0.0f}, start, {}, true));
    EXPECT_FALSE (mod.interpolateWrites);
    for (auto v : steps())
        EXPECT_EQ (v, 1.0f);
}

TEST_F (SequencerEditor, TheClearButtonSitsOnTheGraphAndZeroesEveryStep)
{
    OnScreen screen (ui, {100, 100, 242, 126});
    // The graph ends at 4 + 234 = 238 and the button at 218 + 18 = 236, which leaves 2 pixels to
    // the right and 2 above.
    EXPECT_EQ (ui.clearButton.getBounds(), juce::Rectangle<int> (218, 2, 18, 18));
    mod.fillAll (1.0f);
    clickThroughPeer (ui, ui.clearButton);
    for (auto v : steps())
        EXPECT_EQ (v, 0.0f);

    const auto slider = ui.stepsSlider.getBounds();
    // At this width the graph still follows, 34 - 8 = 26, while the slider keeps its earlier
    // bounds.
    ui.setSize (34, 126);
    EXPECT_EQ (ui.graph.getBounds(), juce::Rectangle<int> (4, 0, 26, 75));
    EXPECT_EQ (ui.stepsSlider.getBounds(), slider);
}

TEST_F (SequencerEditor, ADisabledSequencerShowsOnlyItsCurve)
{
    OnScreen screen (ui, {100, 100, 242, 126});
    auto& graph = ui.graph;
    mod.fillAll (0.5f);
    mod.enabled = false;
    // This reference picture is taken while disabled and before the mouse moves onto the graph.
    const auto still = render (graph);
    juce::Desktop::setMousePosition (ui.localPointToGlobal (juce::Point<int> (60, 40)));
    PeerMouse mouse (ui);
    mouse.move (60.0f, 40.0f);
    // Without waiting for the hover to register, the comparison below could pass simply because
    // the mouse was not over the graph yet.
    ASSERT_TRUE (pumpUntil ([&] { return graph.isMouseOver(); }));
    EXPECT_TRUE (samePixels (render (graph), still)) << "no hover bars while disabled";

    mod.enabled = true;
    // The mouse has not moved, so the difference comes from enabling the sequencer. It also shows
    // that the comparison above is able to detect a change.
    EXPECT_FALSE (samePixels (render (graph), still));

    EXPECT_EQ (SeqModUI::ModGraph::markerColour (false, true), juce::Colours::orange.withAlpha (0.55f));
    EXPECT_EQ (SeqModUI::ModGraph::markerColour (true, true), juce::Colours::red.withAlpha (0.75f));
    EXPECT_EQ (SeqModUI::ModGraph::markerColour (true, false), juce::Colours::orangered.withAlpha (0.66f));
}

TEST (ModulatorEditors, EachKindMakesItsEditor)
{
    EditorShowing showing;
    AutoMod::Ptr blank (new AutoMod()), follower (new AudioMod()), sequencer (new SeqMod());
    // The calls go through the base type, so the editor depends on the actual kind of modulator.
    // The editors are declared after the modulators and are therefore destroyed first.
    std::unique_ptr<juce::Component> a (blank->createModUI()), b (follower->createModUI()), c (sequencer->createModUI());
    EXPECT_NE (dynamic_cast<BlankModUI*> (a.get()), nullptr);
    EXPECT_NE (dynamic_cast<AudioModUI*> (b.get()), nullptr);
    EXPECT_NE (dynamic_cast<SeqModUI*> (c.get()), nullptr);
}
} // namespace modulator_editors_test
