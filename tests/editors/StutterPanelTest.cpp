// The stutter's panel: its layout, the measure view used as a pad (which engages the stutter and sets the grain
// by the pointer, momentarily in live use), the renderer that draws only new audio, and the switches that show
// the processor's modes.
#include "PanelInRow.h"

#include "editors/StutterUI.h"
#include "effects/time/StutterProcessor.h"
#include "support/TransportForTests.h"
#include "ui/QL_Slider.h"
#include "ui/UiTestSupport.h"

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace stutter_panel_test
{

using namespace ql::test;
using namespace edtest;

namespace
{
using Index = StutterProcessor::ParameterIndex;

// The stutter in a rack row at 48 kHz, 120 bpm: a measure is 96000 samples; blocks move the shared transport on.
struct StutterRow : ::testing::Test
{
    StutterRow()
    {
        transport.apply (host);
        stutter.setRateAndBufferSizeDetails (48000.0, 512);
        stutter.prepareToPlay (48000.0, 512);
    }

    // Blocks of a tone (or silence) through the stutter; the peak of the output.
    float run (int count, float amplitude)
    {
        auto peak = 0.0f;
        for (int b = 0; b < count; ++b)
        {
            host.position.setPpqPosition ((double) processed / 24000.0);
            transport.apply (host);
            juce::AudioBuffer<float> io (2, 512);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    io.setSample (c, i, amplitude * std::sin ((float) (processed + i) * 0.0654f));
            juce::MidiBuffer midi;
            stutter.processBlock (io, midi);
            processed += 512;
            peak = juce::jmax (peak, io.getMagnitude (0, 512));
        }
        return peak;
    }

    void pressPad (juce::Point<int> local)
    {
        auto& viewer = row.panel->viewer;
        const auto p = row.at (viewer, local);
        row.mouse->press (p.x, p.y);
        pump (20);
    }
    void releasePad (juce::Point<int> local)
    {
        const auto p = row.at (row.panel->viewer, local);
        row.mouse->release (p.x, p.y);
        pump (20);
    }

    SharedRate rate{ 48000.0f };
    SharedTransport transport;
    ScriptedPlayHead host;
    PanelInRow<StutterUI> row{ StutterProcessor::typeId, 700, 250 };
    StutterProcessor& stutter = row.effect<StutterProcessor>();
    int64_t processed = 0;
};
} // namespace

TEST_F (StutterRow, LayoutOfTheViewMetersSwitchesAndKnobsFullAndCompact)
{
    ASSERT_NE (row.panel, nullptr);
    auto& ui = *row.panel;
    EXPECT_EQ (ui.getWidth(), 700);
    EXPECT_EQ (ui.getHeight(), 250);
    EXPECT_EQ (ui.viewer.getBounds(), juce::Rectangle<int> (4, 4, 632, 117));
    EXPECT_EQ (ui.stutterMeter.getBounds(), juce::Rectangle<int> (640, 0, 30, 187));
    EXPECT_EQ (ui.thruMeter.getBounds(), juce::Rectangle<int> (670, 0, 30, 187));
    EXPECT_EQ (ui.gateButton.getBounds(), juce::Rectangle<int> (4, 129, 100, 25));
    EXPECT_EQ (ui.dynamicsButton.getBounds(), juce::Rectangle<int> (4, 159, 100, 25));
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (ui.sliders[(size_t) (2 + k)]->getBounds(), juce::Rectangle<int> (150 + 80 * k, 129, 80, 80)) << k;
    for (int hidden : { 0, 1, 8, 9 })
        EXPECT_TRUE (ui.sliders[(size_t) hidden]->getBounds().isEmpty()) << hidden;
    EXPECT_EQ (ui.thruMeter.getName(), "Thru");
    EXPECT_EQ (ui.stutterMeter.getName(), "Stutters");

    // Compact, at a details row's size: the six grain knobs share the strip along the bottom (50 px, a third of
    // the height); the meters, the measure and the switches fill the rest, none of them over a knob or past an edge.
    ui.setSize (410, 150);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (ui.sliders[(size_t) (2 + k)]->getBounds(), juce::Rectangle<int> (68 * k, 100, 68, 50)) << k;
    EXPECT_EQ (ui.stutterMeter.getBounds(), juce::Rectangle<int> (350, 0, 30, 100));
    EXPECT_EQ (ui.thruMeter.getBounds(), juce::Rectangle<int> (380, 0, 30, 100));
    EXPECT_EQ (ui.gateButton.getBounds(), juce::Rectangle<int> (4, 71, 100, 25));
    EXPECT_EQ (ui.dynamicsButton.getBounds(), juce::Rectangle<int> (108, 71, 100, 25));
    EXPECT_EQ (ui.viewer.getBounds(), juce::Rectangle<int> (4, 4, 342, 63));
    for (auto* c : std::initializer_list<juce::Component*> { &ui.viewer, &ui.gateButton, &ui.dynamicsButton,
                                                             &ui.stutterMeter, &ui.thruMeter })
        EXPECT_TRUE (ui.getLocalBounds().withBottom (100).contains (c->getBounds())) << c->getName();

    // At full size again the full layout comes back.
    ui.setSize (700, 250);
    EXPECT_EQ (ui.viewer.getBounds(), juce::Rectangle<int> (4, 4, 632, 117));
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (ui.sliders[(size_t) (2 + k)]->getBounds(), juce::Rectangle<int> (150 + 80 * k, 129, 80, 80)) << k;
}

TEST_F (StutterRow, PressingThePadEngagesTheStutterAndPicksTheGrainByThePointer)
{
    ASSERT_NE (row.panel, nullptr);
    auto& enable = *stutter.params[Index::enabledIndex];
    auto& position = *stutter.params[Index::grainPositionIndex];
    auto& length = *stutter.params[Index::grainLengthIndex];

    // A recorded measure of tone, then silence: nothing is heard while the stutter is off.
    enable.setValueNotifyingHost (0.0f);
    run (200, 0.5f);
    EXPECT_LT (run (40, 0.0f), 1.0e-3f);

    GestureCounter positionGestures (position), lengthGestures (length);
    pressPad ({ 158, 29 });
    EXPECT_EQ (enable.getValue(), 1.0f);
    EXPECT_NEAR (position.getNormalisedValue(), 0.25f, 1.0e-4f);
    const auto lengthPressed = length.getNormalisedValue();
    EXPECT_TRUE (position.isInGesture());
    EXPECT_TRUE (length.isInGesture());
    releasePad ({ 158, 29 });
    EXPECT_EQ (positionGestures.begins, 1);
    EXPECT_EQ (positionGestures.ends, 1);
    EXPECT_EQ (lengthGestures.begins, 1);
    EXPECT_EQ (lengthGestures.ends, 1);
    // 1 - 29 / 117, as the parameter takes that normalised value.
    length.setNormalisedValue (0.752f, false, 0.0);
    EXPECT_NEAR (lengthPressed, length.getNormalisedValue(), 1.0e-4f);
    // Not live: it stays engaged after the release, and the recorded tone repeats over the silence.
    EXPECT_EQ (enable.getValue(), 1.0f);
    EXPECT_GT (run (40, 0.0f), 0.05f);
}

TEST_F (StutterRow, LiveThePadHoldsTheStutterOnlyWhileItIsPressed)
{
    ASSERT_NE (row.panel, nullptr);
    auto& enable = *stutter.params[Index::enabledIndex];
    stutter.getLiveParam().setPlainValue (1.0f);
    enable.setValueNotifyingHost (0.0f);
    stutter.getEnabledParam().setValueNotifyingHost (0.0f);

    pressPad ({ 300, 60 });
    EXPECT_EQ (stutter.getEnabledParam().getValue(), 1.0f);
    EXPECT_EQ (enable.getValue(), 1.0f);
    releasePad ({ 300, 60 });
    EXPECT_EQ (enable.getValue(), 0.0f);
    stutter.getLiveParam().setPlainValue (0.0f);
}

TEST_F (StutterRow, TheSwitchesShowTheProcessorsModesAndOneClickChangesThem)
{
    row.row.reset();
    stutter.setGateEnabled (true);
    stutter.dynamicsEnabled.store (true);
    StutterUI ui (stutter);
    EXPECT_TRUE (ui.gateButton.getToggleState());
    EXPECT_TRUE (ui.dynamicsButton.getToggleState());
    OnScreen screen (ui, { 30, 30, 700, 250 });
    PeerMouse mouse (ui);
    const auto gate = ui.gateButton.getBounds().getCentre().toFloat();
    mouse.click (gate.x, gate.y);
    pump (20);
    EXPECT_FALSE (ui.gateButton.getToggleState());
    EXPECT_FALSE (stutter.gateEnabled.load());
    const auto dynamics = ui.dynamicsButton.getBounds().getCentre().toFloat();
    mouse.click (dynamics.x, dynamics.y);
    pump (20);
    EXPECT_FALSE (stutter.dynamicsEnabled.load());
}

TEST_F (StutterRow, TheRendererDrawsOnlyNewAudioAndNeverPastItsImage)
{
    row.row.reset();
    EditorShowing showing;
    StutterUI::MeasureViewer viewer (stutter);
    viewer.stopTimer();
    juce::AudioBuffer<float> measure (2, 3000);
    for (int i = 0; i < 3000; ++i)
        for (int c = 0; c < 2; ++c)
            measure.setSample (c, i, 0.8f);

    // 10 samples a column: 1000 samples draw 100 columns.
    viewer.renderNewAudio (&measure, 1000);
    EXPECT_EQ (viewer.drawnPosition, 1000);
    const auto drawn = viewer.image.createCopy();

    // Unchanged record position: nothing happens.
    viewer.renderNewAudio (&measure, 1000);
    EXPECT_TRUE (samePixels (viewer.image, drawn));

    // Less than a column: the next drawing restarts at the left.
    viewer.renderNewAudio (&measure, 1005);
    EXPECT_EQ (viewer.drawnPosition, 0);
    EXPECT_EQ (viewer.lastPoint.x, 0.0f);

    // A buffer shorter than the image: one column a sample, at most as many columns as samples.
    juce::AudioBuffer<float> tiny (2, 100);
    tiny.clear();
    for (int i = 0; i < 100; ++i)
        tiny.setSample (0, i, 0.9f);
    viewer.image.clear (viewer.image.getBounds(), juce::Colours::red);
    viewer.drawnPosition = 0;
    viewer.lastPoint = {};
    viewer.renderNewAudio (&tiny, 100);
    int touched = 0;
    for (int x = 0; x < viewer.image.getWidth(); ++x)
        touched += viewer.image.getPixelAt (x, 25) != juce::Colours::red ? 1 : 0;
    EXPECT_GT (touched, 0);
    EXPECT_LE (touched, 101);
    for (int x = 110; x < viewer.image.getWidth(); ++x)
        ASSERT_EQ (viewer.image.getPixelAt (x, 25), juce::Colour (juce::Colours::red)) << x;

    // The image follows the view's size once it is large enough.
    viewer.setSize (632, 117);
    EXPECT_EQ (viewer.image.getWidth(), 948);
    EXPECT_EQ (viewer.image.getHeight(), 87);
    EXPECT_EQ (viewer.image.getFormat(), juce::Image::RGB);
    viewer.setSize (90, 117);
    EXPECT_EQ (viewer.image.getWidth(), 948);
}
} // namespace stutter_panel_test
