// One frame of the modulation rack's views against peers doing the same drawing in the same run: a row of ten
// slots (eight collapsed working ones with their output histories, two pinned ones showing the kind chooser), and
// a parameter's link viewer with eight amount sliders. Each case reports ours_ns, peer_ns, ratio (ours / peer) and
// our allocations per frame after the first; the row also reports the allocations of a repair check in step.
#include "FrameComparison.h"

#include "effects/dynamics/GainProcessor.h"
#include "framework/MySharedData.h"
#include "modulation/ModulatorHost.h"
#include "modulation/ModLinkViewer.h"
#include "modulation/ModRow.h"
#include "support/TestProcessor.h"

#include <cmath>

namespace
{
void useStyleSheet()
{
    MySharedData::getInstance()->ensureStyleSheet();
}

// Blocks the calling thread for the given time while it delivers queued messages and timer
// callbacks. A benchmark has no running event loop of its own, so nothing posted to the message
// thread would arrive without this.
void runMessageLoop (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Runs a modulator's states so that its display queue holds its recent output.
void fillHistory (AutoMod& modulator, int values)
{
    // The state is held for the whole loop. A modulator without a state is left as it is, with no
    // history.
    auto modState = modulator.getCurrentState();
    if (modState == nullptr)
        return;
    // No host supplies a block size here, so it is set before the first processMod call.
    modState->blockSize = 512;
    for (int i = 0; i < values; ++i)
        modulator.processMod (modState.get());
}
} // namespace

static void BM_ModRow_Frame (benchmark::State& state)
{
    useStyleSheet();
    constexpr int width = 1092, height = 150, working = 8;
    ql::test::PlainProcessor processor;
    // Slot 0 is there from the start and only has its type changed, which is why the loop begins
    // at 1. That gives 1 + 7 working modulators, and the two without a type bring the row to ten.
    processor.setModulatorType (0, modTypeLfo);
    for (int i = 1; i < working; ++i)
        processor.createModulator (modTypeLfo);
    processor.createModulator (modTypeNone);
    processor.createModulator (modTypeNone);
    ModRow row (&processor);
    row.setSize (width, height);
    // Gives messages posted while the row was built a chance to arrive before the slots are laid
    // out and used.
    runMessageLoop (50);
    row.layoutModContainers();
    for (int i = 0; i < row.getNumSlots(); ++i)
    {
        auto* slot = row.getSlot (i);
        // The working slots 0 to 7 are unpinned and slots 8 and 9 are pinned. The buttons send no
        // notification, so the row has to be laid out again after this loop.
        slot->pinButton.setToggleState (i >= working, juce::dontSendNotification);
        if (i < working)
            fillHistory (*slot->getModulator(), 80);
    }
    row.layoutModContainers();
    // Lets callbacks that follow the new layout run before the timing starts, rather than during
    // the measured frames.
    runMessageLoop (400);

    juce::Image ours (juce::Image::ARGB, width, height, true), theirs (juce::Image::ARGB, width, height, true);
    std::vector<juce::Path> histories ((size_t) working);
    for (int s = 0; s < working; ++s)
    {
        auto& path = histories[(size_t) s];
        for (int i = 0; i < 70; ++i)
        {
            // Each history has 70 points spanning 92 pixels, 4 pixels inside a slot 100 wide, and
            // slots repeat every 102 pixels. For s = 2 the curve runs from x = 130 + 204 + 4 = 338
            // to 430, with y between 70 and 130.
            const juce::Point<float> p ((float) (130 + 102 * s) + 4.0f + 92.0f * (float) i / 69.0f,
                                        100.0f + 30.0f * std::sin ((float) i * 0.2f + (float) s));
            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
    }

    compareFrames (state, row, ours,
                   [&]
                   {
                       juce::Graphics g (theirs);
                       g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::darkgrey, 0.0f, juce::Colours::black,
                                                                         (float) height));
                       g.fillAll();
                       for (int s = 0; s < working + 2; ++s)
                       {
                           // Collapsed slots are 100 wide and pinned ones 250, each followed by a
                           // gap of 2. Slot 3 starts at 130 + 306 = 436; slot 8, the first pinned
                           // one, starts at 130 + 816 = 946.
                           const auto x = s < working ? 130.0f + 102.0f * (float) s : 130.0f + 102.0f * working + 252.0f * (float) (s - working);
                           const auto w = s < working ? 100.0f : 250.0f;
                           g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::grey, 0.0f, juce::Colours::darkgrey,
                                                                             (float) height));
                           g.fillRoundedRectangle (x, 0.0f, w, (float) height, 4.0f);
                       }
                       g.setColour (juce::Colours::orange);
                       for (const auto& path : histories)
                           g.strokePath (path, juce::PathStrokeType (1.33f));
                   });

    // A repair check while the row is in step with its processor.
    ql::test::AllocationCounter counter;
    // The counter is created just before this call and read just after it, so that the figure
    // covers the check and not the drawing above.
    const auto repair = row.needsRepair();
    state.counters["repair_allocs"] = (double) counter.allocations();
    // Reports 1 when no repair was needed. A 0 means that the allocation count belongs to a row
    // that was out of step, and is not the figure wanted here.
    state.counters["in_step"] = repair ? 0.0 : 1.0;
}
BENCHMARK (BM_ModRow_Frame)->Unit (benchmark::kMicrosecond);

