// The instrument's own editor end to end: its bar dims and glows gold while the processor is off, and the audio
// follows the bar's power, its main menu and the live gate of the frame.
#include "deck/QuillonEditor.h"
#include "ui/Screen.h"
#include "deck/TurntableDebugView.h"
#include "app/QuillonProcessor.h"
#include "rack/RackTestSupport.h"
#include "sampler/SamplePlayer.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"
#include "ui/AP_Editor.h"
#include "ui/ControlTestSupport.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"
#include "RunningMaster.h"

#include <gtest/gtest.h>

#include <cmath>

using ql::test::mouseThroughPeer;

namespace
{
// The colour of a pixel with another drawn over it at an opacity.
juce::Colour over (juce::Colour below, juce::Colour above, float alpha)
{
    return below.interpolatedWith (above.withAlpha (1.0f), alpha);
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}
} // namespace

TEST (QuillonEditorEndToEnd, BarDimsWhileOffAndTheAudioFollowsTheMenuAndTheLiveGate)
{
    ql::test::EditorShowing showing;
    ql::test::RunningMaster master;
    auto& processor = *master.processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    ql::test::OnScreen screen (*frame, { 40, 40, frame->getWidth(), frame->getHeight() });
    auto& bar = frame->getLayout();
    juce::Component::SafePointer<AP_Layout> safeBar (&bar);
    auto& enabled = processor.getEnabledParam();
    const auto sharedSwitch = showing.shared->noAudioProcessing.load();

    // Off: below the glow strip the bar is its "on" rendering under the track colour at 0.33; the strip glows gold.
    enabled.setPlainValue (1.0f);
    const auto on = ql::test::render (bar);
    enabled.setPlainValue (0.0f);
    const auto off = ql::test::render (bar);
    const auto track = bar.findColour (StyleSheet::trackColourId);
    // The background glow is drawn after the dimming: where it is strongest (about half opaque) the two orders of
    // blending differ by 0.33 x its opacity x the distance of the track colour from the glow's, one level more
    // than the rounding of the two renderings.
    int worst = 0;
    for (int y = 34; y < on.getHeight(); ++y)
        for (int x = 0; x < on.getWidth(); ++x)
            worst = juce::jmax (worst, channelDistance (off.getPixelAt (x, y), over (on.getPixelAt (x, y), track, 0.33f)));
    EXPECT_LE (worst, 3);
    for (const int x : { 150, 554, 900 })
    {
        const auto dimmed = over (on.getPixelAt (x, 26), track, 0.33f);
        const auto glowing = off.getPixelAt (x, 26);
        EXPECT_GT (glowing.getRed() - dimmed.getRed(), 60) << x;
        EXPECT_GT (glowing.getGreen() - dimmed.getGreen(), 40) << x;
        EXPECT_LE (glowing.getBlue(), dimmed.getBlue() + 2) << x;
    }

    // Off, the dry input passes.
    EXPECT_NEAR (master.levelAgainstInputDb (40), 0.0f, 1.0f);

    // "No Audio Processing" silences every sample; switched off again, the dry signal is back.
    AP_Layout::handleMenuResult (safeBar, AP_Layout::noAudioProcessingItem);
    const auto silent = master.run (4, 4);
    EXPECT_EQ (ql::test::peakOf (silent), 0.0f);
    AP_Layout::handleMenuResult (safeBar, AP_Layout::noAudioProcessingItem);
    EXPECT_EQ (showing.shared->noAudioProcessing.load(), sharedSwitch);
    EXPECT_NEAR (master.levelAgainstInputDb (40), 0.0f, 1.0f);

    // Live: pressing "Sync" in the bar turns the deck on, which has no clip to play, until the button is let go.
    auto* content = dynamic_cast<QuillonEditor*> (frame->getPanel());
    ASSERT_NE (content, nullptr);
    processor.getLiveParam().setPlainValue (1.0f);
    mouseThroughPeer (content->syncButton, true);
    EXPECT_EQ (enabled.getPlainValue(), 1.0f);
    const auto held = master.run (40, 8);
    EXPECT_LT (juce::Decibels::gainToDecibels (ql::test::peakOf (held), -200.0f), -90.0f);
    mouseThroughPeer (content->syncButton, false);
    EXPECT_EQ (enabled.getPlainValue(), 0.0f);
    EXPECT_NEAR (master.levelAgainstInputDb (40), 0.0f, 1.0f);
    processor.getLiveParam().setPlainValue (0.0f);

    EXPECT_EQ (master.allocations, 0u);

    // "Show Debug" opens the deck's debug view in a "DEBUG" window and flips the switch.
    const auto debug = showing.shared->showDebug;
    AP_Layout::handleMenuResult (safeBar, AP_Layout::showDebugItem);
    EXPECT_NE (showing.shared->showDebug, debug);
    Screen* debugScreen = nullptr;
    for (auto* s : ql::test::onDesktop<Screen>())
        if (auto* w = dynamic_cast<SettingsWindow*> (s->getContent()); w != nullptr && w->getTitle() == "DEBUG")
            debugScreen = s;
    ASSERT_NE (debugScreen, nullptr);
    EXPECT_NE (dynamic_cast<TurntableDebugView*> (dynamic_cast<SettingsWindow*> (debugScreen->getContent())->getContent()),
               nullptr);
    delete debugScreen;
    showing.shared->showDebug = debug;
}
