// The bit crusher, saturation and vocoder panels: reached through their rack rows, laid out at their sizes, the
// bit crusher's compact form outside the effects rack, its noise switch and the filter knobs that follow the
// filter model, and an edit heard in the sound.
#include "PanelInRow.h"

#include "editors/BitCrusherUI.h"
#include "editors/FilterGraph.h"
#include "editors/VocoderUI.h"
#include "editors/ZorvellaProcessorUI.h"
#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/Vocoder.h"
#include "effects/time/ZorvellaProcessor.h"
#include "modulation/ModulatorHost.h"
#include "modulation/WaveGeneratorGraph.h"
#include "rack/EffectsReferencer.h"
#include "rack/PadDetailsRow.h"
#include "ui/AP_Editor.h"
#include "ui/QL_Slider.h"
#include "ui/StyleSheet.h"
#include "ui/UiTestSupport.h"

using namespace ql::test;
using namespace edtest;

namespace
{
using R = juce::Rectangle<int>;
using Index = BitCrusherProcessor::ParameterIndex;
} // namespace

TEST (ColourPanels, BitCrusherFullLayout)
{
    SharedRate rate (48000.0f);
    PanelInRow<BitCrusherUI> row (BitCrusherProcessor::typeId, 620, 300);
    ASSERT_NE (row.panel, nullptr);
    auto& ui = *row.panel;
    auto& crusher = row.effect<BitCrusherProcessor>();
    EXPECT_TRUE ((bool) ui.getProperties()["miniview"]);
    // The panel finishes part of its set-up in an asynchronous update. Names and bounds are read
    // only once that has run on the message loop.
    ASSERT_TRUE (pumpUntil ([&] { return ! ui.isUpdatePending(); }));

    // The scope is a square of 285 with its two strips along the left and the bottom edge, 15
    // pixels each, which together fill the height of 300.
    EXPECT_EQ (ui.scope.getBounds(), R (15, 0, 285, 285));
    EXPECT_EQ (ui.slider (4).getBounds(), R (0, 0, 15, 285));
    EXPECT_EQ (ui.slider (3).getBounds(), R (15, 285, 285, 15));
    EXPECT_EQ (ui.slider (2).getBounds(), R (310, 25, 100, 100));
    EXPECT_EQ (ui.slider (6).getBounds(), R (310, 175, 100, 100));
    EXPECT_EQ (ui.noiseButton.getBounds(), R (556, 0, 40, 25));
    EXPECT_EQ (ui.filterGraph->getBounds(), R (435, 27, 161, 160));
    // A filter model without a third knob.
    crusher.params[11]->setEnabled (false);
    // The layout is run by hand so that it takes in the disabled parameter at once. Without the
    // third knob slider 9 gets the full 161 pixels under the graph, from 27 + 160 = 187 on, and
    // the LFO graph follows 4 pixels below it.
    ui.resized();
    EXPECT_EQ (ui.slider (10).getBounds(), R (420, 27, 15, 160));
    EXPECT_EQ (ui.slider (9).getBounds(), R (435, 187, 161, 15));
    EXPECT_FALSE (ui.slider (11).isVisible());
    ASSERT_NE (ui.lfoGraph, nullptr);
    EXPECT_EQ (ui.lfoGraph->getBounds(), R (435, 206, 161, 79));
    EXPECT_EQ (ui.slider (1).getBounds(), R (600, 0, 20, 285));
    EXPECT_EQ (ui.slider (4).getName(), "Rate Redux");
    // The scope edits the same two parameters as the strips beside it: slider 3 below is its x,
    // slider 4 on the left its y.
    EXPECT_EQ (ui.scope.xParam.get(), crusher.params[3]);
    EXPECT_EQ (ui.scope.yParam.get(), crusher.params[4]);
    // These compare addresses: the scope must read the very queues the processor fills, left
    // first.
    EXPECT_EQ (ui.scope.left, crusher.scopeQueues[0]);
    EXPECT_EQ (ui.scope.right, crusher.scopeQueues[1]);

    // The caption strip left of the noise switch.
    const auto image = paintOnly (ui);
    EXPECT_TRUE (colourNear (image, 437, 2, ui.findColour (StyleSheet::sectionColourId), 0, 2));
    EXPECT_TRUE (colourNear (image, 552, 22, ui.findColour (StyleSheet::sectionColourId), 0, 2));
    // Column 555 is the last before the switch at 556 and must stay clear, so the strip ends short
    // of it.
    EXPECT_EQ (image.getPixelAt (555, 2).getAlpha(), 0);

    // The "Mix" strip dragged in the row.
    expectDragLowers (row, ui.slider (1), *crusher.params[1]);
}

