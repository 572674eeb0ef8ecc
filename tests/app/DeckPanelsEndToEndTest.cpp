// The deck's set-up and performance panels on the instrument as the standalone program builds it: timecode
// vinyl set up from the header's "Vinyl" with the keyboard, and a loop rolled from the deck's loop-roll panel,
// each checked by what the deck and its first player then play.
#include "deck/DeckViewTestSupport.h"
#include "deck/TimecodeSignal.h"

#include "deck/LoopRoller.h"
#include "deck/QD_VinylControlPanel.h"
#include "deck/QuillonEditor.h"
#include "deck/Screen.h"
#include "deck/TurntableEffectsHost.h"
#include "deck/VinylAdaptor.h"
#include "rack/RackTestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/SettingsWindow.h"

using namespace ql::test;

namespace
{
// The master processor as the standalone program makes it, prepared, its deck playing at speed 1 without sync
// or slip and player 0 playing a 20 s clip at "Tempo" 1, on a test play head at 120 bpm in 4/4.
struct Master
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    Master() : processor (rack::makeStandaloneMaster())
    {
        pumpUntil ([this] { return ! processor->isBusy(); });
        processor->setPlayHead (&head);
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
        for (auto [index, value] : { std::pair { Turntable::syncTriggerParam, 0.0f }, { Turntable::slipModeParam, 0.0f },
                                     { Turntable::playSpeedParam, 0.0f }, { Turntable::playParam, 1.0f } })
            deck().getParam (index).setPlainValue (value);
        auto& player = processor->getSamplePlayer (0);
        player.getParam (SamplePlayer::tempoParam).setPlainValue (1.0f);
        player.setClipForTesting (makeNoiseClip ((int) rate * 20, 0.25f));
        player.startForTesting (rate * 10.0);
        buffer.setSize (2, block);
        run (20);
    }

    ~Master()
    {
        for (auto* screen : onDesktop<Screen>())
            delete screen;
    }

    Turntable& deck() { return processor->getDeck(); }
    double position() { return processor->getSamplePlayer (0).getPlayPosition(); }

    // Renders blocks with the timecode (or silence) on the vinyl pair; returns the deck's speeds of the blocks
    // from `from` seconds on.
    std::vector<float> run (int blocks, const Timecode* record = nullptr, double from = 0.0)
    {
        std::vector<float> speeds;
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            if (record != nullptr)
                record->fill (buffer, input);
            input += block;
            processor->processBlock (buffer, midi);
            head.advance (block, rate);
            if ((double) b * block >= from * rate)
                speeds.insert (speeds.end(), deck().getSpeedBuffer(), deck().getSpeedBuffer() + deck().getSpeedBufferSize());
        }
        return speeds;
    }

    EditorShowing showing;
    TestPlayHead head;
    std::unique_ptr<QuillonProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::int64 input = 0;
};

int blocksFor (double seconds)
{
    return (int) std::ceil (seconds * Master::rate / Master::block);
}
} // namespace

