// The sixteen-step chance view, the chance gate's panel and the glitch's panel with its view of the recorded
// input: the edit and paint rules of the steps, the layout and the names the glitch's panel gives, the filter
// LFO that opening it only looks up, and what a drag over the steps does to the gate's sound.
#include "PanelInRow.h"

#include "editors/ChanceSequenceUI.h"
#include "editors/OskelUI.h"
#include "editors/VantrowUI.h"
#include "effects/dynamics/GaterProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "modulation/ModulatorHost.h"
#include "modulation/WaveGeneratorGraph.h"
#include "support/TransportForTests.h"
#include "ui/QL_Slider.h"
#include "ui/StyleSheet.h"
#include "ui/UiTestSupport.h"

#include <memory>

using namespace ql::test;
using namespace edtest;

namespace
{
// A play head that reports no position at all.
struct SilentPlayHead : juce::AudioPlayHead
{
    // An empty Optional is how a host says it has no position, so playheadX has to check the
    // result before it reads a beat from it.
    juce::Optional<PositionInfo> getPosition() const override { return {}; }
};

// At 320 by 100 each of the sixteen steps takes 20 pixels of width and one pixel of height is
// worth 0.01 of chance, which the expected numbers below rely on. The members are built in order
// and destroyed in reverse: the view holds on to the sequence and to the play head, so both have
// to stand before it.
struct ChanceView : ::testing::Test
{
    ChanceView()
    {
        view.setBounds (0, 0, 320, 100);
        view.transport = &host;
    }

    EditorShowing showing;
    ScriptedPlayHead host;
    ChanceSequence sequence;
    ChanceSequenceUI view{ sequence };
};
} // namespace

TEST_F (ChanceView, PressEditsTheStepUnderThePointerWithTheChanceOfItsHeight)
{
    struct Case
    {
        int x, y, step;
        float chance;
    };
    // A press divides the whole width evenly: x 160 / 20 is step 8, and y 25 gives 1 - 25 / 100 =
    // 0.75. The right edge belongs to the last step, as 320 / 20 = 16 is held at 15. A y of 130,
    // below the view, is held at chance 0.
    for (const auto& c : { Case{ 0, 0, 0, 1.0f }, Case{ 160, 25, 8, 0.75f }, Case{ 320, 100, 15, 0.0f },
                           Case{ 300, 130, 15, 0.0f } })
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        // None of the expected chances is 0.5, so a press that changes nothing cannot pass.
        sequence.setProbability (c.step, 0.5f);
        view.mouseDown (mouseAt (view, { (float) c.x, (float) c.y }, { (float) c.x, (float) c.y }));
        EXPECT_FLOAT_EQ (sequence.getProbability (c.step), c.chance);
    }

    // Outside the width nothing changes.
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        sequence.setProbability (i, 0.5f);
    // These are the nearest whole pixels beyond the accepted range, which runs from 0 to 320 with
    // both ends included. At y 10 an accepted press would leave 0.9 behind instead of 0.5.
    for (int x : { -1, 321 })
    {
        view.mouseDown (mouseAt (view, { (float) x, 10.0f }, { (float) x, 10.0f }));
        view.mouseDrag (mouseAt (view, { (float) x, 10.0f }, { (float) x, 10.0f }, {}, true));
    }
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        EXPECT_EQ (sequence.getProbability (i), 0.5f) << i;

    // Narrower than 80 pixels the view paints nothing, and a press still edits.
    view.setBounds (0, 0, 79, 100);
    EXPECT_TRUE (fullyTransparent (paintOnly (view)));
    // The width of 79 stops only the painting. The edit goes through setStepAt with the new
    // bounds, and the top left corner is still step 0 at full chance.
    view.setStepAt (0, 0);
    EXPECT_EQ (sequence.getProbability (0), 1.0f);
}