static void BM_ModLinkViewer_Frame (benchmark::State& state)
{
    useStyleSheet();
    constexpr int modulators = 8, width = 282, height = 156;
    GainProcessor processor;
    auto* param = processor.params[0];
    for (int i = 0; i < modulators; ++i)
    {
        // The first pass reuses the modulator already at index 0: the comma expression sets its
        // type, then yields it from the host. The other seven passes create a new one. Each is
        // then linked to the same parameter.
        auto modulator = i == 0 ? (processor.setModulatorType (0, modTypeLfo), processor.getModulatorHost().getModulators()[0])
                                : processor.createModulator (modTypeLfo);
        linkModToParam (param, modulator.get());
    }
    auto* viewer = new ModLinkViewer (&processor, param);
    // Owns the viewer and is declared after the processor, so the viewer is deleted while the
    // processor and its parameter still exist.
    const std::unique_ptr<ModLinkViewer> owned (viewer);
    viewer->stopTimer();

    // No size is set on the viewer here, so our image takes the size it already has, while the
    // peer's image is fixed at 282 x 156.
    juce::Image ours (juce::Image::ARGB, viewer->getWidth(), viewer->getHeight(), true);
    juce::Image theirs (juce::Image::ARGB, width, height, true);
    // Declared before the sliders that point to it, so it outlives them.
    juce::LookAndFeel_V4 look;
    juce::OwnedArray<juce::Slider> peers;
    for (int i = 0; i < modulators; ++i)
    {
        auto* slider = peers.add (new juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox));
        slider->setLookAndFeel (&look);
        slider->setRange (0.0, 100.0);
        slider->setValue (50.0);
        // Sliders are 25 wide with a gap of 3: slider 0 starts at x = 10 and slider 7 at 206.
        slider->setBounds (10 + 28 * i, 32, 25, 90);
    }

    compareFrames (state, *viewer, ours,
                   [&]
                   {
                       juce::Graphics g (theirs);
                       g.fillAll (juce::Colours::darkgrey);
                       for (auto* slider : peers)
                       {
                           // setOrigin adds to the current origin, so it must be undone after each
                           // slider. Without this, slider 1 would be drawn at 10 + 38 = 48 instead
                           // of 38.
                           juce::Graphics::ScopedSaveState save (g);
                           g.setOrigin (slider->getPosition());
                           slider->paintEntireComponent (g, true);
                           const auto x = (float) slider->getWidth() * 0.5f;
                           // Two bars, each 4 wide, stand 3 pixels either side of the slider's
                           // middle. With a width of 25 they are centred on 9.5 and 15.5, and run
                           // from half the slider's height (45) up to 22.
                           for (int bar = 0; bar < 2; ++bar)
                           {
                               g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::orange, 45.0f,
                                                                                 juce::Colours::yellow, 22.0f));
                               g.drawLine (x - 3.0f + 6.0f * (float) bar, 45.0f, x - 3.0f + 6.0f * (float) bar, 22.0f, 4.0f);
                           }
                       }
                   });
    // A look-and-feel must no longer be in use when it is destroyed, so the sliders let go of it
    // first.
    for (auto* slider : peers)
        slider->setLookAndFeel (nullptr);
    // Shows how many sliders the viewer really had. It should match the eight links, or the
    // comparison with eight peer sliders does not hold.
    state.counters["sliders"] = (double) viewer->amountSliders.size();
}
BENCHMARK (BM_ModLinkViewer_Frame)->Unit (benchmark::kMicrosecond);