TEST (DeckPanelsEndToEnd, VinylSetUpFromTheHeaderWithTheKeyboard)
{
    Master m;
    openSharedFakeDevice ({ "Vinyl 1-L", "Vinyl 1-R" });
    auto& adaptor = m.deck().getVinylAdaptor();
    adaptor.setChannel (0);
    const Timecode forward { 5, Master::rate, 1.0, false }, reversed { 5, Master::rate, 1.0, true };
    const auto withoutRecord = m.run (blocksFor (2.0), nullptr, 1.0);

    std::unique_ptr<juce::AudioProcessorEditor> editor (m.processor->createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    OnScreen window (*frame, { 40, 40, frame->getWidth(), frame->getHeight() });
    auto* content = dynamic_cast<QuillonEditor*> (frame->getPanel());
    ASSERT_NE (content, nullptr);

    const auto vinyl = centreInWindow (content->vinylButton);
    PeerMouse (*frame).click (vinyl.x, vinyl.y);
    ASSERT_TRUE (pumpUntil ([] { return onDesktop<Screen>().size() == 1; }));
    auto* screen = onDesktop<Screen>()[0];
    auto* settings = dynamic_cast<SettingsWindow*> (screen->getContent());
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getTitle(), "Vinyl Control");
    juce::Component::SafePointer<QD_VinylControlPanel> panel (dynamic_cast<QD_VinylControlPanel*> (settings->getContent()));
    ASSERT_NE (panel.getComponent(), nullptr);
    pump (50);
    ASSERT_EQ (panel->timecodeList.getSelectedItemIndex(), 0);

    // Down five times: "serato".
    ASSERT_TRUE (focusOn (panel->timecodeList));
    pressKeys (*screen, juce::KeyPress (juce::KeyPress::downKey), 5);
    ASSERT_TRUE (pumpUntil ([&] { return m.processor->getDeckTimecodeType (0) == 5; }));
    EXPECT_EQ (panel->timecodeList.getText(), "serato");
    EXPECT_TRUE (adaptor.isEnabled());
    EXPECT_TRUE (panel->pairList.isVisible());
    EXPECT_TRUE (panel->audioSettings.isVisible());
    EXPECT_EQ (panel->pairList.getItemText (0), "Vinyl 1-L & Vinyl 1-R");

    const auto tracked = m.run (blocksFor (2.0), &forward, 1.0);
    ASSERT_EQ (tracked.size(), withoutRecord.size());
    for (size_t i = 0; i < tracked.size(); ++i)
        ASSERT_FLOAT_EQ (tracked[i], withoutRecord[i]) << i;

    m.run (blocksFor (1.0), &reversed);
    const auto before = m.position();
    const auto backwards = m.run (blocksFor (1.0), &reversed);
    for (auto s : backwards)
        ASSERT_LT (s, 0.0f);
    EXPECT_LT (m.position(), before);

    // Up five times: "none", and the record no longer steers the deck.
    pressKeys (*screen, juce::KeyPress (juce::KeyPress::upKey), 5);
    ASSERT_TRUE (pumpUntil ([&] { return ! adaptor.isEnabled(); }));
    EXPECT_EQ (m.processor->getDeckTimecodeType (0), 0);
    EXPECT_FALSE (panel->pairList.isVisible());
    for (auto s : m.run (blocksFor (2.0), &reversed, 1.0))
        ASSERT_GT (s, 0.0f);

    // "Advanced" through the screen's peer.
    PeerMouse mouse (*screen);
    for (bool on : { true, false })
    {
        const auto at = centreInWindow (panel->advanced);
        mouse.click (at.x, at.y);
        pump (20);
        EXPECT_EQ (panel->getLocalBounds(), juce::Rectangle<int> (0, 0, 500, on ? 270 : 220));
        EXPECT_EQ (panel->advanced.getBounds(), juce::Rectangle<int> (20, 196, 70, 20));
    }

    // Closing deletes the panel, and the header's "Vinyl" follows the adaptor.
    const auto close = centreInWindow (settings->getCloseButton());
    mouse.click (close.x, close.y);
    ASSERT_TRUE (pumpUntil ([&] { return panel.getComponent() == nullptr; }));
    EXPECT_TRUE (pumpUntil ([&] { return content->vinylButton.getToggleState() == adaptor.isEnabled(); }));
    EXPECT_FALSE (content->vinylButton.getToggleState());
    openSharedFakeDevice ({});
}

TEST (DeckPanelsEndToEnd, LoopRollHoldsThePlayerInsideTheLoop)
{
    Master m;
    auto* host = dynamic_cast<TurntableEffectsHost*> (m.deck().getEffectsHost());
    ASSERT_NE (host, nullptr);
    std::unique_ptr<juce::Component> panel (host->createPanel (1));
    auto* roller = dynamic_cast<LoopRoller*> (panel.get());
    ASSERT_NE (roller, nullptr);
    OnScreen window (*roller, { 100, 100, 350, 200 });
    PeerMouse mouse (*roller);
    auto& trigger = m.deck().getParam (Turntable::sliceTriggerParam);
    auto& length = m.deck().getParam (Turntable::sliceLengthParam);

    // Cell 4 of the 305-px strip (n = 9, c = 31): x from 134 to 165, with the strip at y 16.
    mouse.press (140.0f, 80.0f);
    EXPECT_FLOAT_EQ (trigger.getPlainValue(), 1.0f);
    EXPECT_NEAR (length.getPlainValue(), 0.25f, 1.0e-5f);

    // Held for two bars (192000 samples of free play), the player stays in the quarter-bar loop around where
    // it was: within two loop lengths, as the deck takes the loop up on its bar grid a little after the press.
    const auto start = m.position();
    for (int b = 0; b < blocksFor (4.0); ++b)
    {
        m.run (1);
        ASSERT_LT (std::abs (m.position() - start), 2.0 * 24000.0) << b;
    }

    mouse.drag (170.0f, 80.0f);
    EXPECT_NEAR (length.getPlainValue(), 0.5f, 1.0e-5f);
    EXPECT_FLOAT_EQ (trigger.getPlainValue(), 1.0f);

    mouse.release (500.0f, 300.0f);
    EXPECT_FLOAT_EQ (trigger.getPlainValue(), 0.0f);
    m.run (2);
    const auto released = m.position();
    // Let go, the player plays on: it leaves the loop behind.
    m.run (20);
    EXPECT_GT (m.position() - released, 10.0 * 512.0);
}