TEST (ColourPanels, BitCrusherCompactOutsideTheRackAndFullInsideADetailsRow)
{
    EditorShowing showing;
    BitCrusherProcessor crusher;
    BitCrusherUI alone (crusher);
    alone.setSize (619, 300);
    EXPECT_EQ (alone.scope.getBounds(), R (0, 0, 619, 300));
    // The last child is the topmost one, so the scope covers the controls that the compact form
    // does not show.
    EXPECT_EQ (alone.getIndexOfChildComponent (&alone.scope), alone.getNumChildComponents() - 1);

    EffectsReferencer::Ptr model = new EffectsReferencer();
    PadDetailsRow details (model.get());
    BitCrusherUI inside (crusher);
    details.addAndMakeVisible (inside);
    // The row must be the parent before the size is set, because the layout is chosen while
    // resizing. The same 619 by 300 gives the compact form above and the full form here.
    inside.setSize (619, 300);
    EXPECT_EQ (inside.scope.getBounds(), R (15, 0, 285, 285));
    details.removeChildComponent (&inside);
}

TEST (ColourPanels, BitCrusherNoiseSwitchAndFilterNamesFollowTheProcessor)
{
    EditorShowing showing;
    BitCrusherProcessor crusher;
    // Set before the panel exists, so the switch has to take its first state from the parameter
    // and not from a change message.
    crusher.params[Index::noiseModeIndex]->setPlainValue (1.0f);
    BitCrusherUI ui (crusher);
    OnScreen screen (ui, { 40, 40, 620, 300 });
    ASSERT_TRUE (pumpUntil ([&] { return ! ui.isUpdatePending(); }));
    EXPECT_TRUE (ui.noiseButton.getToggleState());

    // A click turns it off, and the parameter with it.
    PeerMouse mouse (ui);
    const auto centre = ui.noiseButton.getBounds().getCentre().toFloat();
    mouse.click (centre.x, centre.y);
    // Runs the message loop for a moment so that the click can work its way through to the switch
    // and the parameter.
    pump (20);
    EXPECT_FALSE (ui.noiseButton.getToggleState());
    EXPECT_EQ (crusher.params[Index::noiseModeIndex]->getPlainValue(), 0.0f);

    // A state with "Noise Mode" on shows the switch on without a click being sent.
    crusher.params[Index::noiseModeIndex]->setPlainValue (1.0f);
    crusher.sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return ui.noiseButton.getToggleState(); }));
    // Had the switch been set in a way that counts as a click, its handler could have written to
    // the parameter again; the value must still be the one the state brought.
    EXPECT_EQ (crusher.params[Index::noiseModeIndex]->getPlainValue(), 1.0f);

    // Another filter model renames knobs 9..12 and their parameters after the change message.
    for (int type = 0; type < 19; ++type)
    {
        crusher.filter.setTopology (type);
        pump (20);
        // The change message only schedules the renaming, so the names are compared after the
        // pending update has run.
        ASSERT_TRUE (pumpUntil ([&] { return ! ui.isUpdatePending(); }));
        for (int i = 9; i <= 12; ++i)
        {
            // Panel knobs 9 to 12 stand for the filter's own parameters 2 to 5, hence i - 7, and
            // names are cut to ten characters. The knob info below counts from 0, hence i - 9.
            const auto name = crusher.filter.params[i - 7]->getParamName().substring (0, 10);
            EXPECT_EQ (ui.slider (i).getName(), name) << type << ":" << i;
            EXPECT_EQ (crusher.params[i]->getParamName(), name) << type << ":" << i;
            const auto help = crusher.filter.engine.getKnobInfo (i - 9).help;
            if (help.isNotEmpty())
                EXPECT_EQ (ui.slider (i).getTooltip(), help) << type << ":" << i;
        }
    }
}

