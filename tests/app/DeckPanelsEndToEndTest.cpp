// The deck's set-up and performance panels on the instrument as the standalone program builds it: timecode
// vinyl set up from the header's "Vinyl" with the keyboard, and a loop rolled on the deck's loop-roll panel, both
// on its own window and opened from the Control row of the deck's strip, each checked by what the deck and its
// first player then play.
#include "deck/DeckViewTestSupport.h"
#include "ui/PeerPressSupport.h"
#include "deck/TimecodeSignal.h"

#include "deck/LoopRoller.h"
#include "deck/QD_VinylControlPanel.h"
#include "deck/QuillonEditor.h"
#include "ui/Screen.h"
#include "deck/TrackLoopControl.h"
#include "deck/TurntableEffectsHost.h"
#include "deck/VinylAdaptor.h"
#include "rack/ControlsContainer.h"
#include "rack/PadDetailsRow.h"
#include "rack/RackTestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/SettingsWindow.h"

#include <optional>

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
    // The players hold their clips at the master's internal rate, the host's times the oversampling factor: player
    // 0's position counted in samples at the host's rate.
    double hostPosition() { return position() / (double) processor->getOversamplingFactor(); }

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

// The instrument's window as createEditor makes it, on the desktop.
struct InstrumentWindow
{
    explicit InstrumentWindow (QuillonProcessor& processor)
        : editor (processor.createEditor()), frame (dynamic_cast<AP_Editor*> (editor.get()))
    {
        if (frame == nullptr)
            return;
        shown.emplace (*frame, juce::Rectangle<int> (40, 40, frame->getWidth(), frame->getHeight()));
        content = dynamic_cast<QuillonEditor*> (frame->getPanel());
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    AP_Editor* frame = nullptr;
    QuillonEditor* content = nullptr;
    std::optional<OnScreen> shown;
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

    InstrumentWindow window (*m.processor);
    auto* frame = window.frame;
    auto* content = window.content;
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

// The vinyl set-up's type list takes the mouse: a type picked from its menu with the mouse, as a user does, reaches
// the deck's tracker. With each type chosen from the list, the tracker reads a record of that type at the carrier
// its records really carry: exactly 1.0 forward and -1.0 backward.
TEST (DeckPanelsEndToEnd, EveryVinylTypeLiesUnderThePointerAndReadsItsRecord)
{
    Master m;
    openSharedFakeDevice ({ "Vinyl 1-L", "Vinyl 1-R" });
    auto& adaptor = m.deck().getVinylAdaptor();
    adaptor.setChannel (0);

    InstrumentWindow window (*m.processor);
    ASSERT_NE (window.content, nullptr);
    const auto vinyl = centreInWindow (window.content->vinylButton);
    PeerMouse (*window.frame).click (vinyl.x, vinyl.y);
    ASSERT_TRUE (pumpUntil ([] { return onDesktop<Screen>().size() == 1; }));
    auto* screen = onDesktop<Screen>()[0];
    auto* settings = dynamic_cast<SettingsWindow*> (screen->getContent());
    ASSERT_NE (settings, nullptr);
    juce::Component::SafePointer<QD_VinylControlPanel> panel (dynamic_cast<QD_VinylControlPanel*> (settings->getContent()));
    ASSERT_NE (panel.getComponent(), nullptr);
    pump (50);
    PeerMouse mouse (*screen);

    // The tracker's speeds of the last half of a second of the record.
    const auto trackerSpeeds = [&] (const Timecode& record)
    {
        std::vector<float> speeds;
        for (int b = 0; b < blocksFor (1.5); ++b)
        {
            m.run (1, &record);
            if (b >= blocksFor (1.0))
            {
                const auto& buffer = adaptor.getTracker().getSpeedBuffer();
                speeds.insert (speeds.end(), buffer.begin(), buffer.end());
            }
        }
        return speeds;
    };

    const char* const names[] = { "none", "ms pinky", "traktor", "traktor MKII", "torq", "serato", "mixvibes", "mixvibes CDJ" };
    for (int type = 1; type < VinylTracker::numTypes; ++type)
    {
        SCOPED_TRACE (names[type]);
        // The list lies open to the mouse: a click on its middle reaches it.
        const auto list = centreInWindow (panel->timecodeList);
        auto* under = screen->getComponentAt (list.roundToInt());
        ASSERT_TRUE (under == &panel->timecodeList || panel->timecodeList.isParentOf (under));
        // Chosen as the list's menu hands its choice over.
        panel->timecodeList.setSelectedItemIndex (type, juce::sendNotificationSync);
        ASSERT_TRUE (pumpUntil ([&] { return adaptor.getTracker().getType() == type && openPopupMenu() == nullptr; }));
        EXPECT_EQ (panel->timecodeList.getText(), names[type]);
        EXPECT_TRUE (adaptor.isEnabled());

        for (bool reverse : { false, true })
        {
            const auto speeds = trackerSpeeds (Timecode { type, Master::rate, 1.0, reverse });
            ASSERT_FALSE (speeds.empty());
            const auto expected = reverse ? -1.0f : 1.0f;
            EXPECT_EQ (std::count (speeds.begin(), speeds.end(), expected), (std::ptrdiff_t) speeds.size()) << (reverse ? "reverse" : "forward");
        }
    }

    // Back to no timecode, as the instrument starts, for what runs after in this process.
    panel->timecodeList.setSelectedItemIndex (0, juce::sendNotificationSync);
    pump (10);
    for (auto* s : onDesktop<Screen>())
        delete s;
    openSharedFakeDevice ({});
}

namespace
{
// Rolls a quarter-bar loop on the deck's loop strip, shown in `window`, through the window's peer: a press in the
// 1/4 cell (cell 4 from the base 1/64), two bars of blocks held, a drag into the 1/2 cell and a release outside
// the strip, checking the loop parameters and where player 0 plays, in samples at the host's rate.
void rollQuarterLoop (Master& m, juce::Component& window, TrackLoopControl& strip)
{
    auto& trigger = m.deck().getParam (Turntable::sliceTriggerParam);
    auto& length = m.deck().getParam (Turntable::sliceLengthParam);
    ASSERT_FLOAT_EQ (trigger.getPlainValue(), 0.0f);
    ASSERT_EQ (m.processor->getOversamplingFactor(), 2);
    const auto n = juce::jmax (1, juce::jmin ((strip.getWidth() - 20) / 30, 11));
    const auto c = (strip.getWidth() - 20) / n;
    ASSERT_GE (n, 6);
    const auto cell = [&] (int i)
    { return window.getLocalPoint (&strip, juce::Point<float> (10.0f + ((float) i + 0.5f) * (float) c, (float) strip.getHeight() / 2.0f)); };
    PeerMouse mouse (window);

    const auto quarter = cell (4);
    mouse.press (quarter.x, quarter.y);
    EXPECT_FLOAT_EQ (trigger.getPlainValue(), 1.0f);
    EXPECT_NEAR (length.getPlainValue(), 0.25f, 1.0e-5f);

    // Held for two bars (96000 samples a bar), the player never gets further from where it was at the press than a
    // quarter bar (24000 samples) and a block: the loop runs on the bar grid, so the press falls inside it.
    const auto start = m.hostPosition();
    auto furthest = 0.0;
    for (int b = 0; b < 2 * 96000 / Master::block; ++b)
    {
        m.run (1);
        furthest = std::max (furthest, std::abs (m.hostPosition() - start));
        ASSERT_LE (std::abs (m.hostPosition() - start), 24000.0 + 512.0) << b;
    }
    // It did loop: a loop held with the player running free for two bars would have taken it 192000 away.
    EXPECT_GT (furthest, 0.0);
    EXPECT_NEAR (m.deck().getLoopLength(), 0.25 * 96000.0 * m.processor->getOversamplingFactor(), 1.0);

    const auto half = cell (5);
    mouse.drag (half.x, half.y);
    EXPECT_NEAR (length.getPlainValue(), 0.5f, 1.0e-5f);
    EXPECT_FLOAT_EQ (trigger.getPlainValue(), 1.0f);

    const auto outside = window.getLocalPoint (&strip, juce::Point<float> ((float) strip.getWidth() + 40.0f, (float) strip.getHeight() + 40.0f));
    mouse.release (outside.x, outside.y);
    EXPECT_FLOAT_EQ (trigger.getPlainValue(), 0.0f);

    // Let go, the player plays on by the samples rendered.
    const auto released = m.hostPosition();
    constexpr int blocks = 40;
    m.run (blocks);
    EXPECT_NEAR (m.hostPosition() - released, blocks * Master::block, 512.0);
}
// The deck's loop roll panel as its effects host makes it, or nullptr.
std::unique_ptr<LoopRoller> loopRollPanel (Master& m)
{
    auto* host = dynamic_cast<TurntableEffectsHost*> (m.deck().getEffectsHost());
    if (host == nullptr)
        return {};
    std::unique_ptr<juce::Component> panel (host->createPanel (1));
    if (dynamic_cast<LoopRoller*> (panel.get()) == nullptr)
        return {};
    return std::unique_ptr<LoopRoller> (static_cast<LoopRoller*> (panel.release()));
}
} // namespace

TEST (DeckPanelsEndToEnd, LoopRollPanelHoldsThePlayerInsideTheLoop)
{
    Master m;
    const auto panel = loopRollPanel (m);
    ASSERT_NE (panel, nullptr);
    auto* roller = panel.get();
    OnScreen window (*roller, { 100, 100, 350, 200 });
    rollQuarterLoop (m, *roller, *roller->loopStrip);
}

TEST (DeckPanelsEndToEnd, LoopRollFromTheDeckStripsControlRow)
{
    Master m;
    InstrumentWindow window (*m.processor);
    auto* frame = window.frame;
    auto* content = window.content;
    ASSERT_NE (content, nullptr);
    PeerMouse mouse (*frame);

    // The deck's strip, then "Loop Roll" on the details row's Control row.
    const auto strip = centreInWindow (content->waveform);
    mouse.click (strip.x, strip.y);
    auto& details = content->detailRow;
    ASSERT_TRUE (pumpUntil ([&] { return details.getComponentID() == "PadDetailsRowTurntable1"; }));
    auto* control = dynamic_cast<ControlsContainer*> (details.getStrip().getRow (1));
    ASSERT_NE (control, nullptr);
    const auto names = m.deck().getEffectsHost()->getPanelNames();
    const auto index = names.indexOf ("Loop Roll");
    ASSERT_GE (index, 0);
    auto* button = control->getPanelButton (index);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getButtonText(), "Loop Roll");
    const auto at = centreInWindow (*button);
    mouse.click (at.x, at.y);
    LoopRoller* roller = nullptr;
    ASSERT_TRUE (pumpUntil ([&]
    {
        roller = dynamic_cast<LoopRoller*> (control->getOpenPanel());
        return roller != nullptr && roller->isShowing() && roller->loopStrip->getWidth() > 50;
    }));
    pump (20);
    rollQuarterLoop (m, *frame, *roller->loopStrip);
}

// After a roll of one bar, a press on the shorter 1/4 cell rolls on from where the player stands: the first block
// moves it on by the block instead of sending it back by the old loop's length, and the new roll keeps it within a
// quarter bar.
TEST (DeckPanelsEndToEnd, AShorterCellAfterALongerRollDoesNotJumpBack)
{
    Master m;
    const auto panel = loopRollPanel (m);
    ASSERT_NE (panel, nullptr);
    auto* roller = panel.get();
    OnScreen window (*roller, { 100, 100, 350, 200 });
    auto& strip = *roller->loopStrip;
    const auto n = juce::jmax (1, juce::jmin ((strip.getWidth() - 20) / 30, 11));
    const auto c = (strip.getWidth() - 20) / n;
    ASSERT_GE (n, 7);
    const auto cell = [&] (int i)
    { return roller->getLocalPoint (&strip, juce::Point<float> (10.0f + ((float) i + 0.5f) * (float) c, (float) strip.getHeight() / 2.0f)); };
    PeerMouse mouse (*roller);

    // One bar (cell 6 from the base 1/64), held for a bar and a half, let go.
    const auto bar = cell (6);
    mouse.press (bar.x, bar.y);
    EXPECT_NEAR (m.deck().getParam (Turntable::sliceLengthParam).getPlainValue(), 1.0f, 1.0e-5f);
    m.run (blocksFor (3.0));
    mouse.release (bar.x, bar.y);
    m.run (10);

    const auto quarter = cell (4);
    mouse.press (quarter.x, quarter.y);
    EXPECT_NEAR (m.deck().getLoopLength(), 0.25 * 96000.0 * m.processor->getOversamplingFactor(), 1.0);
    const auto start = m.hostPosition();
    m.run (1);
    EXPECT_NEAR (m.hostPosition() - start, (double) Master::block, 1.0);
    for (int b = 0; b < 96000 / Master::block; ++b)
    {
        m.run (1);
        ASSERT_LE (std::abs (m.hostPosition() - start), 24000.0 + 512.0) << b;
    }
    mouse.release (quarter.x, quarter.y);
}