TEST_F (ChanceView, BarsHaveTheirGeometry)
{
    struct Case
    {
        float value, top, height;
    };
    // In all three cases the bar ends at y 99, so only its top moves: 1 + 98, 51 + 48 and 98 + 1.
    // A chance of 0 keeps one pixel of height, which leaves the step visible.
    for (const auto& c : { Case{ 1.0f, 1.0f, 98.0f }, Case{ 0.5f, 51.0f, 48.0f }, Case{ 0.0f, 98.0f, 1.0f } })
    {
        const auto bar = ChanceSequenceUI::barBounds (0, c.value, 320.0f, 100.0f);
        EXPECT_FLOAT_EQ (bar.getY(), c.top) << c.value;
        EXPECT_FLOAT_EQ (bar.getHeight(), c.height) << c.value;
    }
    EXPECT_FLOAT_EQ (ChanceSequenceUI::barBounds (0, 1.0f, 320.0f, 100.0f).getX(), 5.0f);
    // Bars are 17.5 wide with a gap of 2, so the last one starts at 5 + 15 * 19.5 = 297.5 and ends
    // at 315, leaving 5 pixels on either side. Presses use even 20 pixel steps instead, so a press
    // near a bar's edge can belong to its neighbour.
    EXPECT_FLOAT_EQ (ChanceSequenceUI::barBounds (15, 1.0f, 320.0f, 100.0f).getX(), 297.5f);
    EXPECT_FLOAT_EQ (ChanceSequenceUI::barBounds (15, 1.0f, 320.0f, 100.0f).getWidth(), 17.5f);
}

TEST_F (ChanceView, PlayheadFollowsTheTransportThroughItsMeasure)
{
    host.position.setPpqPosition (6.0);
    // Beat 6 is 2 beats into its four-beat measure, so the column stands at 2 / 4 of 320.
    EXPECT_EQ (ChanceSequenceUI::playheadX (&host, 320), 160);

    SilentPlayHead none;
    EXPECT_EQ (ChanceSequenceUI::playheadX (&none, 320), 0);
    // A missing play head and one without a position both end at the left edge, so callers need no
    // check of their own.
    EXPECT_EQ (ChanceSequenceUI::playheadX (nullptr, 320), 0);

    // Without a time signature a measure has four beats; with 3/4 the same place is another.
    ScriptedPlayHead unsigned4;
    // A fresh PositionInfo carries no time signature, which makes playheadX fall back to four
    // beats: 5 mod 4 = 1, and 1 / 4 of 320 is 80.
    unsigned4.position = juce::AudioPlayHead::PositionInfo();
    unsigned4.position.setPpqPosition (5.0);
    EXPECT_EQ (ChanceSequenceUI::playheadX (&unsigned4, 320), 80);
    host.position.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 3, 4 });
    host.position.setPpqPosition (5.0);
    // With three beats to the measure 5 mod 3 = 2, and 2 / 3 of 320 is 213.3, cut to 213.
    EXPECT_EQ (ChanceSequenceUI::playheadX (&host, 320), 213);

    // The painted column is in the accent colour.
    host.position.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 4, 4 });
    // Back to 4/4 and beat 6, so that the column is painted at x 160, the pixel probed below.
    host.position.setPpqPosition (6.0);
    const auto image = render (view);
    EXPECT_TRUE (colourNear (image, 160, 50, view.findColour (StyleSheet::accentColourId), 0, 24));
}

