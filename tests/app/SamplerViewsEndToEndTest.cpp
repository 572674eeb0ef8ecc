// The sampler views end to end through the instrument: a file dropped on a pad of the deck's strip loads into its
// player, a press on the pad launches it and the instrument's output carries it; an empty pad opens the audio
// browser, a press outside a pad's launch area only focuses its player.
#include "deck/QuillonEditor.h"
#include "ui/Screen.h"
#include "deck/TT_LinearWaveDisplay.h"
#include "app/QuillonProcessor.h"
#include "rack/ControlsContainer.h"
#include "rack/PadDetailsRow.h"
#include "rack/RackTestSupport.h"
#include "sampler/CueControlUI.h"
#include "sampler/SamplePlayerUI.h"
#include "sampler/SimpleHolder.h"
#include "sampler/PadsContainer.h"
#include "sampler/SamplePlayer.h"
#include "support/AudioFixtures.h"
#include "ui/AP_Editor.h"
#include "ui/ControlTestSupport.h"
#include "ui/SettingsWindow.h"
#include "ui/UiTestSupport.h"

#include "../deck/DeckViewTestSupport.h"

#include <gtest/gtest.h>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace sampler_views_end_to_end_test
{

using namespace ql::test;

namespace
{
// The master as the standalone program builds it, at 48000 Hz in 512-sample blocks on a 120 bpm 4/4 play head,
// its deck playing at speed 1.
struct Instrument
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    Instrument() : processor (ql::test::rack::makeStandaloneMaster())
    {
        processor->setPlayHead (&head);
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
        pumpUntil ([this]
        {
            bool busy = processor->isBusy();
            for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
                busy = busy || processor->getSamplePlayer (p).isBusy();
            return !busy;
        });
        auto& deck = processor->getDeck();
        for (const auto& [index, value] : { std::pair (Turntable::syncTriggerParam, 0.0f), std::pair (Turntable::slipModeParam, 0.0f),
                                            std::pair (Turntable::playSpeedParam, 0.0f), std::pair (Turntable::playParam, 1.0f),
                                            std::pair (Turntable::sensitivityParam, 100.0f) })
            deck.getParam (index).setPlainValue (value);
        processor->getDeckManager().getCrossfaderParam().setPlainValue (0.5f);
        buffer.setSize (2, block);
    }

    // The RMS of the output over some blocks, in dBFS; the message loop runs between blocks.
    float runDb (int blocks)
    {
        juce::AudioBuffer<float> out (2, blocks * block);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            midi.clear();
            processor->processBlock (buffer, midi);
            head.advance (block, rate);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, b * block, buffer, ch, 0, block);
            pump (1);
        }
        return juce::Decibels::gainToDecibels (out.getRMSLevel (0, 0, out.getNumSamples()), -200.0f);
    }

    TestPlayHead head;
    std::unique_ptr<QuillonProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

// Where a point of a component lies in its window.
juce::Point<float> inWindow (juce::Component& c, float fx, float fy)
{
    auto& top = *c.getTopLevelComponent();
    return top.getLocalPoint (&c, juce::Point<float> (fx * (float)c.getWidth(), fy * (float)c.getHeight()));
}
} // namespace