TEST (ColourPanels, BitCrusherEditorSeedAndLfoLookUp)
{
    EditorShowing showing;
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    BitCrusherProcessor crusher;
    const auto modulators = crusher.getModulatorHost().getModulators().size();
    {
        // createEditor hands over ownership, so the pointer destroys the editor at the end of this
        // block, before the modulators are counted again.
        std::unique_ptr<juce::AudioProcessorEditor> editor (crusher.createEditor());
        EXPECT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
        EXPECT_EQ (sheet->getPalette().seed,
                   juce::Colours::teal.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f));
    }
    // Opening the editor recoloured the style sheet that all components share. The default seed is
    // put back so that later tests do not see this panel's colours.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
    EXPECT_EQ (crusher.getModulatorHost().getModulators().size(), modulators);

    // Without its own LFO the panel leaves the graph out and adds nothing.
    for (auto* m : crusher.getModulatorHost().getModulators())
        if (m != nullptr)
            m->ownerParam = nullptr;
    // With the owners cleared the look-up finds nothing. The modulator count must stay as it was
    // at the start, so no new LFO may be made for the graph.
    BitCrusherUI ui (crusher);
    EXPECT_EQ (ui.lfoGraph, nullptr);
    EXPECT_EQ (crusher.getModulatorHost().getModulators().size(), modulators);
}

TEST (ColourPanels, SaturationEqualiserSwitchesAndKnobs)
{
    SharedRate rate (48000.0f);
    PanelInRow<ZorvellaProcessorUI> row (ZorvellaProcessor::typeId, 670, 280);
    ASSERT_NE (row.panel, nullptr);
    auto& ui = *row.panel;
    auto& saturation = row.effect<ZorvellaProcessor>();
    ASSERT_NE (ui.equaliserEditor, nullptr);
    EXPECT_EQ (ui.equaliserEditor->getBounds(), R (0, 4, 612, 276));
    // The switches and knobs form a column 50 wide from 616, which is 4 pixels after the
    // equaliser's 612 and leaves 4 before the edge at 670.
    EXPECT_EQ (ui.limitButton.getBounds(), R (616, 4, 50, 22));
    EXPECT_EQ (ui.filterButton.getBounds(), R (616, 26, 50, 22));
    EXPECT_EQ (ui.sliders[3]->getBounds(), R (616, 52, 50, 110));
    EXPECT_EQ (ui.sliders[1]->getBounds(), R (616, 166, 50, 110));
    EXPECT_TRUE (ui.sliders[3]->alwaysKnob);
    EXPECT_EQ (ui.limitButton.getParam(), saturation.params[2]);
    EXPECT_EQ (ui.filterButton.getParam(), saturation.params[4]);

    // "Limit" clicked through the window switches the limiter.
    const auto limit = saturation.params[2]->getPlainValue();
    // The value from before the click is compared and not a fixed one, so the check holds
    // whichever way the limiter starts.
    row.click (ui.limitButton);
    EXPECT_NE (saturation.params[2]->getPlainValue(), limit);
}

TEST (ColourPanels, VocoderKnobs)
{
    SharedRate rate (48000.0f);
    PanelInRow<VocoderUI> row (Vocoder::typeId, 600, 250, [] { return new Vocoder(); });
    ASSERT_NE (row.panel, nullptr);
    auto& ui = *row.panel;
    EXPECT_EQ (ui.sliders[0]->getBounds(), R (10, 10, 80, 80));
    EXPECT_EQ (ui.sliders[1]->getBounds(), R (120, 10, 80, 80));
    EXPECT_EQ (ui.sliders[2]->getBounds(), R (240, 10, 80, 80));

    auto& vocoder = row.effect<Vocoder>();
    // "Pitch Shift" dragged down an octave or more moves the tone away from the 1 kHz it came in at.
    const auto unshifted = toneGainDb (vocoder);
    // The tone is measured before and after at its original pitch. A shift of -12 semitones halves
    // 1 kHz to 500 Hz, so the gain at 1 kHz must fall by more than 3 dB if the shift is heard.
    row.drag (*ui.sliders[1], 800);
    EXPECT_LE (vocoder.params[1]->getPlainValue(), -12.0f);
    EXPECT_LT (toneGainDb (vocoder), unshifted - 3.0);
}