TEST_F (ChanceView, EachBarIsFilledDownFromItsTopAndThePlayedStepIsHighlighted)
{
    // Playhead at the left edge, out of the bars' way.
    host.position.setPpqPosition (0.0);
    const auto empty = render (view);
    for (int s = 0; s < ChanceSequence::numSteps; ++s)
        sequence.setProbability (s, (float) s / 15.0f);
    const auto filled = render (view);

    // Step 0 was given chance 0 and has next to no bar to probe, so the loop starts at 1.
    for (int s = 1; s < ChanceSequence::numSteps; ++s)
    {
        SCOPED_TRACE (s);
        const auto bar = ChanceSequenceUI::barBounds (s, (float) s / 15.0f, 320.0f, 100.0f);
        const auto x = (int) bar.getCentreX();
        // The two probes sit 2 pixels to either side of the top, which leaves room for a softened
        // edge. The lower one is used only above row 96, so the shortest bars are not probed
        // there.
        const auto top = (int) bar.getY();
        // Filled from its top (within a pixel) down; untouched above it.
        if (top + 2 < 96)
            EXPECT_NE (filled.getPixelAt (x, top + 2), empty.getPixelAt (x, top + 2));
        // Tall bars leave too little space above them for this probe. A chance of 12 / 15 puts the
        // top at about 21, and 21 - 2 is not over 20, so steps 12 to 15 skip it.
        if (top - 2 > 20)
            EXPECT_EQ (filled.getPixelAt (x, top - 2), empty.getPixelAt (x, top - 2));
    }

    // The played step in the accent colour, no other; -1 highlights none.
    sequence.currentStep = 3;
    const auto playing = render (view);
    sequence.currentStep = -1;
    // After going back to -1 the picture must equal the one from before the highlight, so the
    // played step leaves no trace in the view.
    EXPECT_TRUE (samePixels (render (view), filled));
    for (int s : { 2, 3, 4 })
    {
        // Only the centre x is taken from these bounds. Row 97 lies just above the common bottom
        // edge at 99 and inside all three bars, whatever their chance.
        const auto x = (int) ChanceSequenceUI::barBounds (s, 1.0f, 320.0f, 100.0f).getCentreX();
        EXPECT_EQ (playing.getPixelAt (x, 97) != filled.getPixelAt (x, 97), s == 3) << s;
    }
}

//==============================================================================
TEST (GatePanel, StepsOverTheEnvelopeKnobsAndADragOverTheStepsOpensTheGate)
{
    SharedTransport transport;
    ScriptedPlayHead host;
    transport.apply (host);
    PanelInRow<OskelUI> row (GaterProcessor::typeId, 450, 200, [] { return new GaterProcessor(); });
    ASSERT_NE (row.panel, nullptr);
    auto& ui = *row.panel;
    auto& gate = row.effect<GaterProcessor>();
    EXPECT_EQ (ui.getBounds().getWidth(), 450);
    EXPECT_EQ (ui.sequenceView.getBounds(), juce::Rectangle<int> (0, 0, 450, 100));
    EXPECT_EQ (ui.sliders[0]->getBounds(), juce::Rectangle<int> (0, 105, 100, 100));
    EXPECT_EQ (ui.sliders[1]->getBounds(), juce::Rectangle<int> (100, 105, 100, 100));
    EXPECT_EQ (ui.getTooltip(), "Oskel\nA simple Gater effect, used to stutter short portions of the audio");

    // The play head is moved on by hand before each block, 512 samples or about 10.7 ms at 48 kHz.
    // Without that the gate would see the same position for the whole measurement and never leave
    // its step.
    const auto level = [&]
    {
        return measureSineResponse ([&] (juce::AudioBuffer<float>& block) {
            transport.sharedData->playHead.advance (block.getNumSamples(), 48000.0f);
            juce::MidiBuffer midi;
            gate.processBlock (block, midi);
        }, 1000.0, 48000.0, 512, 2.0, 1.0).gainDb;
    };
    gate.setRateAndBufferSizeDetails (48000.0, 512);
    gate.prepareToPlay (48000.0, 512);
    // Measured before any edit, this is the reference for the second call. The gate must be
    // prepared first, and the chances must still be those it starts with.
    const auto closed = level();
    EXPECT_LT (closed, -60.0);

    // One press and a drag along the top edge, an event over every step.
    auto& steps = ui.sequenceView;
    // 450 / 16 gives 28.125 pixels a step, so the pointer visits the step centres 14, 42 and so on
    // up to 435. The y of 0 asks for full chance each time.
    const auto stepWidth = steps.getWidth() / 16.0f;
    const auto first = row.at (steps, { (int) (stepWidth / 2), 0 });
    row.mouse->press (first.x, first.y);
    for (int s = 1; s < 16; ++s)
    {
        const auto p = row.at (steps, { (int) (stepWidth * (s + 0.5f)), 0 });
        row.mouse->drag (p.x, p.y);
    }
    // Two pixels inside the right edge is still step 15, as 448 / 28.125 = 15.9, so the release
    // cannot touch another step.
    row.mouse->release (row.at (steps, { steps.getWidth() - 2, 0 }).x, first.y);
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (gate.sequence.getProbability (s), 1.0f) << s;

    // The envelope's sustain of 0.5 puts the strip at -37 dB.
    EXPECT_GE (level(), closed + 30.0);
    // The audio side publishes the step it plays here, and -1 means none, so a value of 0 or more
    // shows that processBlock followed the transport.
    EXPECT_GE (gate.sequence.currentStep.load(), 0);
}