TEST (SamplerViewsEndToEnd, ADroppedFileLoadsAPadPressLaunchesItAndAnEmptyPadOpensTheBrowser)
{
    EditorShowing showing;
    Instrument instrument;
    auto& processor = *instrument.processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    OnScreen screen (*editor, { 40, 40, editor->getWidth(), editor->getHeight() });
    PeerMouse mouse (*editor);

    auto* pads = findChild<PadsContainer> (*editor);
    ASSERT_NE (pads, nullptr);
    ASSERT_TRUE (pads->isShowing());
    ASSERT_GE (pads->getNumPads(), 2);
    auto& pad0 = *pads->getPad (0);
    auto& pad1 = *pads->getPad (1);
    auto& player0 = processor.getSamplePlayer (0);
    auto& player1 = processor.getSamplePlayer (1);
    ASSERT_EQ (pad0.getPlayer(), &player0);
    ASSERT_EQ (player0.getPlayMode(), 1);

    // A 2 s stereo 48 kHz 1 kHz sine at -12 dBFS dropped on pad 0.
    const auto folder = juce::File::createTempFile ("end-to-end");
    folder.createDirectory();
    const auto wav = folder.getChildFile ("sine.wav");
    FixtureSpec spec;
    spec.level = juce::Decibels::decibelsToGain (-12.0f);
    spec.frames = 96000;
    ASSERT_TRUE (writeAudioFixture (wav, FixtureFormat::wav24, spec));
    pad0.filesDropped ({ wav.getFullPathName() }, 10, 10);
    ASSERT_TRUE (pumpUntil ([&] { return player0.isReady() && player0.getClipPath() == wav.getFullPathName(); }, 60000));
    EXPECT_EQ (player0.getPlayMode(), 1);
    EXPECT_FALSE (samePixels (render (pad0), render (pad1)));

    EXPECT_LT (instrument.runDb (10), -90.0f);

    auto& launch = player0.getLaunchParam();
    const auto at = inWindow (pad0, 0.25f, 0.25f);
    mouse.press (at.x, at.y);
    EXPECT_EQ (launch.getValue(), 1.0f);
    EXPECT_TRUE (player0.isFocused());
    mouse.release (at.x, at.y);
    EXPECT_EQ (launch.getValue(), 0.0f);

    EXPECT_GT (instrument.runDb (10), -20.0f);
    EXPECT_TRUE (player0.isPlaying());

    // The details row follows the pressed pad's player; its transport row draws the playing clip.
    auto* content = findChild<QuillonEditor> (*editor);
    ASSERT_NE (content, nullptr);
    auto& details = content->detailRow;
    ASSERT_TRUE (pumpUntil ([&] { return details.getComponentID() == "PadDetailsRowSampler0"; }));
    auto* holder = dynamic_cast<SimpleHolder*> (details.getStrip().getRow (1));
    ASSERT_NE (holder, nullptr);
    auto* transport = dynamic_cast<SamplePlayerUI*> (holder->getChild());
    ASSERT_NE (transport, nullptr);
    ASSERT_EQ (&transport->getPlayer(), &player0);
    auto& viewer = transport->getWaveform();
    ASSERT_TRUE (viewer.isShowing());
    ASSERT_TRUE (pumpUntil ([&] { return !viewer.getWaveformPath().isEmpty(); }));
    {
        const auto image = render (viewer);
        const auto expected = player0.getPlayPosition() / (double)player0.getClipLength() * viewer.getWidth();
        // The play marker is the brightest column along the top edge, above the outline.
        int brightest = -1;
        float most = -1.0f;
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto b = image.getPixelAt (x, 2).getBrightness(); b > most)
            {
                most = b;
                brightest = x;
            }
        EXPECT_NEAR ((double)brightest, expected, 2.0);
    }

    // Its stop button stops the player at the next block, and the output falls silent within a second.
    auto& stop = transport->getStopButton();
    ASSERT_TRUE (stop.isShowing());
    const auto stopAt = inWindow (stop, 0.5f, 0.5f);
    mouse.click (stopAt.x, stopAt.y);
    instrument.runDb (1);
    EXPECT_FALSE (player0.isPlaying());
    bool silent = false;
    for (int b = 0; b < 94 && !silent; ++b)
        silent = instrument.runDb (1) < -90.0f;
    EXPECT_TRUE (silent);

    // The Control row opens the player's "Cues" panel: a click on its waveform places a marker there.
    ControlsContainer* control = nullptr;
    for (int r = 0; r < details.getStrip().getNumRows() && control == nullptr; ++r)
        control = dynamic_cast<ControlsContainer*> (details.getStrip().getRow (r));
    ASSERT_NE (control, nullptr);
    juce::TextButton* cuesButton = nullptr;
    for (int i = 0; i < control->getNumPanelButtons(); ++i)
        if (control->getPanelButton (i)->getButtonText() == "Cues")
            cuesButton = control->getPanelButton (i);
    ASSERT_NE (cuesButton, nullptr);
    const auto cuesAt = inWindow (*cuesButton, 0.5f, 0.5f);
    mouse.click (cuesAt.x, cuesAt.y);
    CueControlUI* cues = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (cues = dynamic_cast<CueControlUI*> (control->getOpenPanel())) != nullptr && cues->isShowing(); }));
    EXPECT_EQ (cues->getSampler(), &player0);
    auto& cueWave = cues->getWaveform();
    // Between the cues a new player spreads at eighths of the clip.
    const auto markAt = inWindow (cueWave, 0.5625f, 0.5f);
    auto* under = editor->getComponentAt (editor->getLocalPoint (&cueWave, cueWave.getLocalBounds().getCentre()));
    EXPECT_EQ (under, &cueWave) << (under != nullptr ? under->getName() : juce::String ("nothing"));
    mouse.click (markAt.x, markAt.y);
    EXPECT_NEAR (cueWave.getPendingMarker(), 0.5625 * cueWave.getWidth(), 1.0);

    // The empty pad: its launch area opens the browser, elsewhere it only focuses.
    const auto browse = inWindow (pad1, 0.25f, 0.25f);
    mouse.click (browse.x, browse.y);
    EXPECT_TRUE (pumpUntil ([] {
        const auto screens = onDesktop<Screen>();
        if (screens.size() != 1)
            return false;
        auto* window = dynamic_cast<SettingsWindow*> (screens[0]->getContent());
        return window != nullptr && window->getTitle() == "Browse Audio";
    }));
    for (auto* s : onDesktop<Screen>())
        delete s;
    player0.makeFocused();
    const auto corner = inWindow (pad1, 0.75f, 0.75f);
    mouse.click (corner.x, corner.y);
    EXPECT_TRUE (player1.isFocused());
    EXPECT_TRUE (onDesktop<Screen>().empty());
    EXPECT_FALSE (player1.hasAudio());

    folder.deleteRecursively();
}
// A player holding a clip over a minute long, idle: the transport row and a "Transport" panel opened for it show
// the navigator and its zoom at once, without waiting for the player to change; a cue deleted on one viewer's
// marker and one added from the "Cues" panel move the other viewers' markers at once.
TEST (SamplerViewsEndToEnd, ViewersOfAnIdlePlayerShowItsLongClipAndFollowItsCues)
{
    EditorShowing showing;
    Instrument instrument;
    auto& processor = *instrument.processor;
    auto& player = processor.getSamplePlayer (0);
    const auto rate = (double) MySharedData::getInstance()->getCurrentSampleRate();
    juce::AudioBuffer<float> clip (2, (int) (70.0 * juce::jmax (rate, player.getSampleRate())));
    clip.clear();
    player.setClipForTesting (clip);
    ASSERT_TRUE (player.isLongClip());
    ASSERT_FALSE (player.isPlaying());

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    OnScreen screen (*editor, { 40, 40, editor->getWidth(), editor->getHeight() });
    PeerMouse mouse (*editor);
    auto* pads = findChild<PadsContainer> (*editor);
    ASSERT_NE (pads, nullptr);
    const auto corner = inWindow (*pads->getPad (0), 0.75f, 0.75f);
    mouse.click (corner.x, corner.y);
    auto& details = findChild<QuillonEditor> (*editor)->detailRow;
    // The row is named for the player's effects host (players are numbered across the process).
    const auto rowId = PadDetailsRow::idFor (player.getEffectsHost()->getNameValue().toString());
    ASSERT_TRUE (pumpUntil ([&] { return details.getComponentID() == rowId; }));

    // The transport row, made when the details row turned to the player.
    auto* holder = dynamic_cast<SimpleHolder*> (details.getStrip().getRow (1));
    ASSERT_NE (holder, nullptr);
    auto& row = dynamic_cast<SamplePlayerUI*> (holder->getChild())->getWaveform();
    ASSERT_TRUE (pumpUntil ([&] { return row.isShowing() && row.getNavigator()->isVisible(); }));
    EXPECT_EQ (row.getViewSpan(), (float) row.getNavigator()->rangeSpan);

    // The "Transport" panel of the Control row.
    ControlsContainer* control = nullptr;
    for (int r = 0; r < details.getStrip().getNumRows() && control == nullptr; ++r)
        control = dynamic_cast<ControlsContainer*> (details.getStrip().getRow (r));
    ASSERT_NE (control, nullptr);
    const auto openPanel = [&] (const juce::String& name) -> juce::Component*
    {
        if (control->getOpenPanel() != nullptr)
            control->closePanel();
        for (int i = 0; i < control->getNumPanelButtons(); ++i)
            if (auto* button = control->getPanelButton (i); button->getButtonText() == name)
            {
                const auto at = inWindow (*button, 0.5f, 0.5f);
                mouse.click (at.x, at.y);
            }
        pumpUntil ([&] { return control->getOpenPanel() != nullptr && control->getOpenPanel()->isShowing(); });
        return control->getOpenPanel();
    };
    auto* transport = dynamic_cast<SamplePlayerUI*> (openPanel ("Transport"));
    ASSERT_NE (transport, nullptr);
    auto& panel = transport->getWaveform();
    ASSERT_TRUE (pumpUntil ([&] { return panel.getNavigator()->isVisible(); }));
    ASSERT_TRUE (pumpUntil ([&] { return panel.getIndicator (3).isVisible() && row.getIndicator (3).isVisible(); }));

    // Delete on the row's marker of cue 4 (at 0.375) empties it: the panel's marker goes too.
    auto& marker = row.getIndicator (3);
    ASSERT_TRUE (focusOn (marker));
    pressKeys (*editor, juce::KeyPress (juce::KeyPress::deleteKey), 1);
    EXPECT_LT (player.getCueControl().getCue (3), 0.0f);
    EXPECT_TRUE (pumpUntil ([&] { return ! panel.getIndicator (3).isVisible() && ! marker.isVisible(); }));

    // The "Cues" panel: a click on its waveform and "+" put the cue at 0.5625, and the row's marker follows.
    auto* cues = dynamic_cast<CueControlUI*> (openPanel ("Cues"));
    ASSERT_NE (cues, nullptr);
    auto& cueWave = cues->getWaveform();
    const auto markAt = inWindow (cueWave, 0.5625f, 0.5f);
    mouse.click (markAt.x, markAt.y);
    auto& add = cueWave.getAddButton();
    ASSERT_TRUE (pumpUntil ([&] { return add.isShowing() && add.isEnabled(); }));
    const auto addAt = inWindow (add, 0.5f, 0.5f);
    mouse.click (addAt.x, addAt.y);
    ASSERT_NEAR (player.getCueControl().getCue (3), 0.5625f, 0.01f);
    const auto expectedX = (float) (row.getWidth() - 8) * player.getCueControl().getCue (3) + 4.0f;
    EXPECT_TRUE (pumpUntil ([&] { return marker.isVisible() && std::abs ((float) marker.getBounds().getCentreX() - expectedX) <= 1.0f; }));
}

} // namespace sampler_views_end_to_end_test
