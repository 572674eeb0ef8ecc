// Controls driving real processors: the gain effect's knob through its editor, and a slider on the instrument's
// crossfader host parameter.
#include "ControlTestSupport.h"

#include "deck/TurntableManager.h"
#include "effects/dynamics/GainProcessor.h"
#include "app/QuillonProcessor.h"
#include "support/AllocationCounter.h"
#include "ui/AP_Editor.h"

using namespace ql::test;

TEST (ControlsEndToEnd, GainKnobDragSetsTheGainTheAudioHears)
{
    EditorShowing editor;
    GainProcessor gain;
    gain.prepareToPlay (44100.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> frame (gain.createEditor());
    // The reference cast throws if the editor is not an AP_Editor, while the pointer cast gives
    // null for the check below.
    auto* ui = dynamic_cast<GainUI*> (dynamic_cast<AP_Editor&> (*frame).getPanel());
    ASSERT_NE (ui, nullptr);
    auto& knob = *ui->getSliders().front();
    EXPECT_EQ (knob.getWidth(), 60);
    auto& param = *knob.getParam();
    EXPECT_EQ (param.getName (10), "Gain");
    EXPECT_NEAR (param.getValue(), 0.5f, 1.0e-5f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    size_t allocations = 0;
    // The input is written again for each block because processBlock works in place. Only
    // processBlock is inside the allocation count; pumping the message loop may allocate.
    auto runBlock = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.01f, 512);
        allocations += countAllocations ([&] { gain.processBlock (buffer, midi); });
        pump (5);
    };
    // Ten blocks of 512 samples at 44100 Hz last about 116 ms.
    for (int block = 0; block < 10; ++block)
        runBlock(); // past the processor's 50 ms fade-in from dry

    // The pointer moves up 150 pixels, from y 30 to -120, while the press position stays the same
    // in all three events. That carries the value from 0.5 to its upper end.
    knob.mouseDown (mouseAt (knob, { 30, 30 }, { 30, 30 }));
    knob.mouseDrag (mouseAt (knob, { 30, -120 }, { 30, 30 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), true));
    knob.mouseUp (mouseAt (knob, { 30, -120 }, { 30, 30 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), true));
    EXPECT_FLOAT_EQ (param.getValue(), 1.0f);
    EXPECT_NEAR (param.getPlainValue(), 24.0f, 1.0e-4f);

    runBlock(); // ramps to the new gain
    runBlock();
    // 24 dB is a factor of 10^1.2, about 15.85, so the samples of 0.01 come out near 0.158.
    const auto expected = 0.01f * std::pow (10.0f, 24.0f / 20.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; i += 37)
            EXPECT_NEAR (buffer.getSample (ch, i), expected, 1.0e-5f) << ch << ":" << i;
    // Covers all twelve blocks, the ramp to the new gain included.
    EXPECT_EQ (allocations, 0u);
    // JUCE wants an editor deleted before its processor; the knob and parameter references are not
    // used after this.
    frame.reset();
}

TEST (ControlsEndToEnd, CrossfadeSliderMovesTheDeckManagersCrossfader)
{
    EditorShowing editor;
    // createPluginFilter hands over a raw pointer that the caller owns. The static cast is
    // unchecked and relies on the factory making this type.
    std::unique_ptr<QuillonProcessor> processor (static_cast<QuillonProcessor*> (createPluginFilter()));
    auto* host = dynamic_cast<MidiParam*> (processor->getParameters()[0]);
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (host->getName (20), "Crossfade");
    host->setValueNotifyingHost (0.5f);
    GestureCounter gestures (*host);

    QL_Slider slider (host);
    slider.setSize (100, 100);
    slider.mouseDown (mouseAt (slider, { 50, 50 }, { 50, 50 }));
    slider.mouseDrag (mouseAt (slider, { 50, -100 }, { 50, 50 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), true));
    slider.mouseUp (mouseAt (slider, { 50, -100 }, { 50, 50 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), true));

    // Read from the deck manager's own parameter, not the host's, so the value must have been
    // passed on.
    EXPECT_FLOAT_EQ (processor->getDeckManager().getCrossfaderParam().getValue(), 1.0f);
    // Press, drag and release make up a single gesture for the host.
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
}