//==============================================================================
namespace
{
using GlitchIndex = GlitchProcessor::ParameterIndex;

// The glitch processor's modulator count and the links of its filter frequency.
struct ModulationSnapshot
{
    // Takes a picture of the modulation that can be compared later. The count shows added or
    // removed modulators, and the links show whether the filter frequency is still driven by the
    // same ones with the same amounts.
    explicit ModulationSnapshot (GlitchProcessor& p)
    {
        auto& modulators = p.getModulatorHost().getModulators();
        count = modulators.size();
        // The list may hold null entries and a link may have lost its target, so both are checked.
        // Targets are matched by their value object and not by the parameter's address, so a link
        // counts when it reaches the same value through another parameter object.
        for (auto* m : modulators)
            if (m != nullptr)
                for (int i = 0; i < m->getNumLinks(); ++i)
                    if (auto* target = m->getLink (i).target.get())
                        if (target->getValueObject() == p.filter.params[KestroProcessor::freqIndex]->getValueObject())
                            links.add (juce::String ((juce::pointer_sized_int) m) + ":" + juce::String (m->getLink (i).amount));
    }
    bool operator== (const ModulationSnapshot& o) const { return count == o.count && links == o.links; }

    int count = 0;
    // Each entry is the modulator's address, a colon and the link's amount. The address makes a
    // replaced modulator show up even when count and amount are unchanged. The comparison depends
    // on the order of the entries.
    juce::StringArray links;
};
} // namespace

TEST (GlitchPanel, LayoutNamesAndSmallSizes)
{
    EditorShowing showing;
    GlitchProcessor glitch;
    VantrowUI ui (glitch);
    EXPECT_EQ (ui.getBounds(), juce::Rectangle<int> (0, 0, 720, 300));
    EXPECT_EQ (ui.getTooltip(), juce::String());

    EXPECT_EQ (ui.dryMeter.getBounds(), juce::Rectangle<int> (0, 0, 40, 201));
    EXPECT_EQ (ui.wetMeter.getBounds(), juce::Rectangle<int> (680, 0, 40, 201));
    EXPECT_EQ (ui.stutterViewer.getBounds(), juce::Rectangle<int> (44, 0, 421, 62));
    // The columns and rows are 4 pixels apart: the meter ends at 40 and this starts at 44, the
    // viewer above ends at 62 and this starts at 66.
    EXPECT_EQ (ui.chanceView.getBounds(), juce::Rectangle<int> (44, 66, 421, 150));
    // Parameter indices in the order of the knobs on screen; 7 comes last, after 10. The first
    // four stand 52 apart and end at 252, then a gap of 4 separates the second group, which starts
    // at 256.
    const int knobs[] = { 3, 4, 5, 6, 8, 9, 10, 7 };
    const int xs[] = { 44, 96, 148, 200, 256, 308, 360, 412 };
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (ui.slider (knobs[k]).getBounds(), juce::Rectangle<int> (xs[k], 236, 52, 64)) << knobs[k];
        EXPECT_TRUE (ui.slider (knobs[k]).alwaysKnob) << knobs[k];
    }
    // The graph is a pointer because the panel leaves it out when it finds no LFO for the filter,
    // so it has to be checked before use.
    ASSERT_NE (ui.lfoGraph, nullptr);
    EXPECT_EQ (ui.lfoGraph->getBounds(), juce::Rectangle<int> (484, 0, 192, 47));
    EXPECT_EQ (ui.filterGraph.getBounds(), juce::Rectangle<int> (486, 66, 192, 135));
    EXPECT_EQ (ui.lfoGraph->xParam.get(), glitch.params[18]);
    EXPECT_EQ (ui.lfoGraph->yParam.get(), glitch.params[19]);
    EXPECT_TRUE (ui.chanceView.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));

    const std::pair<int, const char*> names[] = { { 1, "Thru" }, { 2, "Wet" },   { 7, "Reverse" }, { 8, "Chance" },
                                                  { 9, "Amount" }, { 10, "Ramp" }, { 13, "Freq" }, { 14, "Res" },
                                                  { 18, "Freq" }, { 19, "%" },    { 20, "Skew" } };
    for (const auto& [index, name] : names)
        EXPECT_EQ (ui.slider (index).getName(), name) << index;
    EXPECT_EQ (ui.dryMeter.getSlider()->getName(), "Thru");
    // The meter's own slider shows "Glitches" while slider 2 and the parameter keep the name
    // "Wet", so a change of the shown label must not reach the parameter.
    EXPECT_EQ (ui.wetMeter.getSlider()->getName(), "Glitches");
    EXPECT_EQ (glitch.params[1]->getParamName(), "Thru");
    EXPECT_EQ (glitch.params[2]->getParamName(), "Wet");

    // The group captions: tag boxes over the grain knobs and the pitch knobs, rounded at their corners.
    const auto captions = paintOnly (ui);
    const auto tag = ui.findColour (StyleSheet::tagFillColourId);
    // The boxes lie between the chance view, which ends at 216, and the knobs, which start at 236.
    // Columns 48 and 248 are near both ends of the first box over 44 to 252, and 260 is in the
    // second, which starts at 256.
    for (auto x : { 48, 248, 260 })
    {
        EXPECT_TRUE (colourNear (captions, x, 231, tag, 0, 8)) << x;
        EXPECT_NEAR (captions.getPixelAt (x, 231).getAlpha(), tag.getAlpha(), 2) << x;
    }
    // The corner pixel is only partly covered because of the rounding. Row 222 is above the box,
    // and column 254 is in the gap between the two groups.
    EXPECT_LT (captions.getPixelAt (44, 226).getAlpha(), tag.getAlpha());
    EXPECT_EQ (captions.getPixelAt (48, 222).getAlpha(), 0);
    EXPECT_EQ (captions.getPixelAt (254, 231).getAlpha(), 0);

    // Too small in either direction: the previous layout stays.
    ui.setSize (49, 300);
    EXPECT_EQ (ui.chanceView.getBounds(), juce::Rectangle<int> (44, 66, 421, 150));
    ui.setSize (720, 49);
    EXPECT_EQ (ui.chanceView.getBounds(), juce::Rectangle<int> (44, 66, 421, 150));
}

TEST (GlitchPanel, OpeningThePanelOnlyLooksUpTheFilterLfo)
{
    EditorShowing showing;
    GlitchProcessor glitch;
    const ModulationSnapshot before (glitch);
    // Two rounds, because a panel that added a modulator or a link would leave one more behind on
    // every opening.
    for (int i = 0; i < 2; ++i)
    {
        auto ui = std::make_unique<VantrowUI> (glitch);
        EXPECT_NE (ui->lfoGraph, nullptr);
        // The panel is destroyed before the snapshot is taken, so changes made while closing count
        // as well.
        ui.reset();
        EXPECT_TRUE (ModulationSnapshot (glitch) == before) << i;
    }

    // A state whose modulators were replaced: the LFO no longer belongs to the filter frequency.
    for (auto* m : glitch.getModulatorHost().getModulators())
        if (m != nullptr)
            m->ownerParam = nullptr;
    // Taken after the owners were cleared, so that it differs from the panel's work only if the
    // panel itself adds or relinks something.
    const ModulationSnapshot replaced (glitch);
    VantrowUI ui (glitch);
    // The panel recognises its LFO by ownerParam. With none left it shows no graph, hides the knob
    // that belongs to it and creates no substitute.
    EXPECT_EQ (ui.lfoGraph, nullptr);
    EXPECT_FALSE (ui.slider (18).isVisible());
    EXPECT_TRUE (ModulationSnapshot (glitch) == replaced);
}

TEST (GlitchPanel, InputViewDrawsTheRingLevelAndDimsOutsideTheSlice)
{
    // A bar of 96000 samples: 120 bpm at 48 kHz.
    SharedRate rate (48000.0f);
    SharedTransport transport;
    ScriptedPlayHead host;
    transport.apply (host);
    EditorShowing showing;
    GlitchProcessor glitch;
    glitch.setRateAndBufferSizeDetails (48000.0, 512);
    // Preparing comes before the ring is asked for, since the view and its length are read from
    // the prepared processor.
    glitch.prepareToPlay (48000.0, 512);
    StutterViewer viewer (glitch);
    viewer.setBounds (0, 0, 421, 62);

    const auto bar = glitch.getSharedData()->getSamplesPerBar();
    ASSERT_GT (bar, 0);
    const auto view = glitch.getRingView();
    ASSERT_NE (view.ring, nullptr);

    // Silent and cleared rings: every column at level 0.
    for (int column = 1; column < 420; ++column)
        EXPECT_EQ (StutterViewer::columnLevel (view.ring, view.length, column, 421), 0.0f);
    juce::AudioBuffer<float> loud (2, 4200);
    for (int i = 0; i < 4200; ++i)
        loud.setSample (0, i, 0.5f);
    // The level is a logarithmic scale: log2 (0.5) = -1, and (-1 + 9) / 15 = 0.533. The logarithm
    // of silence is minus infinity, so the level has to be held at 0, as checked next.
    EXPECT_NEAR (StutterViewer::columnLevel (&loud, 4200, 5, 420), (std::log2 (0.5f) + 9.0f) / 15.0f, 1.0e-5f);
    loud.clear();
    EXPECT_EQ (StutterViewer::columnLevel (&loud, 4200, 5, 420), 0.0f);

    // A wrapped slice dims only what lies between its end and its start.
    const auto slice = StutterViewer::sliceEdges (bar * 3 / 4, bar / 4, bar, 400.0f);
    // The start at 3/4 of the bar comes to 300 of 400 and the end to 100. A first edge greater
    // than the second marks a wrapped slice: 300 to 400 and 0 to 100 stay bright, 100 to 300 is
    // dimmed.
    EXPECT_FLOAT_EQ (slice.first, 300.0f);
    EXPECT_FLOAT_EQ (slice.second, 100.0f);

    // A loud ring, so the envelope has colour to dim.
    auto* ring = const_cast<juce::AudioBuffer<float>*> (view.ring);
    // One period of this sine is about 126 samples, while a bar spread over 421 columns gives
    // about 228 samples to each, so neighbouring columns reach nearly the same peak.
    for (int i = 0; i < view.length; ++i)
        ring->setSample (0, i, 0.5f * std::sin ((float) i * 0.05f));

    // A slice over the whole bar dims nothing and so serves as the reference picture. The second
    // slice runs from about column 105 to 315.
    glitch.sliceStart = 0;
    glitch.sliceEnd = bar - 1;
    const auto whole = render (viewer);
    glitch.sliceStart = bar / 4;
    glitch.sliceEnd = bar * 3 / 4;
    const auto middle = render (viewer);
    // Left of the slice: dimmed towards the background.
    const auto background = viewer.findColour (StyleSheet::trackColourId);
    int dimmed = 0, counted = 0;
    for (int x = 2; x < 421 / 4 - 2; x += 4)
        for (int y = 18; y < 45; y += 5)
        {
            ++counted;
            // A pixel counts as dimmed when it has come strictly closer to the background than in
            // the reference. One that already had the background colour cannot, which is why a
            // tenth of the probes may fail.
            dimmed += channelDistance (middle.getPixelAt (x, y), background)
                              < channelDistance (whole.getPixelAt (x, y), background) ? 1 : 0;
        }
    EXPECT_GT (dimmed, counted * 9 / 10);
    // Columns 126 to 293 are well inside the slice, away from its edges, so the pixels must match
    // exactly. ASSERT stops at the first mismatch instead of reporting thousands.
    for (int x = (int) (421 * 0.3); x < (int) (421 * 0.7); ++x)
        for (int y = 0; y < 62; y += 3)
            ASSERT_EQ (middle.getPixelAt (x, y), whole.getPixelAt (x, y)) << x << ", " << y;
}
